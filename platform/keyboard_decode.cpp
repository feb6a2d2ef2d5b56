// keyboard_decode: terminal input bytes to PC key codes. Understands the sequences of
// xterm and its kin (with modifier parameters, CSI u and modifyOtherKeys), tmux and screen,
// rxvt (modifier suffixes $ ^ @, ESC O a..d) and the Linux console (ESC [ [ A..E), whatever
// the terminfo entry says. Characters typed as UTF-8 become code page 437 codes.
#include <cstring>

#include "platform/console_internal.h"
#include "platform/keyboard_internal.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;
constexpr size_t MAX_SEQUENCE = 32;  // longer "sequences" are garbage

KeyEvent make(int code, bool ctrl = false, int16_t no_scan = 0) {
    return KeyEvent{static_cast<KeyCode>(code), no_scan, ctrl};
}
KeyEvent none() { return KeyEvent{-1, 0, false}; }

// Modifier parameter of xterm-style sequences: 1 + shift(1) + alt(2) + ctrl(4) + meta(8).
int mods_from_param(int p) {
    if (p < 2) return 0;
    int bits = p - 1;
    int mods = bits & 7;
    if (bits & 8) mods |= MOD_ALT;  // Meta counts as Alt
    return mods;
}

KeyEvent function_key(int n, int mods) {  // n = 1..12
    if (n < 1 || n > 12) return none();
    bool ctrl = mods & MOD_CTRL;
    int scan;
    if (n <= 10)
        scan = ((mods & MOD_ALT) ? 0x68 : ctrl ? 0x5E : (mods & MOD_SHIFT) ? 0x54 : 0x3B) + n - 1;
    else
        scan = ((mods & MOD_ALT) ? 0x8B : ctrl ? 0x89 : (mods & MOD_SHIFT) ? 0x87 : 0x85) + n - 11;
    return make(128 + scan, ctrl);
}

enum EditKey { K_HOME, K_UP, K_PGUP, K_LEFT, K_RIGHT, K_END, K_DOWN, K_PGDN, K_INS, K_DEL };

// PC scan codes of the cursor and editing keys: plain (Shift gives the same), Ctrl, Alt.
constexpr uint8_t EDIT_SCAN[10][3] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
    {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3}};

KeyEvent edit_key(EditKey k, int mods) {
    bool ctrl = mods & MOD_CTRL;
    int column = (mods & MOD_ALT) ? 2 : ctrl ? 1 : 0;
    return make(128 + EDIT_SCAN[k][column], ctrl);
}

// Alt with a character key: 128 + the PC scan code of the key, or -1 when the PC has none.
int alt_code(int c) {
    static const char ROW1[] = "qwertyuiop", ROW2[] = "asdfghjkl", ROW3[] = "zxcvbnm";
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c >= 'a' && c <= 'z') {
        if (const char* p = strchr(ROW1, c)) return 128 + 0x10 + static_cast<int>(p - ROW1);
        if (const char* p = strchr(ROW2, c)) return 128 + 0x1E + static_cast<int>(p - ROW2);
        if (const char* p = strchr(ROW3, c)) return 128 + 0x2C + static_cast<int>(p - ROW3);
    }
    if (c >= '1' && c <= '9') return 128 + 0x78 + (c - '1');
    switch (c) {
        case '0': return 128 + 0x81;
        case '-': return 128 + 0x82;
        case '=': return 128 + 0x83;
        case '[': return 128 + 0x1A;
        case ']': return 128 + 0x1B;
        case ';': return 128 + 0x27;
        case '\'': return 128 + 0x28;
        case '`': return 128 + 0x29;
        case '\\': return 128 + 0x2B;
        case ',': return 128 + 0x33;
        case '.': return 128 + 0x34;
        case '/': return 128 + 0x35;
        case 0x7F:
        case 0x08: return 128 + 0x0E;  // Alt-Backspace
        case '\r': return 128 + 0x1C;  // Alt-Enter
        case '\t': return 128 + 0xA5;  // Alt-Tab
        case ESC: return 128 + 0x01;   // Alt-Esc
        default: return -1;
    }
}

// A single byte below 80h as the PC keyboard gives it.
KeyEvent plain_byte(uint8_t c) {
    switch (c) {
        case 0x7F: return make(KEY_BACKSPACE);           // the Backspace key
        case 0x08: return make(KEY_BACKSPACE, true);     // Ctrl-H
        case '\t': return make(KEY_TAB);
        case '\r': return make(KEY_ENTER);
        case ESC: return make(KEY_ESC);
        case 0x1C: return make(KEY_CTRL_BREAK, true);    // Ctrl-\ stands for Ctrl-Break
        case 0x00: return make(128 + 0x03, true);        // Ctrl-@
        default: break;
    }
    if (c < 0x20) return make(c, true);
    return make(c);
}

