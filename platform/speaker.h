// speaker: the PC speaker as the terminal bell.
#pragma once

// Rings the bell once (never blocks for long). Counts rings for tests.
void speaker_beep();
int speaker_beep_count();
