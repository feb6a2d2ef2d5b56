// The load-time test of the waiting commands: a READHOST, WAIT or WTRANSMIT line must
// carry a time-out, or the script may hang the system when the host stays silent.
#include <cctype>
#include <strings.h>

#include "debugger/engine/engine.h"
#include "debugger/engine/timeouts.h"
#include "debugger/engine/words.h"

static bool only_chars(const char* word, bool colons) {
    if (!*word) return false;
    for (; *word; ++word)
        if (!isdigit(static_cast<unsigned char>(*word)) && !(colons && *word == ':')) return false;
    return true;
}

bool has_timeout(int16_t command_class, const char* after_keyword) {
    char word[LINE_BUFFER_SIZE];
    const char* p = after_keyword;
    bool found = next_word(&p, word, sizeof word);
    switch (command_class) {
    case CLASS_READHOST: return found && only_chars(word, true);
    case CLASS_WAIT:
        if (found && strcasecmp(word, "UNTIL") == 0) found = next_word(&p, word, sizeof word);
        return found && only_chars(word, true);
    case CLASS_WTRANSMIT: return found && only_chars(word, false);
    default: return true;
    }
}
