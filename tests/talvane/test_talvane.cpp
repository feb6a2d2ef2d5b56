// talvane as a process: the register protocol over its socket, command mode across
// clients, the queue, malformed frames, the start modes and --stop.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire.h"
#include "tests/support/proc.h"

namespace {

constexpr int ANSWER_TIMEOUT_MS = 15000;

int connect_to(const std::string& path) { return wire_connect(path.c_str()); }

// One client connection speaking raw frames.
struct Client {
    int fd = -1;
    explicit Client(const std::string& path) : fd(connect_to(path)) {}
    ~Client() { hang_up(); }
    void hang_up() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    static WireFrame request(uint16_t ax, uint16_t cx, const std::string& data = "",
                             uint16_t capacity = 0) {
        WireFrame f{};
        f.regs = {ax, 0, cx, 0, 0, 0, API_SIGNATURE, 0, 0};
        f.capacity = capacity;
        f.length = static_cast<uint16_t>(data.size());
        memcpy(f.data, data.data(), data.size());
        return f;
    }
    bool send(const WireFrame& f, int pass_fd = -1) { return wire_send(fd, f, pass_fd); }
    bool receive(WireFrame* answer, int timeout_ms = ANSWER_TIMEOUT_MS) {
        int got = -1;
        bool ok = wire_recv(fd, answer, &got, timeout_ms);
        if (got >= 0) close(got);
        return ok;
    }
    WireFrame ask(const WireFrame& f) {
        WireFrame answer{};
        EXPECT_TRUE(send(f));
        EXPECT_TRUE(receive(&answer));
        return answer;
    }
    // A call on the primary function; returns AX.
    uint16_t call(uint8_t code, const std::string& data = "", uint16_t si = 0, uint16_t di = 0,
                  uint16_t capacity = 0, WireFrame* out = nullptr) {
        WireFrame f = request(0x2A52, code, data, capacity);
        f.regs.si = si;
        f.regs.di = di;
        WireFrame a = ask(f);
        if (out) *out = a;
        return a.regs.ax;
    }
    uint16_t execute(const std::string& line) { return call(0x06, line + std::string(1, '\0')); }
    std::string get(int number) {
        WireFrame a;
        EXPECT_EQ(call(0x07, "", static_cast<uint16_t>(number), 0, 200, &a), 0);
        EXPECT_EQ(a.regs.si, a.length);
        return std::string(reinterpret_cast<const char*>(a.data), a.length);
    }
    // True when the peer has closed the connection.
    bool closed_by_peer() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ANSWER_TIMEOUT_MS) <= 0) return false;
        char c;
        return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
};

template <typename Pred>
bool eventually(Pred pred, int timeout_ms = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

bool contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

TEST(Talvane, ProbeVersionAndUnservedRequests) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--api-version", "420", "--product", "07"}));
    Client c(emu.socket);
    ASSERT_GE(c.fd, 0);
    for (uint16_t ax : {0x2A57, 0xDE57}) EXPECT_EQ(c.ask(Client::request(ax, 0x1234)).regs.ax, API_PRESENCE_REPLY);

    WireFrame a;
    EXPECT_EQ(c.call(0x00, "", 0, 0, 34, &a), 0);
    ASSERT_EQ(a.length, 34);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data), 14), std::string("T07 420Talvane", 14));
    EXPECT_EQ(a.data[14], 0);
    EXPECT_EQ(c.call(0x00, "", 0, 0, 5, &a), 0);  // never more than the capacity
    EXPECT_EQ(a.length, 5);

    // Not served: registers come back as they went.
    struct Unserved {
        uint16_t ax, cx, bp;
    } unserved[] = {
        {0x2A52, 0x0001, 0x1111},  // no signature
        {0x2A52, 0x001C, API_SIGNATURE}, {0x2A52, 0x001E, API_SIGNATURE},
        {0x2A52, 0x0026, API_SIGNATURE}, {0x2A52, 0x0101, API_SIGNATURE},  // CH not 0
        {0x3052, 0x0001, API_SIGNATURE},  // not an emulator function
        {0x2A50, 0x0001, API_SIGNATURE},
    };
    for (const auto& u : unserved) {
        WireFrame f = Client::request(u.ax, u.cx);
        f.regs.bp = u.bp;
        f.regs.si = 77;
        WireFrame got = c.ask(f);
        EXPECT_EQ(0, memcmp(&got.regs, &f.regs, sizeof f.regs)) << std::hex << u.ax << " " << u.cx;
    }

    // The functions without a role answer 160 and nothing else; the others their values.
    struct Simple {
        uint8_t code;
        uint16_t si;
        uint16_t result;
    } simple[] = {
        {0x01, 0, 0},    {0x03, 0, 160},  {0x0B, 0, 160}, {0x13, 0, 160}, {0x23, 0, 160},
        {0x09, 0, 0},    {0x0F, 0, 2048}, {0x1B, 0, 0},   {0x25, 0, 162},  // 25h without a terminal
        {0x24, 1, 0},    {0x24, 5, 1},    {0x24, 0x2A00, 0xFFFF}, {0x24, 0, 5},
        {0x14, 0, 0},    {0x02, 0, 0},
    };
    for (const auto& s : simple) {
        EXPECT_EQ(c.call(s.code, "", s.si), s.result) << std::hex << int(s.code);
    }
    std::string j = emu.read_journal();
    EXPECT_TRUE(contains(j, "api_present AH=2Ah -> yes")) << j;
    EXPECT_TRUE(contains(j, "api_present AH=DEh -> yes")) << j;
    EXPECT_TRUE(contains(j, "api_function_03h -> 160")) << j;
    EXPECT_TRUE(contains(j, "api_exchange_flag 5 -> 1")) << j;
    EXPECT_TRUE(contains(j, "not served AX=2A52h CX=001Ch")) << j;
}

TEST(Talvane, ExecuteAndVariablesAreJournaled) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--variables", "12"}));
    Client c(emu.socket);
    EXPECT_EQ(c.call(0x05), 0);
    std::string text = "LISTF A@.DOC,2 ^m";
    EXPECT_EQ(c.call(0x08, text + "garbage", 0, static_cast<uint16_t>(text.size())), 0);
    EXPECT_EQ(c.get(0), text);
    EXPECT_EQ(c.execute("LET V9=VALUE(HOT-KEY)"), 0);
    EXPECT_EQ(c.get(9), "CTRL-]");
    EXPECT_EQ(c.execute("SET HOT-KEY NONE"), 0);
    EXPECT_EQ(c.execute("LET V1 = (V0 = 'LISTF A@.DOC,2 ^m')"), 0);
    EXPECT_EQ(c.get(1), "1");
    EXPECT_EQ(c.execute("LET V1 = VALUE(VARIABLES)"), 0);
    EXPECT_EQ(c.get(1), "12");
    EXPECT_EQ(c.execute("FROBNICATE"), 160);

    WireFrame a;
    EXPECT_EQ(c.call(0x07, "", 12, 0, 200, &a), 162);        // beyond the variables
    EXPECT_EQ(c.call(0x08, "x", 12, 1), 162);
    EXPECT_EQ(c.call(0x08, "abc", 3, 4), 161);               // length beyond the bytes sent
    EXPECT_EQ(c.call(0x08, std::string(300, 'v'), 3, 300), 162);  // longer than a value
    EXPECT_EQ(c.call(0x06, "no terminator"), 161);
    EXPECT_EQ(c.execute(std::string(300, 'x')), 161);
    EXPECT_EQ(c.call(0x07, "", 0, 0, 5, &a), 0);             // cut to the capacity, count in SI
    EXPECT_EQ(a.regs.si, 5);
    EXPECT_EQ(a.length, 5);
    EXPECT_EQ(c.call(0x0A), 0);

    std::string j = emu.read_journal();
    for (const char* line : {
             "api_enter_command_mode -> 0",
             "api_set_variable V0 \"LISTF A@.DOC,2 ^m\" 17 -> 0",
             "api_execute \"SET HOT-KEY NONE\" -> 0",
             "api_get_variable V9 -> 0 \"CTRL-]\"",
             "api_execute \"FROBNICATE\" -> 160",
             "api_get_variable V12 -> 162",
             "api_execute (no NUL-terminated line) -> 161",
             "api_leave_command_mode -> 0",
         })
        EXPECT_TRUE(contains(j, std::string(line) + "\n")) << line << "\n" << j;
}