// A key given as a Unicode code point and modifiers (CSI u, modifyOtherKeys).
KeyEvent codepoint_key(long cp, int mods) {
    if (cp < 0 || cp >= 0xE000) return none();  // private-use function keys and the like
    if (mods & MOD_ALT) {
        int code = cp < 0x80 ? alt_code(static_cast<int>(cp)) : -1;
        return code < 0 ? none() : make(code, (mods & MOD_CTRL) != 0);
    }
    if (mods & MOD_CTRL) {
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '[' || cp == ']' ||
            cp == '\\' || cp == '^' || cp == '_')
        {
            int c = static_cast<int>(cp & 0x1F);  // Ctrl-I is 9, Ctrl-M 13, Ctrl-[ 27, held Ctrl
            return c == 0x1C ? make(KEY_CTRL_BREAK, true) : make(c, true);
        }
        switch (cp) {
            case '@': case ' ': case '2': return make(128 + 0x03, true);
            case '6': return make(0x1E, true);
            case '-': return make(0x1F, true);
            case '\r': return make(10, true);            // Ctrl-Enter
            case 0x7F: case 0x08: return make(0x7F, true);  // Ctrl-Backspace
            case '\t': return make(128 + 0x94, true);    // Ctrl-Tab
            case ESC: return make(KEY_ESC, true);
            default: return none();
        }
    }
    if (cp == '\t' && (mods & MOD_SHIFT)) return make(128 + 0x0F);  // Shift-Tab
    if (cp == 0x7F || cp == 0x08) return make(KEY_BACKSPACE);
    if (cp == '\r' || cp == '\t' || cp == ESC) return make(static_cast<int>(cp));
    if (cp >= 'a' && cp <= 'z' && (mods & MOD_SHIFT)) return make(static_cast<int>(cp - 32));
    if (cp >= 0x20 && cp < 0x7F) return make(static_cast<int>(cp));
    int ch = unicode_to_cp437(static_cast<uint32_t>(cp));
    return ch > 0 ? make(ch, false, 1) : none();
}

// The number keys of "ESC [ n ~" (and the rxvt forms with $ ^ @).
KeyEvent tilde_key(int n, int mods) {
    switch (n) {
        case 1: case 7: return edit_key(K_HOME, mods);
        case 2: return edit_key(K_INS, mods);
        case 3: return edit_key(K_DEL, mods);
        case 4: case 8: return edit_key(K_END, mods);
        case 5: return edit_key(K_PGUP, mods);
        case 6: return edit_key(K_PGDN, mods);
        case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mods);
        case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mods);
        case 23: case 24: return function_key(n - 12, mods);
        default: break;
    }
    // The Linux console and rxvt number Shift-F3 .. Shift-F10 from 25 on, skipping 27 and 30.
    static constexpr int SHIFTED[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i)
        if (SHIFTED[i] == n) return function_key(3 + i, mods | MOD_SHIFT);
    return none();
}

KeyEvent letter_key(uint8_t final, int mods) {  // the finals of CSI and SS3
    switch (final) {
        case 'A': return edit_key(K_UP, mods);
        case 'B': return edit_key(K_DOWN, mods);
        case 'C': return edit_key(K_RIGHT, mods);
        case 'D': return edit_key(K_LEFT, mods);
        case 'H': return edit_key(K_HOME, mods);
        case 'F': return edit_key(K_END, mods);
        case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mods);
        default: return none();
    }
}

struct Params {
    long value[4];
    long shifted;  // CSI u: the shifted key after a colon, 0 when absent
    int count;
    bool bad;
};

// Splits "n;n:n;n" into numbers; a subparameter after the first value of the first
// parameter is CSI u's shifted key.
Params parse_params(const uint8_t* p, size_t n) {
    Params r{{0, 0, 0, 0}, 0, 0, false};
    if (n == 0) return r;
    r.count = 1;
    int sub = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            long* target = sub == 0 ? &r.value[r.count - 1] : (r.count == 1 && sub == 1) ? &r.shifted : nullptr;
            if (target && *target < 1000000) *target = *target * 10 + (c - '0');
        } else if (c == ';') {
            if (r.count == 4) {
                r.bad = true;
                return r;
            }
            r.count++;
            sub = 0;
        } else if (c == ':') {
            sub++;
        } else {
            r.bad = true;  // private markers (< = > ?) belong to replies and mice
        }
    }
    return r;
}

