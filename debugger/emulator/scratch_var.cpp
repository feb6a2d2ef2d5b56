// Scratch variables: the debugger borrows V9 and V1 for the emulator's answers and gives
// their values back at once.
#include <cstring>

#include "debugger/emulator/emulator.h"

// Lets a variable be borrowed: save_variable keeps its value, read_variable_text fetches what was
// put there meanwhile, and restore_variable writes the old value back. The clamp keeps reported
// lengths within the buffer.
static int16_t clamp_length(int16_t length, size_t capacity) {
    if (length < 0) return 0;
    return static_cast<size_t>(length) > capacity ? static_cast<int16_t>(capacity) : length;
}

void save_variable(int16_t number, SavedVariable* saved) {
    int16_t length = 0;
    int16_t r = api_get_variable(saved->text, number, &length, sizeof saved->text);
    saved->valid = r == 0;
    saved->length = r == 0 ? clamp_length(length, sizeof saved->text) : 0;
}

void restore_variable(int16_t number, const SavedVariable* saved) {
    if (saved->valid) api_set_variable(saved->text, number, saved->length);
}

int16_t read_variable_text(int16_t number, char* out, size_t size, int16_t* full_length) {
    int16_t length = 0;
    memset(out, 0, size);
    int16_t r = api_get_variable(out, number, &length, static_cast<uint16_t>(size - 1));
    if (full_length) *full_length = r == 0 ? length : 0;
    // With size 81 and a reported length of 200, the terminator goes to out[80] while full_length
    // gets 200; size must be at least 1.
    out[r == 0 ? clamp_length(length, size - 1) : 0] = '\0';
    return r;
}
