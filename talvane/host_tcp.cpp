// host_tcp: a host reached over TCP, spoken to as a telnet client through libtelnet. The
// option policy is one table: the server may echo and suppress go-aheads, either side may go
// binary, and the emulator tells its terminal type and window size; everything else is
// refused. Data sent has IAC doubled and, outside binary mode, a bare CR sent as CR NUL. An
// unasked-for start of compression is taken out of the stream.
#include <fcntl.h>
#include <libtelnet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "talvane/host_internal.h"

// What the emulator agrees to: `us` for options it performs (answering DO), `him` for options
// the server performs (answering WILL). Options not listed are refused (WONT / DONT).
static const telnet_telopt_t TELNET_POLICY[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},     // the server echoes what is typed
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},      // no go-aheads, either way
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},   // 8-bit data when the server asks
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},  // the TERMINAL-TYPE setting
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},   // the screen's size
    {-1, 0, 0}};

// libtelnet starts inflating everything that follows a COMPRESS2 start marker (IAC SB 86
// IAC SE) whether or not the option was agreed, and a stream that is not zlib is then lost.
// The emulator refuses COMPRESS2, so the marker is taken out before libtelnet sees it; IAC
// IAC pairs and negotiations are kept whole, and a marker that does not end is dropped only as far as
// libtelnet would keep a sub-negotiation (the rest is data, as it would be there).
enum class MarkState { PLAIN, IAC, OPTION, IAC_SB, DROP, DROP_IAC };
struct MarkFilter {
    MarkState state = MarkState::PLAIN;
    size_t dropped = 0;
};
constexpr size_t SUBNEGOTIATION_LIMIT = 16384;   // libtelnet's largest sub-negotiation buffer

static std::string without_compress_start(MarkFilter& f, const char* in, size_t size) {
    const char IAC = char(TELNET_IAC), SB = char(TELNET_SB);
    std::string out;
    out.reserve(size + 2);
    for (size_t i = 0; i < size; ++i) {
        char b = in[i];
        switch (f.state) {
        case MarkState::PLAIN:
            if (b == IAC) f.state = MarkState::IAC;
            else out.push_back(b);
            break;
        case MarkState::IAC:
            if (b == SB) {
                f.state = MarkState::IAC_SB;
                break;
            }
            out.append({IAC, b});
            // After WILL, WONT, DO or DONT comes an option code, which is no IAC even as 255.
            f.state = uint8_t(b) >= TELNET_WILL && uint8_t(b) <= TELNET_DONT ? MarkState::OPTION
                                                                              : MarkState::PLAIN;
            break;
        case MarkState::OPTION:
            out.push_back(b);
            f.state = MarkState::PLAIN;
            break;
        case MarkState::IAC_SB:
            if (b == char(TELNET_TELOPT_COMPRESS2)) {
                f.state = MarkState::DROP;
                f.dropped = 0;
            } else {
                out.append({IAC, SB, b});
                f.state = MarkState::PLAIN;
            }
            break;
        case MarkState::DROP:
        case MarkState::DROP_IAC:
            if (f.state == MarkState::DROP_IAC && b == char(TELNET_SE)) f.state = MarkState::PLAIN;
            else if (++f.dropped >= SUBNEGOTIATION_LIMIT) f.state = MarkState::PLAIN;
            else f.state = f.state == MarkState::DROP && b == IAC ? MarkState::DROP_IAC : MarkState::DROP;
            break;
        }
    }
    return out;
}

struct TelnetLink {
    std::mutex mu;              // libtelnet's state is not thread-safe: reader and senders
    telnet_t* tn = nullptr;
    int fd = -1;
    bool send_ok = true;        // false once a write to the server failed
    bool send_binary = false;   // the server agreed to our WILL BINARY
    bool naws = false;          // the server asked for the window size
    int cols = 80, rows = 24;
    std::string* data = nullptr;   // where telnet_recv puts the plain bytes
    MarkFilter marks;
};

static TelnetLink tl;

