// host_screen: the emulator's own terminal screen, shown on a client's terminal.
#pragma once
#include <string>

// Shows the host session on `tty_fd` (the client's terminal, handed over with the request):
// host output is drawn, typed keys go to the host, until the hot key is pressed. With
// `for_queue`, also returns when the background queue has reached the BACKGROUND line
// queued before the call (or is empty). It also ends when `client_fd` (the socket of the
// client that asked, or -1) is closed by the client: nobody would come back for the screen.
// `tty_fd` is left open for its owner to close.
void screen_foreground(int tty_fd, bool for_queue, int client_fd = -1);

// True while the user has left the emulator's own command line open on its screen; command
// mode is then refused with 256.
bool screen_command_line_open();

// Reads one line from the user on the emulator's screen (ACCEPT). False when no terminal
// is available or the user pressed the hot key.
bool screen_accept(const char* prompt, std::string* line);
