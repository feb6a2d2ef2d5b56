// keyboard: PC key codes from the terminal.
//
// A KeyCode is the character for character keys and 128 plus the PC scan code for every
// other key (F1 = 187, Up = 200, Ctrl-PgUp = 260, Alt-R = 147; F11/F12 and their shifted,
// Ctrl and Alt forms 261 to 268). The terminal back end decodes the xterm, tmux, screen and
// Linux console sequences, with modifiers, whatever the terminfo entry names; a lone Esc is
// recognised after a short pause. The headless back end takes keys that tests push.
#pragma once
#include <cstdint>

using KeyCode = int16_t;

constexpr KeyCode KEY_CTRL_C = 3, KEY_BACKSPACE = 8, KEY_CTRL_L = 12, KEY_CTRL_Z = 26, KEY_TAB = 9, KEY_ENTER = 13,
                  KEY_CTRL_Y = 25, KEY_ESC = 27, KEY_CTRL_BREAK = 128, KEY_ALT_R = 147,
                  KEY_F1 = 187, KEY_F2 = 188, KEY_F3 = 189, KEY_F4 = 190, KEY_F5 = 191,
                  KEY_F6 = 192, KEY_F7 = 193, KEY_F8 = 194, KEY_F9 = 195, KEY_F10 = 196,
                  KEY_HOME = 199, KEY_UP = 200, KEY_PGUP = 201, KEY_LEFT = 203,
                  KEY_RIGHT = 205, KEY_END = 207, KEY_DOWN = 208, KEY_PGDN = 209,
                  KEY_INSERT = 210, KEY_DELETE = 211, KEY_SHIFT_F1 = 212, KEY_SHIFT_F2 = 213,
                  KEY_SHIFT_F3 = 214, KEY_SHIFT_F4 = 215, KEY_SHIFT_F6 = 217,
                  KEY_SHIFT_F9 = 220, KEY_CTRL_F1 = 222, KEY_CTRL_F2 = 223, KEY_CTRL_F4 = 225,
                  KEY_CTRL_F9 = 230, KEY_ALT_F1 = 232, KEY_CTRL_END = 245,
                  KEY_CTRL_PGDN = 246, KEY_CTRL_HOME = 247, KEY_CTRL_PGUP = 260,
                  KEY_F11 = 261;

// Waits for a key; returns no_scan (1 when a character came without a scan code, as one
// typed with Alt and the keypad). When the terminal is lost, or a termination signal is
// pending, the installed break hook is called (see keyboard_set_abort_hook).
int16_t read_key(KeyCode* code);
// 1 when a key is waiting (it stays queued), else 0.
int16_t key_waiting();
// BIOS shift flags; bit 2 (4) while Ctrl is held, as far as the terminal tells.
int16_t shift_state();
// Drops the keys typed ahead; while a text field takes pastes, pasted text stays.
void discard_pending_keys();
// Bracketed paste: while `on` (a text field reads keys), the characters of a paste are read
// like typed ones, with no_scan 1, and key_was_pasted says so; otherwise they are dropped
// wherever keys are read, never taken for keys.
void keyboard_take_paste(bool on);
bool key_was_pasted();   // the last key read_key returned came from a paste
int16_t probe_enhanced_keyboard();

// Called (and expected not to return) when read_key or key_waiting finds the terminal gone
// or a SIGTERM/SIGHUP/SIGINT pending; `reason` says which. Without a hook the terminal is
// given back, the reason written on standard error, the standard streams flushed, and the
// process ends at once with status 1 (_exit: no destructors run under the waiting frames).
using KeyboardAbortHook = void (*)(const char* reason);
void keyboard_set_abort_hook(KeyboardAbortHook hook);
// Installs the signal handlers that make such signals pending instead of killing the process.
void keyboard_catch_signals();
// Nonzero once a termination signal arrived (its number).
int keyboard_pending_signal();

// Headless back end: queue a key (code, no_scan) and a shift state for the next reads.
void keyboard_push(KeyCode code, int16_t no_scan = 0);
void keyboard_push_text(const char* text);
void keyboard_push_paste(const char* text);   // as a bracketed paste brings it
void keyboard_set_shift_state(int16_t state);
void keyboard_clear();
// Headless: what read_key does when the queue is empty (tests); default aborts through the
// abort hook with "no more keys".
int keyboard_pending_count();
