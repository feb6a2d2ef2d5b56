// The keyboard kind found at start-up; it selects the enhanced keyboard services.
#include "debugger/screen/screen.h"

int16_t enhanced_keyboard = 0;
