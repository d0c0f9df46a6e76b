#pragma once
// Showing files to the user outside the program: the web browser or help viewer, and the
// XSLT transform that turns a configuration file into an HTML page for it.
//
// viewer_start runs the program named by $BROWSER (the first entry of a colon-separated
// list), else xdg-open, with the file as its only argument: fork and exec, never a shell; the
// viewer's standard input, output and error go to /dev/null and it keeps none of the
// program's other descriptors (serial port, sockets). A viewer started with a pid slot stays
// our child so that viewer_running can tell whether it still runs; one started without is
// detached at once (a second fork) and never left as a zombie.
//
// Paths here are native (the bytes the file system uses), not CP866.
#include <string>
#include <sys/types.h>
#include <vector>

// The program viewer_start runs ($BROWSER's first entry, else "xdg-open").
std::string viewer_program();

// Starts the viewer on path. pid: nullptr detaches it, else receives its process id.
// Returns 0 when the program was started, else an errno value (ENOENT: it cannot be found or
// run; EINVAL: empty path).
int viewer_start(const std::string &path, pid_t *pid);

// True while the viewer started with that pid has not ended (reaps it once it has ended).
// pid <= 0: false.
bool viewer_running(pid_t pid);

// Applies the stylesheet xsl to the XML file xml and writes the result to out (through a
// temporary file and a rename). The stylesheet may read no other files, write none and use
// no network. Returns 0, or 1 with a one-line reason (UTF-8) in error.
int xslt_transform(const std::string &xml, const std::string &xsl, const std::string &out,
                   std::string &error);

// The folder of the running program, ending in '/' ("" when it cannot be found).
std::string program_folder();

// The folders a data file (standard settings, stylesheet, help) is looked for in, in order:
// the working folder (""), the program's folder, the installed data folder as seen from the
// program (<prefix>/bin/../share/k480cfg4/, so that an installed tree may be moved) and the
// installed data folder the program was built for. Each but the first ends in '/'; none twice.
std::vector<std::string> data_folders();

// folder + name for the first of folders that holds `name` as a regular file; "" when none does.
std::string find_file_in(const std::string &name, const std::vector<std::string> &folders);

// The data file `name`: find_file_in(name, data_folders()). Every data file is opened through
// this; what the program writes goes to the working folder.
std::string find_data_file(const std::string &name);
