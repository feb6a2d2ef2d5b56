// sockpath: where the emulator's API socket lives, and making its private directory.
//
// Client and emulator both resolve the path here, so that they always agree.
#include "platform/sockpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A set but empty variable counts as unset.
const char* env_value(const char* name) {
    const char* v = getenv(name);
    return (v && *v) ? v : nullptr;
}

bool fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) < size; }

}  // namespace

bool sockpath_resolve(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    int n;
    if (const char* explicit_path = env_value("TALVANE_SOCKET")) {
        n = snprintf(out, size, "%s", explicit_path);
    } else if (const char* runtime = env_value("XDG_RUNTIME_DIR")) {
        n = snprintf(out, size, "%s/talvane/api.sock", runtime);
    } else {
        n = snprintf(out, size, "/tmp/talvane-%u/api.sock", static_cast<unsigned>(getuid()));
    }
    if (!fits(n, size)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// A directory we may put the socket in: ours or root's. One owned by another user (say a
// /tmp/talvane-<uid> made by someone else first) could hold an impostor's socket.
static bool usable_dir(const struct stat& st) {
    return S_ISDIR(st.st_mode) && (st.st_uid == getuid() || st.st_uid == 0);
}

bool sockpath_make_dir(const char* path) {
    if (!path) return false;
    const char* slash = strrchr(path, '/');
    if (!slash) return true;                 // a bare name lives in the current directory
    size_t len = static_cast<size_t>(slash - path);
    if (len == 0) return true;               // directly under /
    char dir[4096];
    if (len >= sizeof dir) return false;
    memcpy(dir, path, len);
    dir[len] = '\0';

    struct stat st;
    if (stat(dir, &st) == 0) return usable_dir(st);
    if (errno != ENOENT) return false;
    // Create the missing components from the top down, each mode 0700.
    for (size_t i = 1; i <= len; ++i) {
        if (dir[i] != '/' && dir[i] != '\0') continue;
        char saved = dir[i];
        dir[i] = '\0';
        if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
        dir[i] = saved;
    }
    return stat(dir, &st) == 0 && usable_dir(st);
}