int param(const Params& p, int i, int fallback) {
    return i < p.count && p.value[i] > 0 ? static_cast<int>(p.value[i]) : fallback;
}

// "ESC [" sequences; `at` is the index of '['. Alt from an extra ESC prefix is in `extra`.
size_t csi(const uint8_t* buf, size_t len, size_t at, bool final, int extra, KeyEvent* ev) {
    size_t i = at + 1;
    if (i < len && buf[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (i + 1 >= len) {
            if (!final) return 0;
            *ev = none();
            return len;
        }
        uint8_t c = buf[i + 1];
        *ev = (c >= 'A' && c <= 'E') ? function_key(c - 'A' + 1, extra) : none();
        return i + 2;
    }
    size_t start = i;
    while (i < len && buf[i] >= 0x30 && buf[i] <= 0x3F) ++i;
    size_t param_end = i;
    // rxvt ends its modified keys with $ (Shift) right after the number.
    bool rxvt_dollar = i < len && buf[i] == '$' && param_end > start;
    if (!rxvt_dollar)
        while (i < len && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;
    if (i >= len) {
        if (!final && len < MAX_SEQUENCE) return 0;
        *ev = none();
        return len;
    }
    uint8_t f = buf[i];
    if (!rxvt_dollar && (f < 0x40 || f > 0x7E)) {  // broken: drop up to the stray byte
        *ev = none();
        return i;
    }
    size_t used = i + 1;
    if (i > param_end && !rxvt_dollar) {  // intermediates: not a key
        *ev = none();
        return used;
    }
    Params p = parse_params(buf + start, param_end - start);
    if (p.bad) {
        *ev = none();
        return used;
    }
    int mods = mods_from_param(param(p, 1, 1)) | extra;
    switch (f) {
        case '~':
            if (p.value[0] == 27 && p.count >= 3)  // modifyOtherKeys: 27 ; mods ; key ~
                *ev = codepoint_key(p.value[2], mods);
            else
                *ev = tilde_key(param(p, 0, 0), mods);
            break;
        case '$': *ev = tilde_key(param(p, 0, 0), MOD_SHIFT | extra); break;
        case '^': *ev = tilde_key(param(p, 0, 0), MOD_CTRL | extra); break;
        case '@': *ev = tilde_key(param(p, 0, 0), MOD_CTRL | MOD_SHIFT | extra); break;
        case 'u': {
            long cp = p.value[0];
            if ((mods & MOD_SHIFT) && p.shifted > 0 && !(mods & (MOD_CTRL | MOD_ALT)))
                cp = p.shifted;
            *ev = codepoint_key(cp, mods);
            break;
        }
        case 'Z': *ev = p.count <= 1 ? make(128 + 0x0F) : none(); break;  // Shift-Tab
        case 'a': case 'b': case 'c': case 'd':  // rxvt Shift-arrows
            *ev = p.count == 0 ? letter_key(static_cast<uint8_t>("ABCD"[f - 'a']), MOD_SHIFT | extra)
                               : none();
            break;
        default: *ev = letter_key(f, mods); break;
    }
    return used;
}

// "ESC O" sequences; `at` is the index of 'O'.
size_t ss3(const uint8_t* buf, size_t len, size_t at, bool final, int extra, KeyEvent* ev) {
    size_t i = at + 1;
    size_t start = i;
    while (i < len && ((buf[i] >= '0' && buf[i] <= '9') || buf[i] == ';')) ++i;
    if (i >= len) {
        if (!final && len < MAX_SEQUENCE) return 0;
        *ev = none();
        return len;
    }
    uint8_t f = buf[i];
    Params p = parse_params(buf + start, i - start);
    // ESC O 1;2P (two numbers) and the older ESC O 2P (modifier alone).
    int mods = mods_from_param(p.count >= 2 ? param(p, 1, 1) : param(p, 0, 1)) | extra;
    if (f >= 'a' && f <= 'd' && p.count == 0) {  // rxvt Ctrl-arrows
        *ev = letter_key(static_cast<uint8_t>("ABCD"[f - 'a']), MOD_CTRL | extra);
    } else if (f == 'M' && p.count == 0) {
        *ev = make(KEY_ENTER);
    } else if (f >= 'j' && f <= 'y' && p.count == 0) {  // application keypad
        static const char KEYPAD[] = "*+,-./0123456789";
        *ev = make(KEYPAD[f - 'j']);
    } else if (f == 'X' && p.count == 0) {
        *ev = make('=');
    } else if (f >= 0x40 && f <= 0x7E) {
        *ev = letter_key(f, mods);
    } else {
        *ev = none();
        return i;  // broken: drop up to the stray byte
    }
    return i + 1;
}

// Length of the UTF-8 character that starts with `c`, 0 for a byte that starts none.
size_t utf8_length(uint8_t c) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

bool utf8_second_ok(uint8_t lead, uint8_t c) {
    if (c < 0x80 || c > 0xBF) return false;
    if (lead == 0xE0) return c >= 0xA0;  // overlong
    if (lead == 0xED) return c < 0xA0;   // surrogates
    if (lead == 0xF0) return c >= 0x90;
    if (lead == 0xF4) return c < 0x90;
    return true;
}

size_t text_char(const uint8_t* buf, size_t len, bool final, KeyEvent* ev) {
    uint8_t lead = buf[0];
    if (!console_state.keys.utf8_input) {  // a Latin-1 terminal sends the character's byte
        int ch = unicode_to_cp437(lead);
        *ev = ch > 0 ? make(ch, false, 1) : none();
        return 1;
    }
    size_t need = utf8_length(lead);
    bool valid = need > 0;
    size_t have = 1;
    for (; valid && have < need && have < len; ++have)
        valid = have == 1 ? utf8_second_ok(lead, buf[1]) : (buf[have] >= 0x80 && buf[have] <= 0xBF);
    if (valid && have < need && !final) return 0;
    if (!valid || have < need) {  // not UTF-8: the broken part is dropped
        *ev = none();
        return have > 1 && !valid ? have - 1 : have;
    }
    uint32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < need; ++k) cp = (cp << 6) | (buf[k] & 0x3F);
    int ch = unicode_to_cp437(cp);
    *ev = ch > 0 ? make(ch, false, 1) : none();
    return need;
}

}  // namespace

