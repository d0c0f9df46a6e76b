#pragma once
// Configuration files: the reader xml2cfg (the loaded document -> the model) and the writer
// CreateCFG (the model -> a UTF-8 XML file), with the value forms both share.
//
// A load runs clearVars, loadXML of "k480std4.xml" and xml2cfg(0), then, for a file, loadXML
// of that file and xml2cfg(1), then splitphones (xml_load_config below does exactly that). The
// reader reports every problem as one line in the protocol window and the error list file
// (" Строка %d. " in front with -X) and goes on; its result tells whether anything was wrong.
// A save runs joinall and CreateCFG; CreateCFG writes a temporary file beside the target that
// takes the target's place only when everything was written (platform/safefile.h).
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char *STD_SETTINGS_FILE = "k480std4.xml";
constexpr const char *STYLESHEET_NAME = "lumicor4";

// The standard settings file as loadXML takes it (CP866): the working folder's, else the one
// beside the program, else the installed one (find_data_file); the bare name when there is
// none, so that the load names the file it cannot find.
std::string std_settings_path();

// Applies xml_document to the model: mode 0 the standard settings file, 1 a configuration
// file. Returns 0 (clean), 1 (errors; everything valid was taken) or 2 (reading stopped at
// a message filter template for which memory was short; the elements after it are unread).
// Templates beyond the table's size are left out with a note, and reading goes on.
// Frees the document. An `ecfg-server` port also sets server_port while that is still 0.
int xml2cfg(int mode);

// Writes the model into config_file_name. full = 1 writes the descriptor tables even when the
// standard file asked for reduced files. size_hint: the largest file loaded (sizes nothing
// here; kept for the callers). Returns 0, or 1 on failure (a box has told the user; an
// existing file is left as it was).
int CreateCFG(long size_hint, int full);
// The same into any path (CP866), with the stylesheet instruction. Returns 0 or 1.
int CreateCFG_to(const std::string &path, int full);
// The same into a path in the file system's own bytes; shown is its CP866 form for the
// messages. A path that is a symbolic link is written through to the file it names.
int CreateCFG_file(const std::string &native, const std::string &shown, int full);
// The configuration as UTF-8 XML text in memory (what CreateCFG writes). Returns 0, or 1
// when the document could not be made (a box has told the user).
int CreateCFG_text(std::string &utf8, int full);

// A whole load: clearVars, the standard settings file, then `path` (CP866) when given, then
// splitphones. Returns the reader's result of the file (0, 1, 2), or -1 when the standard
// file or the file could not be loaded (a box has told the user), -2 when clearVars failed.
int xml_load_config(const char *path);

// Host address check of servers (also used by the editors): the text is cut at its first
// blank; a four-number form must be a valid IPv4 address (255.255.255.255 allowed);
// otherwise it is lower-cased and must be 3..63 characters of a-z, 0-9, '-', '.', not begin
// or end with '.' or '-', without "..", "--", ".-", "-.". Returns true and the stored form.
bool check_server_address(std::string_view text, std::string &out);

// Key codes in files with `hidekeys`: scrambled with fixed mask bytes and byte order.
uint32_t key_scramble(uint32_t code);
uint32_t key_unscramble(uint32_t code);

// Special phones (`rmode`) are kept in files shifted by this amount per character.
constexpr int RMODE_SHIFT = 0x20;
