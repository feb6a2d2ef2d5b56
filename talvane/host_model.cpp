// host_model: the libvterm model of the host's screen, and drawing it onto a terminal from
// its cells: one SGR per change of attributes, text in UTF-8, only the rows that changed.
#include "talvane/host_model.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

enum class Escape { NONE, ESC, CSI };

struct HostModel {
    std::mutex mu;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int cols = MODEL_COLS_DEFAULT, rows = MODEL_ROWS_DEFAULT;
    bool cursor_visible = true;
    std::string pending;        // a UTF-8 sequence the last piece ended in
    size_t pending_length = 0;  // the bytes it takes
    Escape escape = Escape::NONE;   // where the last piece left an escape sequence
    int separators = 0;             // ';' and ':' in the control sequence so far
};

static HostModel model;

static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<HostModel*>(user)->cursor_visible = val->boolean;
    return 1;
}

// The model does not answer the host's queries (device attributes, cursor reports): it is
// for showing, and an answer would land in the middle of whatever a script sends.
static void on_output(const char*, size_t, void*) {}

static const VTermScreenCallbacks CALLBACKS = {nullptr, nullptr, nullptr, on_termprop,
                                               nullptr, nullptr, nullptr, nullptr};

// Made on first use (lock held).
static void ensure(HostModel& m) {
    if (m.vt) return;
    m.vt = vterm_new(m.rows, m.cols);
    vterm_set_utf8(m.vt, 1);
    vterm_output_set_callback(m.vt, on_output, nullptr);
    m.screen = vterm_obtain_screen(m.vt);
    vterm_screen_set_callbacks(m.screen, &CALLBACKS, &m);
    vterm_screen_enable_altscreen(m.screen, 1);
    vterm_screen_reset(m.screen, 1);
    // libvterm 0.1 loops for ever on a REP (CSI b) before any character was printed: one
    // blank printed and backed over gives it one to repeat.
    vterm_input_write(m.vt, " \b", 2);
}

// The host's bytes as the model takes them: valid UTF-8 without C1 controls. libvterm 0.1
// crashes on some C1 controls written in UTF-8 (C2 80 to C2 9F; a UTF-8 ST then CSI K), and
// it goes on with a UTF-8 sequence across the controls that interrupt it, so C2, FF, 9B is a
// CSI to it. So a C1 control is left out (hosts write controls in the 7-bit ESC form), and
// a byte that cannot be UTF-8 there, or a sequence cut short by another byte, is the
// replacement character, as a terminal shows it. A sequence at the end of a piece waits for
// the next.
static const char REPLACEMENT[] = "\xef\xbf\xbd";

// Can `c` follow the lead byte `lead` as a second byte (no overlong forms, no surrogates,
// nothing beyond U+10FFFF)?
static bool second_byte_fits(unsigned char lead, unsigned char c) {
    if (c < 0x80 || c > 0xBF) return false;
    if (lead == 0xE0) return c >= 0xA0;
    if (lead == 0xED) return c <= 0x9F;
    if (lead == 0xF0) return c >= 0x90;
    if (lead == 0xF4) return c <= 0x8F;
    return true;
}

static std::string valid_utf8_without_c1(HostModel& m, const char* data, size_t size) {
    std::string out;
    out.reserve(size + 4);
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (!m.pending.empty()) {
            unsigned char lead = static_cast<unsigned char>(m.pending[0]);
            bool fits = m.pending.size() == 1 ? second_byte_fits(lead, c) : c >= 0x80 && c <= 0xBF;
            if (fits) {
                m.pending.push_back(static_cast<char>(c));
                if (m.pending.size() < m.pending_length) continue;
                bool c1 = lead == 0xC2 && c <= 0x9F;
                if (!c1) out += m.pending;
                m.pending.clear();
                continue;
            }
            out += REPLACEMENT;   // cut short; `c` is taken as itself
            m.pending.clear();
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xC2 && c <= 0xF4) {
            m.pending.assign(1, static_cast<char>(c));
            m.pending_length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        } else {
            out += REPLACEMENT;
        }
    }
    return out;
}

// libvterm 0.1 keeps 16 parameters of a control sequence and writes past them when there are
// more (ESC [ 1;1;...;1 m crashes it): parameter bytes after the 15th separator (';' or
// ':') are left out, so a longer sequence keeps its first 16 parameters and its final byte.
constexpr int CSI_SEPARATORS_MAX = 15;

