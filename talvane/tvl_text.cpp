// tvl_text: the texts of the command language: quoted literals and words, $n expansion,
// caret notation and durations.
#include <cctype>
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

std::string tvl_expand_dollars(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
            out.push_back('$');
            ++i;
        } else if (c == '$' && i + 1 < text.size() && isdigit(static_cast<unsigned char>(text[i + 1]))) {
            std::string value;
            if (tvl_get_variable(text[i + 1] - '0', &value)) out += value;
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The control character that ^c stands for, or -1 when c makes no control character.
static int control_char_of(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= '@' && c <= '_') return c - '@';  // @ A..Z [ \ ] ^ _
    return -1;
}

// The same translation the debugger applies to the texts it stores, so a text means the
// same whichever side translates it: E^ is a caret, ^E a caret, a lone E (or a run of
// them) the escape character 1Bh, ^ and a letter that control character.
std::string tvl_expand_carets(const std::string& text) {
    std::string esc_setting;
    tvl_get_setting("LITERAL-ESCAPE", &esc_setting);
    bool has_esc = !esc_setting.empty();
    char e = has_esc ? esc_setting[0] : 0;
    std::string out;
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        bool p_is_e = has_esc && i > 0 && text[i - 1] == e;
        bool q_is_e = has_esc && i + 1 < n && text[i + 1] == e;
        if (c == '^') {
            if (p_is_e || q_is_e || i + 1 >= n) {
                out.push_back('^');
                continue;
            }
            int t = control_char_of(text[i + 1]);
            if (t < 0) {
                out.push_back('^');
            } else {
                out.push_back(static_cast<char>(t));
                ++i;
            }
        } else if (has_esc && c == e) {
            if (p_is_e) continue;
            if (i + 1 < n && text[i + 1] == '^') continue;
            out.push_back('\x1b');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The language's one rule for durations (language/tvl_form.cpp, which --check uses too).
bool tvl_parse_duration(const std::string& word, int* seconds) { return tvl_duration_seconds(word, seconds); }