TEST(Talvane, CommandModeBelongsToOneClientAtATime) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    Client a(emu.socket), b(emu.socket);
    EXPECT_EQ(a.call(0x05), 0);
    EXPECT_EQ(a.call(0x05), 0);  // already its own
    EXPECT_EQ(b.call(0x05), 256);
    EXPECT_EQ(b.execute("LET V1 = 1"), 256);
    EXPECT_EQ(b.call(0x07, "", 1, 0, 10), 256);
    EXPECT_EQ(b.call(0x08, "x", 1, 1), 256);
    EXPECT_EQ(b.call(0x0A), 0);  // leaving what it does not hold changes nothing
    EXPECT_EQ(b.call(0x05), 256);
    EXPECT_EQ(b.call(0x0F), 2048);  // the queue works outside command mode

    // While A runs a long command, B is served.
    ASSERT_TRUE(a.send(Client::request(0x2A52, 0x06, std::string("WAIT 0:0:2") + '\0')));
    EXPECT_EQ(b.call(0x1B), 0);
    pollfd p{a.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "A's WAIT answered before B was served";
    WireFrame answer;
    ASSERT_TRUE(a.receive(&answer));
    EXPECT_EQ(answer.regs.ax, 0);

    // A hangs up: command mode is free again.
    a.hang_up();
    EXPECT_TRUE(eventually([&] { return b.call(0x05) == 0; }));
    Client c(emu.socket);
    EXPECT_EQ(c.call(0x05), 256);
    EXPECT_EQ(b.call(0x02), 0);  // terminate gives it back too
    EXPECT_EQ(c.call(0x05), 0);
    // With nobody in command mode, execute is served.
    Client d(emu.socket);
    c.call(0x0A);
    EXPECT_EQ(d.execute("LET V1 = 5"), 0);
}

// A client that goes away while the emulator's screen is up on its terminal (killed in the
// middle of a visit): the screen ends at once instead of waiting for a hot key nobody will
// press, and command mode is no longer refused with 256.
TEST(Talvane, AScreenEndsWhenItsClientGoesAway) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Client a(emu.socket), b(emu.socket);
    ASSERT_TRUE(a.send(Client::request(0x2A52, 0x25), slave));
    close(slave);
    std::string seen;
    auto shows = [&](const std::string& text) {
        return eventually([&] {
            pollfd p{master, POLLIN, 0};
            char buf[4096];
            ssize_t r = poll(&p, 1, 0) > 0 ? read(master, buf, sizeof buf) : 0;
            if (r > 0) seen.append(buf, static_cast<size_t>(r));
            return contains(seen, text);
        });
    };
    ASSERT_TRUE(shows("\x1b[?1049h"));
    EXPECT_EQ(b.call(0x05), 256);   // a screen is up
    a.hang_up();
    EXPECT_TRUE(shows("\x1b[?1049l")) << "the screen stayed after its client had gone";
    EXPECT_TRUE(eventually([&] { return b.call(0x05) == 0; }));
    close(master);
}

// A client whose terminal stops taking what the screen draws (a stopped tmux client) while
// the host keeps drawing: the screen gives the terminal up within seconds, the client gets
// its answer and command mode is free again for the others.
TEST(Talvane, AScreenWhoseTerminalStopsReadingEnds) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "exec:i=0; while :; do i=$((i+1)); echo \"line $i keeps every row changing\"; done"}));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Client a(emu.socket), b(emu.socket);
    ASSERT_TRUE(a.send(Client::request(0x2A52, 0x25), slave));
    close(slave);   // the master is never read
    ASSERT_TRUE(eventually([&] { return b.call(0x05) == 256; })) << "the screen never came up";
    EXPECT_TRUE(eventually([&] { return b.call(0x05) == 0; }, 30000)) << "the screen stayed on a full terminal";
    WireFrame answer{};
    EXPECT_TRUE(a.receive(&answer));
    close(master);
}

// O_NONBLOCK belongs to the open file description, which the client shares: a client that
// cleared it, stopped reading and was killed left the screen in a tty write for good, with
// command mode never given back. The screen writes through a description of its own.
TEST(Talvane, AClientThatClearsNonBlockingAndIsKilledGivesTheScreenBack) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "exec:i=0; while :; do i=$((i+1)); echo \"line $i keeps every row changing\"; done"}));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = fork();
    if (child == 0) {   // the client: hands its terminal over, then keeps it blocking
        Client a(emu.socket);
        if (!a.send(Client::request(0x2A52, 0x25), slave)) _exit(1);
        for (;;) {
            int flags = fcntl(slave, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(slave, F_SETFL, flags & ~O_NONBLOCK);
            usleep(200);
        }
    }
    close(slave);   // the master is never read
    Client b(emu.socket);
    ASSERT_TRUE(eventually([&] { return b.call(0x05) == 256; })) << "the screen never came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the terminal fills up
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return b.call(0x05) == 0; }, 10000)) << "command mode never came back";
    close(master);
}

TEST(Talvane, QueueRunsInOrderAndSetsErrorCode) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--queue-bytes", "64"}));
    Client c(emu.socket);
    EXPECT_EQ(c.call(0x10, std::string("WAIT 0:0:1") + '\0'), 0);
    EXPECT_EQ(c.call(0x1B), 1);
    EXPECT_EQ(c.call(0x10, std::string("LET V1 = 'a'") + '\0'), 0);
    EXPECT_EQ(c.call(0x10, std::string("LET V1 = V1 + 'b'") + '\0'), 0);
    EXPECT_EQ(c.call(0x10, std::string("NOSUCH") + '\0'), 0);
    uint16_t free_bytes = c.call(0x0F);
    EXPECT_EQ(free_bytes, 64 - 11 - 13 - 18 - 7);
    EXPECT_NE(c.call(0x10, std::string(free_bytes, 'L') + '\0'), 0);  // length + 1 does not fit
    EXPECT_EQ(c.call(0x10, std::string("") + '\0'), 161);
    EXPECT_EQ(c.call(0x10, "no terminator"), 161);
    EXPECT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
    EXPECT_EQ(c.call(0x0F), 64);
    EXPECT_EQ(c.execute("LET V2 = ERROR-CODE"), 0);
    EXPECT_EQ(c.get(2), "160");
    EXPECT_EQ(c.get(1), "ab");
    std::string j = emu.read_journal();
    size_t w = j.find("queue \"WAIT 0:0:1\" -> 0"), a = j.find("queue \"LET V1 = 'a'\" -> 0"),
           b = j.find("queue \"LET V1 = V1 + 'b'\" -> 0"), n = j.find("queue \"NOSUCH\" -> 160");
    ASSERT_NE(n, std::string::npos) << j;
    EXPECT_TRUE(w < a && a < b && b < n) << j;

    // 14h without a terminal returns once the queue reaches the BACKGROUND queued before it.
    EXPECT_EQ(c.call(0x10, std::string("WAIT 0:0:1") + '\0'), 0);
    EXPECT_EQ(c.call(0x10, std::string("BACKGROUND") + '\0'), 0);
    EXPECT_EQ(c.call(0x10, std::string("WAIT 0:0:3") + '\0'), 0);
    EXPECT_EQ(c.call(0x14), 0);
    EXPECT_EQ(c.call(0x1B), 1) << "14h returns at the BACKGROUND marker, before the line queued after it has run";
}

