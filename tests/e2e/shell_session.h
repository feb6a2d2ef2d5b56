// An interactive bash in a private tmux server, in an emulator's directory and pointed at it:
// the terminal tests run a program from it and compare `stty -g` before and after.
#pragma once
#include <string>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

void pause_ms(int ms);
// Waits until the file holds `text`; false after `timeout_ms`.
bool file_has(const std::string& path, const std::string& text, int timeout_ms = 10000);

struct ShellSession {
    Emulator emu;
    TmuxPane pane;
    std::string program = "tvldebug";   // the program whose pid and status are asked for

    bool start(const std::vector<std::string>& emulator_args = {"/W", "--host", "builtin",
                                                                 "--hot-key", "CTRL-]"});
    std::string path(const std::string& name) const { return emu.dir + "/" + name; }
    // Types a command line into the shell.
    void type(const std::string& line);
    // Starts `command_line` after `stty -g > before`, as a command of its own so that a stop
    // of the job does not run the rest of a command list.
    void run(const std::string& command_line);
    void run_debugger(const std::string& args) { run(bin_path("tvldebug") + " " + args); }
    // Starts the shell and in it `tvldebug -q test.tvl` on `script`; true once its main
    // window shows.
    bool start_debugging(const std::string& script);
    // The newest process named `program` in the shell's session, 0 when there is none.
    int program_pid() const;
    int debugger_pid() const { return program_pid(); }
    // Once the program has ended: its status, and `stty -g > after`; -1 when it has not
    // ended in time.
    int program_status(int timeout_ms = 15000);
    int debugger_status(int timeout_ms = 15000) { return program_status(timeout_ms); }
    // The modes after are the modes before.
    bool modes_given_back() const;
    // Ctrl-C stops a long command: the shell takes the next line at once.
    bool ctrl_c_interrupts(const std::string& tag);
};
