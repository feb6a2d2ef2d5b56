// Tests of the emulator's screen on a pseudo-terminal: keys to the host, the hot key, the
// command line that outlives a visit, ACCEPT, and a terminal that closes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "talvane/host_model.h"
#include "talvane/host_screen.h"
#include "talvane/host_screen_accept.h"
#include "talvane/tvl.h"
#include "tests/host/host_fixture.h"
#include "tests/host/vterm_view.h"
#include "tests/support/proc.h"

// A terminal of 80 x 24: the test types on `master`; the screen gets `slave`, which stays the
// test's to close, as it stays the connection's in the emulator. What is drawn goes to a
// libvterm screen of the test's own, so the test reads what the user would see.
struct Terminal {
    int master = -1, slave = -1;
    std::string seen;   // the bytes drawn
    VtermView view;
    Terminal() {
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        openpty(&master, &slave, nullptr, nullptr, &ws);
    }
    ~Terminal() {
        close(master);
        close(slave);
    }
    void type(const std::string& keys) { ASSERT_GT(write(master, keys.data(), keys.size()), 0); }
    // Reads what the screen draws until `done` holds (or 10 s pass).
    template <typename Done>
    bool until(Done done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0) return false;
            seen.append(buf, static_cast<size_t>(r));
            view.feed(std::string(buf, static_cast<size_t>(r)));
        }
        return true;
    }
    // `text` is on the screen.
    bool shows(const std::string& text) {
        return until([&] { return view.text().find(text) != std::string::npos; });
    }
    // `bytes` were sent to the terminal.
    bool got(const std::string& bytes) {
        return until([&] { return seen.find(bytes) != std::string::npos; });
    }
};

// Waits up to `ms` for `condition`.
template <typename Condition>
static bool eventually(Condition condition, int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(HotKey, SettingToKey) {
    const std::pair<const char*, int> cases[] = {
        {"CTRL-]", 0x1D}, {"ctrl-a", 0x01}, {"CTRL-Z", 0x1A}, {"CTRL-@", 0}, {"CTRL-_", 0x1F},
        {"NONE", -1},     {"none", -1},     {"F10", 0x1D},    {"CTRL-", 0x1D}, {"", 0x1D},
    };
    for (const auto& [setting, key] : cases) EXPECT_EQ(screen_hot_key(setting), key) << setting;
}

TEST_F(HostTest, ScreenShowsTheSessionSendsKeysAndLeavesAtTheHotKey) {
    open();
    Terminal t;
    std::thread screen([&] { screen_foreground(t.slave, false); });
    EXPECT_TRUE(t.shows("TALVANE BUILTIN HOST SESSION"));   // recent output redrawn
    t.type("SHOWTIME\r");
    EXPECT_TRUE(t.shows(":SHOWTIME\n"));                    // live output, the host's echo
    t.type("\x1d");
    screen.join();
    EXPECT_TRUE(t.got("\x1b[?1049l"));                      // the alternate screen left
    // The descriptor is its owner's: closing it here as well would close whatever another
    // thread opened under the same number meanwhile.
    EXPECT_NE(fcntl(t.slave, F_GETFD), -1);
    EXPECT_EQ(read_file(dir + "/host.log"), "SHOWTIME\n");
}

TEST_F(HostTest, CommandLineRunsLinesAndStaysOpenAcrossVisits) {
    open();
    ASSERT_TRUE(tvl_set_setting("HOT-KEY", "CTRL-A"));
    Terminal t;
    std::thread screen([&] { screen_foreground(t.slave, false); });
    t.type("\x14");
    EXPECT_TRUE(t.shows("TVL>"));
    EXPECT_TRUE(eventually(screen_command_line_open));
    t.type("LET V3 = 'X' + 'Y'\r");
    EXPECT_TRUE(t.shows("-> 0"));
    EXPECT_EQ(var(3), "XY");
    t.type("FROB\r");
    EXPECT_TRUE(t.shows("-> 160"));
    t.type("\x01");   // the hot key leaves the screen; the command line stays open
    screen.join();
    EXPECT_TRUE(screen_command_line_open());

    Terminal again;
    std::thread second([&] { screen_foreground(again.slave, false); });
    EXPECT_TRUE(again.shows("TVL>"));
    EXPECT_TRUE(again.shows("TALVANE BUILTIN HOST SESSION"));   // the host's screen under it
    again.type("\x1b");
    EXPECT_TRUE(eventually([] { return !screen_command_line_open(); }));
    again.type("\x01");
    second.join();
}

TEST_F(HostTest, AcceptReadsALineOnTheScreen) {
    open();
    int16_t code = -1;
    std::thread accept([&] { code = run("ACCEPT V5 'Your name? '"); });
    Terminal t;
    std::thread screen([&] { screen_foreground(t.slave, false); });
    EXPECT_TRUE(t.shows("Your name?"));
    t.type("Ann\bna\r");
    accept.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(var(5), "Anna");
    // Esc ends a second ACCEPT with 17, and a closed terminal ends the screen.
    std::thread cancelled([&] { code = run("ACCEPT V5 'Again? '"); });
    EXPECT_TRUE(t.shows("Again?"));
    t.type("x\x1b");
    cancelled.join();
    EXPECT_EQ(code, 17);
    EXPECT_EQ(var(5), "Anna");
    close(t.master);
    t.master = ::open("/dev/null", O_RDONLY);
    screen.join();
}

// A terminal nobody reads (a stopped client) while the host keeps drawing: the screen gives
// it up after a few seconds of taking nothing, instead of blocking for good.
TEST_F(HostTest, ATerminalThatStopsReadingEndsTheScreen) {
    open("exec:i=0; while :; do i=$((i+1)); echo \"line $i of output that keeps every row changing\"; done");
    Terminal t;   // never read
    std::atomic<bool> ended{false};
    std::thread screen([&] {
        screen_foreground(t.slave, false);
        ended = true;
    });
    EXPECT_TRUE(eventually([&] { return ended.load(); }, 30000));
    screen.join();
    int flags = fcntl(t.slave, F_GETFL);
    EXPECT_FALSE(flags & O_NONBLOCK);   // the terminal's own mode is back
}

// 10 MB of binary noise while the screen is shown: the hot key and the command line still
// answer while it flows.
TEST_F(HostTest, TenMegabytesOfNoiseWhileShownKeepTheScreenResponsive) {
    open("exec:head -c 10000000 /dev/urandom; echo; echo NOISE-DONE; sleep 60");
    Terminal t;
    std::thread screen([&] { screen_foreground(t.slave, false); });
    std::atomic<bool> reading{true};
    std::thread drain([&] { t.until([&] { return !reading.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.type("\x14");
    t.type("LET V1 = 'still here'\r");
    EXPECT_TRUE(eventually([] { return var(1) == "still here"; }, 10000));
    EXPECT_EQ(host_model_text().find("NOISE-DONE"), std::string::npos);   // still flooding
    t.type("\x1b\x1d");   // close the command line, then the hot key
    screen.join();
    reading = false;
    drain.join();
    // (Memory while flooded: bench_host_flood.)
}
