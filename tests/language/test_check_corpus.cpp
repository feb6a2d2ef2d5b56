// tvldebug --check against a live emulator: a corpus of lines, every command the emulator
// runs in the forms it takes and the forms it refuses, through both; the verdicts must agree
// line by line. The emulator's verdict on a line is refused when it answers 160 or 161 at
// once; a line it takes may still fail (a time-out, a variable beyond the count: 3, 9, 10,
// 162) or run on (a wait), which is the form taken. An IF line goes to the emulator as the
// LET that tvldebug makes of it. The queued commands reach the same interpreter through the
// API's execute here.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "api/api.h"
#include "tests/support/proc.h"

namespace {

struct Line {
    const char* text;
    bool refused;   // what both must say
};

const Line CORPUS[] = {
    {"", false}, {"; a comment", false},
    // LET and the expression grammar (IF evaluates its condition the same way)
    {"LET V1 = 1", false}, {"let v2=V1+1", false}, {"LET V1 = (V2 = 'ABC')", false},
    {"LET V1 = 'it''s' + $1", false}, {"LET V1 = VALUE(TRANSFER-RATE)", false},
    {"LET V1 = NOT ERROR-CODE AND 1 OR -(2 * 3)", false}, {"LET V1 = 5 / 0", false}, {"LET V999 = 1", false},
    {"LET X = 1", true}, {"LET V1 1", true}, {"LET V1 =", true}, {"LET V1 = abc", true},
    {"LET V1 = (1", true}, {"LET V1 = 'open", true}, {"LET V1 = 1 2", true}, {"LET V1 = 12ab", true},
    {"LET V1 = VALUE TRANSFER-RATE", true}, {"LET V1 = V2x", true}, {"LET V1 = 1 +", true},
    {"IF V1 = 1", false}, {"IF NOT (V1 <> 'x')", false}, {"IF", true}, {"IF V1 =", true}, {"IF (V1", true},
    // SET, DISPLAY, BACKGROUND, CONTINUE, ON
    {"SET TRANSFER-RATE 960", false}, {"SET TRANSFER-RATE '960'", false}, {"SET NOSUCH 1", false},
    {"SET", true}, {"SET TRANSFER-RATE", true}, {"SET HOT-KEY 'x", true}, {"SET HOT-KEY 'x' y", true},
    {"DISPLAY", false}, {"DISPLAY 'hello $1'", false}, {"DISPLAY bare words", false}, {"DISPLAY 'a''b'", false},
    {"DISPLAY 'open", true}, {"DISPLAY 'a' b", true}, {"DISPLAY 'a'b", true},
    {"BACKGROUND", false}, {"BACKGROUND x", false}, {"CONTINUE", false},
    {"ON EXIT DISPLAY 'bye'", false}, {"ON", true}, {"ON EXIT", true},
    // WAIT
    {"WAIT 0", false}, {"WAIT 0:0:0", false}, {"WAIT 1:00", false}, {"WAIT UNTIL 10:30:00", false},
    {"WAIT 0 FOR 'x'", false}, {"WAIT", true}, {"WAIT 5s", true}, {"WAIT UNTIL", true},
    {"WAIT UNTIL 25:00:00", true}, {"WAIT 1:2:3:4", true}, {"WAIT 0 UNTIL 'x'", true}, {"WAIT 0 FOR", true},
    {"WAIT 0 FOR ''", true}, {"WAIT 0 FOR 'a' b", true}, {"WAIT 999999", true},
    // directories and drives
    {"CD .", false}, {"CHDIR '.'", false}, {"CD /nonexistent", false}, {"CD", true}, {"CD ''", true},
    {"CD '.' x", true}, {"Z:", false}, {"c: x", true},
    // the host link
    {"TRANSMIT '^M'", false}, {"TRANSMIT word", false}, {"TRANSMIT", true}, {"TRANSMIT 'a' 'b'", true},
    {"TRANSMIT 'open", true}, {"WTRANSMIT 0 'x'", false}, {"WTRANSMIT 0:01 'x'", false},
    {"WTRANSMIT 'x'", true}, {"WTRANSMIT 0", true}, {"WTRANSMIT 0 'x' y", true},
    {"PTRANSMIT 'x'", false}, {"PTRANSMIT", true},
    {"READHOST 0 V1", false}, {"READHOST 0:0:0 V1 UNTIL '>' TERMINATOR V2", false}, {"READHOST 0 V999", false},
    {"READHOST V6", true}, {"READHOST 0", true}, {"READHOST 0 X1", true}, {"READHOST 0 V1 UNTIL ''", true},
    {"READHOST 0 V1 UNTIL '>' UNTIL '<'", true}, {"READHOST 0 V1 MORE", true},
    {"READHOST 0 V1 TERMINATOR", true}, {"READHOST 0:0 V1", false},
    // ACCEPT takes a variable beyond the count (162 at once) rather than wait for a screen.
    {"ACCEPT V999", false}, {"ACCEPT V999 'Name: '", false}, {"ACCEPT", true}, {"ACCEPT X", true},
    {"ACCEPT V1 'a' b", true},
    // transfers
    {"SEND nosuch.txt TO NOSUCH", false}, {"S nosuch.txt NOSUCH BINARY", false}, {"SEND nosuch.txt", true},
    {"SEND", true}, {"SEND a TO b REPLACE", true}, {"FSEND a b ASCII BINARY", true},
    {"RECEIVE NOSUCH TO nosuch.txt", false}, {"R NOSUCH nosuch.txt ASCII REPLACE", false},
    {"RECEIVE NOSUCH TO", false}, {"RECEIVE NOSUCH", true}, {"KR a b REPLACE REPLACE", true},
    // words the bundled emulator does not run
    {"ALERT", true}, {"COPY a b", true}, {"HOLD", true}, {"KGET x", true},
};

// The emulator's verdict, from a client process of its own that runs the lines one by one
// and answers each line's code: 160 or 161 within the wait is a refusal, anything else the
// form taken. A line still running after the wait (a pause, ACCEPT) is taken too: its client
// is ended (the emulator cancels what a gone client started) and a new one runs the next line.
struct Client {
    std::string socket;
    pid_t pid = -1;
    int to = -1, from = -1;

