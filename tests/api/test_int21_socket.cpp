// The socket routine against a real Unix-socket peer in a thread: answers are copied back
// (bounded by the caller's buffer); an absent or vanishing emulator leaves the registers
// untouched, and the next call connects afresh.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/intcall.h"
#include "platform/wire.h"
#include "tests/support/proc.h"

namespace {

// What the peer does with one request: fill the answer and return true, or return false
// to close the connection without answering.
using Handler = std::function<bool(const WireFrame& request, WireFrame* answer)>;

// Drives the socket routine from the test's thread while a second thread plays the emulator.
// SocketPeer accepts one connection at a time, reads each frame, lets a Handler fill the answer or
// hang up, and sends the answer back. The routine finds the peer through TALVANE_SOCKET and keeps
// its connection between calls, so tests disconnect before and after. Both threads append to
// events under this mutex; tests read the list directly only after finish() has joined the peer's
// thread.
std::mutex events_mutex;
std::vector<std::string> events;
void note(const std::string& e) {
    std::lock_guard<std::mutex> lock(events_mutex);
    events.push_back(e);
}

// start() must succeed before a call can be answered. finish() may run twice, by the test and
// again by the destructor: by then the thread is no longer joinable and listener is -1.
struct SocketPeer {
    std::string path;
    int listener = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Counted before the first request is read, so a caller holding an answer already sees its
    // connection here.
    std::atomic<int> connections{0};

