// sockpath_dir: making and checking the socket's private directory (the emulator's side).
//
// Kept apart from the path's resolution so that the clients, linked statically, do not
// take in the user database lookup (getpwuid_r) they never call.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sockpath.h"

std::string sockpath_owner(unsigned uid) {
    char owner[64];
    passwd pw{}, *found = nullptr;
    char buf[1024];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        snprintf(owner, sizeof owner, "%s (uid %u)", found->pw_name, uid);
    else
        snprintf(owner, sizeof owner, "uid %u", uid);
    return owner;
}

// Why the directory `dir` may not hold the socket, or "" when it may: it must be a real
// directory (not a symbolic link), owned by this user, with no access for anyone else.
// Anything else could let another user plant or replace files the emulator writes there.
static std::string dir_problem(const char* dir, const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return std::string(dir) + " is a symbolic link; refusing to put the socket there";
    if (!S_ISDIR(st.st_mode)) return std::string(dir) + " is not a directory";
    if (st.st_uid != getuid())
        return std::string(dir) + " belongs to " + sockpath_owner(st.st_uid) +
               ", not to you; remove it or choose another socket path (TALVANE_SOCKET)";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(dir) + " has mode " + mode +
               "; others must not reach the socket's directory (chmod 700 " + dir + ")";
    }
    return "";
}

bool sockpath_make_dir(const char* path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (!path) return false;
    const char* slash = strrchr(path, '/');
    if (!slash) return true;                 // a bare name lives in the current directory
    size_t len = static_cast<size_t>(slash - path);
    if (len == 0) return true;               // directly under /
    char dir[4096];
    if (len >= sizeof dir) {
        *error = "the socket path is too long";
        return false;
    }
    memcpy(dir, path, len);
    dir[len] = '\0';

    struct stat st;
    if (lstat(dir, &st) != 0) {
        if (errno != ENOENT) {
            *error = std::string("cannot examine ") + dir + ": " + strerror(errno);
            return false;
        }
        // Create the missing components from the top down, each mode 0700; the last one
        // made here is ours, so a umask that took more away is undone.
        for (size_t i = 1; i <= len; ++i) {
            if (dir[i] != '/' && dir[i] != '\0') continue;
            char saved = dir[i];
            dir[i] = '\0';
            bool made = mkdir(dir, 0700) == 0;
            if (!made && errno != EEXIST) {
                *error = std::string("cannot create ") + dir + ": " + strerror(errno);
                return false;
            }
            if (made && saved == '\0') chmod(dir, 0700);
            dir[i] = saved;
        }
        if (lstat(dir, &st) != 0) {
            *error = std::string("cannot examine ") + dir + ": " + strerror(errno);
            return false;
        }
    }
    *error = dir_problem(dir, st);
    return error->empty();
}
