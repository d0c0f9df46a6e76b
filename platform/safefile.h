#pragma once
// Saving a file safely: the new content goes into a temporary file in the target's folder
// that takes the target's name only once it is complete and on the disk. The old file stays
// whole after any failure, and a save killed at any moment leaves no partial file behind.
//
//   SafeFile f;
//   if (int e = safe_file_open(f, path, 0644)) ... report e ...
//   ... write(f.fd, ...) ...
//   if (int e = safe_file_commit(f)) ... report e ...   // else the destructor discards it
//
// How: the temporary file has no name while it is written (O_TMPFILE). At commit it is
// linked in under the target's name when there is none yet, else under a hidden name
// ".<name>.k480-XXXXXX" that is renamed over the target at once. A file system without
// unnamed files gets the hidden name at the open. So a killed save can leave at most a
// hidden temporary file; the next save of the same target removes those that no running
// save holds (every save keeps its temporary file locked with flock).
//
// A target that is a symbolic link is saved through the link, as editors do: the file it
// names (the last link followed, also when that file does not exist yet) gets the content and
// the link stays. A file that is replaced keeps its permission bits; a new file gets the mode
// given, less the umask.
#include <cstddef>
#include <string>
#include <sys/types.h>

struct SafeFile {
    int fd = -1;        // the temporary file, open for writing (-1 when none)
    std::string target; // the file that a commit replaces (symbolic links followed)
    int dir = -1;       // the target's folder
    std::string temp;   // the temporary file's name in that folder ("" while unnamed)
    std::string base;   // the target's last name

    SafeFile() = default;
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;
    ~SafeFile(); // discards an uncommitted file
};

// Opens the temporary file for the target path. unnamed = false uses the named form even
// where unnamed files exist (tests of that form). Returns 0, or errno of the step that failed
// (nothing is then left open or created).
int safe_file_open(SafeFile &f, const std::string &path, mode_t mode, bool unnamed = true);
// Writes all of the bytes to f.fd (retrying short writes and EINTR). Returns 0 or errno.
int safe_file_put(SafeFile &f, const void *data, size_t size);
// Puts the written file on the disk and in the target's place, then closes it. Returns 0,
// or errno of the step that failed (the temporary file is then removed, the target left as
// it was).
int safe_file_commit(SafeFile &f);
// Closes and removes the temporary file; the target stays as it was.
void safe_file_discard(SafeFile &f);

// The whole save of a buffer: open, put, commit. Returns 0 or errno.
int safe_file_write(const std::string &path, const void *data, size_t size, mode_t mode);

// The file that a save of path writes: path itself, or the end of the chain of symbolic links
// it starts (relative links taken from their own folder). Returns 0, or ELOOP for a chain of
// more than 40 links, or errno of a link that cannot be read.
int safe_file_target(const std::string &path, std::string &target);
