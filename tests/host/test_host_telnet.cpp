// Tests of the telnet link against scripted peers: the option policy for a server that asks
// for every option, terminal type and window size, IAC in the data both ways, binary mode, a
// server that never negotiates, and servers that misbehave (floods, endless sub-negotiation).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "talvane/host_internal.h"
#include "talvane/tvl.h"
#include "tests/host/host_fixture.h"
#include "tests/support/proc.h"
#include "tests/support/telnetd.h"

static std::string iac(std::initializer_list<int> bytes) {
    std::string s = "\xff";
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}
constexpr int SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// What the client sent, commands spelled out: "<DO 1>", "<SB 31 0 80 0 24>", data as it is.
static std::string spelled(const std::string& in) {
    static const char* const verbs[] = {"WILL", "WONT", "DO", "DONT"};
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        auto at = [&](size_t k) { return k < in.size() ? static_cast<uint8_t>(in[k]) : 0; };
        if (at(i) != 255) {
            out.push_back(in[i]);
        } else if (at(i + 1) == 255) {
            out.push_back('\xff');
            ++i;
        } else if (at(i + 1) >= WILL) {
            out += "<" + std::string(verbs[at(i + 1) - WILL]) + " " + std::to_string(at(i + 2)) + ">";
            i += 2;
        } else if (at(i + 1) == SB) {
            out += "<SB";
            size_t k = i + 2;
            for (; k < in.size() && !(at(k) == 255 && at(k + 1) == SE); ++k) {
                if (at(k) == 255 && at(k + 1) == 255) ++k;
                out += " " + std::to_string(at(k));
            }
            out += ">";
            i = k + 1;
        } else {
            out += "<" + std::to_string(at(i + 1)) + ">";
            ++i;
        }
    }
    return out;
}

// A telnet server on loopback that sends `script` on connection, then records what the
// client sends until it has been quiet for a moment (or `until`, spelled, has been seen).
struct ScriptedPeer {
    int listener = -1, conn = -1, port = 0;
    std::string received;

    ScriptedPeer() { listener = loopback_socket(true, &port); }
    ~ScriptedPeer() {
        if (conn >= 0) close(conn);
        if (listener >= 0) close(listener);
    }
    std::string spec() const { return "tcp:127.0.0.1:" + std::to_string(port); }
    void accept_and_send(const std::string& script) {
        conn = accept(listener, nullptr, nullptr);
        ASSERT_GE(conn, 0);
        send_more(script);
    }
    void send_more(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = send(conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
    // Reads until `until` has come (then a further quiet 100 ms), or 5 s of silence.
    void collect(const std::string& until = "", int quiet_ms = 300) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            bool seen = !until.empty() && spelled(received).find(until) != std::string::npos;
            pollfd p = {conn, POLLIN, 0};
            if (poll(&p, 1, seen ? 100 : quiet_ms) <= 0) {
                if (seen || until.empty()) return;
                continue;
            }
            char buf[4096];
            ssize_t r = read(conn, buf, sizeof buf);
            if (r <= 0) return;
            received.append(buf, static_cast<size_t>(r));
        }
    }
};

TEST(TelnetLineEnds, BareCrIsCrNulOutsideBinaryMode) {
    EXPECT_EQ(telnet_line_ends("A\r\r\nB\r", false), std::string("A\r\0\r\nB\r\0", 8));
    EXPECT_EQ(telnet_line_ends("A\r\r\nB\r", true), "A\r\r\nB\r");
}

// Every option asked for and offered at once: the policy answers each, and the terminal
// type and window size follow when asked.
TEST_F(HostTest, TelnetOptionPolicyForAServerThatAsksForEverything) {
    ScriptedPeer peer;
    std::thread server([&] {
        std::string script;
        for (int opt : {0, 1, 3, 5, 24, 31, 32, 33, 34, 35, 36, 39, 200})
            script += iac({DO, opt}) + iac({WILL, opt});
        script += iac({SB, 24, 1, 255, SE});   // TTYPE SEND
        peer.accept_and_send(script);
        peer.collect("<SB 24 0 86 84 49 48 48>");
    });
    open(peer.spec());
    server.join();
    EXPECT_EQ(spelled(peer.received),
              "<WILL 0><DO 0>"              // BINARY both ways
              "<WONT 1><DO 1>"              // ECHO: the server echoes, the client does not
              "<WILL 3><DO 3>"              // SUPPRESS-GO-AHEAD both ways
              "<WONT 5><DONT 5>"            // STATUS
              "<WILL 24><DONT 24>"          // TERMINAL-TYPE told, not asked
              "<WILL 31><SB 31 0 80 0 24><DONT 31>"   // NAWS: 80 x 24 at once
              "<WONT 32><DONT 32><WONT 33><DONT 33><WONT 34><DONT 34>"   // TSPEED LFLOW LINEMODE
              "<WONT 35><DONT 35><WONT 36><DONT 36><WONT 39><DONT 39>"   // XDISPLOC ENVIRON NEW-ENVIRON
              "<WONT 200><DONT 200>"
              "<SB 24 0 86 84 49 48 48>");   // TTYPE IS VT100
}

