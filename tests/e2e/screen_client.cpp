// screen_client: asks the emulator for its screen on this terminal (as the debugger's F6
// does) and ends with status 0 when the screen was shown and left.
#include "api/api.h"

int main() { return api_foreground() == 0 ? 0 : 1; }