    void start() {
        int down[2], up[2];
        ASSERT_EQ(pipe(down), 0);
        ASSERT_EQ(pipe(up), 0);
        pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            setenv("TALVANE_SOCKET", socket.c_str(), 1);
            char line[512];
            for (uint32_t n; read(down[0], &n, sizeof n) == sizeof n && n < sizeof line;) {
                if (read(down[0], line, n) != static_cast<ssize_t>(n)) break;
                line[n] = '\0';
                int16_t r = 256;
                for (int i = 0; i < 200 && r == 256; ++i) {
                    api_enter_command_mode();
                    r = api_execute(line);
                    if (r == 256) usleep(10000);
                }
                if (write(up[1], &r, sizeof r) != sizeof r) break;
            }
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to = down[1];
        from = up[0];
    }
    void stop() {
        if (pid < 0) return;
        close(to);
        close(from);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool refuses(const std::string& line) {
        if (pid < 0) start();
        uint32_t n = static_cast<uint32_t>(line.size());
        EXPECT_EQ(write(to, &n, sizeof n), static_cast<ssize_t>(sizeof n));
        EXPECT_EQ(write(to, line.data(), n), static_cast<ssize_t>(n));
        pollfd p{from, POLLIN, 0};
        int16_t code = 0;
        if (poll(&p, 1, 300) == 1 && read(from, &code, sizeof code) == sizeof code) return code == 160 || code == 161;
        stop();
        return false;
    }
};

TEST(CheckCorpus, CheckAndTheEmulatorGiveTheSameVerdictOnEveryLine) {
    std::string dir = make_temp_dir(), script;
    for (const Line& l : CORPUS) script += std::string(l.text) + "\n";
    write_file(dir + "/corpus.tvl", script);
    ProcResult check = run_program({bin_path("tvldebug"), "--check", "corpus.tvl"}, {}, "", 20000, dir);
    std::set<int> refused_by_check;
    std::istringstream findings(check.out);
    for (std::string f; std::getline(findings, f);) {
        int line = 0, col = 0;
        if (sscanf(f.c_str(), "corpus.tvl:%d:%d:", &line, &col) == 2 &&
            f.find(": error: the emulator refuses this ") != std::string::npos)
            refused_by_check.insert(line);
    }
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin"}));
    Client client{emu.socket};
    int number = 0;
    for (const Line& l : CORPUS) {
        ++number;
        std::string sent = l.text;
        if (sent.rfind("IF", 0) == 0) sent = "LET V1 = (" + sent.substr(sent.size() > 2 ? 3 : 2) + ")";
        bool by_emulator = client.refuses(sent);
        bool by_check = refused_by_check.count(number) > 0;
        EXPECT_EQ(by_emulator, l.refused) << "the emulator on line " << number << ": " << l.text;
        EXPECT_EQ(by_check, by_emulator) << "--check on line " << number << ": " << l.text << "\n" << check.out;
    }
    client.stop();
    emu.stop();
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
