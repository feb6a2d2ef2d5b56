// server: the API socket and the connection threads.
#include "talvane/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/sockpath.h"
#include "platform/wire.h"
#include "talvane/api_serve.h"
#include "talvane/journal.h"

static std::atomic<int> g_clients{0};
static std::atomic<int> g_next_client{1};
// Once a frame has begun, the rest must follow within this time.
constexpr int FRAME_REST_TIMEOUT_MS = 10000;

static bool fill_address(const char* path, sockaddr_un* addr, std::string* error) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr->sun_path) {
        *error = std::string("socket path too long: ") + path;
        return false;
    }
    snprintf(addr->sun_path, sizeof addr->sun_path, "%s", path);
    return true;
}

int server_listen(const char* path, std::string* error) {
    sockaddr_un addr;
    if (!fill_address(path, &addr, error)) return -1;
    if (!sockpath_make_dir(path, error)) return -1;
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = std::string(path) + " exists and is not a socket; not touching it";
            return -1;
        }
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            *error = std::string("an emulator already serves ") + path;
            return -1;
        }
        unlink(path);  // stale: nobody listens any more
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    mode_t old = umask(0177);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || chmod(path, 0600) != 0 || listen(fd, 16) != 0) {
        *error = std::string("cannot listen on ") + path + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

static const char* status_text(WireStatus st) {
    switch (st) {
        case WIRE_NEED_MORE: return "truncated frame";
        case WIRE_BAD_MAGIC: return "bad magic";
        case WIRE_BAD_VERSION: return "bad version";
        case WIRE_BAD_FLAGS: return "bad flags";
        case WIRE_TOO_LONG: return "length or capacity too large";
        default: return "malformed";
    }
}

static void serve_connection(int fd, int client) {
    static thread_local WireFrame request, answer;
    for (;;) {
        // Wait as long as the client likes between requests; a frame, once begun, must
        // arrive whole in good time.
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        int terminal = -1;
        WireStatus why = WIRE_OK;
        WireRecvError e = wire_recv_status(fd, &request, &terminal, FRAME_REST_TIMEOUT_MS, &why);
        if (e == WIRE_RECV_CLOSED || e == WIRE_RECV_IO) break;
        if (e != WIRE_RECV_OK) {
            const char* reason = e == WIRE_RECV_TIMEOUT ? "frame not completed in time" : status_text(why);
            journal_line("malformed frame from client " + std::to_string(client) + ": " + reason +
                         "; connection dropped");
            break;
        }
        api_serve(client, request, terminal, &answer, fd);
        if (terminal >= 0) close(terminal);
        if (!wire_send(fd, answer, -1)) break;
    }
    api_client_gone(client);
    close(fd);
    --g_clients;
}

static bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

void server_run(int listen_fd) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            fprintf(stderr, "talvane: accept: %s\n", strerror(errno));
            return;
        }
        if (!same_user(fd)) {
            journal_line("connection refused: another user");
            close(fd);
            continue;
        }
        if (g_clients.load() >= SERVER_MAX_CLIENTS) {
            journal_line("connection refused: " + std::to_string(SERVER_MAX_CLIENTS) +
                         " clients already connected");
            fprintf(stderr, "talvane: connection refused: %d clients already connected\n",
                    SERVER_MAX_CLIENTS);
            close(fd);
            continue;
        }
        ++g_clients;
        int client = g_next_client++;
        std::thread(serve_connection, fd, client).detach();
    }
}
