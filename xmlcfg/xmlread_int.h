#pragma once
// Shared pieces of the configuration reader: the reading state, the messages and the value
// forms of the file format. Internal to xmlcfg.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/config.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlmsg.h"

struct ReadState {
    int mode = 0;         // 0 standard settings file, 1 configuration file
    int result = 0;       // 0, 1 or 2
    char version = '4';   // first character of the root's `version`
    int pool_refused = 0; // texts the full string pool refused
    int css_loops = 0;    // panel loops with types 9, 11, 14 read so far
};
extern ReadState rs;

// An error (the reading becomes faulty) and a note, about element el (its line with -X).
void rd_error(const XmlElement *el, const char *format, ...) __attribute__((format(printf, 2, 3)));
void rd_note(const XmlElement *el, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Decimal number: optional blanks and sign, the leading digits; 0 without digits. Values
// beyond the 32-bit range are held at its ends.
long xnum(const char *text);
// True when the text begins with a decimal number (after blanks and a sign).
bool xhas_num(const char *text);
// Flag: true when the code of the first character is odd.
bool xflag(const char *text);
// Time value "m:ss" (minutes below 1000, seconds below 60) or seconds. Returns false when invalid.
bool xtime(const char *text, long &seconds);
// Message or X10 mask: "0x" hex (whole mask) or a bit number 0..31. Returns 0, 1 for a bad
// hex text, 2 for a bad bit number.
int xmask(const char *text, uint32_t &mask);
// IPv4 (first number not 0); broadcast 255.255.255.255 refused unless allowed.
bool xipv4(const char *text, uint32_t &value, bool allow_broadcast);

// The child named name, or nullptr; its text (first chunk) or nullptr.
XmlElement *xchild(const XmlElement *el, const char *name);
const char *xchild_text(const XmlElement *el, const char *name);
bool has_children(const XmlElement *el);

// Copies text into a fixed field of size bytes (NUL included), cut to size - 1 bytes.
void copy_field(char *field, size_t size, std::string_view text);
template <size_t N>
void copy_field(char (&field)[N], std::string_view text) {
    copy_field(field, N, text);
}
// `devid` attribute of el into a 12-byte field (CP866 -> CP1251, at most 11 characters).
void read_devid(const XmlElement *el, char (&field)[12]);

// Adds a text to the string pool; a refusal of the full pool is counted. Returns the index.
uint8_t rd_pool_add(std::string_view text);
// A phone run from the children (phone and phonea, or phoneb): returns the count and sets first.
int read_phone_run(const XmlElement *el, bool list_b, uint8_t &first);
// Own messages (children own-msg) into slots[0..n-1]. Returns true when one was faulty.
bool read_own_msgs(const XmlElement *el, uint8_t *slots, int n);
// The partition list of attribute `partition` (empty when missing), internal partitions kept.
partition_set xparts(const XmlElement *el);
// Delay in seconds -> units of 5 s (up to 4 -> 5, rounded up, at most 1275).
uint8_t delay_units(long seconds);
// A message filter from children group/nogroup (prefix "msg"/"nomsg" for templates not
// found). Returns true when something was faulty.
bool read_msg_filter(const XmlElement *el, uint32_t &mask);

// Parts of the reader, in their order.
void read_root_attrs(const XmlElement *root);
void read_std_tables(const XmlElement *root);
void read_general(const XmlElement *root);
void read_ussd(const XmlElement *root);
void read_loops(const XmlElement *root);
void read_keys(const XmlElement *root);
void read_ds1820(const XmlElement *root);
void read_dpins(const XmlElement *root);
void read_x10devs(const XmlElement *root);
void read_outputs(const XmlElement *root);
void read_sound(const XmlElement *root);
void read_ctlphones(const XmlElement *root);
void read_special_phones(const XmlElement *root);
void read_limits(const XmlElement *root);
void read_tap_phones(const XmlElement *root);
int read_templates(const XmlElement *root);
void read_ethernet(const XmlElement *root);
void read_gprs(const XmlElement *root);
void read_recipients(const XmlElement *root);
