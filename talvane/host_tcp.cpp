// host_tcp: a host reached over TCP, spoken to as a telnet client that accepts no options:
// every option the host offers or asks for is refused, IAC sequences are taken out of the
// data, and the data sent has 255 doubled and a lone CR followed by NUL.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "talvane/host_internal.h"

constexpr uint8_t TN_IAC = 255, TN_DONT = 254, TN_DO = 253, TN_WONT = 252, TN_WILL = 251,
                  TN_SB = 250, TN_SE = 240;

enum { TN_DATA, TN_GOT_IAC, TN_GOT_VERB, TN_SUB, TN_SUB_IAC };

void telnet_filter(TelnetState& st, const uint8_t* in, size_t size, std::string* data,
                   std::string* reply) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = in[i];
        switch (st.state) {
        case TN_DATA:
            if (c == TN_IAC) st.state = TN_GOT_IAC;
            else data->push_back(static_cast<char>(c));
            break;
        case TN_GOT_IAC:
            if (c == TN_IAC) {
                data->push_back(static_cast<char>(c));
                st.state = TN_DATA;
            } else if (c == TN_DO || c == TN_DONT || c == TN_WILL || c == TN_WONT) {
                st.verb = c;
                st.state = TN_GOT_VERB;
            } else if (c == TN_SB) {
                st.state = TN_SUB;
            } else {
                st.state = TN_DATA;   // NOP, GA, AYT...: a command without an option
            }
            break;
        case TN_GOT_VERB:
            // Refuse what is offered or asked; DONT and WONT already hold, so no answer.
            if (st.verb == TN_DO) *reply += {char(TN_IAC), char(TN_WONT), char(c)};
            if (st.verb == TN_WILL) *reply += {char(TN_IAC), char(TN_DONT), char(c)};
            st.state = TN_DATA;
            break;
        case TN_SUB:
            if (c == TN_IAC) st.state = TN_SUB_IAC;
            break;
        case TN_SUB_IAC:
            st.state = c == TN_SE ? TN_DATA : TN_SUB;
            break;
        }
    }
}

std::string telnet_escape(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        out.push_back(c);
        if (static_cast<uint8_t>(c) == TN_IAC) out.push_back(c);
        if (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) out.push_back('\0');
    }
    return out;
}

// Connects within ten seconds, without blocking longer on an unreachable address.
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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
