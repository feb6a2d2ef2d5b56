// server: the API socket, the connection threads and the watcher of their hang-ups.
#include "talvane/server.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/sockpath.h"
#include "platform/wire.h"
#include "talvane/api_serve.h"
#include "talvane/cancel.h"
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
    if (rc != 0 || chmod(path, 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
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

// One client connection. Its thread serves the requests one after another; the watcher
// thread sees it hang up even while a command runs, and cancels that command.
struct Connection {
    int fd;
    int client;
    CancelToken cancel;
    std::atomic<bool> running{false};  // a request is being served
    WireReader reader;
};

static std::mutex g_conn_mutex;
static std::unordered_map<int, Connection*> g_connections;  // by client id
static int g_watch_fd = -1;     // epoll set of every connection, for hang-ups only
static int g_wake_fd = -1;      // eventfd that ends server_run
static std::atomic<bool> g_stopping{false};

static void serve_connection(Connection* c) {
    static thread_local WireFrame request, answer;
    cancel_bind(&c->cancel);
    for (;;) {
        // Wait as long as the client likes between requests; a frame, once begun, must
        // arrive whole in good time.
        int terminal = -1;
        WireStatus why = WIRE_OK;
        WireRecvError e = wire_read(c->fd, &c->reader, &request, &terminal, -1, FRAME_REST_TIMEOUT_MS, &why);
        if (e == WIRE_RECV_OK && (request.flags & WIRE_FLAG_BUSY)) {
            e = WIRE_RECV_MALFORMED;  // only an answer says busy
            why = WIRE_BAD_FLAGS;
            if (terminal >= 0) close(terminal);
        }
        if (e == WIRE_RECV_CLOSED || e == WIRE_RECV_IO) break;
        if (e != WIRE_RECV_OK) {
            const char* reason = e == WIRE_RECV_TIMEOUT ? "frame not completed in time" : status_text(why);
            journal_line("malformed frame from client " + std::to_string(c->client) + ": " + reason +
                         "; connection dropped");
            break;
        }
        c->running = true;
        api_serve(c->client, request, terminal, &answer, c->fd);
        c->running = false;
        if (terminal >= 0) close(terminal);
        if (c->cancel.cancelled || !wire_send(c->fd, answer, -1)) break;
    }
    cancel_bind(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_conn_mutex);
        g_connections.erase(c->client);
        epoll_ctl(g_watch_fd, EPOLL_CTL_DEL, c->fd, nullptr);
    }
    api_client_gone(c->client);
    close(c->fd);
    delete c;
    --g_clients;
}

// Watches every connection for a hang-up (EPOLLRDHUP only: requests are read by the
// connection's own thread). A client that goes away while its command runs has that
// command cancelled and gives command mode (and the settings it changed) back at once.
static void watch_hangups() {
    epoll_event events[64];
    for (;;) {
        int n = epoll_wait(g_watch_fd, events, 64, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        for (int i = 0; i < n; ++i) {
            int client = static_cast<int>(events[i].data.u64);
            bool running = false;
            {
                std::lock_guard<std::mutex> lock(g_conn_mutex);
                auto it = g_connections.find(client);
                if (it == g_connections.end()) continue;
                // Even a connection between requests: a request it sent just before it went
                // is then served without waiting for anything.
                running = it->second->running;
                cancel_fire(&it->second->cancel);
            }
            if (running) {
                journal_line("client " + std::to_string(client) + " hung up during a command; cancelled");
                api_client_gone(client);
            }
        }
    }
}

static bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

// Tells a connection beyond the limit why it is closed: an answer frame with the busy flag,
// which the client reports as "emulator busy: too many connections".
static void refuse_busy(int fd) {
    WireFrame busy{};
    busy.flags = WIRE_FLAG_BUSY;
    uint8_t bytes[WIRE_HEADER_SIZE];
    size_t n = wire_encode(busy, bytes, sizeof bytes);
    ssize_t w = send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)w;
    close(fd);
}

// Room for every client's descriptor, and the emulator's own.
static void raise_descriptor_limit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    rlim_t want = SERVER_MAX_CLIENTS + 64;
    if (r.rlim_cur >= want) return;
    r.rlim_cur = r.rlim_max == RLIM_INFINITY || r.rlim_max >= want ? want : r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
}

static void accept_one(int listen_fd) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            fprintf(stderr, "talvane: accept: %s\n", strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
    }
    if (!same_user(fd)) {
        journal_line("connection refused: another user");
        close(fd);
        return;
    }
    if (g_clients.load() >= SERVER_MAX_CLIENTS) {
        journal_line("connection refused: " + std::to_string(SERVER_MAX_CLIENTS) +
                     " clients already connected");
        refuse_busy(fd);
        return;
    }
    auto* c = new Connection{fd, g_next_client++, {}, {}, {}};
    ++g_clients;
    {
        std::lock_guard<std::mutex> lock(g_conn_mutex);
        g_connections[c->client] = c;
        epoll_event ev{};
        ev.events = EPOLLRDHUP | EPOLLET;
        ev.data.u64 = static_cast<uint64_t>(c->client);
        epoll_ctl(g_watch_fd, EPOLL_CTL_ADD, fd, &ev);
    }
    try {
        std::thread(serve_connection, c).detach();
    } catch (const std::system_error&) {  // no thread to be had: as busy as can be
        {
            std::lock_guard<std::mutex> lock(g_conn_mutex);
            g_connections.erase(c->client);
            epoll_ctl(g_watch_fd, EPOLL_CTL_DEL, fd, nullptr);
        }
        delete c;
        --g_clients;
        journal_line("connection refused: no thread for it");
        refuse_busy(fd);
    }
}

void server_run(int listen_fd) {
    raise_descriptor_limit();
    g_watch_fd = epoll_create1(EPOLL_CLOEXEC);
    g_wake_fd = eventfd(0, EFD_CLOEXEC);
    std::thread(watch_hangups).detach();
    while (!g_stopping) {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {g_wake_fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            fprintf(stderr, "talvane: poll: %s\n", strerror(errno));
            return;
        }
        if (p[0].revents & POLLIN) accept_one(listen_fd);
    }
    close(listen_fd);
}

void server_stop() {
    g_stopping = true;
    if (g_wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t w = write(g_wake_fd, &one, sizeof one);
        (void)w;
    }
}

bool server_end_connections(int timeout_ms) {
    {
        std::lock_guard<std::mutex> lock(g_conn_mutex);
        for (auto& [client, c] : g_connections) shutdown(c->fd, SHUT_RDWR);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (g_clients.load() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
