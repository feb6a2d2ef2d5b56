// The terminal back end in a real terminal: console_probe runs inside a private tmux
// server; send-keys types, capture-pane reads the screen with its escape sequences.
// Colours, blink, glyphs, keys, resizing, signals, and the terminal given back as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc.h"

namespace {

std::string tmux_binary() {
    for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

template <class Pred>
bool wait_for(Pred pred, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// A mode of `stty -a` that is on (listed without a leading '-').
bool mode_on(const std::string& modes, const std::string& name) {
    for (size_t at = modes.find(name); at != std::string::npos; at = modes.find(name, at + 1)) {
        bool starts = at == 0 || modes[at - 1] == ' ' || modes[at - 1] == '\n';
        size_t end = at + name.size();
        bool ends = end == modes.size() || modes[end] == ' ' || modes[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

struct Tmux {
    std::string bin = tmux_binary();
    std::string socket;
    std::string dir = make_temp_dir();
    std::string log = dir + "/keys.log";
    std::string stty = dir + "/stty.txt";
    std::string pidfile = dir + "/pid";

    Tmux() {
        static int n = 0;
        socket = "tvl-console-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    }
    ~Tmux() {
        if (!bin.empty()) tmux({"kill-server"});
        end_probe();
    }
    // The probe ends on the server's hang-up. One still running 2 s later is killed, so that
    // none outlives its test: under LeakSanitizer the exit's leak check can spin for ever
    // once the terminal has hung up.
    void end_probe() {
        long pid = strtol(read_file(pidfile).c_str(), nullptr, 10);
        if (pid <= 1) return;
        auto running = [&] {
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            size_t paren = stat.rfind(')');
            return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
        };
        for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (running()) kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // popen rather than run_program: the tmux server that a command may start must not
    // inherit any descriptor of ours, or reading the output would wait for the server.
    std::string tmux(const std::vector<std::string>& args) {
        std::string line = quote(bin) + " -L " + socket + " -f /dev/null";
        for (const std::string& a : args) line += " " + quote(a);
        line += " 2>/dev/null </dev/null";
        FILE* p = popen(line.c_str(), "r");
        if (!p) return "";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        last_status = pclose(p);
        return out;
    }
    int last_status = 0;
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return q + "'";
    }
    // Runs the probe in a fresh session of the given size; the shell prints a line before
    // and records the terminal modes after, so the test can see what was given back.
    bool start(int cols, int rows, const std::string& env, const std::string& probe_args = "") {
        std::string cmd = "echo BEFORE; env " + env + " sh -c 'echo $$ > " + pidfile +
                          "; exec " + std::string(CONSOLE_PROBE) + " " + log + " " +
                          probe_args + "'; stty -a > " + stty + "; echo AFTER; sleep 60";
        tmux({"-u", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows),
              cmd});
        return last_status == 0;
    }
    std::string capture(bool escapes = false) {
        std::vector<std::string> args = {"capture-pane", "-p", "-J"};
        if (escapes) args.push_back("-e");
        return tmux(args);
    }
    std::string show(const std::string& format) { return tmux({"display-message", "-p", format}); }
    std::string log_text() { return read_file(log); }
    bool logged(const std::string& part) {
        return wait_for([&] { return contains(log_text(), part); });
    }
    void keys(const std::vector<std::string>& names) {
        for (const std::string& k : names) {
            int before = count_keys();
            tmux({"send-keys", k});
            // One key at a time, so that no two arrive in one read.
            wait_for([&] { return count_keys() > before; }, 5000);
        }
    }
    int count_keys() {
        std::string t = log_text();
        int n = 0;
        for (size_t at = t.find("KEY "); at != std::string::npos; at = t.find("KEY ", at + 1)) ++n;
        return n;
    }
    // The terminal after the probe: normal screen, cooked modes, the shell's text back.
    void expect_given_back() {
        ASSERT_TRUE(wait_for([&] { return contains(read_file(stty), "icanon"); }));
        std::string modes = read_file(stty);
        for (const char* m : {"icanon", "echo", "isig", "icrnl", "opost"})
            EXPECT_TRUE(mode_on(modes, m)) << m << "\n" << modes;
        EXPECT_TRUE(wait_for([&] { return contains(capture(), "AFTER"); }));
        EXPECT_EQ(show("#{alternate_on}"), "0\n");
        EXPECT_TRUE(contains(capture(), "BEFORE"));
    }
};

#define NEED_TMUX(t)                                            \
    do {                                                        \
        if ((t).bin.empty()) GTEST_SKIP() << "tmux not found"; \
    } while (0)

TEST(Terminal, DrawsColoursBlinkAndGlyphs) {
    struct Case {
        const char* env;
        const char* mode;
        std::vector<std::string> escapes;  // in capture-pane -e output
        std::vector<std::string> rows;     // screen text
    } cases[] = {
        // 16 colours: PC blue on red is ANSI 34 on 41, bright yellow is 93, blink is 5.
        {"TERM=tmux-256color LANG=C.UTF-8", "",
         {"\033[34m\033[41mA", "\033[33m\033[46mB", "\033[5m", "\033[93m", "\033[44mC",
          "\033[30m\033[47mD"},
         {"\u250c\u2500\u2500\u2500\u2500\u2510", "\u2502\u2591\u2592\u2593\u263a\u2502",
          "\u2514\u2500\u2500\u2500\u2500\u2518"}},
        // 8 colours: bright foregrounds through bold.
        {"TERM=screen LANG=C.UTF-8", "", {"\033[1;5m", "\033[33m", "\033[34m\033[41mA"},
         {"\u250c\u2500\u2500\u2500\u2500\u2510"}},
        // Not UTF-8: ASCII stand-ins.
        {"TERM=tmux-256color LANG=C LC_ALL=C", "", {"\033[34m\033[41mA"},
         {"+----+", "|.:#o|", "+----+"}},
        // BIOS output draws the same screen.
        {"TERM=tmux-256color LANG=C.UTF-8", "bios", {"\033[34m\033[41mA", "\033[5m"},
         {"\u2502\u2591\u2592\u2593\u263a\u2502"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env) + " " + c.mode);
        Tmux t;
        NEED_TMUX(t);
        ASSERT_TRUE(t.start(80, 25, c.env, c.mode));
        ASSERT_TRUE(t.logged("READY")) << t.log_text();
        ASSERT_TRUE(wait_for([&] { return contains(t.capture(), "ABCD"); })) << t.capture();
        std::string screen = t.capture(true);
        for (const std::string& e : c.escapes) EXPECT_TRUE(contains(screen, e)) << e << "\n" << screen;
        std::string text = t.capture();
        for (const std::string& r : c.rows) EXPECT_TRUE(contains(text, r)) << r << "\n" << text;
        // The bottom-right cell is written and nothing scrolled.
        EXPECT_EQ(text.substr(0, 5), "ABCD ");
        EXPECT_TRUE(contains(text, std::string(79, ' ') + "*")) << text;
        EXPECT_EQ(t.show("#{alternate_on}"), "1\n");
    }
}

TEST(Terminal, KeysReachTheProgramAsPcCodes) {
    Tmux t;
    NEED_TMUX(t);
    ASSERT_TRUE(t.start(80, 25, "TERM=tmux-256color LANG=C.UTF-8"));
    ASSERT_TRUE(t.logged("READY"));
    t.keys({"F1", "S-F9", "C-PgUp", "M-r", "C-c", "C-y", "Escape", "C-\\", "F12", "C-Home",
            "BSpace", "C-h", "Tab", "Enter", "Left", "C-Right", "b"});
    t.tmux({"send-keys", "-l", "\u00e9"});
    ASSERT_TRUE(t.logged("KEY 130 1 0"));
    t.keys({"q"});
    ASSERT_TRUE(t.logged("CLOSED"));
    const char* expected =
        "READY\n"
        "KEY 187 0 0\n"   // F1
        "KEY 220 0 0\n"   // Shift-F9
        "KEY 260 0 1\n"   // Ctrl-PgUp
        "KEY 147 0 0\n"   // Alt-R
        "KEY 3 0 1\n"     // Ctrl-C is a key, not a signal
        "KEY 25 0 1\n"    // Ctrl-Y
        "KEY 27 0 0\n"    // a lone Esc
        "KEY 128 0 1\n"   // Ctrl-\ stands for Ctrl-Break
        "KEY 262 0 0\n"   // F12
        "KEY 247 0 1\n"   // Ctrl-Home
        "KEY 8 0 0\n"     // Backspace
        "KEY 8 0 1\n"     // Ctrl-H
        "KEY 9 0 0\n"
        "KEY 13 0 0\n"
        "KEY 203 0 0\n"
        "KEY 244 0 1\n"   // Ctrl-Right
        "KEY 98 0 0\n"
        "BEEPS 1\n"
        "KEY 130 1 0\n"   // e acute typed as text: no scan code
        "KEY 113 0 0\n";
    std::string log = t.log_text();
    EXPECT_EQ(log.substr(0, log.find("CLOSED")), expected);
    t.expect_given_back();
}

// Suspending gives a shell the user's screen and cooked modes; resuming redraws.
TEST(Terminal, SuspendLeavesTheTerminalAndResumeRedraws) {
    Tmux t;
    NEED_TMUX(t);
    ASSERT_TRUE(t.start(80, 25, "TERM=tmux-256color LANG=C.UTF-8"));
    ASSERT_TRUE(t.logged("READY"));
    t.keys({"s"});
    ASSERT_TRUE(t.logged("SHELL 0")) << t.log_text();
    std::string modes = read_file(t.log + ".shell");
    for (const char* m : {"icanon", "echo", "isig"}) EXPECT_TRUE(mode_on(modes, m)) << m;
    EXPECT_EQ(t.show("#{alternate_on}"), "1\n");
    EXPECT_TRUE(wait_for([&] { return contains(t.capture(), "KEY 115 0 0"); })) << t.capture();
    EXPECT_FALSE(contains(t.capture(), "INSHELL"));
    t.tmux({"send-keys", "-l", "\u00e9"});  // raw mode again: a character is a key at once
    EXPECT_TRUE(t.logged("KEY 130 1 0"));
}

TEST(Terminal, RefusesATerminalSmallerThan80By25AndLeavesItAlone) {
    Tmux t;
    NEED_TMUX(t);
    ASSERT_TRUE(t.start(80, 24, "TERM=tmux-256color LANG=C.UTF-8"));
    ASSERT_TRUE(t.logged("ERROR"));
    EXPECT_TRUE(contains(t.log_text(), "80 x 24")) << t.log_text();
    EXPECT_TRUE(wait_for([&] { return contains(t.capture(), "at least 80 columns by 25 rows"); }))
        << t.capture();
    t.expect_given_back();
}

TEST(Terminal, ShrinkingShowsANoticeAndGrowingRedraws) {
    Tmux t;
    NEED_TMUX(t);
    ASSERT_TRUE(t.start(80, 25, "TERM=tmux-256color LANG=C.UTF-8"));
    ASSERT_TRUE(t.logged("READY"));
    t.tmux({"set-option", "-g", "window-size", "manual"});
    t.tmux({"resize-window", "-x", "70", "-y", "25"});
    EXPECT_TRUE(wait_for([&] { return contains(t.capture(), "Terminal too small (70 x 25)"); }))
        << t.capture();
    t.tmux({"resize-window", "-x", "80", "-y", "25"});
    EXPECT_TRUE(wait_for([&] {
        std::string s = t.capture();
        return contains(s, "ABCD") && !contains(s, "too small");
    })) << t.capture();
    EXPECT_TRUE(contains(t.capture(), "\u2502\u2591\u2592\u2593\u263a\u2502"));
}

TEST(Terminal, TerminationSignalEndsThroughTheHookAndGivesTheTerminalBack) {
    Tmux t;
    NEED_TMUX(t);
    ASSERT_TRUE(t.start(80, 25, "TERM=tmux-256color LANG=C.UTF-8"));
    ASSERT_TRUE(t.logged("READY"));
    std::string pid = read_file(t.pidfile);
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), SIGTERM);
    ASSERT_TRUE(t.logged("ABORT Terminated (SIGTERM)")) << t.log_text();
    t.expect_given_back();
}

}  // namespace