// Every option code, asked for both ways: the five the policy takes are agreed, each other
// code refused; then turned off again: an option that was on is answered, one that was
// never on is not (RFC 1143).
TEST_F(HostTest, TelnetEveryOptionCodeGetsThePolicysAnswer) {
    struct Answer {
        int code;
        const char* to_do;
        const char* to_will;
        const char* to_off;   // to DONT, then WONT
    };
    const Answer AGREED[] = {
        {0, "<WILL 0>", "<DO 0>", "<WONT 0><DONT 0>"},                  // BINARY
        {1, "<WONT 1>", "<DO 1>", "<DONT 1>"},                          // ECHO: the server's
        {3, "<WILL 3>", "<DO 3>", "<WONT 3><DONT 3>"},                  // SUPPRESS-GO-AHEAD
        {24, "<WILL 24>", "<DONT 24>", "<WONT 24>"},                    // TERMINAL-TYPE: ours
        {31, "<WILL 31><SB 31 0 80 0 24>", "<DONT 31>", "<WONT 31>"},   // NAWS: ours
    };
    std::string script, asked, expect_on, expect_off;
    for (int code = 0; code < 256; ++code) {
        script += iac({DO, code}) + iac({WILL, code});
        asked += iac({DONT, code}) + iac({WONT, code});
        const Answer* a = nullptr;
        for (const Answer& agreed : AGREED)
            if (agreed.code == code) a = &agreed;
        std::string n = std::to_string(code);
        expect_on += a ? std::string(a->to_do) + a->to_will : "<WONT " + n + "><DONT " + n + ">";
        if (a) expect_off += a->to_off;
    }
    ScriptedPeer peer;
    std::thread server([&] {
        peer.accept_and_send(script);
        peer.collect("<DONT 255>");
    });
    open(peer.spec());
    server.join();
    EXPECT_EQ(spelled(peer.received), expect_on);
    peer.received.clear();
    peer.send_more(asked + iac({DO, 1}));   // ends with a request that is answered
    peer.collect("<WONT 1>");
    EXPECT_EQ(spelled(peer.received), expect_off + "<WONT 1>");
    EXPECT_TRUE(host_send("still\r"));
    peer.collect("still");
    EXPECT_EQ(peer.received.substr(peer.received.size() - 7), std::string("still\r\0", 7));
}

// A server that starts compression it was refused (COMPRESS2's start marker, IAC SB 86
// IAC SE, whole or split across reads, or without end): the marker is ignored and the data
// read as it is.
TEST_F(HostTest, TelnetAnUnagreedStartOfCompressionLosesNoData) {
    ScriptedPeer peer;
    std::thread server([&] {
        peer.accept_and_send(iac({WILL, 86}) + "one" + iac({SB, 86, 255, SE}) + "two");
        for (const std::string& piece : {std::string("\xff\xfa"), std::string("\x56\xff"),
                                         std::string("\xf0three\xff\xff:\x11")}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            peer.send_more(piece);
        }
        peer.collect("<DONT 86>");
    });
    open(peer.spec());
    EXPECT_EQ(read_to_prompt(), "onetwothree\xff:\x11");
    server.join();
    EXPECT_EQ(spelled(peer.received), "<DONT 86>");
    // A marker that never ends is dropped as far as a sub-negotiation is kept (16 KiB), the
    // rest read as data.
    peer.send_more(iac({SB, 86}) + std::string(20000, 'z') + "four:\x11");
    std::string rest = read_to_prompt();
    EXPECT_EQ(rest.substr(rest.size() - 7), "zfour:\x11");
    EXPECT_EQ(rest.size(), 20000u - 16384u + 6u);
}

// The terminal type is the setting's; a new window size is sent when the server asked for
// NAWS (a 255 in it doubled), and not at all when it did not.
TEST_F(HostTest, TelnetTerminalTypeAndWindowSizeFollowTheirSettings) {
    ASSERT_TRUE(tvl_set_setting("TERMINAL-TYPE", "xterm-256color"));
    ScriptedPeer peer;
    std::thread server([&] {
        peer.accept_and_send(iac({DO, 24}) + iac({DO, 31}) + iac({SB, 24, 1, 255, SE}));
        peer.collect("<SB 24 0 88");
    });
    open(peer.spec());
    server.join();
    EXPECT_EQ(spelled(peer.received),
              "<WILL 24><WILL 31><SB 31 0 80 0 24><SB 24 0 88 84 69 82 77 45 50 53 54 67 79 76 79 82>");
    peer.received.clear();
    host_window_size(255, 60);
    host_window_size(255, 60);   // no change: nothing sent
    peer.collect("<SB 31 0 255 0 60>");
    EXPECT_EQ(spelled(peer.received), "<SB 31 0 255 0 60>");
    EXPECT_NE(peer.received.find(std::string("\xff\xff", 2)), std::string::npos);
    host_window_size(80, 24);
}

