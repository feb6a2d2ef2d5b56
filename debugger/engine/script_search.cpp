// Finding a script file: as written, then in the start directory, in the directory that the
// emulator's own environment variable names (by its product code), and in the program's
// directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "platform/dos.h"

// Tries `dir` joined with `name`; a path that does not fit PATH_MAX_DOS is not tried.
static FILE* try_place(const char* dir, bool add_separator, const char* name, char* found) {
    char path[PATH_MAX_DOS + 8];
    size_t len = strlen(dir);
    bool ends = len > 0 && (dir[len - 1] == '/' || dir[len - 1] == '\\');
    int n = snprintf(path, sizeof path, "%s%s%s", dir, add_separator && !ends ? "/" : "", name);
    if (n < 0 || n >= PATH_MAX_DOS) return nullptr;
    FILE* f = dos_fopen(path, "r");
    if (f) memcpy(found, path, static_cast<size_t>(n) + 1);
    return f;
}

FILE* open_script(const char* name, char* found_path) {
    char wanted[LINE_BUFFER_SIZE];
    snprintf(wanted, sizeof wanted, "%s", name);   // found_path may be the same buffer
    if (wanted[0] == '\0') return nullptr;
    if (FILE* f = try_place("", false, wanted, found_path)) return f;
    if (FILE* f = try_place(start_directory, true, wanted, found_path)) return f;

    static const char* const products[][2] = {
        {"01", "TALVANE1"}, {"07", "TALVANE7"}, {"02", "TALVANE2"}, {"04", "TALVANE4"}};
    for (const auto& p : products) {
        if (version_block[1] != p[0][0] || version_block[2] != p[0][1]) continue;
        const char* dir = getenv(p[1]);
        if (dir)
            if (FILE* f = try_place(dir, true, wanted, found_path)) return f;
    }
    if (program_directory[0] != '\0')
        if (FILE* f = try_place(program_directory, false, wanted, found_path)) return f;
    return nullptr;
}
