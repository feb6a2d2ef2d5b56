// console_colour: PC text colours to terminal colours. The PC numbers its colours
// blue-green-red in bit order 0-1-2, ANSI red-green-blue, so blue and red (and cyan and
// brown/yellow) trade places.
#include "platform/console_internal.h"

int pc_to_ansi_colour(int pc) {
    static constexpr int MAP[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return MAP[pc & 7];
}
