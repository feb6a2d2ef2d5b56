// name: the command name REMRUN sends, taken from the name it was run under.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "remrun/remrun.h"

// Builds the text REMRUN transmits: the first function turns argv[0] into a name, the last joins
// that name and the arguments. The dot is searched only after the directories are gone, so
// "/opt/a.b/showme.x" gives "showme".
void remrun_command_name(const char* argv0, char* out, size_t size) {
    char work[REMRUN_NAME_MAX + 1];
    snprintf(work, sizeof work, "%s", argv0 ? argv0 : "");
    const char* start = work;
    for (const char* p = work; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    snprintf(out, size, "%s", start);
    char* dot = strchr(out, '.');
    if (dot) *dot = '\0';
}

bool remrun_is_delivered_name(const char* name) { return strcasecmp(name, "REMRUN") == 0; }

bool remrun_command_text(const char* name, int argc, char** argv, char* out, size_t size) {
    char text[REMRUN_COMMAND_MAX + 1] = "";
    size_t used = 0;
    auto append = [&](const char* s) {
        size_t n = strlen(s);
        // Tested before the copy, so text keeps room for its NUL; a refused piece makes the
        // function return false with out unwritten.
        if (used + n > REMRUN_COMMAND_MAX) return false;
        memcpy(text + used, s, n);
        used += n;
        text[used] = '\0';
        return true;
    };
    if (!append(name) || !append(" ")) return false;
    for (int i = 1; i < argc; ++i)
        if (!append(argv[i]) || !append(" ")) return false;
    if (!append("^m")) return false;
    snprintf(out, size, "%s", text);
    return used < size;
}
