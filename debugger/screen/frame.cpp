// The box colours and the single-line frame drawn around every box.
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// Picks the box attribute by the monochrome option and draws frames in coordinates of the current
// console window, so a caller opens that window on the box first.
uint8_t box_attr() { return opt_monochrome ? BOX_ATTR_MONO : BOX_ATTR_COLOR; }

void draw_frame(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // The corners only give the size: left 10 and right 19 make 10 columns, drawn at 1 to 10.
    int cols = right - left + 1;
    int rows = bottom - top + 1;
    for (int x = 2; x < cols; ++x) {
        con_gotoxy(x, 1);
        con_putch(0xC4);
        con_gotoxy(x, rows);
        con_putch(0xC4);
    }
    con_gotoxy(1, 1);
    con_putch(0xDA);
    con_gotoxy(1, rows);
    con_putch(0xC0);
    con_gotoxy(cols, 1);
    con_putch(0xBF);
    con_gotoxy(cols, rows);
    con_putch(0xD9);
    for (int y = 2; y < rows; ++y) {
        con_gotoxy(1, y);
        con_putch(0xB3);
        con_gotoxy(cols, y);
        con_putch(0xB3);
    }
}