// Data both ways: IAC IAC is one 255 byte, other commands (GA, NOP, a sub-negotiation) leave
// the data alone, a command split across reads still counts; what is sent has 255 doubled
// and a bare CR as CR NUL, until the server asks for binary.
TEST_F(HostTest, TelnetDataIacBothWaysAndBinaryMode) {
    ScriptedPeer peer;
    std::thread server([&] {
        peer.accept_and_send("lo" + iac({249}) + "gin" + iac({255}) + iac({SB, 42, 1, 2, 255, SE}) +
                             iac({241}) + "\r\n:\xff");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.send_more("\xff\x11");   // the second half of IAC IAC, then DC1
        peer.collect("Z");
    });
    open(peer.spec());
    EXPECT_EQ(read_to_prompt(), std::string("login\xff\r\n:\xff\x11"));
    ASSERT_TRUE(host_send(std::string("A\xff" "B\r\r\nZ")));
    server.join();
    EXPECT_EQ(peer.received, std::string("A\xff\xff" "B\r\0\r\nZ", 9));   // no negotiation at all

    peer.received.clear();
    peer.send_more(iac({DO, 0}));
    peer.collect("<WILL 0>");
    ASSERT_TRUE(host_send("x\r"));
    peer.collect("x\r");
    EXPECT_EQ(spelled(peer.received), "<WILL 0>x\r");   // binary: CR as it is
}

// A hostile server: thousands of negotiations, a sub-negotiation that never ends, an
// endless stream of option changes. Answers stay bounded and the link keeps working.
TEST_F(HostTest, TelnetFloodsAndEndlessSubnegotiationKeepTheLinkWorking) {
    ScriptedPeer peer;
    std::thread server([&] {
        std::string flood;
        for (int i = 0; i < 20000; ++i) flood += iac({i % 2 ? DONT : DO, 3}) + iac({WILL, 77});
        peer.accept_and_send(flood);
        std::string endless = iac({SB, 24});
        endless += std::string(200000, 'q');
        peer.send_more(endless + iac({SE}) + "after:\x11");
        peer.collect("");
    });
    open(peer.spec());
    std::string seen = read_to_prompt(10000);
    server.join();
    // libtelnet keeps at most 16 KiB of a sub-negotiation and reads the rest as data.
    EXPECT_EQ(seen.substr(seen.size() - 7), "after:\x11");
    EXPECT_LT(seen.size(), 200100u);
    EXPECT_TRUE(host_is_open());
    // Answers: one per request at most (a refusal is said once, not for every repeat).
    EXPECT_LE(peer.received.size(), 20000u * 6);
    EXPECT_TRUE(host_send("ok"));
}

// The real server: inetutils telnetd with a shell for its login.
struct TelnetdTest : HostTest {
    TelnetServer server;
    void SetUp() override {
        HostTest::SetUp();
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << "no telnet server: " << why;
    }
};

// What a command's answer is, read as REMRUN reads it: everything up to the next prompt.
static std::string answer_of(const std::string& command) {
    EXPECT_TRUE(host_send(command + "\r"));
    return read_to_prompt(10000);
}

TEST_F(TelnetdTest, TheShellAnswersByteForByteAsOnAPty) {
    // The terminal type and size came through TERMINAL-TYPE and NAWS, the echo from the
    // server's pty (ECHO accepted).
    const char* const commands[] = {"echo hello world", "seq 1 500", "true", "printf 'a\\tb\\r\\n'",
                                    "echo $TERM; stty size"};
    constexpr int N = sizeof commands / sizeof *commands;
    std::string over_tcp[N], over_pty[N];
    for (int kind = 0; kind < 2; ++kind) {
        open(kind == 0 ? server.spec() : "exec:" + server.dir + "/login");
        std::string first = read_to_prompt(10000);
        ASSERT_EQ(first.substr(first.size() - 2), ":\x11") << kind << ": " << first;
        for (int i = 0; i < N; ++i) (kind == 0 ? over_tcp : over_pty)[i] = answer_of(commands[i]);
        host_close();
    }
    for (int i = 0; i < N; ++i) EXPECT_EQ(over_tcp[i], over_pty[i]) << commands[i];
    EXPECT_EQ(over_tcp[0], "echo hello world\r\nhello world\r\n:\x11");
    EXPECT_EQ(over_tcp[4], "echo $TERM; stty size\r\nvt100\r\n24 80\r\n:\x11");
}

// A script's TRANSMIT / READHOST / WAIT FOR exchange reads the same over telnet as on a pty.
TEST_F(TelnetdTest, TransmitAndReadhostAsOnAPty) {
    for (const std::string& spec : {server.spec(), "exec:" + server.dir + "/login"}) {
        open(spec);
        EXPECT_EQ(run("WAIT 0:0:10 FOR '^q'"), 0) << spec;
        EXPECT_EQ(run("TRANSMIT 'echo one  two^m'"), 0);
        EXPECT_EQ(run("READHOST 0:0:10 V1"), 0);
        EXPECT_EQ(var(1), "echo one  two") << spec;   // the server's echo
        EXPECT_EQ(run("READHOST 0:0:10 V2 UNTIL '^q' TERMINATOR V3"), 0);
        EXPECT_EQ(var(2), "\none two\r\n:") << spec;
        EXPECT_EQ(var(3), "\x11") << spec;
        host_close();
    }
}
