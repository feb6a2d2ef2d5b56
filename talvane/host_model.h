// host_model: the host's screen as a terminal model (libvterm). Every byte the host sends is
// fed to it; the emulator's screen is drawn from its cells, so it opens on the host's screen
// as it stands (colours, attributes, line drawing, cursor), never on a replay of raw bytes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr int MODEL_COLS_DEFAULT = 80, MODEL_ROWS_DEFAULT = 24;   // while nobody looks
constexpr int MODEL_COLS_MAX = 500, MODEL_ROWS_MAX = 200;         // larger terminals are cut
constexpr int MODEL_COLS_MIN = 2;   // libvterm 0.1 crashes on a wide character in one column

void host_model_feed(const char* data, size_t size);
// A new link: a blank screen, the cursor home, the size kept.
void host_model_reset();
// A new size (clamped to MIN..MAX columns, 1..MAX rows); the content is kept where it fits.
void host_model_resize(int cols, int rows);
void host_model_size(int* cols, int* rows);
// The screen as plain text, one line a row without trailing blanks (tests, diagnostics).
std::string host_model_text();

// What a terminal was last given: the rows as drawn and the cursor.
struct ModelFrame {
    int cols = 0, rows = 0;
    std::vector<std::string> lines;
    int cursor_row = -1, cursor_col = -1;
    bool cursor_visible = true;
};
// The bytes that bring a terminal showing `frame` to the model's state, and `frame` updated:
// the rows that changed (all of them when `frame` is empty or of another size), then the
// cursor. Rows from `rows_shown` on are left alone (the bottom row may hold a command line).
std::string host_model_draw(ModelFrame* frame, int rows_shown);