static std::string with_at_most_16_parameters(HostModel& m, const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0x1B) {
            m.escape = Escape::ESC;   // also ends a control sequence under way
        } else if (m.escape == Escape::ESC) {
            // A final byte (or CAN / SUB) ends an ESC sequence and '[' makes it a control
            // sequence; a C0 control is carried out and leaves it going, intermediates and
            // other bytes are passed over (taken as libvterm takes them, or safer).
            if ((c >= 0x30 && c <= 0x7E) || c == 0x18 || c == 0x1A)
                m.escape = c == '[' ? Escape::CSI : Escape::NONE;
            m.separators = 0;
        } else if (m.escape == Escape::CSI) {
            if (c >= 0x30 && c <= 0x3F) {   // a parameter byte
                if ((c == ';' || c == ':') && m.separators <= CSI_SEPARATORS_MAX) ++m.separators;
                if (m.separators > CSI_SEPARATORS_MAX) continue;   // the 16th separator on
            } else if ((c >= 0x40 && c <= 0x7E) || c == 0x18 || c == 0x1A) {
                m.escape = Escape::NONE;   // the final byte, or CAN / SUB
            }
        }
        out.push_back(ch);
    }
    return out;
}

// libvterm 0.1 holds the text of one write on its stack (four bytes a character): a write of
// megabytes overruns any stack. Every write to it goes in slices of this size at most, and
// the host's bytes are cleaned a slice at a time (the cleaning carries its state across).
constexpr size_t MODEL_SLICE_MAX = 4096;

static void write_sliced(HostModel& m, const char* data, size_t size) {
    for (size_t at = 0; at < size; at += MODEL_SLICE_MAX)
        vterm_input_write(m.vt, data + at, std::min(MODEL_SLICE_MAX, size - at));
}

void host_model_feed(const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(model.mu);
    ensure(model);
    for (size_t at = 0; at < size; at += MODEL_SLICE_MAX) {
        size_t n = std::min(MODEL_SLICE_MAX, size - at);
        std::string clean = with_at_most_16_parameters(model, valid_utf8_without_c1(model, data + at, n));
        write_sliced(model, clean.data(), clean.size());
    }
}

void host_model_reset() {
    std::lock_guard<std::mutex> lock(model.mu);
    // Made anew: a reset keeps the parser's partial state (half a UTF-8 character, say).
    if (model.vt) vterm_free(model.vt);
    model.vt = nullptr;
    model.cursor_visible = true;
    model.pending.clear();
    model.escape = Escape::NONE;
    ensure(model);
}

static std::string draw_locked(HostModel& m, ModelFrame* frame, int rows_shown);

// libvterm 0.1 resizes unsafely: it keeps the scrolling region, the margins and where it
// last put a glyph, and a later scroll or combining character then writes outside its
// buffer. So a resize makes a new terminal of the new size and draws the old one's screen
// into it (autowrap off, so long rows are cut): the text, attributes and cursor stay where
// they fit; the modes start afresh, and the program, told the new size, redraws anyway.
void host_model_resize(int cols, int rows) {
    std::lock_guard<std::mutex> lock(model.mu);
    ensure(model);
    cols = std::clamp(cols, MODEL_COLS_MIN, MODEL_COLS_MAX);
    rows = std::clamp(rows, 1, MODEL_ROWS_MAX);
    if (cols == model.cols && rows == model.rows) return;
    ModelFrame frame;
    std::string screen = "\x1b[?7l" + draw_locked(model, &frame, rows) + "\x1b[?7h";
    vterm_free(model.vt);
    model.vt = nullptr;
    model.cols = cols;
    model.rows = rows;
    ensure(model);
    write_sliced(model, screen.data(), screen.size());
}

void host_model_size(int* cols, int* rows) {
    std::lock_guard<std::mutex> lock(model.mu);
    *cols = model.cols;
    *rows = model.rows;
}

static void put_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A cell's characters; a control character that reached a cell (C0, DEL, C1) is drawn as
// '?' so that the terminal never takes it for a command.
static void put_cell_text(std::string* out, const VTermScreenCell& cell) {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        uint32_t c = cell.chars[i];
        bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        put_utf8(out, control ? '?' : c);
    }
}

