// Key waits: the keyboard kind found at start-up, and the discarding of keys typed ahead
// before the debugger waits for a key.
#include "debugger/screen/screen.h"

int16_t enhanced_keyboard = 0;
void (*after_discard_hook)() = nullptr;

void discard_before_key_wait() {
    discard_pending_keys();
    if (after_discard_hook) after_discard_hook();
}
