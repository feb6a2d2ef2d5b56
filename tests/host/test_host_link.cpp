// Tests of the host link: the builtin session line by line, a real shell on a pty, and hosts
// that misbehave (noise, NUL, endless lines, silence, hanging up, not existing). Telnet hosts
// are in test_host_telnet.cpp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "talvane/host_internal.h"
#include "tests/host/host_fixture.h"
#include "tests/support/proc.h"

// Reads one line of the conversation (ended by CR or DC1), as REMRUN's reads do.
static std::string line(char* ended, int timeout_ms = 5000) {
    std::string out;
    *ended = 0;
    if (!host_read(&out, "\r\x11", 255, timeout_ms, ended)) return "<nothing>";
    return out;
}

TEST_F(HostTest, BuiltinEchoesAnswersAndPromptsLineByLine) {
    open();
    ASSERT_TRUE(host_send("SHOWTIME\r"));
    char ended;
    EXPECT_EQ(line(&ended), "SHOWTIME");   // the echo, CR echoed as CR LF
    EXPECT_EQ(ended, '\r');
    std::string time_line = line(&ended);
    EXPECT_TRUE(std::regex_match(time_line, std::regex(
        "\n(SUN|MON|TUE|WED|THU|FRI|SAT), [A-Z]{3} [ 0-9]{1,2}, [0-9]{4}, [ 0-9]{2}:[0-9]{2} (AM|PM)")))
        << time_line;
    EXPECT_EQ(line(&ended), "\n:");
    EXPECT_EQ(ended, '\x11');
}

TEST_F(HostTest, BuiltinCommands) {
    struct Case {
        const char* command;
        const char* expect;       // must appear in the answer
        const char* absent;       // must not appear ("" for none)
    };
    const Case cases[] = {
        {"LISTF A@.DOC,2", "ACCOUNTS", "BETA"},
        {"listf a@.doc,1", "ALPHA", "DATA1"},
        {"LISTF", "DATA1     DATA2", "ALPHA"},
        {"LISTF DATA#", "DATA2", "REPORT"},
        {"LISTF @.@", "GROUP= DOC", ""},
        {"LISTF ZZ@", "NO FILES FOUND IN FILE-SET (CIWARN 431)", ""},
        {"LISTF @,7", "(CIERR 562)", ""},
        {"FROBNICATE", "UNKNOWN COMMAND NAME. (CIERR 975)", ""},
        {"SHOWME", "USER: #S", ""},
        {"ECHO :not a prompt", "\r\n:not a prompt\r\n", ""},
        {"HELLO JOE.PAYROLL", "HP3000 / MPE V", ""},
        {"HELLO nodot", "(CIERR 1424)", ""},
        {"PAUSE x", "(CIERR 9070)", ""},
        {"PAUSE 0", ":\x11", "CIERR"},
    };
    open();
    for (const Case& c : cases) {
        ASSERT_TRUE(host_send(std::string(c.command) + "\r"));
        std::string answer = read_to_prompt();
        EXPECT_NE(answer.find(c.expect), std::string::npos) << c.command << ":\n" << answer;
        if (*c.absent) {
            EXPECT_EQ(answer.find(c.absent), std::string::npos) << c.command;
        }
        EXPECT_EQ(answer.substr(answer.size() - 2), ":\x11") << c.command;
    }
}

TEST_F(HostTest, BuiltinByeLogsOffUntilHello) {
    open();
    host_send("BYE\r");
    EXPECT_NE(read_to_prompt().find("CPU="), std::string::npos);
    host_send("SHOWTIME\r");
    EXPECT_NE(read_to_prompt().find("(CIERR 1402)"), std::string::npos);
    host_send("HELLO MGR.TALVANE\r");
    read_to_prompt();
    host_send("LISTF\r");
    EXPECT_NE(read_to_prompt().find("DATA1"), std::string::npos);
}

TEST_F(HostTest, BuiltinLogsEveryCommandLineItReceives) {
    open();
    host_send("LISTF A@.DOC,2 \r");
    read_to_prompt();
    host_send("SHOW\bTIME\r");   // edited with a backspace
    read_to_prompt();
    EXPECT_EQ(read_file(dir + "/host.log"), "LISTF A@.DOC,2 \nSHOTIME\n");
}

TEST_F(HostTest, BuiltinPauseDelaysThePromptAndTypeaheadWaits) {
    open();
    host_send("PAUSE 2\rSHOWTIME\r");
    char ended;
    EXPECT_EQ(line(&ended), "PAUSE 2");
    // The echo's line feed alone is no line: the read times out and leaves it buffered.
    EXPECT_EQ(line(&ended, 300), "<nothing>");
    EXPECT_EQ(line(&ended, 10000), "\n:");    // the prompt after the pause
    EXPECT_EQ(ended, '\x11');
    EXPECT_EQ(line(&ended), "SHOWTIME");
}

