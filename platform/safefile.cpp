// Saving a file through a temporary file (see safefile.h).
#include "platform/safefile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;     // as the kernel's own limit for a path
constexpr size_t kBaseKept = 200; // of the target's name in the temporary name (NAME_MAX 255)
constexpr int kRandom = 6;        // random characters at the end of a temporary name
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".<name>.k480-": what every temporary name of the target begins with.
std::string temp_prefix(const std::string &base) {
    return "." + base.substr(0, kBaseKept) + ".k480-";
}

std::string temp_name(const std::string &base) {
    unsigned char bytes[kRandom];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        static unsigned counter = 0;
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long mix =
            (unsigned long)ts.tv_nsec * 2654435761u ^ (unsigned long)getpid() << 16 ^ ++counter;
        for (unsigned char &b : bytes) {
            b = (unsigned char)mix;
            mix = mix >> 8 | mix << 56;
            mix *= 6364136223846793005ul;
        }
    }
    std::string name = temp_prefix(base);
    for (unsigned char b : bytes)
        name += kAlphabet[b % (sizeof kAlphabet - 1)];
    return name;
}

bool is_temp_name(const std::string &name, const std::string &prefix) {
    if (name.size() != prefix.size() + kRandom || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); i++)
        if (!strchr(kAlphabet, name[i]) || name[i] == 0) return false;
    return true;
}

// True when the name in the folder is the file open as fd.
bool same_file(int dir, const std::string &name, int fd) {
    struct stat a {};
    struct stat b {};
    return fstatat(dir, name.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of the target left by saves that were killed: those that no
// running save keeps locked.
void remove_stale(int dir, const std::string &base) {
    int list_fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    std::unique_ptr<DIR, int (*)(DIR *)> list(fdopendir(list_fd), closedir);
    if (!list) {
        close(list_fd);
        return;
    }
    const std::string prefix = temp_prefix(base);
    std::vector<std::string> stale;
    while (struct dirent *e = readdir(list.get()))
        if (is_temp_name(e->d_name, prefix)) stale.push_back(e->d_name);
    for (const std::string &name : stale) {
        int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            same_file(dir, name, fd))
            unlinkat(dir, name.c_str(), 0);
        close(fd);
    }
}

// The unnamed temporary file in the folder, or -1 where the file system has none or it could
// not be linked in later (no /proc).
int open_unnamed(int dir, mode_t mode) {
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat a {};
    struct stat b {};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (stat(proc.c_str(), &a) != 0 || fstat(fd, &b) != 0 || a.st_ino != b.st_ino ||
        a.st_dev != b.st_dev) {
        close(fd);
        return -1;
    }
    return fd;
}

// A named temporary file, created and locked. Returns the descriptor or -1 with errno.
int open_named(int dir, const std::string &base, mode_t mode, std::string &name) {
    for (int tries = 0; tries < 100; tries++) {
        name = temp_name(base);
        int fd =
            openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // A save of the same target that cleans up at this moment may have taken the name
        // before the lock: then try another one.
        if (flock(fd, LOCK_EX) == 0 && same_file(dir, name, fd)) return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Links the unnamed file into the folder under name. Returns 0 or errno.
int link_in(int fd, int dir, const std::string &name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The replaced file's permission bits, and its owner and group where this user may keep them
// (else the user's own).
void keep_owner_and_mode(int fd, const struct stat &old) {
    fchmod(fd, old.st_mode & 07777);
    int rc = fchown(fd, old.st_uid, old.st_gid);
    if (rc != 0) rc = fchown(fd, (uid_t)-1, old.st_gid);
    (void)rc;
}

int fail(SafeFile &f, int err) {
    safe_file_discard(f);
    return err ? err : EIO;
}

} // namespace

SafeFile::~SafeFile() {
    safe_file_discard(*this);
}

int safe_file_target(const std::string &path, std::string &target) {
    std::string p = path;
    for (int links = 0;; links++) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (links == kMaxLinks) return ELOOP;
        std::vector<char> buf((size_t)PATH_MAX + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) return errno;
        if ((size_t)n >= buf.size()) return ENAMETOOLONG;
        std::string link(buf.data(), (size_t)n);
        if (link.empty()) return ENOENT;
        size_t slash = p.rfind('/');
        p = link[0] == '/' || slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
    }
    target = p;
    return 0;
}

int safe_file_open(SafeFile &f, const std::string &path, mode_t mode, bool unnamed) {
    safe_file_discard(f);
    if (int e = safe_file_target(path, f.target)) return e;
    size_t slash = f.target.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : f.target.substr(0, slash);
    f.base = slash == std::string::npos ? f.target : f.target.substr(slash + 1);
    if (f.base.empty() || f.base == "." || f.base == "..") return fail(f, EISDIR);
    f.dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.dir < 0 && errno == EACCES)
        f.dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f.dir < 0) return fail(f, errno);
    struct stat old {};
    bool replaces = fstatat(f.dir, f.base.c_str(), &old, 0) == 0;
    if (replaces && S_ISDIR(old.st_mode)) return fail(f, EISDIR);
    remove_stale(f.dir, f.base);
    f.fd = unnamed ? open_unnamed(f.dir, mode) : -1;
    if (f.fd >= 0) {
        flock(f.fd, LOCK_EX);
    } else {
        f.fd = open_named(f.dir, f.base, mode, f.temp);
        if (f.fd < 0) {
            int e = errno;
            f.temp.clear();
            return fail(f, e);
        }
    }
    if (replaces && S_ISREG(old.st_mode)) keep_owner_and_mode(f.fd, old);
    return 0;
}

int safe_file_put(SafeFile &f, const void *data, size_t size) {
    if (f.fd < 0) return EBADF;
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(f.fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += (size_t)n;
    }
    return 0;
}

int safe_file_commit(SafeFile &f) {
    if (f.fd < 0) return fail(f, EBADF);
    if (fsync(f.fd) != 0) return fail(f, errno);
    if (f.temp.empty()) {
        // Unnamed: straight under the target's name when there is none yet, else under a
        // temporary name renamed over it.
        int e = link_in(f.fd, f.dir, f.base);
        if (e == EEXIST) {
            for (int tries = 0; tries < 100 && e == EEXIST; tries++) {
                f.temp = temp_name(f.base);
                e = link_in(f.fd, f.dir, f.temp);
            }
            if (e) {
                f.temp.clear();
                return fail(f, e);
            }
        } else if (e) {
            return fail(f, e);
        }
    } else if (close(f.fd) != 0) {
        f.fd = -1;
        return fail(f, errno);
    } else {
        f.fd = -1;
    }
    if (!f.temp.empty()) {
        if (renameat(f.dir, f.temp.c_str(), f.dir, f.base.c_str()) != 0) return fail(f, errno);
        f.temp.clear();
    }
    fsync(f.dir); // the new name on the disk too (a folder open only as a path cannot be)
    // The content was put on the disk by fsync above: closing cannot lose it any more.
    safe_file_discard(f);
    return 0;
}

void safe_file_discard(SafeFile &f) {
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
    if (!f.temp.empty() && f.dir >= 0) unlinkat(f.dir, f.temp.c_str(), 0);
    f.temp.clear();
    if (f.dir >= 0) close(f.dir);
    f.dir = -1;
}

int safe_file_write(const std::string &path, const void *data, size_t size, mode_t mode) {
    SafeFile f;
    if (int e = safe_file_open(f, path, mode)) return e;
    if (int e = safe_file_put(f, data, size)) {
        safe_file_discard(f);
        return e;
    }
    return safe_file_commit(f);
}
