// What DISPLAY writes, seen in every place a script's run shows it: the emulator's screen (a
// client's foreground, in a real terminal), `tvldebug --batch`'s standard output, the debug
// console of `tvldebug --dap` and the <system-out> of `tvldebug --test`'s JUnit report -- the
// same text in each, in order with the host's output on the screen, and nothing for a
// DISPLAY the emulator refuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/support/proc.h"

namespace {

using nlohmann::json;

// A line of the script, and what it writes: a DISPLAY's text (everywhere), the host's line
// (on the screen only), or nothing.
struct Row {
    const char* line;
    const char* text;
    bool display;
};
const Row ROWS[] = {
    {"DISPLAY 42", "42", true},
    {"DISPLAY a bare text", "a bare text", true},
    {"DISPLAY 'it''s'", "it's", true},
    {"TRANSMIT 'HELLO^m'", nullptr, false},
    {"READHOST 0:0:2 V1", "HI THERE", false},
    // $1 and $2 are read inside the quotes, after them: V1 holds the quotes 'one'.
    {"GOSUB SHOWIT 'one' two", "gosub got 'one' and two", true},
    {"DISPLAY 'unclosed", nullptr, false},   // refused: the line fails and ends the run
};
const char* const SUBROUTINE = "STOP\n:SHOWIT\nDISPLAY 'gosub got $1 and $2'\nRETURN\n";
const char* const RECORDING =
    "talvane-recording 1\n0.000 open \"builtin\"\n0.001 send \"HELLO\\r\"\n0.002 recv \"HI THERE\\r\\n\"\n0.003 end\n";

std::string script_text() {
    std::string text;
    for (const Row& r : ROWS) text += std::string(r.line) + "\n";
    return text + SUBROUTINE;
}

// The texts the DISPLAYs write, one a line.
std::string displayed() {
    std::string out;
    for (const Row& r : ROWS)
        if (r.display) out += std::string(r.text) + "\n";
    return out;
}

// A DAP session without debugging of `program`: the texts of its console output events, once
// it has terminated.
std::vector<std::string> dap_console(const std::vector<std::string>& env, const std::string& program,
                                     const std::string& cwd) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {"no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::string tvldebug = bin_path("tvldebug");
        execl(tvldebug.c_str(), tvldebug.c_str(), "--dap", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    auto send = [&](const json& body) {
        std::string text = body.dump();
        std::string frame = "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
        if (write(in[1], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) ADD_FAILURE();
    };
    send({{"seq", 1}, {"type", "request"}, {"command", "initialize"}, {"arguments", {{"adapterID", "tvl"}}}});
    send({{"seq", 2}, {"type", "request"}, {"command", "launch"},
          {"arguments", {{"program", program}, {"cwd", cwd}, {"noDebug", true}}}});
    send({{"seq", 3}, {"type", "request"}, {"command", "configurationDone"}});
    std::vector<std::string> console;
    std::string buffer;
    bool terminated = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!terminated && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t head; (head = buffer.find("\r\n\r\n")) != std::string::npos;) {
            size_t length = std::stoul(buffer.substr(buffer.find(':') + 1, head));
            if (buffer.size() < head + 4 + length) break;
            json message = json::parse(buffer.substr(head + 4, length));
            buffer.erase(0, head + 4 + length);
            if (message.value("event", "") == "terminated") terminated = true;
            if (message.value("event", "") == "output" && message["body"].value("category", "") == "console")
                console.push_back(message["body"].value("output", ""));
        }
    }
    EXPECT_TRUE(terminated);
    send({{"seq", 4}, {"type", "request"}, {"command", "disconnect"}});
    close(in[1]);
    close(out[0]);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return console;
}

struct DisplayText : ::testing::Test {
    std::string dir = make_temp_dir();
    void SetUp() override {
        write_file(dir + "/display.tvl", script_text());
        write_file(dir + "/display.rec", RECORDING);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::vector<std::string> replay() const { return {"/W", "--host", "replay:" + dir + "/display.rec", "--replay-speed", "0"}; }
};

TEST_F(DisplayText, TheSameTextOnTheScreenOnStandardOutputInTheConsoleAndInJUnit) {
    // --batch: the texts on standard output, the trace on standard error; the refused line fails.
    Emulator emu;
    ASSERT_TRUE(emu.start(replay()));
    ProcResult batch = run_program({bin_path("tvldebug"), "--batch", "display.tvl"}, emu.env(), "", 20000, dir);
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_EQ(batch.out, displayed());
    EXPECT_NE(batch.err.find("display.tvl:7: error: Error -- Bad Syntax."), std::string::npos) << batch.err;

    // The emulator's screen as a client's foreground shows it, after the run: the texts among
    // the host's line, where each was written.
    TmuxPane pane;
    ASSERT_TRUE(pane.start(SCREEN_CLIENT, emu.env(), 80, 24));
    ASSERT_TRUE(pane.wait_for("gosub got")) << pane.screen();
    std::vector<std::string> screen;
    for (const Row& r : ROWS)
        if (r.text) screen.push_back(r.text);
    screen.resize(24);
    EXPECT_EQ(pane.lines(), screen);
    pane.keys({"C-]"});
    EXPECT_EQ(pane.wait_exit(), 0);

    // The debug console of a run without debugging, against a fresh replay.
    Emulator fresh;
    ASSERT_TRUE(fresh.start(replay()));
    std::vector<std::string> console, expected;
    for (std::string text : dap_console(fresh.env(), dir + "/display.tvl", dir)) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        bool written = text.find("unclosed") != std::string::npos;
        for (const Row& r : ROWS) written = written || (r.text && text == r.text);
        if (written) console.push_back(text);
    }
    for (const Row& r : ROWS)
        if (r.display) expected.push_back(r.text);
    EXPECT_EQ(console, expected);

    // --test: the test's <system-out> beside its failure.
    ProcResult run = run_program({bin_path("tvldebug"), "--test", "--junit", "report.xml", "display.tvl"}, {}, "", 30000, dir);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string report = read_file(dir + "/report.xml");
    std::string out = displayed();
    for (size_t at; (at = out.find('\'')) != std::string::npos;) out.replace(at, 1, "&apos;");
    EXPECT_NE(report.find("<system-out>" + out + "</system-out>"), std::string::npos) << report;
}

}  // namespace
