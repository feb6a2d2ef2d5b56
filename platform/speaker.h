// speaker: the PC speaker as the terminal bell.
#pragma once

// Rings the bell once (never blocks for long). Counts rings for tests.
void speaker_beep();
// Rings the bell on the terminal that the console's terminal back end would use, while the
// console is closed (a message printed on the shell's screen): BEL to standard output when
// standard input and output are a terminal, else to /dev/tty, else nowhere. Counted too.
void speaker_beep_terminal();
int speaker_beep_count();