// A small tmpfs of `size` (root only), unmounted and removed at the end whatever happens.
struct SmallDisk {
    std::string at = make_temp_dir();
    bool mounted = false;
    explicit SmallDisk(const std::string& size) {
        mounted = geteuid() == 0 &&
                  system(("mount -t tmpfs -o size=" + size + " tmpfs '" + at + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (!mounted || system(("umount '" + at + "'").c_str()) == 0) rmdir(at.c_str());
    }
};

// The queue's file under a private XDG_STATE_HOME, and a socket that outlives one emulator.
struct QueueDisk {
    std::string dir = make_temp_dir();
    std::string state = dir + "/state", socket = dir + "/api.sock", journal = dir + "/journal.log";
    ~QueueDisk() {
        int rc = system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
    bool start(Emulator& emu, const std::vector<std::string>& args) {
        emu.state_home = state;
        emu.socket_at = socket;
        emu.journal_at = journal;
        return emu.start(args);
    }
    void kill_hard(Emulator& emu) {
        kill(emu.pid, SIGKILL);
        waitpid(emu.pid, nullptr, 0);
        emu.pid = -1;
    }
    ProcResult status() {
        return run_program({bin_path("talvane"), "--status", "--socket", socket}, {"XDG_STATE_HOME=" + state});
    }
};

// Queued commands died with the emulator. Now what was accepted and not begun runs after a
// restart, in order; the one running at the crash is not run again, and is said.
TEST(Talvane, AcceptedCommandsOutliveACrashAndTheOneRunningIsNotRunAgain) {
    QueueDisk disk;
    {
        Emulator emu;
        ASSERT_TRUE(disk.start(emu, {"/W"}));
        Client c(emu.socket);
        for (const std::string& line : {std::string("WAIT 0:0:30"), "R DATA1 TO " + disk.dir + "/one",
                                        std::string("LET V1 = 'x'"), "R DATA1 TO " + disk.dir + "/two"})
            ASSERT_EQ(c.call(0x10, line + '\0'), 0) << line;
        ASSERT_TRUE(eventually([&] { return contains(disk.status().out, "running: \"WAIT 0:0:30\""); }));
        disk.kill_hard(emu);
    }
    ProcResult r = disk.status();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "waiting: 3\n  \"R DATA1 TO " + disk.dir + "/one\"\n  \"LET V1 = 'x'\"\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "begun when the emulator ended, not to be run again: \"WAIT 0:0:30\"")) << r.out;
    Emulator again;
    ASSERT_TRUE(disk.start(again, {"/W"}));
    Client c(again.socket);
    EXPECT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
    EXPECT_EQ(read_file(disk.dir + "/two"), "1 2 3\n4 5 6\n");
    EXPECT_EQ(c.get(1), "x");
    r = disk.status();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "waiting: 0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "had begun when the emulator before this one ended, not run again: \"WAIT 0:0:30\"")) << r.out;
    std::string j = again.read_journal();
    EXPECT_TRUE(contains(j, "queue \"WAIT 0:0:30\" had begun when the emulator before this one ended; not run again\n")) << j;
    EXPECT_TRUE(contains(j, "queue: 3 accepted commands from before a restart run first\n")) << j;
    EXPECT_FALSE(contains(j, "queue \"WAIT 0:0:30\" ->")) << j;
    size_t one = j.find("\nqueue \"R DATA1 TO " + disk.dir + "/one\" -> 0"),
           two = j.find("\nqueue \"R DATA1 TO " + disk.dir + "/two\" -> 0");
    EXPECT_TRUE(one != std::string::npos && two != std::string::npos && one < two) << j;
}

std::string hex_of(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) out += (snprintf(two, sizeof two, "%02x", c), two);
    return out;
}

// A queue file that cannot be read, or only in part (another program's, a record torn by a
// full disk and then followed by others), blocked every later start. It is moved aside now,
// kept and named; the accepted lines that can be read run, whatever came after them.
TEST(Talvane, AQueueFileThatCannotBeReadIsMovedAsideAndItsReadableLinesRun) {
    auto record = [](int seq, const std::string& line) { return "a " + std::to_string(seq) + " " + hex_of(line); };
    struct Case {
        std::string text, says, v1;
    } cases[] = {
        {"PK\x03\x04 not a queue\n", ":1: not a talvane queue file; moved aside to ", ""},
        {"talvane-queue 1\n" + record(1, "LET V1 = V1 + 'a'") + "\na 2 4c4" + record(3, "LET V1 = V1 + 'c'") +
             "\n" + record(4, "LET V1 = V1 + 'd'") + "\n",
         ":3: not a record of a talvane queue; moved aside to ", "ad"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.says);
        QueueDisk disk;
        std::string file = disk.status().out;
        file = file.substr(file.find("queue file: ") + 12);
        file = file.substr(0, file.find('\n'));
        ASSERT_EQ(system(("mkdir -p -m 0700 '" + file.substr(0, file.rfind('/')) + "'").c_str()), 0);
        write_file(file, k.text);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        Emulator emu;
        ASSERT_TRUE(disk.start(emu, {"/W"}));
        Client c(emu.socket);
        EXPECT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
        EXPECT_EQ(c.call(0x10, std::string("LET V2 = 'ran'") + '\0'), 0);
        EXPECT_TRUE(eventually([&] { return c.get(2) == "ran"; }));
        EXPECT_EQ(c.get(1), k.v1);
        std::string j = emu.read_journal();
        EXPECT_TRUE(contains(j, "queue: " + file + k.says + file + ".bad, its ")) << j;
        EXPECT_EQ(read_file(file + ".bad"), k.text);
        EXPECT_TRUE(contains(disk.status().out, "waiting: 0\n")) << disk.status().out;
    }
}

// Hundreds of submitters at once, the emulator SIGKILLed at random points (a fixed seed) and
// started again: every accepted command runs exactly once unless it had begun when a kill
// came, none is lost and none runs twice. A command's run leaves its own file (RECEIVE
// without REPLACE); a second run would find it there and answer 18.
TEST(Talvane, TheQueueUnderSigkillLosesAndRepeatsNothing) {
    QueueDisk disk;
    ASSERT_EQ(mkdir((disk.dir + "/out").c_str(), 0700), 0);
    const int rounds = 4, submitters = 80;
    std::mt19937 random(23);
    std::vector<std::atomic<bool>> accepted(rounds * submitters);
    for (int round = 0; round < rounds; ++round) {
        Emulator emu;
        ASSERT_TRUE(disk.start(emu, {"/W", "--queue-bytes", "8192"}));
        std::vector<std::thread> threads;
        for (int k = 0; k < submitters; ++k) {
            int i = round * submitters + k;
            threads.emplace_back([&, i] {
                Client c(disk.socket);
                std::string line = "R DATA1 TO " + disk.dir + "/out/" + std::to_string(i) + '\0';
                WireFrame answer{};
                accepted[i] = c.fd >= 0 && c.send(Client::request(0x2A52, 0x10, line)) &&
                              c.receive(&answer, 5000) && answer.regs.ax == 0;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 150)(random)));
        disk.kill_hard(emu);
        for (auto& t : threads) t.join();
    }
    {
        Emulator last;   // runs what is left, then ends cleanly
        ASSERT_TRUE(disk.start(last, {"/W", "--queue-bytes", "8192"}));
        Client c(last.socket);
        EXPECT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
    }
    std::string j = read_file(disk.journal);
    int kept = 0, begun = 0, ran = 0;
    for (int i = 0; i < rounds * submitters; ++i) {
        std::string line = "\"R DATA1 TO " + disk.dir + "/out/" + std::to_string(i) + "\"";
        bool had_begun = contains(j, "queue " + line + " had begun");
        bool exists = access((disk.dir + "/out/" + std::to_string(i)).c_str(), F_OK) == 0;
        size_t runs = 0;
        for (size_t at = j.find("queue " + line + " ->"); at != std::string::npos;
             at = j.find("queue " + line + " ->", at + 1))
            ++runs;
        EXPECT_LE(runs, 1u) << line << " ran twice";
        EXPECT_FALSE(contains(j, "queue " + line + " -> 18")) << line << " ran twice";
        if (accepted[i]) {
            ++kept;
            EXPECT_TRUE(exists || had_begun) << line << " was accepted and is lost";
        }
        begun += had_begun;
        ran += exists;
    }
    EXPECT_GT(kept, 0);
    ProcResult r = disk.status();
    EXPECT_TRUE(contains(r.out, "waiting: 0\n")) << r.out;
    printf("accepted %d of %d, ran %d, had begun at a kill %d\n", kept, rounds * submitters, ran, begun);
}

