// regular_file: opening a file to read without blocking, regular files only (regular_file.h).
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Failures in resolving the name count as missing, the rest as unreadable: ELOOP gives
// REGULAR_FILE_MISSING, EACCES gives REGULAR_FILE_UNREADABLE.
static RegularFileError open_errno_reason(int err) {
    return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP
               ? REGULAR_FILE_MISSING
               : REGULAR_FILE_UNREADABLE;
}

int regular_file_open(const char* path, RegularFileError* error) {
    RegularFileError why = REGULAR_FILE_OK;
    struct stat st;
    int fd = -1;
    // Checked before the open because opening a device or a pipe can itself have effects on it.
    if (stat(path, &st) != 0) {
        why = open_errno_reason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = REGULAR_FILE_NOT_REGULAR;
    } else if ((fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0) {
        why = open_errno_reason(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
        why = REGULAR_FILE_NOT_REGULAR;
    }
    if (error) *error = why;
    return fd;
}

int regular_file_create(const char* path, bool append, RegularFileError* error) {
    RegularFileError why = REGULAR_FILE_OK;
    struct stat st;
    int fd = -1;
    // No O_TRUNC here: emptying waits until fstat has confirmed a regular file.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0);
    // A failed stat is no error yet, since O_CREAT may still make the file.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        why = REGULAR_FILE_NOT_REGULAR;
    } else if ((fd = open(path, flags, 0666)) < 0) {
        // With O_CREAT, ENOENT points to the path leading to the file, such as a missing
        // directory, not to the file itself.
        why = errno == ENOENT || errno == ENOTDIR ? REGULAR_FILE_MISSING : REGULAR_FILE_UNWRITABLE;
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = REGULAR_FILE_NOT_REGULAR;
    } else if (!append && ftruncate(fd, 0) != 0) {
        why = REGULAR_FILE_UNWRITABLE;
    }
    // The checks after the open leave the descriptor open when they fail, so it is closed here.
    if (why != REGULAR_FILE_OK && fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (error) *error = why;
    return fd;
}

RegularFileError regular_file_read(const char* path, std::string* data, size_t max_bytes) {
    data->clear();
    RegularFileError why;
    int fd = regular_file_open(path, &why);
    if (fd < 0) return why;
    why = regular_file_read_fd(fd, data, max_bytes);
    close(fd);
    return why;
}

RegularFileError regular_file_read_fd(int fd, std::string* data, size_t max_bytes) {
    data->clear();
    RegularFileError why = REGULAR_FILE_OK;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = REGULAR_FILE_READ_FAILED;
        if (n <= 0) break;
        // The size never passes max_bytes, so this cannot wrap. With a limit of 10000 and two full
        // reads, the first adds 8192 bytes, the second has room for 1808 and reports too large. A
        // file of exactly 10000 bytes ends with a read of 0 and stays OK.
        size_t room = max_bytes - data->size();
        data->append(buf, std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room) {
            why = REGULAR_FILE_TOO_LARGE;
            break;
        }
    }
    return why;
}

const char* regular_file_error_text(RegularFileError error) {
    // Indexed by the enum's value, so the order must follow RegularFileError.
    static constexpr char texts[][32] = {
        "can be read", "does not exist", "is not a regular file", "cannot be read",
        "could not be read to its end", "is too large", "cannot be written",
    };
    // As unsigned, a negative value becomes a large one, and the single bound below catches it
    // too.
    unsigned i = static_cast<unsigned>(error);
    return i < sizeof texts / sizeof texts[0] ? texts[i] : "cannot be read";
}

std::string regular_file_message(const char* path, RegularFileError error) {
    return std::string(path) + ": " + regular_file_error_text(error);
}
