// sockpath: where the emulator's API socket lives (its private directory: sockpath_dir.cpp).
//
// Client and emulator both resolve the path here, so that they always agree.
#include "platform/sockpath.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
