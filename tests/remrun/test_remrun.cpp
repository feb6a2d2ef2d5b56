// End-to-end tests of REMRUN: copies named after host commands run against a private
// talvane with the builtin host (whose log shows what the host received), a real shell as
// the host, and the ways it ends without an answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <regex>

#include "api/api.h"
#include "tests/support/proc.h"
#include "tests/support/telnetd.h"

static const char* const HELP =
    "\n"
    "API Demonstration Program - Run HP3000 commands from the DOS Prompt!\n"
    "To use this utility, copy this file to the name of an HP3000 command\n"
    "such as FILE, LISTF, SHOWTIME, or SHOWME. The HP command must not use\n"
    "any screen formatting functions or do any keyboard input.\n"
    "\n"
    "Example: make your own DOS LISTF command.\n"
    "\n"
    "    step 1:   Create the LISTF command:\n"
    "\n"
    "                   COPY REMRUN.EXE LISTF.EXE\n"
    "\n"
    "    step 2:   Load Talvane with API support\n"
    "\n"
    "                   T1 /W\n"
    "\n"
    "    step 3:   Establish a connection to the HP3000 host and hotkey\n"
    "              back to DOS. At the DOS prompt, type the LISTF command\n"
    "              just as you would on the HP3000, e.g:\n"
    "\n"
    "                   C>LISTF  A@.DOC,2\n";

struct RemrunTest : ::testing::Test {
    Emulator emu;
    std::string host_log;
    std::string links;

