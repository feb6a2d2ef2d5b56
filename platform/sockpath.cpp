// sockpath: where the emulator's API socket lives (its private directory: sockpath_dir.cpp).
//
// Client and emulator both resolve the path here, so that they always agree.
#include "platform/sockpath.h"

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A set but empty variable counts as unset.
const char* env_value(const char* name) {
    const char* v = getenv(name);
    return (v && *v) ? v : nullptr;
}

bool fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) < size; }

// `a` then `b` into `out` (no formatting: a client's start touches no printf code); the
// length, as snprintf would count it.
int join(char* out, size_t size, const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    if (la + lb < size) {
        memcpy(out, a, la);
        memcpy(out + la, b, lb + 1);
    }
    return la + lb > INT32_MAX ? -1 : static_cast<int>(la + lb);
}

}  // namespace

bool sockpath_resolve(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    int n;
    if (const char* explicit_path = env_value("TALVANE_SOCKET")) {
        n = join(out, size, explicit_path, "");
    } else if (const char* runtime = env_value("XDG_RUNTIME_DIR")) {
        n = join(out, size, runtime, "/talvane/api.sock");
    } else {
        n = snprintf(out, size, "/tmp/talvane-%u/api.sock", static_cast<unsigned>(getuid()));
    }
    if (!fits(n, size)) {
        out[0] = '\0';
        return false;
    }
    return true;
}