// The queue's file system fills up under load (a 16 KiB tmpfs), then the emulator is SIGKILLed
// and started again on the still full disk, and that one is SIGKILLed too part way through.
// A record was written half and the message said "Success"; after the crash every start
// refused the file and no accepted line ran. Now a line that cannot be kept is refused
// ("Error queuing command.", the reason named), and each line that QSUBMIT saw accepted
// (status 0, or 1 behind another) runs exactly once, its begun and done records written
// into room taken when it was accepted.
TEST(Talvane, AFullQueueDiskRefusesWhatItCannotKeepAndACrashLosesNoAcceptedLine) {
    SmallDisk small("16k");
    if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    QueueDisk disk;
    disk.state = small.at;
    const int first = 30, lines = 80;   // the first ones one by one, then the rest at once
    std::vector<ProcResult> results(lines);
    auto text = [](int i) { return "LET V3 = 'n" + std::to_string(i) + "." + std::string(120, 'x') + "'"; };
    // How often the journal `j` says line i ran from the queue.
    auto runs_of = [](const std::string& j, int i) {
        int runs = 0;
        std::string mark = "'n" + std::to_string(i) + ".";
        for (size_t at = j.find("\nqueue \""); at != std::string::npos; at = j.find("\nqueue \"", at + 1)) {
            std::string line = j.substr(at + 1, j.find('\n', at + 1) - at - 1);
            runs += contains(line, mark) && contains(line, "\" -> ");
        }
        return runs;
    };
    std::string err;
    {
        Emulator emu;
        ASSERT_TRUE(disk.start(emu, {"/W", "--queue-bytes", "8192"}));
        Client c(emu.socket);
        ASSERT_EQ(c.call(0x10, std::string("WAIT 0:0:30") + '\0'), 0);   // nothing else runs yet
        for (int i = 0; i < first; ++i) {
            results[i].status = c.call(0x10, text(i) + '\0') == 0 ? 0 : 255;
            results[i].out = results[i].status ? "Error queuing command.\n" : "";
        }
        ASSERT_EQ(c.call(0x10, std::string("WAIT 0:0:31") + '\0'), 0);   // where the next start is killed
        std::vector<std::thread> threads;
        for (int i = first; i < lines; ++i)
            threads.emplace_back([&, i] { results[i] = run_program({bin_path("qsubmit"), "/Q", text(i)}, emu.env()); });
        for (auto& t : threads) t.join();
        disk.kill_hard(emu);
        err = read_file(emu.dir + "/talvane.err");
    }
    EXPECT_TRUE(contains(err, "cannot write the queue file " + small.at + "/talvane/")) << err;
    EXPECT_TRUE(contains(err, ": No space left on device; the queue refuses commands")) << err;
    for (int round = 0; round < 2; ++round) {
        Emulator again;   // the disk still full
        ASSERT_TRUE(disk.start(again, {"/W", "--queue-bytes", "8192"}));
        Client c(again.socket);
        if (round == 0) {
            ASSERT_TRUE(eventually([&] { return contains(disk.status().out, "running: \"WAIT 0:0:31\""); }));
            // The journal is written in batches: the lines that ran before the WAIT reach it
            // before the kill, or the count below would miss them.
            ASSERT_TRUE(eventually([&] {
                std::string j = read_file(disk.journal);
                for (int i = 0; i < first; ++i)
                    if (results[i].status <= 1 && runs_of(j, i) == 0) return false;
                return true;
            }));
            disk.kill_hard(again);
        } else {
            EXPECT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
        }
    }
    std::string j = read_file(disk.journal);
    int accepted = 0;
    for (int i = 0; i < lines; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        int runs = runs_of(j, i);
        if (results[i].status <= 1) {   // 1: "Command placed at end of queue."
            ++accepted;
            EXPECT_EQ(runs, 1) << "accepted, and run " << runs << " times";
        } else {
            EXPECT_EQ(results[i].status, 255);
            EXPECT_EQ(results[i].out, "Error queuing command.\n");
            EXPECT_EQ(runs, 0) << "refused, and run";
        }
    }
    EXPECT_GE(accepted, first) << "the disk filled before the load";
    EXPECT_LT(accepted, lines) << "the disk never filled";
    printf("accepted %d of %d on the full disk\n", accepted, lines);
}

