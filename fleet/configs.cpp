// Configurations into the model for the fleet commands.
#include "fleet/configs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "device/device.h"
#include "model/checks.h"
#include "model/config.h"
#include "platform/codepage.h"
#include "xmlcfg/xmlcfg.h"

namespace {

// Loads through a path the XML reader opens (CP866 form of an ASCII /proc path). Returns
// CONFIG_LOADED, CONFIG_REFUSED or CONFIG_FAILED.
int load_fd(int fd, const std::string &shown) {
    // The reader takes only a path, so the descriptor the caller already opened is named through
    // /proc/self/fd and the reader reads that same open file.
    int rc = xml_load_config(("/proc/self/fd/" + std::to_string(fd)).c_str());
    // Results 0 and 1 both count as loaded. A result of -2 becomes CONFIG_FAILED, and any other
    // result outside 0..1 becomes CONFIG_REFUSED.
    if (rc < 0 || rc > 1) {
        log_line(ATTR_ERROR, "Файл %s не загружен", shown.c_str());
        return rc == -2 ? CONFIG_FAILED : CONFIG_REFUSED;
    }
    config_state = 1;
    return CONFIG_LOADED;
}

bool standard_settings_there() {
    // Every load needs the standard settings, so a missing file is reported as CONFIG_FAILED
    // before anything else is opened.
    if (access(std_settings_path().c_str(), R_OK) == 0) return true;
    log_line(ATTR_ERROR, "Не могу найти файл стандартных настроек k480std4.xml");
    return false;
}

} // namespace

bool is_utf8(const std::string &text) {
    const auto *p = (const unsigned char *)text.data();
    size_t size = text.size();
    for (size_t i = 0; i < size;) {
        unsigned c = p[i];
        if (c == 0) return false; // a database text holds no NUL
        if (c < 0x80) {
            i++;
            continue;
        }
        // The lead byte gives the count n of continuation bytes: 110xxxxx gives 1, 1110xxxx gives
        // 2 and 11110xxx gives 3. A stray continuation byte, or a byte of 0xF8 and above, gives 0
        // and fails.
        int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        // This refuses a sequence cut off by the end of the text: at i = size - 2 with n = 2, only
        // one byte is left.
        if (n == 0 || size - i <= (size_t)n) return false;
        // 0x3F >> n keeps the payload bits of the lead byte: 0x1F for n = 1, 0x0F for n = 2 and
        // 0x07 for n = 3.
        char32_t u = c & (0x3F >> n);
        for (int k = 1; k <= n; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            u = u << 6 | (p[i + k] & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // This refuses overlong forms, surrogates and values past U+10FFFF. For example, C0 80
        // decodes to 0, which is below least[1] = 0x80.
        if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += (size_t)n + 1;
    }
    return true;
}

int load_config_file(const std::string &path, LoadedConfig &out) {
    // out is reset first, so a failed load leaves nothing from an earlier call in it.
    out = LoadedConfig{};
    std::string shown = utf8_to_cp866(path);
    if (!standard_settings_there()) return CONFIG_FAILED;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    // fstat runs on the descriptor already opened, so the regular-file check and the later read
    // concern the same file.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_line(ATTR_ERROR, "Не могу открыть файл %s", shown.c_str());
        if (fd >= 0) close(fd);
        return CONFIG_FAILED;
    }
    int rc = load_fd(fd, shown);
    close(fd);
    if (rc != CONFIG_LOADED) return rc;
    out.devnum = general_settings.id;
    out.hex_number = (general_settings.flags_c & FC_HEX_ID) != 0;
    char *passw = general_settings.passw;
    // strnlen is bounded by the field size, so a password that fills the whole field without a NUL
    // is still taken whole.
    out.password.assign(passw, strnlen(passw, sizeof general_settings.passw));
    // The text is written without the password, which stays in the model for the checks.
    memset(passw, 0, sizeof general_settings.passw);
    // Both steps must return 0, and the text is produced while the model's password field is
    // blank.
    bool written = joinall() == 0 && CreateCFG_text(out.text, 0) == 0;
    // The password is put back whether or not the text was written, so the model keeps it for
    // run_write_checks.
    memcpy(passw, out.password.data(), out.password.size());
    if (!written) {
        log_line(ATTR_ERROR, "Файл %s не загружен", shown.c_str());
        return CONFIG_REFUSED;
    }
    return CONFIG_LOADED;
}

int load_config_text(const std::string &utf8, const std::string &password) {
    if (!standard_settings_there()) return CONFIG_FAILED;
    // An empty text loads through a null path, and this path gives only loaded or failed, never
    // refused.
    if (utf8.empty()) return xml_load_config(nullptr) == 0 ? CONFIG_LOADED : CONFIG_FAILED;
    // The text reaches the reader as a file that exists in memory alone.
    int fd = memfd_create("k480fleet-config", MFD_CLOEXEC);
    if (fd < 0) {
        log_line(ATTR_ERROR, "Нет памяти для конфигурации (%d)", errno);
        return CONFIG_FAILED;
    }
    // A short write counts as a failure, so a truncated configuration is never loaded.
    bool written = write(fd, utf8.data(), utf8.size()) == (ssize_t)utf8.size();
    int rc = written ? load_fd(fd, "из базы") : CONFIG_FAILED;
    close(fd);
    if (rc == CONFIG_LOADED) {
        // The field is cleared first and at most size - 1 bytes are copied, so the password always
        // ends in a NUL. A longer password is cut to fit.
        memset(general_settings.passw, 0, sizeof general_settings.passw);
        memcpy(general_settings.passw, password.data(),
               std::min(password.size(), sizeof general_settings.passw - 1));
    }
    return rc;
}

bool model_hex_number() {
    return (general_settings.flags_c & FC_HEX_ID) != 0;
}

int run_write_checks() {
    // The checks pass only when write_configuration hands PREPARE_ONLY back.
    return write_configuration(PREPARE_ONLY) == PREPARE_ONLY ? 0 : 1;
}
