#pragma once
// printf into a std::string of the exact length (no fixed buffer, nothing cut).
#include <cstdarg>
#include <string>

std::string str_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string str_vformat(const char *format, va_list ap);