// A colour as SGR parameters: `base` + index for the 8 colours, `bright` + index - 8 for the
// next 8, `ext`;5;index for the 256-colour palette, `ext`;2;r;g;b for direct colour.
static void sgr_colour(std::string* s, const VTermColor& c, bool is_default, int base, int bright,
                       int ext) {
    if (is_default) return;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int i = c.indexed.idx;
        if (i < 8) *s += ";" + std::to_string(base + i);
        else if (i < 16) *s += ";" + std::to_string(bright + i - 8);
        else *s += ";" + std::to_string(ext) + ";5;" + std::to_string(i);
    } else {
        *s += ";" + std::to_string(ext) + ";2;" + std::to_string(c.rgb.red) + ";" +
              std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
    }
}

// The SGR that sets a cell's attributes from scratch.
static std::string pen_of(const VTermScreenCell& c) {
    std::string s = "\x1b[0";
    if (c.attrs.bold) s += ";1";
    if (c.attrs.italic) s += ";3";
    if (c.attrs.underline) s += ";4";
    if (c.attrs.blink) s += ";5";
    if (c.attrs.reverse) s += ";7";
    if (c.attrs.strike) s += ";9";
    sgr_colour(&s, c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg), 30, 90, 38);
    sgr_colour(&s, c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg), 40, 100, 48);
    return s + "m";
}

static const std::string PLAIN_PEN = "\x1b[0m";

// One row as a terminal draws it from column 1: the cells up to the last one that is not a
// plain blank, then erase to the end of the line.
static std::string draw_row(const HostModel& m, int row) {
    std::string out, pen = PLAIN_PEN, pending_blanks;
    for (int col = 0; col < m.cols; ++col) {
        VTermScreenCell cell;
        if (!vterm_screen_get_cell(m.screen, VTermPos{row, col}, &cell)) continue;
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;   // right half of a wide char
        std::string cell_pen = pen_of(cell);
        bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ';
        if (blank && cell_pen == PLAIN_PEN) {
            pending_blanks.push_back(' ');   // written only when something follows
            continue;
        }
        if (!pending_blanks.empty()) {
            if (pen != PLAIN_PEN) out += PLAIN_PEN;
            out += pending_blanks;
            pending_blanks.clear();
            pen = PLAIN_PEN;
        }
        if (cell_pen != pen) out += cell_pen;
        pen = cell_pen;
        if (cell.chars[0] == 0) out.push_back(' ');
        put_cell_text(&out, cell);
        if (cell.width == 2) ++col;
    }
    if (pen != PLAIN_PEN) out += PLAIN_PEN;
    return out + "\x1b[K";
}

std::string host_model_draw(ModelFrame* frame, int rows_shown) {
    std::lock_guard<std::mutex> lock(model.mu);
    ensure(model);
    return draw_locked(model, frame, rows_shown);
}

static std::string draw_locked(HostModel& m, ModelFrame* frame, int rows_shown) {
    std::string out;
    if (frame->cols != m.cols || frame->rows != m.rows) {
        frame->cols = m.cols;
        frame->rows = m.rows;
        frame->lines.assign(static_cast<size_t>(m.rows), std::string());
        frame->cursor_row = -1;
        out += "\x1b[0m\x1b[H\x1b[2J";
        for (std::string& line : frame->lines) line = "\x1b[K";   // what the clear left
    }
    int shown = std::min(rows_shown, m.rows);
    bool moved = false;
    for (int row = 0; row < shown; ++row) {
        std::string line = draw_row(m, row);
        std::string& was = frame->lines[static_cast<size_t>(row)];
        if (line == was) continue;
        out += "\x1b[" + std::to_string(row + 1) + ";1H" + line;
        was = line;
        moved = true;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(m.vt), &cursor);
    if (moved || cursor.row != frame->cursor_row || cursor.col != frame->cursor_col) {
        out += "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
        frame->cursor_row = cursor.row;
        frame->cursor_col = cursor.col;
    }
    if (m.cursor_visible != frame->cursor_visible || out.find("\x1b[2J") != std::string::npos) {
        out += m.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
        frame->cursor_visible = m.cursor_visible;
    }
    return out;
}

std::string host_model_text() {
    std::lock_guard<std::mutex> lock(model.mu);
    ensure(model);
    std::string text;
    for (int row = 0; row < model.rows; ++row) {
        std::string line;
        for (int col = 0; col < model.cols; ++col) {
            VTermScreenCell cell;
            if (!vterm_screen_get_cell(model.screen, VTermPos{row, col}, &cell)) continue;
            if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
            if (cell.chars[0] == 0) line.push_back(' ');
            put_cell_text(&line, cell);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}
