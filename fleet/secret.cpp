// The fleet key, the sealed passwords and the files that hold secrets.
#include "fleet/secret.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/strformat.h"
#include "platform/codepage.h"

namespace {

// key_matches opens a box made by key_check and compares its plain text with this text, which
// tells whether a key is the one that made the box.
constexpr const char *kKeyCheckText = "k480fleet key check";
// A secret file is read with a single read of at most this many bytes.
constexpr size_t kSecretFileMax = 4096;

bool sodium_ready() {
    // The static makes sodium_init run once per process; later calls return the first result.
    static const int rc = sodium_init();
    return rc >= 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Seals plain with a random nonce: nonce, then the box.
std::vector<uint8_t> seal(const FleetKey &key, const std::vector<uint8_t> &plain) {
    if (!sodium_ready()) return {};
    // The layout is nonce, then MAC, then cipher text. A 5-byte plain text gives 24 + 16 + 5 = 45
    // bytes.
    std::vector<uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                             plain.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    // The box is written right after the nonce, and the nonce is taken from the start of out.
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                          out.data(), key.bytes.data());
    return out;
}

// Opens a sealed box. Returns 0 with the plain bytes, or 1.
int unseal(const FleetKey &key, const std::vector<uint8_t> &box, std::vector<uint8_t> &plain) {
    plain.clear();
    constexpr size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // A box shorter than nonce plus MAC cannot hold even an empty plain text.
    if (!sodium_ready() || box.size() < overhead) return 1;
    plain.resize(box.size() - overhead);
    // Opening fails with a wrong key or with any changed byte, and plain is then cleared so no
    // partial output is left.
    if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                   box.size() - crypto_secretbox_NONCEBYTES, box.data(),
                                   key.bytes.data()) != 0) {
        plain.clear();
        return 1;
    }
    return 0;
}

// Reads a file that holds a secret: a regular file of the user that no one else may read.
// Returns 0 with its text (at most limit bytes), ENOENT when there is none, or another
// nonzero value with the reason.
int read_secret(const std::string &path, std::string &text, std::string &error) {
    text.clear();
    std::string shown = utf8_to_cp866(path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        error = str_format("Не могу открыть файл %s: %s", shown.c_str(),
                           utf8_to_cp866(strerror(e)).c_str());
        return e;
    }
    struct stat st {};
    int rc = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = str_format("%s - не обычный файл", shown.c_str());
        rc = EINVAL;
    } else if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        error = str_format("Файл %s доступен не только владельцу (chmod 600)", shown.c_str());
        rc = EPERM;
    } else {
        text.resize(kSecretFileMax);
        ssize_t n;
        // The read is retried only on EINTR. Only one read is made, so the text is what that read
        // returns, up to kSecretFileMax bytes.
        do {
            n = read(fd, text.data(), text.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            rc = errno;
            error = str_format("Ошибка чтения файла %s", shown.c_str());
            n = 0;
        }
        text.resize((size_t)n);
    }
    close(fd);
    // On failure the buffer is wiped, so no part of a secret is left in it.
    if (rc != 0) wipe(text);
    return rc;
}

// Makes the folders of path that are missing, for the user alone. Returns 0 or errno.
int make_folders(const std::string &path) {
    // The search starts at 1 to skip a leading '/'. For "/a/b/fleet.key" it makes "/a" and then
    // "/a/b", never the last part. A folder that already exists (EEXIST) is accepted.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

} // namespace

FleetKey::~FleetKey() {
    sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string &secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

std::string default_key_path() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // Only absolute values are used, and a relative or empty one falls through. When neither
    // variable gives one, the result is "".
    if (xdg && *xdg == '/') return std::string(xdg) + "/k480fleet/fleet.key";
    const char *home = getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/k480fleet/fleet.key";
    return "";
}

KeyResult load_key(const std::string &path, FleetKey &key, std::string &error) {
    std::string text;
    int rc = read_secret(path, text, error);
    if (rc == ENOENT) return KEY_MISSING;
    if (rc != 0) return KEY_BAD;
    // Trailing blanks and line ends are allowed. The last other character must sit at index 2 *
    // FLEET_KEY_SIZE - 1, so leading blanks or extra characters fail.
    size_t end = text.find_last_not_of(" \t\r\n");
    bool good = end == FLEET_KEY_SIZE * 2 - 1;
    for (size_t i = 0; good && i < FLEET_KEY_SIZE; i++) {
        int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
        good = high >= 0 && low >= 0;
        // The key is filled as the loop goes. A bad digit stops the loop, and the whole key is
        // then zeroed below.
        key.bytes[i] = (uint8_t)(good ? high << 4 | low : 0);
    }
    wipe(text);
    if (!good) {
        sodium_memzero(key.bytes.data(), key.bytes.size());
        error = "В файле ключа " + utf8_to_cp866(path) + " нет ключа (64 шестнадцатеричные цифры)";
        return KEY_BAD;
    }
    return KEY_OK;
}

