// vterm_view: the screen tests' own terminal, a libvterm screen read back cell by cell.
#include "tests/host/vterm_view.h"

#include <cstring>

// Turns terminal output bytes into a screen that tests can query as text, as a cursor position or
// as the first difference from another view. The constructor sets up one libvterm handle, feed()
// advances its state, and the const readers report whatever all the feeds so far have left there.
// The screen belongs to that handle, so freeing the handle is enough.
VtermView::VtermView(int c, int r) : cols(c), rows(r) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    // libvterm needs a reset before the screen is used; 1 asks for a hard one, which also clears
    // it.
    vterm_screen_reset(screen, 1);
}

VtermView::~VtermView() { vterm_free(vt); }

void VtermView::feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

std::string VtermView::text() const {
    std::string out;
    for (int row = 0; row < rows; ++row) {
        char buf[4096];
        size_t n = vterm_screen_get_text(screen, buf, sizeof buf, VTermRect{row, row + 1, 0, cols});
        std::string line(buf, n);
        // For "ab  " the last non-blank is at 1, so erasing starts at 2. On a blank row npos + 1
        // wraps to 0 and the whole line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

VTermPos VtermView::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
}

static bool same_colour(const VTermColor& a, const VTermColor& b) {
    if ((a.type & VTERM_COLOR_DEFAULT_MASK) != (b.type & VTERM_COLOR_DEFAULT_MASK)) return false;
    // Two defaults match whatever colour values they carry.
    if (a.type & VTERM_COLOR_DEFAULT_MASK) return true;
    // An indexed colour never equals an RGB one, even if both would look alike.
    if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Scans row by row from the top left; both views must have the same size, as this one's bounds
// serve for both.
std::string VtermView::differs_from(const VtermView& other) const {
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell a, b;
            vterm_screen_get_cell(screen, VTermPos{row, col}, &a);
            vterm_screen_get_cell(other.screen, VTermPos{row, col}, &b);
            std::string where = std::to_string(row) + "," + std::to_string(col) + ": ";
            // An empty cell and a blank look the same.
            uint32_t ca = a.chars[0] ? a.chars[0] : ' ', cb = b.chars[0] ? b.chars[0] : ' ';
            if (ca != cb) return where + "char " + std::to_string(ca) + " vs " + std::to_string(cb);
            if (a.width != b.width) return where + "width";
            if (a.attrs.bold != b.attrs.bold || a.attrs.underline != b.attrs.underline ||
                a.attrs.italic != b.attrs.italic || a.attrs.blink != b.attrs.blink ||
                a.attrs.reverse != b.attrs.reverse || a.attrs.strike != b.attrs.strike)
                return where + "attributes";
            if (!same_colour(a.fg, b.fg)) return where + "foreground";
            if (!same_colour(a.bg, b.bg)) return where + "background";
        }
    }
    // Reached only when every cell matches.
    VTermPos p = cursor(), q = other.cursor();
    if (p.row != q.row || p.col != q.col)
        return "cursor " + std::to_string(p.row) + "," + std::to_string(p.col) + " vs " +
               std::to_string(q.row) + "," + std::to_string(q.col);
    return "";
}