// Two emulators in two folders on the same relative socket name: the queue file was named
// from the path as written, so the second ran the first one's accepted lines. Now each
// socket has its own file: the lines wait for their own emulator and run there once.
TEST(Talvane, TwoFoldersWithOneRelativeSocketNameKeepTwoQueues) {
    std::string dir = make_temp_dir(), state = dir + "/state";
    std::string folders[] = {dir + "/a", dir + "/b"};
    for (const auto& f : folders) ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    std::vector<std::string> env = {"TALVANE_SOCKET=api.sock", "XDG_STATE_HOME=" + state};
    auto talvane = [&](const std::string& in, const std::vector<std::string>& words) {
        std::vector<std::string> argv = {bin_path("talvane")};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_program(argv, env, "", 20000, in);
    };
    auto queue_file = [&](const std::string& in) {
        std::string out = talvane(in, {"--status"}).out;
        out = out.substr(out.find("queue file: ") + 12);
        return out.substr(0, out.find('\n'));
    };
    EXPECT_NE(queue_file(folders[0]), queue_file(folders[1]));
    ASSERT_EQ(talvane(folders[0], {"/W", "--journal", "j.log"}).status, 0);
    for (const std::string line : {"WAIT 0:0:30", "R DATA1 TO out"})   // 1: placed after the first
        EXPECT_LE(run_program({bin_path("qsubmit"), "/Q", line}, env, "", 20000, folders[0]).status, 1) << line;
    pid_t first = static_cast<pid_t>(atol(read_file(folders[0] + "/api.sock.pid").c_str()));
    ASSERT_GT(first, 1);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_EQ(talvane(folders[1], {"/W", "--journal", "j.log"}).status, 0);
    ASSERT_EQ(talvane(folders[0], {"/W", "--journal", "j.log"}).status, 0);
    EXPECT_TRUE(eventually([&] { return access((folders[0] + "/out").c_str(), F_OK) == 0; }));
    EXPECT_EQ(talvane(folders[0], {"--stop"}).status, 0);
    EXPECT_EQ(talvane(folders[1], {"--stop"}).status, 0);
    EXPECT_NE(access((folders[1] + "/out").c_str(), F_OK), 0) << "the other folder's line ran here";
    EXPECT_FALSE(contains(read_file(folders[1] + "/j.log"), "accepted commands from before a restart"));
    std::string j = read_file(folders[0] + "/j.log");
    EXPECT_TRUE(contains(j, "queue: 1 accepted commands from before a restart run first")) << j;
    EXPECT_TRUE(contains(j, "queue \"R DATA1 TO out \" -> 0")) << j;
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

// Another user could plant in a state folder that is not the user's own: a queue file whose
// accepted lines the emulator ran at its start, a talvane.log linked to one of the user's
// files, which it then appended to. Each such folder or file now refuses the start with what
// to mend; the planted line does not run and the linked file is not touched.
TEST(Talvane, AStateFolderOthersCouldWriteRefusesTheStartAndNothingPlantedIsUsed) {
    struct Case {
        std::string name;
        bool needs_root;
        std::vector<std::string> plant;   // shell commands; $S the state folder, $Q the queue file
        std::string says;                  // after "talvane: "; $S and $Q as above
    } cases[] = {
        {"world-writable folder", false, {"chmod 0777 \"$S\""}, "the state folder $S has mode 0777: others can write to it (chmod go-w $S)"},
        {"folder of another uid", true, {"chown 65534 \"$S\""}, "the state folder $S belongs to "},
        {"folder a link", false, {"mv \"$S\" \"$S.real\"", "ln -s \"$S.real\" \"$S\""}, "the state folder $S is a symbolic link"},
        {"queue file of another uid", true, {"chown 65534 \"$Q\""}, "$Q belongs to "},
        {"queue file others can write", false, {"chmod 0666 \"$Q\""}, "$Q has mode 0666: others can write to it"},
        {"log a link", false, {"chmod 0600 \"$Q\""}, "$S/talvane.log is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) {
            printf("skipped %s: changing a folder's owner needs root\n", c.name.c_str());
            continue;
        }
        std::string dir = make_temp_dir(), home = dir + "/state", state = home + "/talvane";
        std::string sock = dir + "/s/api.sock", victim = dir + "/victim";
        std::vector<std::string> env = {"XDG_STATE_HOME=" + home};
        std::string out = run_program({bin_path("talvane"), "--status", "--socket", sock}, env).out;
        std::string queue = out.substr(out.find("queue file: ") + 12);
        queue = queue.substr(0, queue.find('\n'));
        ASSERT_EQ(system(("mkdir -p -m 0700 '" + state + "'").c_str()), 0);
        write_file(queue, "talvane-queue 1\na 1 " + hex_of("R DATA1 TO " + dir + "/planted") + "\n");
        write_file(victim, "precious");
        ASSERT_EQ(symlink(victim.c_str(), (state + "/talvane.log").c_str()), 0);
        auto fill = [&](std::string text) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"$S", state}, {"$Q", queue}})
                for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, 2, to);
            return text;
        };
        for (const std::string& step : c.plant)
            ASSERT_EQ(system(("S='" + state + "' Q='" + queue + "'; " + step).c_str()), 0) << step;
        ProcResult r = run_program({bin_path("talvane"), "/W", "--socket", sock}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "talvane: " + fill(c.says))) << r.err;
        EXPECT_NE(access((dir + "/planted").c_str(), F_OK), 0) << "the planted line ran";
        EXPECT_EQ(read_file(victim), "precious");
        EXPECT_NE(access(sock.c_str(), F_OK), 0) << "the socket was left";
        EXPECT_NE(access((sock + ".pid").c_str(), F_OK), 0) << "the pid file was left";
        int rc = system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
}

// Without HOME and XDG_STATE_HOME the state went to /tmp/.local/state/talvane, which anyone
// can make first. It goes beside the socket now, in the socket's own checked folder; a HOME
// that names no folder and a relative XDG_STATE_HOME count as none.
TEST(Talvane, WithoutAHomeTheStateLivesBesideTheSocket) {
    std::vector<std::vector<std::string>> environments = {
        {"/usr/bin/env", "-u", "HOME", "-u", "XDG_STATE_HOME"},
        {"/usr/bin/env", "HOME=/nonexistent", "XDG_STATE_HOME=relative/state"},
    };
    for (const auto& words : environments) {
        SCOPED_TRACE(words[2]);
        std::string dir = make_temp_dir();
        char real[PATH_MAX];
        ASSERT_NE(realpath(dir.c_str(), real), nullptr);
        std::string sock = std::string(real) + "/s/api.sock", folder = std::string(real) + "/s";
        auto run = [&](const std::string& program, std::vector<std::string> args) {
            std::vector<std::string> argv = words;
            argv.push_back(bin_path(program));
            argv.insert(argv.end(), args.begin(), args.end());
            return run_program(argv, {"TALVANE_SOCKET=" + sock});
        };
        ProcResult r = run("talvane", {"/W"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(run("qsubmit", {"/Q", "WAIT 0:0:30"}).status, 0);
        r = run("talvane", {"--status"});
        EXPECT_TRUE(contains(r.out, "queue file: " + folder + "/api.sock-")) << r.out;
        EXPECT_TRUE(contains(r.out, "log: " + folder + "/talvane.log\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "running: \"WAIT 0:0:30 \"")) << r.out;
        EXPECT_TRUE(contains(read_file(folder + "/talvane.log"), " serves " + sock + "\n"));
        EXPECT_EQ(run("talvane", {"--stop"}).status, 0);
        int rc = system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
}

TEST(Talvane, MalformedFramesDropOnlyThatConnection) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    Client good(emu.socket);
    EXPECT_EQ(good.call(0x05), 0);
    WireFrame ok = Client::request(0x2A52, 0x0F);
    uint8_t bytes[WIRE_MAX_FRAME];
    size_t n = wire_encode(ok, bytes, sizeof bytes);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({'G', 'E', 'T', ' ', '/', '\r', '\n'});
    std::vector<uint8_t> v(bytes, bytes + n);
    v[4] = 9;  // version
    bad.push_back(v);
    v.assign(bytes, bytes + n);
    v[29] = 0x20;  // length 8192
    bad.push_back(v);
    v.assign(bytes, bytes + n);
    v[6] = 0x04;  // unknown flag
    bad.push_back(v);
    for (const auto& frame : bad) {
        Client evil(emu.socket);
        ASSERT_EQ(write(evil.fd, frame.data(), frame.size()), (ssize_t)frame.size());
        EXPECT_TRUE(evil.closed_by_peer());
        EXPECT_EQ(good.call(0x0F), 2048);
    }
    {  // truncated, then closed
        Client evil(emu.socket);
        ASSERT_EQ(write(evil.fd, bytes, 12), 12);
        evil.hang_up();
    }
    EXPECT_EQ(good.call(0x0F), 2048);
    EXPECT_EQ(good.call(0x05), 0) << "the good client still holds command mode";
    EXPECT_TRUE(eventually([&] {
        std::string j = emu.read_journal();
        return contains(j, "bad magic") && contains(j, "bad version") &&
               contains(j, "length or capacity too large") && contains(j, "bad flags") &&
               contains(j, "truncated frame");
    })) << emu.read_journal();
}

TEST(Talvane, WithoutSlashWOnlyTheProbeAndAFailingVersion) {
    Emulator emu;
    ASSERT_TRUE(emu.start({}));
    ASSERT_TRUE(eventually([&] {
        Client probe(emu.socket);
        return probe.fd >= 0;
    }));
    Client c(emu.socket);
    EXPECT_EQ(c.ask(Client::request(0x2A57, 0)).regs.ax, API_PRESENCE_REPLY);
    EXPECT_EQ(c.call(0x00, "", 0, 0, 34), 160);
    for (uint8_t code : {0x01, 0x05, 0x06, 0x10}) {
        WireFrame f = Client::request(0x2A52, code);
        EXPECT_EQ(c.ask(f).regs.ax, 0x2A52) << int(code);
    }
}

TEST(Talvane, AlternateOnlyLeavesThePrimaryFunctionUnserved) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--alternate-only"}));
    Client c(emu.socket);
    EXPECT_EQ(c.ask(Client::request(0x2A57, 0)).regs.ax, 0x2A57);
    EXPECT_EQ(c.ask(Client::request(0xDE57, 0)).regs.ax, API_PRESENCE_REPLY);
    EXPECT_EQ(c.ask(Client::request(0x2A52, 0x0F)).regs.ax, 0x2A52);
    EXPECT_EQ(c.ask(Client::request(0xDE52, 0x0F)).regs.ax, 2048);
}

TEST(Talvane, ResidentStartStopAndTheSocketFile) {
    std::string dir = make_temp_dir();
    std::string sock = dir + "/s/api.sock";
    std::string journal = dir + "/j.log";
    std::string t = bin_path("talvane");
    ProcResult r = run_program({t, "/W", "--socket", sock, "--journal", journal});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/s").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        Client c(sock);
        EXPECT_EQ(c.execute("ON EXIT LET V1 = 'bye'"), 0);
    }
    r = run_program({t, "/W", "--socket", sock});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "already serves")) << r.err;

    r = run_program({t, "--stop", "--socket", sock});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "stopped")) << r.out;
    EXPECT_NE(access(sock.c_str(), F_OK), 0);
    EXPECT_NE(access((sock + ".pid").c_str(), F_OK), 0);
    EXPECT_TRUE(contains(read_file(journal), "on \"LET V1 = 'bye'\" -> 0")) << read_file(journal);

    r = run_program({t, "--stop", "--socket", sock});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "no resident copy")) << r.out;

    // A pid file naming a process that is not a talvane is not acted on.
    write_file(sock + ".pid", std::to_string(getpid()) + "\n");
    r = run_program({t, "--stop", "--socket", sock});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "not a talvane")) << r.out;
    unlink((sock + ".pid").c_str());

    // A stale socket file is replaced; a file that is no socket is left alone.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(stale);
    r = run_program({t, "/W", "--socket", sock});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_program({t, "--stop", "--socket", sock}).status, 0);
    write_file(sock, "precious");
    r = run_program({t, "/W", "--socket", sock});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "not a socket")) << r.err;
    EXPECT_EQ(read_file(sock), "precious");
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