KeyResult create_key(const std::string &path, FleetKey &key, std::string &error) {
    std::string shown = utf8_to_cp866(path);
    if (!sodium_ready()) {
        error = "Нет генератора случайных чисел для ключа";
        return KEY_BAD;
    }
    // An empty path, as default_key_path gives when it finds no home, is refused.
    if (path.empty() || make_folders(path) != 0) {
        error = "Не могу создать папку файла ключа " + shown;
        return KEY_BAD;
    }
    randombytes_buf(key.bytes.data(), key.bytes.size());
    std::string text = to_hex(key.bytes.data(), key.bytes.size()) + "\n";
    // The whole file first under a name of its own, then linked in: another process that
    // makes the key at the same moment keeps its own, and no one sees half a key.
    std::string temp = path + ".new" + std::to_string(getpid());
    // The pid in the name and O_EXCL keep two processes from writing the same temporary file.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    wipe(text);
    // link fails with EEXIST when the key file already exists, so an existing key is never
    // replaced. The temporary name is removed in every case.
    int linked = written ? link(temp.c_str(), path.c_str()) : -1;
    // errno is saved before unlink can change it.
    int e = errno;
    unlink(temp.c_str());
    if (linked != 0) {
        // On failure the key is zeroed, so the caller never holds a key that no file keeps.
        sodium_memzero(key.bytes.data(), key.bytes.size());
        error = written && e == EEXIST ? "Файл ключа " + shown + " уже есть"
                                       : "Не могу создать файл ключа " + shown;
        return KEY_BAD;
    }
    return KEY_OK;
}

std::vector<uint8_t> key_check(const FleetKey &key) {
    const char *t = kKeyCheckText;
    return seal(key, std::vector<uint8_t>(t, t + strlen(t)));
}

bool key_matches(const FleetKey &key, const std::vector<uint8_t> &check) {
    std::vector<uint8_t> plain;
    if (unseal(key, check, plain) != 0) return false;
    return std::string(plain.begin(), plain.end()) == kKeyCheckText;
}

std::vector<uint8_t> seal_password(const FleetKey &key, int devnum, const std::string &password) {
    // The low two bytes of the device number go first, low byte first, so a box opened for another
    // panel fails in open_password.
    std::vector<uint8_t> plain = {(uint8_t)devnum, (uint8_t)(devnum >> 8)};
    plain.insert(plain.end(), password.begin(), password.end());
    std::vector<uint8_t> box = seal(key, plain);
    sodium_memzero(plain.data(), plain.size());
    return box;
}

int open_password(const FleetKey &key, int devnum, const std::vector<uint8_t> &box,
                  std::string &password) {
    wipe(password);
    std::vector<uint8_t> plain;
    if (unseal(key, box, plain) != 0) return 1;
    // Only 16 bits are compared, so a devnum of 0x10234 is stored as 34 02 and also matches
    // 0x0234.
    bool ours = plain.size() >= 2 && (plain[0] | plain[1] << 8) == (devnum & 0xFFFF);
    if (ours) password.assign(plain.begin() + 2, plain.end());
    sodium_memzero(plain.data(), plain.size());
    return ours ? 0 : 1;
}

int read_secret_first_line(const std::string &path, std::string &line, std::string &error) {
    wipe(line);
    std::string text;
    if (read_secret(path, text, error) != 0) return 1;
    size_t end = text.find('\n');
    // Only the first line is kept. Trailing blanks, tabs and CR are removed, and leading ones
    // stay.
    line.assign(text, 0, end == std::string::npos ? text.size() : end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    wipe(text);
    return 0;
}

std::string to_hex(const uint8_t *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        // The high nibble comes first, in lowercase digits.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool from_hex(const std::string &text, std::vector<uint8_t> &bytes) {
    bytes.clear();
    // An odd length is refused at once. On a bad digit, bytes keeps the pairs decoded before it.
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back((uint8_t)(high << 4 | low));
    }
    return true;
}

std::string sha256_hex(const std::string &text) {
    uint8_t digest[crypto_hash_sha256_BYTES];
    // The call only makes sure libsodium is set up, and its result is ignored here.
    sodium_ready();
    crypto_hash_sha256(digest, (const unsigned char *)text.data(), text.size());
    return to_hex(digest, sizeof digest);
}
