// keyboard_internal: what the keyboard's own files share: the decoded key event, the
// byte-sequence decoder, the key queue and the terminal reader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/keyboard.h"

struct KeyEvent {
    KeyCode code;     // -1: a sequence that stands for no key (dropped)
    int16_t no_scan;  // 1: a character that came without a scan code
    bool ctrl;        // typed with Ctrl held
    bool pasted;      // a character of a bracketed paste: text, never a key
};

// Decodes the key at the start of `buf`. Returns the number of bytes it takes (the event is
// in *ev; code -1 when the bytes are to be dropped), or 0 when the bytes may be the start of
// a longer sequence and more could follow. With `final` set (nothing more arrived in time)
// it never returns 0 for a non-empty buffer: a lone Esc is Esc, a broken sequence dropped.
size_t key_decode(const uint8_t* buf, size_t len, bool final, KeyEvent* ev);

// Inside a bracketed paste: the character at the start of `buf` as text (control characters
// and Esc included; NUL dropped), or the paste's end marker (*ended set). 0 when the bytes
// may be the start of the end marker or of a character and more could follow.
size_t key_decode_pasted(const uint8_t* buf, size_t len, bool final, KeyEvent* ev, bool* ended);
// The marker that opens a bracketed paste, and its length.
constexpr const char PASTE_START[] = "\033[200~";
constexpr size_t PASTE_MARKER_LEN = sizeof PASTE_START - 1;

// Whether the terminal sends its text as UTF-8 (the default) or as single Latin-1 bytes;
// in UTF-8 a byte that starts no valid character is dropped.
void key_decode_set_utf8(bool utf8);

// The queue of decoded keys, shared by both back ends; keys typed ahead beyond its size are
// lost, as on the PC (a paste waits for room instead).
constexpr int KEY_QUEUE_SIZE = 64;
bool key_queue_push(const KeyEvent& ev);
bool key_queue_peek(KeyEvent* ev);
bool key_queue_pop(KeyEvent* ev);
int key_queue_count();
void key_queue_clear();

// Terminal reader: reads what the terminal has sent, waiting at most `wait_ms` for the
// first byte, decodes it into the queue. False when the terminal is gone.
bool keyboard_term_pump(int wait_ms);
// Bytes received but not yet decoded are dropped (keyboard_clear).
void keyboard_term_reset();