// Files another user could plant in a shared temporary directory: the socket's directory
// as a symbolic link elsewhere, and a link at the pid file's temporary name. Neither makes
// the emulator write through it.
TEST(Talvane, PlantedLinksAreNeverWrittenThrough) {
    std::string dir = make_temp_dir();
    std::string t = bin_path("talvane");
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/talvane-link").c_str()), 0);
    ProcResult r = run_program({t, "/W", "--socket", dir + "/talvane-link/api.sock"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, dir + "/talvane-link is a symbolic link")) << r.err;
    EXPECT_NE(access((dir + "/elsewhere/api.sock.pid").c_str(), F_OK), 0);

    std::string sock = dir + "/s/api.sock";
    ASSERT_EQ(mkdir((dir + "/s").c_str(), 0700), 0);
    write_file(dir + "/victim", "precious");
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (sock + ".pid.new").c_str()), 0);
    r = run_program({t, "/W", "--socket", sock});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/victim"), "precious");
    EXPECT_GT(atol(read_file(sock + ".pid").c_str()), 1);
    EXPECT_EQ(run_program({t, "--stop", "--socket", sock}).status, 0);
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

// The words that run a command as a second uid (nobody), or none with the reason why not.
std::vector<std::string> as_second_user(std::string* why) {
    if (geteuid() != 0) {
        *why = "acting as a second uid needs root";
        return {};
    }
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        std::string setpriv = std::string(dir) + "setpriv", runuser = std::string(dir) + "runuser";
        if (access(setpriv.c_str(), X_OK) == 0)
            return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        if (access(runuser.c_str(), X_OK) == 0) return {runuser, "-u", "nobody", "--"};
    }
    *why = "neither setpriv nor runuser is installed";
    return {};
}

// The same plants made by a second user in a shared sticky directory standing for /tmp: the
// socket's directory as a link back into the shared directory, with a link at the pid
// file's temporary name to a file of the victim's; then a real directory of that user's
// under the name. Each start is refused and says why; the victim's file is untouched.
TEST(Talvane, PlantsOfASecondUserAreRefused) {
    std::string why;
    std::vector<std::string> other = as_second_user(&why);
    if (other.empty()) GTEST_SKIP() << why;
    std::string dir = make_temp_dir(), shared = dir + "/tmp";
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_file(dir + "/victim", "precious");
    std::string socket_dir = shared + "/talvane-" + std::to_string(getuid());
    auto plant = [&](std::vector<std::string> words) {
        words.insert(words.begin(), other.begin(), other.end());
        ProcResult r = run_program(words);
        EXPECT_EQ(r.status, 0) << words.back() << ": " << r.err;
    };
    struct Case {
        std::vector<std::vector<std::string>> plants;
        std::string says;
    } cases[] = {
        {{{"/bin/ln", "-s", shared, socket_dir}, {"/bin/ln", "-s", dir + "/victim", shared + "/api.sock.pid.new"}},
         socket_dir + " is a symbolic link"},
        {{{"/bin/mkdir", "-m", "0777", socket_dir}}, socket_dir + " belongs to "},
    };
    for (const auto& c : cases) {
        for (const auto& words : c.plants) plant(words);
        ProcResult r = run_program({bin_path("talvane"), "/W", "--socket", socket_dir + "/api.sock"});
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(read_file(dir + "/victim"), "precious");
        EXPECT_NE(access((socket_dir + "/api.sock").c_str(), F_OK), 0);
        int rc = system(("rm -rf '" + socket_dir + "' '" + shared + "/api.sock.pid.new'").c_str());
        (void)rc;
    }
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || strstr(e->d_name, ".tvl")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A clean stop (SIGTERM, as `talvane --stop` sends) during a RECEIVE leaves no temporary file.
TEST(Talvane, ACleanStopDuringATransferRemovesItsTemporaryFile) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    std::string target = emu.dir + "/got";
    ASSERT_TRUE(mkdir(target.c_str(), 0700) == 0);
    Client c(emu.socket);
    EXPECT_EQ(c.execute("SET TRANSFER-RATE 10"), 0);  // 200 s for the 2000 bytes of REPORT
    ASSERT_TRUE(c.send(Client::request(0x2A52, 0x06, "RECEIVE REPORT " + target + "/r.txt" + '\0')));
    ASSERT_TRUE(eventually([&] { return !files_in(target).empty(); })) << "no temporary file appeared";
    kill(emu.pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(emu.pid, &st, 0), emu.pid);
    emu.pid = -1;
    EXPECT_TRUE(files_in(target).empty()) << files_in(target)[0];
}

