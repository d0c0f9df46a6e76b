/*
 * Holds the shell hooks and two helpers that the firmware and audio commands share.
 * firmware_error_box shows its lines in a box and writes them joined into one log line.
 * read_send_file loads a whole file only if it is a regular file no larger than FIRMWARE_FILE_MAX
 * and it reads back exactly the size that stat reported. Every failure shows the box with the file
 * name and leaves the byte vector empty.
 */
#include "firmware/firmware.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "base/log.h"
#include "tui/window.h"

FirmwareHooks firmware_hooks;

void firmware_error_box(const std::vector<std::string> &lines) {
    std::string joined;
    // Lines are joined with single spaces for the one-line log entry. The box itself shows each
    // line on its own.
    for (const std::string &l : lines)
        joined += (joined.empty() ? "" : " ") + l;
    log_line(ATTR_ERROR, "%s", joined.c_str());
    w4_message_box_lines(" Ошибка! ", lines);
}

int read_send_file(const std::string &native, const std::string &shown, const char *what,
                   std::vector<uint8_t> &bytes) {
    bytes.clear();
    // text is a format with one %s for what. fail empties bytes and returns 1, so a caller never
    // gets a partial file.
    auto fail = [&](const char *text) {
        char line[96];
        snprintf(line, sizeof line, text, what);
        firmware_error_box({line, shown});
        bytes.clear();
        return 1;
    };
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("Не могу найти файл %s");
    // The size is refused before resize, so a huge file gives a message instead of a failed
    // allocation. The limit is 64 MiB.
    if ((uintmax_t)st.st_size > FIRMWARE_FILE_MAX) return fail("Нет памяти для файла %s");
    FILE *f = fopen(native.c_str(), "rbe");
    if (!f) return fail("Не могу открыть файл %s");
    bytes.resize((size_t)st.st_size);
    // An empty file skips fread. Then whole only needs fgetc to reach EOF at once.
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
    // The file must end where its size said: a file that grew or shrank is not taken.
    bool whole = got == bytes.size() && fgetc(f) == EOF && !ferror(f);
    fclose(f);
    if (!whole) return fail("Ошибка чтения файла %s");
    return 0;
}