    void SetUp() override {
        links = make_temp_dir();
        host_log = links + "/host.log";
        setenv("TALVANE_HOST_LOG", host_log.c_str(), 1);
    }
    void TearDown() override {
        emu.stop();   // before its folder goes: an emulator still ending may write its host log
        unsetenv("TALVANE_HOST_LOG");
        std::string cmd = "rm -rf '" + links + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void start(const std::vector<std::string>& args = {"/W", "--host", "builtin"}) {
        ASSERT_TRUE(emu.start(args));
    }
    // Starts `e` recording its host link into `record`, and waits until a shell host has shown
    // its first prompt, as it long has when a user types a command: a prompt that came after
    // REMRUN sent its command would be taken for the end of the answer.
    static void start_shell_host(Emulator& e, std::vector<std::string> args,
                                 const std::string& record) {
        args.insert(args.end(), {"--record", record});
        ASSERT_TRUE(e.start(args));
        ASSERT_TRUE(prompt_recorded(record, "")) << "the host showed no prompt within 10 s: "
                                                 << read_file(record);
    }
    // Waits up to 10 s until `record` shows the host's prompt (DC1) after the line that holds
    // `after` (from the start when it is empty).
    static bool prompt_recorded(const std::string& record, const std::string& after) {
        for (int waited = 0; waited < 10000; waited += 20) {
            std::string text = read_file(record);
            size_t from = text.find(after);
            if (from != std::string::npos && text.find("\\x11\"", from) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Runs REMRUN through a link called `name`.
    ProcResult as(const std::string& name, const std::vector<std::string>& args = {}) {
        std::string link = links + "/" + name;
        unlink(link.c_str());
        EXPECT_EQ(symlink(bin_path("remrun").c_str(), link.c_str()), 0);
        std::vector<std::string> argv = {link};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, emu.env(), "", 60000);
    }
};

TEST_F(RemrunTest, ListfSendsNameAndArgumentsAndPrintsTheAnswer) {
    start();
    ProcResult r = as("LISTF.EXE", {"A@.DOC,2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(host_log), "LISTF A@.DOC,2 \n");
    EXPECT_NE(emu.read_journal().find("\"LISTF A@.DOC,2 ^m\""), std::string::npos);
    // The first line loses its leading line feed; the prompt line is not printed.
    EXPECT_EQ(r.out.rfind("ACCOUNT=  TALVANE     GROUP=  DOC", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nACCOUNTS "), std::string::npos);
    EXPECT_NE(r.out.find("\nALPHA "), std::string::npos);
    EXPECT_EQ(r.out.find("BETA"), std::string::npos);
    EXPECT_EQ(r.out.find(':'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find('\x11'), std::string::npos);
}

TEST_F(RemrunTest, CommandWithoutArgumentsAndLaterLinesKeepTheirLineFeeds) {
    start();
    ProcResult r = as("SHOWTIME");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(
        "(SUN|MON|TUE|WED|THU|FRI|SAT), [A-Z]{3} [0-9]{1,2}, [0-9]{4}, [ 0-9]{2}:[0-9]{2} (AM|PM)")))
        << r.out;
    r = as("showme");
    EXPECT_EQ(r.out.rfind("USER: #S", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nMPE VERSION:"), std::string::npos);
    // An error answer ends the same way, status 1.
    r = as("FROBNICATE", {"X"});
    EXPECT_EQ(r.out, "UNKNOWN COMMAND NAME. (CIERR 975)");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(host_log), "SHOWTIME \nshowme \nFROBNICATE X \n");
}

TEST_F(RemrunTest, AColonLineEndedByCarriageReturnIsPrinted) {
    start();
    ProcResult r = as("ECHO", {":colon", "line"});
    EXPECT_EQ(r.out, ":colon line");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RemrunTest, HelpUnderTheDeliveredNameOrForSlashQuestion) {
    start();
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"remrun", {}}, {"REMRUN", {"LISTF"}}, {"Remrun.exe", {}}, {"LISTF", {"/?"}},
    };
    for (const auto& [name, args] : cases) {
        ProcResult r = as(name, args);
        EXPECT_EQ(r.out, HELP) << name;
        EXPECT_EQ(r.status, 1) << name;
    }
    EXPECT_EQ(emu.read_journal().find("api_"), std::string::npos);   // the emulator untouched
    EXPECT_EQ(read_file(host_log), "");
}

TEST_F(RemrunTest, MessagesWhenTheEmulatorCannotServe) {
    // No emulator at all.
    ProcResult r = run_program({bin_path("remrun")}, {"TALVANE_SOCKET=" + links + "/none.sock"},
                               "", 20000, "", links + "/LISTF");
    EXPECT_EQ(r.out, "Talvane not present in background.\n");
    EXPECT_EQ(r.status, 1);
    // An emulator without /W.
    start({"--host", "builtin"});
    r = as("LISTF");
    EXPECT_EQ(r.out, "Please start Talvane with /W switch for API support\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RemrunTest, BusyWhileAnotherClientHoldsCommandMode) {
    start();
    setenv("TALVANE_SOCKET", emu.socket.c_str(), 1);
    ASSERT_EQ(api_enter_command_mode(), 0);
    ProcResult r = as("LISTF");
    EXPECT_EQ(r.out, "Talvane busy or not in terminal mode.\n");
    EXPECT_EQ(r.status, 1);
    api_leave_command_mode();
    int21_disconnect();
    unsetenv("TALVANE_SOCKET");
}

TEST_F(RemrunTest, CommandTextOverItsLimitIsRefusedWhole) {
    start();
    ProcResult r = as("ECHO", {std::string(80, 'x')});
    EXPECT_EQ(r.out.find("Command too long"), 0u) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(host_log), "");
}

TEST_F(RemrunTest, NoFirstAnswerWithinFiveSeconds) {
    // A TCP host that connects and never says a word (not even an echo).
    int port = 0;
    int ls = loopback_socket(true, &port);
    ASSERT_GE(ls, 0);
    start({"/W", "--host", "tcp:127.0.0.1:" + std::to_string(port)});
    ProcResult r = as("LISTF");
    EXPECT_EQ(r.out, "No response received from HP3000\n");
    EXPECT_EQ(r.status, 1);
    close(ls);
}

TEST_F(RemrunTest, AHostSilentLaterEndsWithNoResponse) {
    start();
    ProcResult r = as("PAUSE", {"12"});
    EXPECT_EQ(r.out, "No response from host\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RemrunTest, ARealShellAsTheHost) {
    start_shell_host(emu, {"/W", "--host", "exec:env PS1=\"$(printf ':\\021')\" sh -i"},
                     links + "/host.rec");
    ProcResult r = as("echo", {"hello", "world"});
    EXPECT_EQ(r.out, "hello world");
    EXPECT_EQ(r.status, 1);
}

// Host output that an earlier client left unread (a TRANSMIT without a read) is not taken
// for the answer of the next one.
TEST_F(RemrunTest, OutputLeftUnreadByAnEarlierClientIsNotTheAnswer) {
    std::string record = links + "/host.rec";
    start({"/W", "--host", "builtin", "--record", record});
    ProcResult q = run_program({bin_path("qsubmit"), "/I", "TRANSMIT 'LISTF @,1^m'"}, emu.env());
    ASSERT_EQ(q.status, 0) << q.out;
    // The whole answer has come (the host answers in a thread of its own, later on a loaded
    // machine): output still to come when REMRUN starts would be no output left unread.
    ASSERT_TRUE(prompt_recorded(record, "send \"LISTF @,1\\r\"")) << read_file(record);
    ProcResult r = as("SHOWTIME");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^[A-Z]{3}, [A-Z]{3} "))) << r.out;
    EXPECT_EQ(r.out.find("FILENAME"), std::string::npos) << r.out;
}

// Standard input a terminal (put in raw mode while REMRUN runs) and standard output a pipe
// whose reader has gone: REMRUN ends with status 1 and the terminal has its mode back.
TEST_F(RemrunTest, TheTerminalGetsItsModeBackWhenTheOutputPipeCloses) {
    start();
    std::string link = links + "/SHOWME";
    ASSERT_EQ(symlink(bin_path("remrun").c_str(), link.c_str()), 0);
    std::string socket_env = "TALVANE_SOCKET=" + emu.socket;
    char* const child_argv[] = {link.data(), nullptr};
    char* const child_env[] = {socket_env.data(), nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        signal(SIGPIPE, SIG_DFL);
        execve(link.c_str(), child_argv, child_env);
        _exit(127);
    }
    close(out[1]);
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    termios mode{};
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ECHO);
    EXPECT_TRUE(mode.c_lflag & ICANON);
    close(master);
}

// REMRUN against a real telnet server (inetutils telnetd, a shell for its login) prints
// exactly what it prints against the same shell on a pty.
struct RemrunHostsTest : RemrunTest {
    TelnetServer server;
    Emulator pty_emu;
    void SetUp() override {
        RemrunTest::SetUp();
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << "no telnet server: " << why;
        start_shell_host(emu, {"/W", "--host", server.spec()}, links + "/tcp.rec");
        start_shell_host(pty_emu, {"/W", "--host", "exec:" + server.dir + "/login"},
                         links + "/pty.rec");
    }
    // REMRUN through `name` against both hosts: the output must be the same.
    ProcResult both(const std::string& name, const std::vector<std::string>& args) {
        ProcResult tcp = as(name, args);
        std::swap(emu.socket, pty_emu.socket);
        ProcResult pty = as(name, args);
        std::swap(emu.socket, pty_emu.socket);
        EXPECT_EQ(tcp.out, pty.out) << name;
        EXPECT_EQ(tcp.status, pty.status) << name;
        return tcp;
    }
};

TEST_F(RemrunHostsTest, TelnetAndPtyHostsGiveTheSameAnswers) {
    EXPECT_EQ(both("echo", {"hello", "world"}).out, "hello world");
    std::string lines = both("seq", {"1", "500"}).out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 499) << lines;
    EXPECT_EQ(lines.substr(0, 4), "1\n2\n");
    EXPECT_EQ(lines.substr(lines.size() - 4), "\n500");
    EXPECT_EQ(both("true", {}).out, "");
}

// A 2 MB answer in one burst arrives whole over both links (the host is held up while the
// emulator's buffer is full; nothing is dropped).
TEST_F(RemrunHostsTest, ATwoMegabyteBurstArrivesWhole) {
    // 8000 lines of 250 digits: 2 008 000 bytes sent at once.
    std::string expect;
    for (int i = 1; i <= 8000; ++i) {
        std::string n = std::to_string(i);
        expect += std::string(250 - n.size(), '0') + n + "\n";
    }
    expect.pop_back();
    ProcResult r = both("seq", {"-f", "%0250.0f", "1", "8000"});
    EXPECT_EQ(r.out.size(), expect.size());
    EXPECT_TRUE(r.out == expect);
    RecordProperty("bytes_delivered", std::to_string(r.out.size()));
}

// The server closes in the middle of the answer: what came is printed, as on a pty. (The
// shell waits a moment before it ends: telnetd drops the connection as soon as its shell has
// ended, losing the output it has not passed on yet.)
TEST_F(RemrunHostsTest, AServerThatClosesMidAnswer) {
    ProcResult r = both("echo", {"partial;", "sleep", "1;", "exit"});
    EXPECT_NE(r.out.find("partial"), std::string::npos) << r.out;
}