TEST_F(HostTest, ExecRunsARealShellAsTheHost) {
    open("exec:env PS1=\"$(printf ':\\021')\" sh -i");
    std::string first = read_to_prompt();
    EXPECT_EQ(first.substr(first.size() - 2), ":\x11") << first;
    ASSERT_TRUE(host_send("echo hello $((6*7))\r"));
    std::string answer = read_to_prompt();
    EXPECT_NE(answer.find("echo hello $((6*7))\r\n"), std::string::npos) << answer;   // pty echo
    EXPECT_NE(answer.find("\r\nhello 42\r\n:\x11"), std::string::npos) << answer;
}

TEST_F(HostTest, OpenFailuresGiveAClearReason) {
    // A port that was just free refuses the connection.
    int port = 0;
    int s = loopback_socket(false, &port);
    ASSERT_GE(s, 0);
    close(s);
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string spec, reason;
    };
    const Case cases[] = {
        {"exec:no-such-command-here --flag", "command not found: no-such-command-here"},
        {"exec:", "no command"},
        {refused, "Connection refused"},
        {"tcp:nohostport", "expected tcp:HOST:PORT"},
        {"serial:COM1", "unknown host"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host_open(c.spec.c_str(), &error)) << c.spec;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.spec << ": " << error;
        EXPECT_FALSE(host_is_open());
    }
}

// A host that prints noise, NUL bytes and one endless line, then stays: the line is more
// than the read buffer holds, and arrives whole (the host waits) in bounded pieces.
TEST_F(HostTest, NoiseNulAndEndlessLinesAreReadInBoundedPiecesAndNothingIsDropped) {
    open("exec:printf 'a\\000b\\001\\377\\r'; head -c 200000 /dev/zero | tr '\\000' x; printf '\\r'; sleep 30");
    char ended;
    std::string out;
    ASSERT_TRUE(host_read(&out, "\r", 255, 5000, &ended));
    EXPECT_EQ(out, std::string("ab\x01\xff"));   // NUL padding dropped, the rest kept
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // let the buffer fill up
    size_t total = 0;
    ended = 0;
    while (ended == 0 && host_read(&out, "\r", 255, 5000, &ended)) {
        ASSERT_LE(out.size(), 255u);
        ASSERT_EQ(out.find_first_not_of('x'), std::string::npos);
        total += out.size();
    }
    EXPECT_EQ(total, 200000u);
    EXPECT_EQ(host_dropped_bytes(), 0u);
}

TEST_F(HostTest, SilentHostTimesOutAndAHangUpFailsReadsAtOnce) {
    open("exec:sleep 100");
    std::string out;
    char ended;
    EXPECT_FALSE(host_read(&out, "", 255, 300, &ended));
    EXPECT_TRUE(host_is_open());

    open("exec:printf 'bye\\r'");
    EXPECT_TRUE(host_read(&out, "", 255, 5000, &ended));
    EXPECT_EQ(out, "bye");
    // The host has gone: a read with a long time-out comes back as soon as the link drops.
    EXPECT_FALSE(host_read(&out, "", 255, 60000, &ended));
    EXPECT_FALSE(host_is_open());
    EXPECT_FALSE(host_send("x"));
    // A reset opens it again.
    open("builtin");
    EXPECT_TRUE(host_is_open());
}

// Hard resets of two clients at once, with a third sending meanwhile: each open replaces
// the link whole, and the last one leaves a working link.
TEST_F(HostTest, ConcurrentResetsAndSendsKeepOneWorkingLink) {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) host_send("x");
    });
    auto resets = [] {
        for (int i = 0; i < 15; ++i) {
            std::string error;
            EXPECT_TRUE(host_open("exec:cat", &error)) << error;
        }
    };
    std::thread a(resets), b(resets);
    a.join();
    b.join();
    stop = true;
    sender.join();
    EXPECT_TRUE(host_is_open());
    host_discard_unread();
    ASSERT_TRUE(host_send("ping\r"));
    EXPECT_TRUE(host_wait_for("ping", 5000));
}

TEST_F(HostTest, WaitForConsumesUpToTheText) {
    open();
    host_send("LISTF A@.DOC,2\r");
    EXPECT_TRUE(host_wait_for("ACCOUNTS", 5000));
    char ended;
    std::string rest;
    ASSERT_TRUE(host_read(&rest, "\r", 255, 5000, &ended));
    EXPECT_EQ(rest.find("ACCOUNTS"), std::string::npos);
    EXPECT_FALSE(host_wait_for("NEVER SENT", 300));
}
