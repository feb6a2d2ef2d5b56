// A program inside a private tmux server: type keys, read the screen, see how it ended.
#pragma once
#include <string>
#include <vector>

struct TmuxPane {
    std::string server;        // private -L socket name
    std::string dir;           // scratch directory (status file)
    int cols = 80, rows = 25;
    std::string term = "tmux-256color";   // TERM inside the pane
    std::string target = "t";             // the window that keys go to and screens come from

    // Runs `command` (a shell command line) in a new session of cols x rows. The shell first
    // prints `marker`, so the screen that a full-screen program must give back is known.
    bool start(const std::string& command, const std::vector<std::string>& env,
               int width = 80, int height = 25, const std::string& marker = "SHELL-BEFORE");
    // The same in a second window, which is not the current one, so that a bell there sets
    // its bell flag; every byte written in it from the start is kept (raw_output).
    bool start_in_background(const std::string& command, const std::vector<std::string>& env,
                             int width = 80, int height = 25,
                             const std::string& marker = "SHELL-BEFORE");
    // Has a bell rung in the background window (tmux's #{window_bell_flag})?
    bool bell_flag() const;
    std::string raw_output() const;
    void keys(const std::vector<std::string>& tmux_keys);   // tmux key names: F7, S-F9, C-y
    void text(const std::string& literal);                   // typed literally
    // Pasted as a terminal pastes: framed as a bracketed paste when the program asked for
    // that, newlines sent as carriage returns.
    void paste(const std::string& literal);
    // The screen: plain text, or with the SGR escapes (-e).
    std::string screen(bool escapes = false) const;
    std::vector<std::string> lines(bool escapes = false) const;
    // Waits until `needle` shows on the screen; false after `timeout_ms`.
    bool wait_for(const std::string& needle, int timeout_ms = 10000) const;
    // Waits until the command has ended; its exit status, or -1 on time-out.
    int wait_exit(int timeout_ms = 10000) const;
    // PID of the program started by the command (the first process in the pane).
    int pane_pid() const;
    void stop();
    ~TmuxPane() { stop(); }
};
