// state_folder: choosing, making and checking the state folder and its files (state_folder.h).
#include "talvane/state_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sockpath.h"

// Splits at the last slash and resolves only the folder part, so the socket itself need not exist
// yet. "tl.sock" resolves ".", "/tl.sock" resolves "/", and "run/tl.sock" resolves "run" and puts
// "tl.sock" back after it.
std::string state_socket_path(const std::string& socket) {
    size_t slash = socket.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : socket.substr(0, slash);
    std::string name = slash == std::string::npos ? socket : socket.substr(slash + 1);
    char real[PATH_MAX];
    // The real path is one character long only for the root, which already ends in a slash; adding
    // another would give "//name".
    if (realpath(dir.c_str(), real)) return std::string(real) + (real[1] ? "/" : "") + name;
    if (!socket.empty() && socket[0] == '/') return socket;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + socket : socket;
}

// Uses stat, not lstat, so a HOME that is a link to a folder counts.
static bool is_folder(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string state_folder_path(const std::string& socket) {
    const char* xdg = getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/talvane";
    const char* home = getenv("HOME");
    if (home && *home == '/' && is_folder(home)) return std::string(home) + "/.local/state/talvane";
    std::string canonical = state_socket_path(socket);
    size_t slash = canonical.rfind('/');
    // A socket directly under the root has its only slash at 0, where the substr would give an
    // empty path.
    return slash == 0 ? "/" : canonical.substr(0, slash);
}

static std::string mode_text(const struct stat& st) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return mode;
}

// The rule, for the folder (`what` "the state folder P") and for its files ("P/NAME").
static std::string problem(const std::string& what, const std::string& path, const struct stat& st, bool folder) {
    // Comes first because `st` describes the link itself, which would otherwise be reported as a
    // wrong file type.
    if (S_ISLNK(st.st_mode))
        return what + " is a symbolic link, which the emulator does not follow; remove it";
    if (folder && !S_ISDIR(st.st_mode)) return what + " is not a folder; remove it or set XDG_STATE_HOME";
    if (!folder && !S_ISREG(st.st_mode)) return what + " is not a regular file; remove it";
    if (st.st_uid != getuid())
        return what + " belongs to " + sockpath_owner(st.st_uid) + ", not to you; remove it" +
               (folder ? " or set XDG_STATE_HOME to a folder of your own" : "");
    // 022 is the write bit of group and others: 0755 passes, 0775 does not. Read access is not
    // judged.
    if ((st.st_mode & 022) != 0)
        return what + " has mode " + mode_text(st) + ": others can write to it (chmod go-w " + path + ")";
    return "";
}

std::string state_file_problem(const StateFolder& folder, const std::string& name, const struct stat& st) {
    std::string path = folder.path + "/" + name;
    return problem(path, path, st, false);
}

// Makes the missing folders of `path` from the top down: parents 0755, the last one 0700.
static void make_folders(const std::string& path) {
    // For "/a/b" the first pass makes "/a" (0755), the second finds no further slash and makes
    // "/a/b" (0700). Results of mkdir are ignored, since existing parents fail with EEXIST; the
    // caller's second lstat tells whether the folder is there.
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        mkdir(path.substr(0, at).c_str(), at == std::string::npos ? 0700 : 0755);
    }
}

bool state_folder_open(const std::string& socket, const std::vector<std::string>& names,
                       StateFolder* folder, std::string* error) {
    // Closes what an earlier open left, so `folder` must be fresh (fd -1) or hold a descriptor of
    // its own.
    state_folder_close(folder);
    folder->path = state_folder_path(socket);
    std::string what = "the state folder " + folder->path;
    struct stat st {};
    if (lstat(folder->path.c_str(), &st) != 0) {
        make_folders(folder->path);
        if (lstat(folder->path.c_str(), &st) != 0) {
            *error = "cannot create " + what + ": " + strerror(errno) + "; set XDG_STATE_HOME to a folder you can write";
            return false;
        }
    }
    *error = problem(what, folder->path, st, true);
    if (!error->empty()) return false;
    folder->fd = open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // What was opened is checked again: the name may have been replaced in between.
    if (folder->fd < 0 || fstat(folder->fd, &st) != 0) {
        *error = "cannot open " + what + ": " + strerror(errno);
        state_folder_close(folder);
        return false;
    }
    *error = problem(what, folder->path, st, true);
    // Stops at the first bad file, so its message is the one returned; names that cannot be looked
    // up are passed over.
    for (size_t i = 0; i < names.size() && error->empty(); ++i)
        if (fstatat(folder->fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            *error = state_file_problem(*folder, names[i], st);
    // On success the descriptor stays open for state_file_open, until state_folder_close.
    if (!error->empty()) state_folder_close(folder);
    return error->empty();
}

void state_folder_close(StateFolder* folder) {
    if (folder->fd >= 0) close(folder->fd);
    folder->fd = -1;
}

int state_file_open(const StateFolder& folder, const std::string& name, int flags, bool* unsafe,
                    std::string* error) {
    *unsafe = false;
    // Without O_NONBLOCK, opening a named pipe planted under this name could wait for its other
    // end before the type check is reached.
    int fd = openat(folder.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat st {};
    // O_NOFOLLOW makes open fail with ELOOP on a link, so the link is looked at by name to word
    // the message.
    if (fd < 0 && errno == ELOOP && fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *error = state_file_problem(folder, name, st);
        *unsafe = true;
        errno = ELOOP;
        return -1;
    }
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, which the caller reads.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    *error = state_file_problem(folder, name, st);
    if (error->empty()) return fd;
    close(fd);
    *unsafe = true;
    // Set after close, so the caller sees EPERM for a file that opened but breaks the rule.
    errno = EPERM;
    return -1;
}