// The window size as NAWS carries it (lock held); libtelnet doubles a 255 byte.
static void send_naws(TelnetLink& t) {
    const char size[4] = {char(t.cols >> 8), char(t.cols & 0xFF), char(t.rows >> 8),
                          char(t.rows & 0xFF)};
    telnet_subnegotiation(t.tn, TELNET_TELOPT_NAWS, size, sizeof size);
}

static void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    TelnetLink& t = *static_cast<TelnetLink*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (t.data) t.data->append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        if (t.send_ok && !host_write_all(t.fd, ev->data.buffer, ev->data.size)) t.send_ok = false;
        break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.send_binary = true;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
            t.naws = true;
            send_naws(t);
        }
        break;
    case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.send_binary = false;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) t.naws = false;
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t.tn, host_terminal_type().c_str());
        break;
    default:
        // Other commands (GA, NOP...), other sub-negotiations and libtelnet's complaints about
        // a malformed stream (an over-long sub-negotiation is cut and its rest read as data)
        // leave the data alone.
        break;
    }
}

void tcp_begin(int fd, int cols, int rows) {
    std::lock_guard<std::mutex> lock(tl.mu);
    if (tl.tn) telnet_free(tl.tn);
    tl.tn = telnet_init(TELNET_POLICY, on_event, 0, &tl);
    tl.fd = fd;
    tl.send_ok = true;
    tl.send_binary = false;
    tl.naws = false;
    tl.cols = cols;
    tl.rows = rows;
    tl.marks = MarkFilter{};
}

void tcp_end() {
    std::lock_guard<std::mutex> lock(tl.mu);
    if (tl.tn) telnet_free(tl.tn);
    tl.tn = nullptr;
    tl.fd = -1;
}

void tcp_receive(const char* in, size_t size, std::string* data) {
    std::lock_guard<std::mutex> lock(tl.mu);
    if (!tl.tn) return;
    tl.data = data;
    std::string bytes = without_compress_start(tl.marks, in, size);
    telnet_recv(tl.tn, bytes.data(), bytes.size());
    tl.data = nullptr;
}

// Outside binary mode a CR that is not the start of CR LF goes as CR NUL (the telnet rule for
// a bare carriage return); in binary mode every byte goes as it is.
std::string telnet_line_ends(const std::string& bytes, bool binary) {
    if (binary) return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) out.push_back('\0');
    }
    return out;
}

bool tcp_send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(tl.mu);
    if (!tl.tn) return false;
    std::string out = telnet_line_ends(bytes, tl.send_binary);
    telnet_send(tl.tn, out.data(), out.size());
    return tl.send_ok;
}

void tcp_window_size(int cols, int rows) {
    std::lock_guard<std::mutex> lock(tl.mu);
    if (cols == tl.cols && rows == tl.rows) return;
    tl.cols = cols;
    tl.rows = rows;
    if (tl.tn && tl.naws) send_naws(tl);
}

// Connects within ten seconds, without blocking longer on an unreachable address. The socket
// stays non-blocking: writes wait for room with a time-out (host_write_all), never forever.
static int connect_within(const addrinfo* ai, std::string* why) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    ai->ai_protocol);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
        *why = strerror(errno);
        close(fd);
        return -1;
    }
    pollfd p = {fd, POLLOUT, 0};
    int n;
    do n = poll(&p, 1, 10000);
    while (n < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (n == 0) err = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        *why = strerror(err);
        close(fd);
        return -1;
    }
    return fd;
}

bool tcp_connect(const char* host_port, int* fd, std::string* error) {
    std::string hp = host_port;
    size_t colon = hp.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= hp.size()) {
        *error = "tcp: expected tcp:HOST:PORT, got tcp:" + hp;
        return false;
    }
    std::string host = hp.substr(0, colon), port = hp.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        *error = "tcp: cannot resolve " + hp + ": " + gai_strerror(rc);
        return false;
    }
    std::string why = "no address";
    int s = -1;
    for (addrinfo* ai = res; ai && s < 0; ai = ai->ai_next) s = connect_within(ai, &why);
    freeaddrinfo(res);
    if (s < 0) {
        *error = "tcp: cannot connect to " + hp + ": " + why;
        return false;
    }
    *fd = s;
    return true;
}
