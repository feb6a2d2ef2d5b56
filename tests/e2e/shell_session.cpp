// The interactive shell of the terminal tests.
#include "tests/e2e/shell_session.h"

#include <chrono>
#include <cstdlib>
#include <thread>

// Drives a program from an interactive bash and judges it by the files the shell leaves in the
// emulator's directory. The emulator starts first, because the shell takes its directory and
// environment from it. Before the program, run has the shell save the terminal modes in before.
// Once the program has ended, program_status types the commands that write rc and after, so
// modes_given_back needs both calls made first.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool file_has(const std::string& path, const std::string& text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (read_file(path).find(text) != std::string::npos) return true;
        pause_ms(50);
    }
    return false;
}

bool ShellSession::start(const std::vector<std::string>& emulator_args) {
    if (!emu.start(emulator_args)) return false;
    std::vector<std::string> env = emu.env();
    env.push_back("COMSPEC=/bin/bash");
    env.push_back("PS1=$ ");
    return pane.start("cd '" + emu.dir + "' && bash --norc --noprofile -i", env);
}

bool ShellSession::start_debugging(const std::string& script) {
    if (!start()) return false;
    write_file(path("test.tvl"), script);
    run_debugger("-q test.tvl");
    return pane.wait_for("f9=Run");
}

void ShellSession::type(const std::string& line) {
    pane.text(line);
    pane.keys({"Enter"});
}

void ShellSession::run(const std::string& command_line) {
    type("stty -g > before");
    // stty -g prints colon-separated fields, so a colon shows the modes are saved before the
    // program can change them.
    file_has(path("before"), ":");
    type(command_line);
}

int ShellSession::program_pid() const {
    // The pane's process leads its session, so -s keeps out programs of the same name from other
    // tests.
    ProcResult r = run_program({"/usr/bin/pgrep", "-n", "-x", "-s",
                                std::to_string(pane.pane_pid()), program});
    return atoi(r.out.c_str());
}

int ShellSession::program_status(int timeout_ms) {
    for (int waited = 0; program_pid() > 0; waited += 50) {
        if (waited > timeout_ms) return -1;
        pause_ms(50);
    }
    // The echo comes first, since stty would replace $? with its own status.
    type("echo \"RC=$?\" > rc; stty -g > after");
    if (!file_has(path("rc"), "RC=", timeout_ms) || !file_has(path("after"), ":")) return -1;
    return atoi(read_file(path("rc")).c_str() + 3);
}

bool ShellSession::modes_given_back() const {
    return file_has(path("after"), ":") && read_file(path("after")) == read_file(path("before"));
}

bool ShellSession::ctrl_c_interrupts(const std::string& tag) {
    type("sleep 30 && echo SLEPT");
    pause_ms(300);
    pane.keys({"C-c"});
    // The typed line holds $((6*7)), so only the shell's output can show 42, and 5 seconds is well
    // short of the sleep.
    type("echo " + tag + "-$((6*7))");
    return pane.wait_for(tag + "-42", 5000);
}