    // Binding and listening are done before the thread starts, so a client may connect as soon as
    // this returns; the connection waits in the backlog until accept takes it.
    bool start(const std::string& p, Handler handler) {
        path = p;
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        if (listen(listener, 4) != 0) return false;
        thread = std::thread([this, handler] { serve(handler); });
        return true;
    }
    void serve(Handler handler) {
        // Static, so the frames stay off the thread's stack; they are shared between peers, so
        // only one peer may serve at a time.
        static WireFrame request, answer;
        while (!stop) {
            // Fails once finish() has shut the listener down, and that ends the thread.
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            ++connections;
            int fd = -1;
            while (wire_recv(c, &request, &fd, 10000)) {
                note(fd >= 0 ? "request+fd" : "request");
                // The descriptor received is this process's own copy and has to be closed here.
                if (fd >= 0) close(fd);
                // Cleared so that nothing of the previous answer goes out with this one.
                answer = WireFrame{};
                if (!handler(request, &answer)) break;
                if (!wire_send(c, answer, -1)) break;
            }
            close(c);
        }
    }
    // The order matters. Disconnecting releases a thread waiting in wire_recv, and the shutdown
    // releases one waiting in accept. The listener is closed only after the join, so its number
    // cannot be reused while the thread may still be using it.
    void finish() {
        int21_disconnect();  // ends the connection the peer is serving
        stop = true;
        if (listener >= 0) shutdown(listener, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
        listener = -1;
    }
    ~SocketPeer() { finish(); }
};

struct SocketTest : ::testing::Test {
    std::string dir;
    std::string path;
    void SetUp() override {
        dir = make_temp_dir();
        path = dir + "/api.sock";
        setenv("TALVANE_SOCKET", path.c_str(), 1);
        // Drops a connection left over from earlier, so that the next call connects to this test's
        // path.
        int21_disconnect();
        events.clear();
    }
    void TearDown() override {
        int21_disconnect();
        int21_set_terminal_hooks(nullptr, nullptr);
        unsetenv("TALVANE_SOCKET");
        // The socket file outlives its socket, and rmdir removes only an empty directory.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

// AX has the form of an unanswered call, and several registers are non-zero, so a changed or
// cleared one shows in same().
Regs sample_regs() {
    Regs r{};
    r.ax = 0x2A52;
    r.bx = 0x0100;
    r.cx = 0x0007;
    r.si = 0x0009;
    r.bp = API_SIGNATURE;
    r.es = 0x2000;
    return r;
}

bool same(const Regs& a, const Regs& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Answers AX = 0042h, SI = the request's SI + 1, and `reply` as the buffer.
Handler answering(std::string reply) {
    // SI + 1 proves that registers come from the answer: 0009h returns as 000Ah. The reply has to
    // fit in the frame's data.
    return [reply](const WireFrame& req, WireFrame* ans) {
        ans->regs = req.regs;
        ans->regs.ax = 0x0042;
        ans->regs.si = static_cast<uint16_t>(req.regs.si + 1);
        ans->length = static_cast<uint16_t>(reply.size());
        memcpy(ans->data, reply.data(), reply.size());
        // Follows the "request" note of serve(), so each answered request leaves two events.
        note("sent " + std::string(reinterpret_cast<const char*>(req.data), req.length) +
             " cap " + std::to_string(req.capacity));
        return true;
    };
}

TEST_F(SocketTest, AnswerComesBackIntoRegistersAndBuffer) {
    SocketPeer p;
    ASSERT_TRUE(p.start(path, answering("value")));
    uint8_t data[16] = {'h', 'i'};
    // Two bytes to send, room for sixteen to come back.
    IntBuffer b{data, 2, 16, 0, false};
    Regs r = sample_regs();
    int21_socket(r, &b);
    EXPECT_EQ(r.ax, 0x0042);
    EXPECT_EQ(r.si, 0x000A);
    EXPECT_EQ(b.out_len, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), "value");

    // The connection persists across calls.
    Regs r2 = sample_regs();
    int21_socket(r2, nullptr);
    EXPECT_EQ(r2.ax, 0x0042);
    EXPECT_EQ(p.connections.load(), 1);
    p.finish();
    EXPECT_EQ(events[1], "sent hi cap 16");
}

TEST_F(SocketTest, AnswerLargerThanTheBufferIsCutToItsCapacity) {
    SocketPeer p;
    ASSERT_TRUE(p.start(path, answering(std::string(100, 'z'))));
    uint8_t data[12];
    memset(data, 0xAA, sizeof data);
    // The array has twelve bytes but only eight are offered; the last four must keep their AAh.
    IntBuffer b{data, 0, 8, 0, false};
    Regs r = sample_regs();
    int21_socket(r, &b);
    EXPECT_EQ(r.ax, 0x0042);
    EXPECT_EQ(b.out_len, 8);
    EXPECT_EQ(data[7], 'z');
    EXPECT_EQ(data[8], 0xAA);
}

TEST_F(SocketTest, NoEmulatorLeavesRegistersUnchanged) {
    Regs r = sample_regs();
    uint8_t data[4] = {1, 2, 3, 4};
    // out_len starts at 9 so that the expected 0 shows it is reset even when no call is made.
    IntBuffer b{data, 4, 4, 9, false};
    int21_socket(r, &b);  // no socket file at all
    EXPECT_TRUE(same(r, sample_regs()));
    EXPECT_EQ(b.out_len, 0);

    // A socket file nobody listens on: connection refused.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing does not remove the file, so the path exists with no listener behind it.
    close(s);
    int21_socket(r, &b);
    EXPECT_TRUE(same(r, sample_regs()));
}

TEST_F(SocketTest, PeerClosingMidCallLeavesRegistersAndTheNextCallReconnects) {
    // Declared before the peer, so it outlives the thread that uses it.
    std::atomic<int> calls{0};
    SocketPeer p;
    Handler first_hangs_up = [&](const WireFrame& req, WireFrame* ans) {
        if (calls++ == 0) return false;
        return answering("")(req, ans);
    };
    ASSERT_TRUE(p.start(path, first_hangs_up));
    Regs r = sample_regs();
    int21_socket(r, nullptr);
    EXPECT_TRUE(same(r, sample_regs()));

    // r still holds the original request, since the failed call left it alone.
    int21_socket(r, nullptr);
    EXPECT_EQ(r.ax, 0x0042);
    EXPECT_EQ(p.connections.load(), 2);
}

TEST_F(SocketTest, BufferTooLargeForAFrameIsNotSent) {
    SocketPeer p;
    ASSERT_TRUE(p.start(path, answering("")));
    std::vector<uint8_t> big(WIRE_MAX_BUFFER + 1, 'x');
    IntBuffer b{big.data(), static_cast<uint16_t>(big.size()), 0, 0, false};
    Regs r = sample_regs();
    int21_socket(r, &b);
    EXPECT_TRUE(same(r, sample_regs()));
    p.finish();
    // Not even a "request" note: the oversized buffer was turned down before a frame reached the
    // peer.
    EXPECT_TRUE(events.empty());
}

// A batch goes out in bursts on the one connection and every answer lands on its own entry;
// a peer that hangs up in the middle leaves the rest untouched, the count says how many
// were answered, and the next call connects afresh.
TEST_F(SocketTest, BatchAnswersEachEntryInOrderUntilThePeerHangsUp) {
    // 0 means the peer never hangs up; the last value falls beyond the first burst, so a complete
    // burst has been answered by then.
    for (size_t hang_up_at : {size_t{0}, size_t{5}, INT21_BATCH_MAX + 2}) {
        SCOPED_TRACE(hang_up_at);
        std::atomic<size_t> calls{0};
        Handler handler = [&](const WireFrame& req, WireFrame* ans) {
            // With 5, four requests are answered and the fifth closes the connection. The count
            // then moves past 5, so the call made after reconnecting is answered.
            if (hang_up_at && ++calls == hang_up_at) return false;
            return answering(std::to_string(req.regs.si))(req, ans);
        };
        SocketPeer p;
        ASSERT_TRUE(p.start(path, handler));
        // Two full bursts and a short one.
        constexpr size_t N = 2 * INT21_BATCH_MAX + 3;
        Regs regs[N];
        IntBuffer buffers[N];
        IntBuffer* pointers[N];
        uint8_t data[N][8] = {};
        for (size_t i = 0; i < N; ++i) {
            regs[i] = sample_regs();
            // A different SI for each entry lets an answer be traced to its request: entry 3 sends
            // 103 and must get SI = 104 and the text "103".
            regs[i].si = static_cast<uint16_t>(100 + i);
            buffers[i] = IntBuffer{data[i], 0, 8, 0, false};
            pointers[i] = &buffers[i];
        }
        size_t answered = int21_batch(regs, pointers, N);
        size_t expected = hang_up_at ? hang_up_at - 1 : N;
        EXPECT_EQ(answered, expected);
        for (size_t i = 0; i < N; ++i) {
            uint16_t si = static_cast<uint16_t>(100 + i);
            if (i < expected) {
                EXPECT_EQ(regs[i].ax, 0x0042) << i;
                EXPECT_EQ(regs[i].si, si + 1) << i;
                EXPECT_EQ(std::string(reinterpret_cast<char*>(data[i]), buffers[i].out_len), std::to_string(si));
            } else {
                EXPECT_EQ(regs[i].ax, sample_regs().ax) << i;
                EXPECT_EQ(buffers[i].out_len, 0) << i;
            }
        }
        // The batch itself does not reconnect after the hang-up; only the separate call below
        // does.
        EXPECT_EQ(p.connections.load(), 1);
        Regs again = sample_regs();
        int21_socket(again, nullptr);
        EXPECT_EQ(again.ax, 0x0042);
        EXPECT_EQ(p.connections.load(), hang_up_at ? 2 : 1);
        p.finish();
        // The next round binds the same path, and bind fails while the file exists.
        unlink(path.c_str());
    }
}

void on_suspend() { note("suspend"); }
void on_resume() { note("resume"); }

TEST_F(SocketTest, TerminalHandOverIsWrappedInTheHooks) {
    SocketPeer p;
    ASSERT_TRUE(p.start(path, answering("")));
    int21_set_terminal_hooks(on_suspend, on_resume);
    // No bytes either way; only the terminal flag is set.
    IntBuffer t{nullptr, 0, 0, 0, true};
    Regs r = sample_regs();
    int21_socket(r, &t);
    EXPECT_EQ(r.ax, 0x0042);
    p.finish();
    // The four are suspend, the request, the peer's "sent" note and resume.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "suspend");
    // With a terminal (a tty on stdin, or /dev/tty) the descriptor rides along.
    bool have_terminal = isatty(0) || access("/dev/tty", R_OK | W_OK) == 0;
    // With stdin not a terminal but /dev/tty accessible, neither branch applies and the request's
    // form is left unchecked.
    if (isatty(0)) {
        EXPECT_EQ(events[1], "request+fd");
    } else if (!have_terminal) {
        EXPECT_EQ(events[1], "request");
    }
    EXPECT_EQ(events[3], "resume");
}

}  // namespace
