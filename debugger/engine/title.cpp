// Window titles: the prefix and the full path when both fit in 56 characters, else the
// prefix and the file's name alone.
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "platform/dos.h"

constexpr size_t TITLE_PATH_MAX = 56;

void make_title(const char* prefix, const char* path, char* out, size_t size) {
    if (strlen(prefix) + strlen(path) <= TITLE_PATH_MAX) {
        snprintf(out, size, "%s%s", prefix, path);
        return;
    }
    char dir[4096], name[4096];
    dos_split_path(path, dir, sizeof dir, name, sizeof name);
    snprintf(out, size, "%s%s", prefix, name);
}