void key_decode_set_utf8(bool utf8) { console_state.keys.utf8_input = utf8; }

size_t key_decode_pasted(const uint8_t* buf, size_t len, bool final, KeyEvent* ev, bool* ended) {
    static const char END[] = "\033[201~";
    constexpr size_t END_LEN = sizeof END - 1;
    *ev = none();
    *ended = false;
    if (!buf || len == 0) return 0;
    uint8_t c = buf[0];
    if (c == ESC) {
        size_t n = len < END_LEN ? len : END_LEN;
        if (memcmp(buf, END, n) == 0) {
            if (n == END_LEN) {
                *ended = true;
                return END_LEN;
            }
            if (!final) return 0;
        }
    }
    if (c >= 0x80) {
        size_t used = text_char(buf, len, final, ev);
        ev->pasted = ev->code >= 0;
        return used;
    }
    if (c != 0) *ev = KeyEvent{static_cast<KeyCode>(c), 1, false, true};
    return 1;
}

size_t key_decode(const uint8_t* buf, size_t len, bool final, KeyEvent* ev) {
    *ev = none();
    if (!buf || len == 0) return 0;
    uint8_t c = buf[0];
    if (c >= 0x80) return text_char(buf, len, final, ev);
    if (c != ESC) {
        *ev = plain_byte(c);
        return 1;
    }
    if (len == 1) {
        if (!final) return 0;
        *ev = make(KEY_ESC);
        return 1;
    }
    size_t at = 1;
    int extra = 0;
    if (buf[1] == ESC) {  // ESC ESC [ ... : Alt with a cursor or function key
        if (len == 2 && !final) return 0;
        if (len >= 3 && (buf[2] == '[' || buf[2] == 'O')) {
            at = 2;
            extra = MOD_ALT;
        } else {
            *ev = make(KEY_ESC);  // Esc typed twice: the second one starts the next key
            return 1;
        }
    }
    if (buf[at] == '[' || buf[at] == 'O') {
        if (at + 1 < len)
            return buf[at] == '[' ? csi(buf, len, at, final, extra, ev)
                                  : ss3(buf, len, at, final, extra, ev);
        if (!final) return 0;
        if (extra) {  // ESC ESC [ and nothing more: Esc, then Alt-[ from what is left
            *ev = make(KEY_ESC);
            return 1;
        }
        *ev = make(alt_code(buf[at]));  // ESC [ or ESC O alone: Alt-[ or Alt-O
        return 2;
    }
    // ESC and a character: the character typed with Alt.
    uint8_t k = buf[1];
    if (k >= 0x80) {
        size_t n = utf8_length(k);
        size_t drop = 1 + (n ? n : 1);
        if (drop > len) {
            if (!final) return 0;
            drop = len;
        }
        return drop;  // Alt with a non-ASCII character: the PC has no such key
    }
    int code = alt_code(k);
    if (code >= 0) *ev = make(code);
    return 2;
}