// A client killed during a long command gives command mode back at once: the emulator
// watches the connection while the command runs and cancels it.
TEST(Talvane, AClientKilledDuringALongCommandGivesCommandModeBack) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    for (const char* line : {"WAIT 1:0:0", "READHOST 1:0:0 V1 UNTIL 'never'", "WAIT 1:0:0 FOR 'never'"}) {
        Client a(emu.socket), b(emu.socket);
        ASSERT_EQ(a.call(0x05), 0);
        ASSERT_TRUE(a.send(Client::request(0x2A52, 0x06, std::string(line) + '\0')));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(b.call(0x05), 256) << line;
        a.hang_up();
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(eventually([&] { return b.call(0x05) == 0; }, 5000)) << line;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << line;
        EXPECT_EQ(b.call(0x0A), 0);
    }
    std::string j = emu.read_journal();
    EXPECT_TRUE(contains(j, "api_execute \"WAIT 1:0:0\" -> 5 (client gone)")) << j;
    EXPECT_TRUE(contains(j, "hung up during a command; cancelled")) << j;
}

// HOT-KEY and EXITS-DISABLED come back to what they were before a client changed them
// when that client is lost while it holds command mode (SIGKILL, OOM killer); a client
// that left command mode before it went (an orderly end) keeps its changes.
TEST(Talvane, SettingsOfAClientLostInCommandModeAreGivenBack) {
    Emulator emu;
    ASSERT_TRUE(emu.start());
    struct Case {
        const char* what;
        bool leave_before_end;  // the orderly end
        bool visit_screen;      // leaves and enters command mode again (an F6 visit)
        const char* hot_key_after;
        const char* exits_after;
    } cases[] = {
        {"killed in command mode", false, false, "CTRL-]", "NO"},
        {"killed after a visit to the screen", false, true, "CTRL-]", "NO"},
        {"orderly end", true, false, "NONE", "YES"},
    };
    for (const auto& c : cases) {
        Client other(emu.socket);
        ASSERT_EQ(other.execute("SET HOT-KEY CTRL-]"), 0);
        ASSERT_EQ(other.execute("SET EXITS-DISABLED NO"), 0);
        {
            Client a(emu.socket);
            ASSERT_EQ(a.call(0x05), 0);
            EXPECT_EQ(a.execute("SET HOT-KEY NONE"), 0);
            EXPECT_EQ(a.execute("SET HOT-KEY NONE"), 0);  // a second change keeps the first value
            EXPECT_EQ(a.execute("SET EXITS-DISABLED YES"), 0);
            if (c.visit_screen) {
                EXPECT_EQ(a.call(0x0A), 0);
                EXPECT_EQ(a.call(0x05), 0);
            }
            if (c.leave_before_end) {
                EXPECT_EQ(a.call(0x0A), 0);
            }
        }
        EXPECT_TRUE(eventually([&] { return other.execute("LET V1 = VALUE(HOT-KEY)") == 0; })) << c.what;
        EXPECT_EQ(other.get(1), c.hot_key_after) << c.what;
        EXPECT_EQ(other.execute("LET V1 = VALUE(EXITS-DISABLED)"), 0);
        EXPECT_EQ(other.get(1), c.exits_after) << c.what;
    }
    EXPECT_TRUE(contains(emu.read_journal(), "lost in command mode; given back: EXITS-DISABLED NO, HOT-KEY CTRL-]"))
        << emu.read_journal();
}

// Each queued line is journalled as accepted before it is journalled as run, however many
// clients queue at once.
TEST(Talvane, TheJournalKeepsTheOrderInWhichThingsTookEffect) {
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--queue-bytes", "8192"}));
    constexpr int CLIENTS = 200;
    std::vector<pid_t> pids;
    for (int i = 0; i < CLIENTS; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TALVANE_SOCKET", emu.socket.c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            std::string line = "LET V1 = '" + std::to_string(i) + "'";
            execl(bin_path("qsubmit").c_str(), "qsubmit", "/Q", line.c_str(), nullptr);
            _exit(127);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) <= 1) << st;
    }
    Client c(emu.socket);
    ASSERT_TRUE(eventually([&] { return c.call(0x1B) == 0; }));
    std::string j = emu.read_journal();
    for (int i = 0; i < CLIENTS; ++i) {
        std::string text = "\"LET V1 = '" + std::to_string(i) + "' \" -> 0";  // qsubmit ends it with a blank
        size_t accepted = j.find("api_queue_command " + text), run = j.find("queue " + text);
        ASSERT_NE(accepted, std::string::npos) << i;
        ASSERT_NE(run, std::string::npos) << i;
        EXPECT_LT(accepted, run) << "line " << i << " journalled as run before it was accepted";
    }
}

// A journal that can no longer be written says so once on standard error, and the next
// batch it manages to write begins with a line that counts what was lost.
TEST(Talvane, AJournalThatCannotBeWrittenSaysSo) {
    Emulator emu;
    emu.file_size_limit = 2048;
    ASSERT_TRUE(emu.start());
    Client c(emu.socket);
    for (int i = 0; i < 100; ++i) c.execute("LET V1 = '" + std::string(40, 'x') + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(truncate(emu.journal.c_str(), 0), 0);   // room again
    EXPECT_EQ(c.execute("LET V1 = 'after'"), 0);
    std::string j = emu.read_journal();
    EXPECT_EQ(j.rfind("journal: ", 0), 0u) << j;
    EXPECT_TRUE(contains(j, " lines lost (File too large)\n")) << j;
    EXPECT_TRUE(contains(j, "api_execute \"LET V1 = 'after'\" -> 0")) << j;
    std::string err = read_file(emu.dir + "/talvane.err");
    size_t first = err.find("cannot write the journal");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("cannot write the journal", first + 1), std::string::npos) << "said more than once: " << err;
}

