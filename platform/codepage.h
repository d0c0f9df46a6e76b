#pragma once
// Code pages at the program's edges.
//
// Inside the program every text is CP866 (screen cells, model, messages, key codes of
// character keys). Conversion happens only at the edges: the terminal and XML files use
// UTF-8, the panel's texts and the HTML journal report use CP1251. A character that the
// target code page lacks becomes '?'; no conversion ever produces a control byte that the
// source text did not have (a control byte of the source is kept as it is).
#include <string>
#include <string_view>

// CP866 <-> UTF-8 (tables; never fail).
std::string cp866_to_utf8(std::string_view cp866);
std::string utf8_to_cp866(std::string_view utf8);
// CP866 <-> CP1251 (tables; never fail).
std::string cp866_to_cp1251(std::string_view cp866);
std::string cp1251_to_cp866(std::string_view cp1251);
// CP866 -> the character set of the user's locale (LC_CTYPE as taken from the environment
// with setlocale), for texts on standard output and error outside the screen. Returns false
// (out then empty) when that set lacks a character of the text, as the "C" locale lacks the
// Cyrillic letters.
bool cp866_to_locale(std::string_view cp866, std::string &out);
// UTF-8 <-> CP1251 through glibc iconv.
std::string utf8_to_cp1251(std::string_view utf8);
std::string cp1251_to_utf8(std::string_view cp1251);

// The Unicode character of a CP866 byte as a screen glyph: bytes 1..31 and 127 give the
// pictures of the console font (24 is an up arrow, 25 a down arrow), 0 gives a blank.
char32_t cp866_glyph(unsigned char c);
// The Unicode character of a CP866 byte as text (control bytes stay control characters).
char32_t cp866_to_unicode(unsigned char c);
// The CP866 byte of a Unicode character; also takes the glyphs of cp866_glyph back to their
// bytes (so box drawing and arrows round-trip). Returns 0 when CP866 lacks it.
unsigned char unicode_to_cp866(char32_t u);

// Decodes one UTF-8 sequence at s[pos]; advances pos. Returns U+FFFD for a bad sequence
// (and advances by one byte).
char32_t utf8_next(std::string_view s, size_t &pos);
void utf8_append(std::string &out, char32_t u);

// Letters of CP866, Cyrillic included.
unsigned char cp866_upper(unsigned char c);
unsigned char cp866_lower(unsigned char c);
bool cp866_is_letter(unsigned char c);
std::string cp866_upper(std::string_view s);
