// standin_emulator: a stand-in for the background emulator that the tests put behind a
// program: it listens on $TALVANE_SOCKET, writes one line to RECORD for every frame it
// receives ("2A57" for a probe, "2A52 05" for a call: AX and the function code, in hex) and
// answers as its mode says.
//
//   standin_emulator RECORD                      every probe and call served (answers below)
//   standin_emulator RECORD --first-probe-only   the first probe answered, nothing after it
//   standin_emulator RECORD --unserved CODE      every call of function CODE (hex) not served
//   standin_emulator RECORD --drop-after N       N frames served; the next is recorded (with
//                                                any that came with it), then the connection
//                                                and the socket are closed and it ends
//   standin_emulator RECORD --busy               every connection refused as a full emulator
//                                                refuses it: its first frame recorded, then
//                                                the busy answer, then closed
//
// Served answers: a probe the presence reply; 00h 0 and a version block of version 450;
// 0Fh 1024 bytes free; every other call 0 (09h too: the host never responded). A frame not
// served comes back with its registers as they came. Connections are served one at a time.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wire.h"

namespace {

enum Mode { SERVE_ALL, FIRST_PROBE_ONLY, UNSERVED, DROP_AFTER, BUSY };

struct StandIn {
    Mode mode = SERVE_ALL;
    long argument = 0;        // the unserved code, or the frames served before the drop
    long frames = 0;          // received so far
    bool probe_answered = false;
    FILE* record = nullptr;
    const char* socket_path = nullptr;
    int listener = -1;
};

struct CallAnswer {
    uint8_t code;
    uint16_t ax;
    const char* bytes;   // the buffer's contents, or null
};

// The calls whose answer is not 0 with no bytes.
const CallAnswer CALL_ANSWERS[] = {
    {API_FN_GET_VERSION, 0, "T01 450Talvane"},
    {API_FN_QUEUE_FREE_SPACE, 1024, nullptr},
};

void record_frame(StandIn& s, const WireFrame& f) {
    ++s.frames;
    if (reg_lo(f.regs.ax) == API_AL_PROBE) fprintf(s.record, "%04X\n", f.regs.ax);
    else fprintf(s.record, "%04X %02X\n", f.regs.ax, reg_lo(f.regs.cx));
    fflush(s.record);
}

bool served(StandIn& s, const WireFrame& f) {
    bool probe = reg_lo(f.regs.ax) == API_AL_PROBE;
    if (f.regs.bp != API_SIGNATURE || !api_is_request_ah(reg_hi(f.regs.ax))) return false;
    if (s.mode == FIRST_PROBE_ONLY) {
        if (!probe || s.probe_answered) return false;
        s.probe_answered = true;
    }
    return !(s.mode == UNSERVED && !probe && reg_lo(f.regs.cx) == s.argument);
}

// The answer to `f`, written over it.
void answer(StandIn& s, WireFrame& f) {
    uint16_t capacity = f.capacity;
    f.flags = 0;
    f.capacity = 0;
    f.length = 0;
    if (!served(s, f)) return;
    if (reg_lo(f.regs.ax) == API_AL_PROBE) {
        f.regs.ax = API_PRESENCE_REPLY;
        return;
    }
    f.regs.ax = 0;
    for (const CallAnswer& a : CALL_ANSWERS) {
        if (a.code != reg_lo(f.regs.cx)) continue;
        f.regs.ax = a.ax;
        if (a.bytes) {
            size_t n = strlen(a.bytes);
            f.length = static_cast<uint16_t>(n < capacity ? n : capacity);
            memcpy(f.data, a.bytes, f.length);
        }
    }
    if (reg_lo(f.regs.cx) == API_FN_GET_VARIABLE) f.regs.si = 0;
}

[[noreturn]] void drop_everything(StandIn& s, int conn, WireReader& reader) {
    static WireFrame f;
    // Whatever came with the frame that was not answered is recorded too.
    while (wire_read(conn, &reader, &f, nullptr, 0, 0, nullptr) == WIRE_RECV_OK) record_frame(s, f);
    close(conn);
    close(s.listener);
    unlink(s.socket_path);
    exit(0);
}

void serve_connection(StandIn& s, int conn) {
    static WireReader reader;
    static WireFrame f;
    reader.have = 0;
    while (wire_read(conn, &reader, &f, nullptr, -1, 10000, nullptr) == WIRE_RECV_OK) {
        record_frame(s, f);
        if (s.mode == BUSY) {
            f = WireFrame{};
            f.flags = WIRE_FLAG_BUSY;
            wire_send(conn, f, -1);
            break;
        }
        if (s.mode == DROP_AFTER && s.frames > s.argument) drop_everything(s, conn, reader);
        answer(s, f);
        if (!wire_send(conn, f, -1)) break;
    }
    close(conn);
}

int listen_on(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || strlen(path) >= sizeof addr.sun_path) return -1;
    memcpy(addr.sun_path, path, strlen(path) + 1);
    unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct ModeWord {
    const char* word;
    Mode mode;
    int base;   // of its argument; 0: none
};
const ModeWord MODES[] = {
    {"--first-probe-only", FIRST_PROBE_ONLY, 0},
    {"--unserved", UNSERVED, 16},
    {"--drop-after", DROP_AFTER, 10},
    {"--busy", BUSY, 0},
};

bool read_mode(StandIn& s, int argc, char** argv) {
    if (argc == 2) return true;
    for (const ModeWord& m : MODES) {
        if (strcmp(argv[2], m.word) != 0 || argc != (m.base ? 4 : 3)) continue;
        s.mode = m.mode;
        if (m.base) s.argument = strtol(argv[3], nullptr, m.base);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    static StandIn s;
    s.socket_path = getenv("TALVANE_SOCKET");
    if (argc < 2 || !s.socket_path || !read_mode(s, argc, argv)) {
        fprintf(stderr, "usage: TALVANE_SOCKET=PATH standin_emulator RECORD [MODE]\n");
        return 2;
    }
    s.record = fopen(argv[1], "w");
    s.listener = listen_on(s.socket_path);
    if (!s.record || s.listener < 0) {
        perror("standin_emulator");
        return 2;
    }
    for (;;) {
        int conn = accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) serve_connection(s, conn);
    }
}