// The journal's file system full (a small tmpfs): a line that cannot be written whole was
// torn, and the loss count that followed counted lines that had been written. Now every line
// is whole and the count is exact: what is missing of the lines asked for, no more.
TEST(Talvane, AFullDiskLosesWholeLinesAndCountsThemExactly) {
    SmallDisk disk("32k");
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::string mnt = disk.at;
    write_file(mnt + "/filler", std::string(16384, 'f'));   // half the room, freed later
    const int asked = 100;
    {   // the emulator ends before the file system is unmounted
        Emulator emu;
        emu.journal_at = mnt + "/journal.log";
        ASSERT_TRUE(emu.start());
        Client c(emu.socket);
        for (int i = 0; i < asked; ++i)
            EXPECT_EQ(c.execute("LET V1 = 'n" + std::to_string(i) + "." + std::string(200, 'x') + "'"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(unlink((mnt + "/filler").c_str()), 0);   // room again
        EXPECT_EQ(c.execute("LET V1 = 'after'"), 0);
        std::string j = emu.read_journal();
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(j.back(), '\n');
        // Lines n0, n1, ... in order; a notice of K lost lines stands where K are missing.
        int next = 0, notices = 0;
        size_t at = 0;
        while (at < j.size()) {
            size_t nl = j.find('\n', at);
            std::string line = j.substr(at, nl - at);
            at = nl + 1;
            if (line.rfind("journal: ", 0) == 0) {
                ++notices;
                EXPECT_TRUE(contains(line, " lines lost (No space left on device)")) << line;
                next += static_cast<int>(strtol(line.c_str() + 9, nullptr, 10));
            } else if (contains(line, "'n")) {
                EXPECT_EQ(line, "api_execute \"LET V1 = 'n" + std::to_string(next) + "." +
                                    std::string(200, 'x') + "'\" -> 0") << "a torn line, or a count that is off";
                ++next;
            } else if (contains(line, "'after'")) {
                EXPECT_EQ(next, asked) << "lines lost and not counted";
            }
        }
        EXPECT_GE(notices, 1) << j.substr(0, 2000);
        EXPECT_TRUE(contains(j, "api_execute \"LET V1 = 'after'\" -> 0\n"));
    }
}

// A resident emulator's standard error was closed: a journal it could not write was said to
// nobody. Its messages go to talvane.log in the state folder, after a line that names it.
TEST(Talvane, AResidentEmulatorsMessagesGoToItsLog) {
    std::string dir = make_temp_dir();
    std::string sock = dir + "/api.sock", journal = dir + "/j.log", state = dir + "/state";
    std::string t = bin_path("talvane");
    ProcResult r = run_program({t, "/W", "--socket", sock, "--journal", journal}, {"XDG_STATE_HOME=" + state});
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t pid = static_cast<pid_t>(atol(read_file(sock + ".pid").c_str()));
    ASSERT_GT(pid, 1);
    {
        Client c(sock);   // a journal longer than the log, so that the limit leaves the log room
        for (int i = 0; i < 20; ++i) EXPECT_EQ(c.execute("LET V1 = '" + std::string(40, 'x') + "'"), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct stat st {};
    ASSERT_EQ(stat(journal.c_str(), &st), 0);
    rlimit limit{static_cast<rlim_t>(st.st_size + 100), static_cast<rlim_t>(st.st_size + 100)};
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);   // the journal fills up
    {
        Client c(sock);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(c.execute("LET V1 = '" + std::string(40, 'x') + "'"), 0);
    }
    std::string log = state + "/talvane/talvane.log";
    EXPECT_TRUE(eventually([&] { return contains(read_file(log), "cannot write the journal " + journal); }))
        << read_file(log);
    EXPECT_TRUE(contains(read_file(log), " talvane " + std::to_string(pid) + " serves " + sock + "\n"));
    EXPECT_EQ(run_program({t, "--stop", "--socket", sock}).status, 0);
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

// The emulator serves 1024 connections at once; one more gets a busy answer, which the
// clients (qsubmit, remrun, tvldebug) report as such instead of "not present", ending as after
// any of their messages: qsubmit with 255, remrun (after its leaving call) and tvldebug with 1.
TEST(Talvane, TheConnectionBeyondTheLimitIsToldTheEmulatorIsBusy) {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < 1200) GTEST_SKIP() << "the descriptor limit " << r.rlim_max << " is below 1200";
    rlimit raised = r;
    raised.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    {
        Emulator emu;
        ASSERT_TRUE(emu.start());
        std::vector<std::unique_ptr<Client>> held;
        for (int i = 0; i < 1024; ++i) {
            held.push_back(std::make_unique<Client>(emu.socket));
            ASSERT_GE(held.back()->fd, 0) << i;
        }
        EXPECT_EQ(held.back()->call(0x0F), 2048) << "the 1024th connection is served";
        EXPECT_EQ(held.front()->call(0x0F), 2048);
        // Each refused connection is one journal line: a client's probe, or a call on a
        // connection of its own after the probe found nobody.
        const std::string refused = "connection refused: 1024 clients already connected";
        auto refusals = [&] {
            std::string j = emu.read_journal();
            int n = 0;
            for (size_t at = j.find(refused); at != std::string::npos; at = j.find(refused, at + 1)) ++n;
            return n;
        };
        ProcResult q = run_program({bin_path("qsubmit"), "/I", "LET V1 = 1"}, emu.env());
        EXPECT_EQ(q.status, 255);
        EXPECT_EQ(q.out, "emulator busy: too many connections\n");
        int after_qsubmit = refusals();
        EXPECT_EQ(after_qsubmit, 2) << "api_present: both probes";
        ProcResult rr = run_program({bin_path("remrun")}, emu.env(), "", 20000, "", "SHOWTIME");
        EXPECT_EQ(rr.status, 1);
        EXPECT_EQ(rr.out, "emulator busy: too many connections\n");
        EXPECT_EQ(refusals() - after_qsubmit, 4) << "api_present, then the leaving call's probes";
        ProcResult d = run_program({bin_path("tvldebug"), "-q", "none.tvl"}, emu.env());
        EXPECT_EQ(d.status, 1);
        EXPECT_TRUE(contains(d.err, "emulator busy: too many connections\n")) << d.err;
        held.pop_back();
        EXPECT_TRUE(eventually([&] {
            return run_program({bin_path("qsubmit"), "/I", "LET V1 = 1"}, emu.env()).status == 0;
        }));
        EXPECT_TRUE(contains(emu.read_journal(), "connection refused: 1024 clients already connected"));
    }
    setrlimit(RLIMIT_NOFILE, &r);
}

// In the sanitizer build the emulator's clean end returns from main, so that the exit
// handlers run and LeakSanitizer checks the whole emulator; AddressSanitizer's exit
// statistics (atexit=1) show that they did.
TEST(Talvane, UnderTheSanitizersTheEndGoesThroughMainsReturn) {
#ifndef TVL_LEAK_CHECKED
    GTEST_SKIP() << "only the sanitizer build (TVL_SANITIZE) ends through main's return";
#endif
    const char* old = getenv("ASAN_OPTIONS");
    std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS", (saved.empty() ? std::string("atexit=1") : saved + ":atexit=1").c_str(), 1);
    Emulator emu;
    bool started = emu.start();
    if (old) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(started);
    {
        Client c(emu.socket), waiting(emu.socket);
        EXPECT_EQ(c.execute("LET V1 = 'x'"), 0);
        ASSERT_TRUE(waiting.send(Client::request(0x2A52, 0x06, std::string("WAIT 1:0:0") + '\0')));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(emu.pid, SIGTERM);
        int st = 0;
        ASSERT_EQ(waitpid(emu.pid, &st, 0), emu.pid);
        emu.pid = -1;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    std::string err = read_file(emu.dir + "/talvane.err");
    EXPECT_TRUE(contains(err, "AddressSanitizer exit stats")) << err;
}

// --ready-fd: a newline on the descriptor once the socket serves, then end of file; an
// emulator that cannot start closes it unwritten; a descriptor that is not open is refused.
TEST(Talvane, ReadyFdSaysWhenTheSocketServes) {
    std::string dir = make_temp_dir();
    write_file(dir + "/bad.rec", "not a recording\n");
    struct Case {
        const char* host;
        const char* read;   // what the descriptor gives before its end
        int status;         // the emulator's, after SIGTERM when it serves
    } cases[] = {{"builtin", "\n", 0}, {"replay:bad.rec", "", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string sock = dir + "/api.sock";
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (dup2(ready[1], 3) < 0 || chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::string t = bin_path("talvane");
            execl(t.c_str(), "talvane", "--foreground", "--socket", sock.c_str(), "--host", c.host, "--ready-fd", "3",
                  "/W", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string got;
        char buf[16];
        for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<size_t>(n));
            if (got == "\n") {   // it serves from this moment on
                Client client(sock);
                EXPECT_EQ(client.ask(Client::request(0x2A57, 0x1234)).regs.ax, API_PRESENCE_REPLY);
                kill(pid, SIGTERM);
            }
        }
        close(ready[0]);
        EXPECT_EQ(got, c.read);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    }
    ProcResult r = run_program({bin_path("talvane"), "--foreground", "--socket", dir + "/api.sock", "--ready-fd", "9", "/W"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talvane: --ready-fd 9: Bad file descriptor\n");
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

TEST(Talvane, BadOptionsExitWithTwo) {
    std::string t = bin_path("talvane");
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--variables", "0"}, {"--variables"}, {"--api-version", "4.5"},
             {"--product", "A"}, {"--queue-bytes", "99999"}, {"--hot-key", std::string(20, 'k')},
             {"--transfer-rate", "x"}, {"--foreground=yes"}, {"--term-type", "vt 100"},
             {"--term-type", ""}, {"--ready-fd", "-1"}}) {
        args.insert(args.begin(), t);
        ProcResult r = run_program(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_TRUE(contains(r.err, "talvane: ")) << args[1] << r.err;
    }
    ProcResult r = run_program({t, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "--alternate-only"));
}

}  // namespace
