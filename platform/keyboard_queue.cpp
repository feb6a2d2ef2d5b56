// keyboard_queue: the queue of decoded keys and the keyboard services on top of it:
// read_key, key_waiting, shift_state, the termination signals and the abort hook. The
// terminal reader fills the queue when the terminal back end is open; otherwise (headless)
// tests fill it with keyboard_push.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console_internal.h"
#include "platform/keyboard_internal.h"

namespace {

constexpr int QUEUE_SIZE = KEY_QUEUE_SIZE;
volatile sig_atomic_t g_signal = 0;

// Without a hook of the program's own (a program that ends through its main sets one): give
// the terminal back, say why, flush the standard streams and end at once. The platform cannot
// unwind a stack it does not know, and exit() from inside a key wait would run the static
// destructors under frames (and threads) that still use them.
void default_abort(const char* reason) {
    if (!console_state.keys.aborting) {
        console_state.keys.aborting = true;
        console_close();
        fprintf(stderr, "%s\n", reason);
        fflush(nullptr);
    }
    _exit(1);
}

void abort_with(const char* reason) {
    if (console_state.keys.hook)
        console_state.keys.hook(reason);
    else
        default_abort(reason);
}

void on_signal(int sig) {
    if (!g_signal) g_signal = sig;
}

const char* signal_reason(int sig) {
    switch (sig) {
        case SIGTERM: return "Terminated (SIGTERM)";
        case SIGHUP: return "Hang-up (SIGHUP)";
        case SIGINT: return "Interrupted (SIGINT)";
        case SIGQUIT: return "Quit (SIGQUIT)";
        default: return "Terminated by a signal";
    }
}

bool terminal_keys() { return console_term_in_fd() >= 0; }

// Pasted text where no text field reads it is dropped: it is never taken for keys.
void skip_paste() {
    if (console_state.keys.paste_taken) return;
    KeyEvent ev;
    while (key_queue_peek(&ev) && ev.pasted) key_queue_pop(&ev);
}

// Drops the keys typed ahead and keeps the pasted text, in order; how many were dropped.
int drop_typed() {
    int kept = 0, dropped = 0;
    for (int i = 0; i < console_state.keys.count; ++i) {
        const KeyEvent& ev = console_state.keys.queue[(console_state.keys.head + i) % QUEUE_SIZE];
        if (ev.pasted)
            console_state.keys.queue[(console_state.keys.head + kept++) % QUEUE_SIZE] = ev;
        else
            ++dropped;
    }
    console_state.keys.count = kept;
    return dropped;
}

// Calls the hook for a pending signal; true when the signal is still pending after it.
bool signal_stops() {
    if (!g_signal) return false;
    abort_with(signal_reason(g_signal));
    return g_signal != 0;
}

}  // namespace

bool key_queue_push(const KeyEvent& ev) {
    if (console_state.keys.count == QUEUE_SIZE) return false;
    console_state.keys.queue[(console_state.keys.head + console_state.keys.count) % QUEUE_SIZE] = ev;
    console_state.keys.count++;
    return true;
}

bool key_queue_peek(KeyEvent* ev) {
    if (console_state.keys.count == 0) return false;
    *ev = console_state.keys.queue[console_state.keys.head];
    return true;
}

bool key_queue_pop(KeyEvent* ev) {
    if (!key_queue_peek(ev)) return false;
    console_state.keys.head = (console_state.keys.head + 1) % QUEUE_SIZE;
    console_state.keys.count--;
    return true;
}

int key_queue_count() { return console_state.keys.count; }

void key_queue_clear() {
    console_state.keys.head = 0;
    console_state.keys.count = 0;
}

// When the hook returns instead of ending the program, the wait goes on if the hook
// dealt with the cause (cleared the signal, queued a key); otherwise read_key answers Esc,
// which every key wait takes as "back out", and key_waiting says no key is waiting.
int16_t read_key(KeyCode* code) {
    KeyEvent ev;
    for (;;) {
        if (signal_stops()) break;
        skip_paste();
        if (key_queue_pop(&ev)) {
            if (code) *code = ev.code;
            console_state.keys.last_pasted = ev.pasted;
            return ev.no_scan;
        }
        if (!terminal_keys()) {
            abort_with("no more keys");
            if (console_state.keys.count > 0 || g_signal) continue;
            break;
        }
        console_flush();
        // Slices of 100 ms, so that a signal is noticed soon after it arrives.
        if (!keyboard_term_pump(100)) {
            abort_with("terminal lost");
            break;
        }
    }
    if (code) *code = KEY_ESC;
    console_state.keys.last_pasted = false;
    return 0;
}

namespace {

int16_t check_waiting(bool show) {
    if (g_signal) {
        signal_stops();
        return 0;
    }
    if (show && terminal_keys()) console_flush_frame();
    skip_paste();
    if (console_state.keys.count == 0 && terminal_keys() && !keyboard_term_pump(0)) {
        abort_with("terminal lost");
        return 0;
    }
    skip_paste();
    return console_state.keys.count > 0 ? 1 : 0;
}

}  // namespace

// The run loops ask between two script lines, so what they drew shows within a frame.
int16_t key_waiting() { return check_waiting(true); }

// Ctrl as the terminal tells it: only keys carry it, so it is the Ctrl of the key at the
// head of the queue. With nothing waiting this waits up to 10 ms for one, so a loop that
// polls it does not spin.
int16_t shift_state() {
    if (!terminal_keys()) return console_state.keys.headless_shift;
    skip_paste();
    if (console_state.keys.count == 0) {
        console_flush();
        keyboard_term_pump(10);
        skip_paste();
    }
    KeyEvent ev;
    return key_queue_peek(&ev) && ev.ctrl ? 4 : 0;
}

// Does not show the screen: the screen appears when the program really waits, so a key
// typed once it is visible is never one of those discarded here.
// A text field keeps what was pasted: that is typed into it, one character after another.
void discard_pending_keys() {
    KeyCode code;
    if (!console_state.keys.paste_taken) {
        while (check_waiting(false)) read_key(&code);
        return;
    }
    for (;;) {
        if (g_signal) {
            signal_stops();
            return;
        }
        int before = console_state.keys.count;
        if (terminal_keys() && !keyboard_term_pump(0)) {
            abort_with("terminal lost");
            return;
        }
        if (drop_typed() == 0 && console_state.keys.count == before) return;
    }
}

void keyboard_take_paste(bool on) {
    console_state.keys.paste_taken = on;
    skip_paste();
}

bool key_was_pasted() { return console_state.keys.last_pasted; }

int16_t probe_enhanced_keyboard() { return 1; }

void keyboard_set_abort_hook(KeyboardAbortHook hook) { console_state.keys.hook = hook; }

void keyboard_catch_signals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

int keyboard_pending_signal() { return g_signal; }

void keyboard_push(KeyCode code, int16_t no_scan) {
    key_queue_push(KeyEvent{code, no_scan, false});
}

void keyboard_push_paste(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p)
        key_queue_push(KeyEvent{static_cast<KeyCode>(static_cast<uint8_t>(*p)), 1, false, true});
}

void keyboard_push_text(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p)
        key_queue_push(KeyEvent{static_cast<KeyCode>(static_cast<uint8_t>(*p)), 0, false});
}

void keyboard_set_shift_state(int16_t state) { console_state.keys.headless_shift = state; }

void keyboard_clear() {
    key_queue_clear();
    keyboard_term_reset();
    console_state.keys.paste_taken = false;
    console_state.keys.last_pasted = false;
    console_state.keys.headless_shift = 0;
    g_signal = 0;
}

int keyboard_pending_count() { return console_state.keys.count; }
