// regular_file: the one rule for opening a file that a program reads (a local file SEND sends,
// a script, a recording, a configuration): the open never waits, and anything that is no
// regular file is refused. A named pipe, a device or a directory would otherwise block the
// open or the reads for good. The name is checked first, the open uses O_NONBLOCK, and what
// was opened is checked again (the name may have changed in between).
#pragma once
#include <cstddef>
#include <string>

enum RegularFileError {
    REGULAR_FILE_OK = 0,
    REGULAR_FILE_MISSING,      // no such file (or its name cannot be used)
    REGULAR_FILE_NOT_REGULAR,  // a directory, a named pipe, a device, a socket
    REGULAR_FILE_UNREADABLE,   // no permission, or the open failed otherwise
    REGULAR_FILE_READ_FAILED,  // a read failed part way
    REGULAR_FILE_TOO_LARGE,    // longer than the caller's limit
    REGULAR_FILE_UNWRITABLE,   // no permission to write or create it, a full or read-only disk
};

// Opens `path` to read: a descriptor (O_CLOEXEC; O_NONBLOCK, which a regular file ignores),
// or -1 with the reason in `*error` when given.
int regular_file_open(const char* path, RegularFileError* error);

// Opens `path` to write by the same rule (the open never waits, only a regular file is
// taken): created with mode 0666 less the umask when missing; `append` keeps what it holds
// and writes at its end (O_APPEND), otherwise it is emptied once found to be a regular file.
// A descriptor (O_CLOEXEC), or -1 with the reason in `*error` when given.
int regular_file_create(const char* path, bool append, RegularFileError* error);

// Reads the whole of `path` into `*data` (replacing it), at most `max_bytes`; REGULAR_FILE_OK
// or the reason. When it is too large, `*data` holds its first `max_bytes` bytes.
RegularFileError regular_file_read(const char* path, std::string* data, size_t max_bytes);

// The same from an open descriptor, from where it stands (left open).
RegularFileError regular_file_read_fd(int fd, std::string* data, size_t max_bytes);

// The reason as a short clause: "does not exist", "is not a regular file", ...
const char* regular_file_error_text(RegularFileError error);

// "PATH: is not a regular file": the message the programs print for a file they cannot use.
std::string regular_file_message(const char* path, RegularFileError error);
