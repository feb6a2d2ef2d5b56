// tvl_text: the texts of the command language: quoted literals and words, $n expansion,
// caret notation and durations.
#include <cstring>

#include "language/tvl_language.h"
#include "talvane/tvl.h"

static void skip_blanks(const char** p) { *p = tvl_skip_blanks(*p); }

bool tvl_take_text(const char** rest, std::string* text) {
    const char* p = *rest;
    skip_blanks(&p);
    text->clear();
    if (*p == '\'' || *p == '"') {
        char quote = *p++;
        for (;;) {
            if (!*p) return false;  // not closed
            if (*p == quote) {
                if (p[1] == quote) {  // a doubled quote stands for one
                    text->push_back(quote);
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            text->push_back(*p++);
        }
        // A quoted text ends at a blank or the end of the line, not inside a word.
        if (*p && *p != ' ' && *p != '\t') return false;
    } else {
        while (*p && *p != ' ' && *p != '\t') text->push_back(*p++);
    }
    skip_blanks(&p);
    *rest = p;
    return true;
}

bool tvl_take_word(const char** rest, std::string* word) {
    const char* p = *rest;
    skip_blanks(&p);
    word->clear();
    while (*p && *p != ' ' && *p != '\t') word->push_back(*p++);
    skip_blanks(&p);
    *rest = p;
    return !word->empty();
}

// The emulator's own values for the language's texts.
static bool own_variable(void*, int number, std::string* value) { return tvl_get_variable(number, value); }
static int own_escape(void*) {
    std::string setting;
    tvl_get_setting("LITERAL-ESCAPE", &setting);
    return setting.empty() ? -1 : static_cast<unsigned char>(setting[0]);
}

const TvlTextValues& tvl_own_values() {
    static constexpr TvlTextValues values{own_variable, own_escape, nullptr};
    return values;
}

std::string tvl_expand_dollars(const std::string& text) { return tvl_text_dollars(text, tvl_own_values()); }

// The same translation the debugger applies to the texts it stores, so a text means the
// same whichever side translates it.
std::string tvl_expand_carets(const std::string& text) { return tvl_text_carets(text, own_escape(nullptr)); }

// The language's one rule for durations (language/tvl_form.cpp, which --check uses too).
bool tvl_parse_duration(const std::string& word, int* seconds) { return tvl_duration_seconds(word, seconds); }
