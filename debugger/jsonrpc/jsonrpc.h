// jsonrpc: the channel that tvldebug --dap and tvldebug --lsp share -- messages framed by a
// Content-Length header on a pair of descriptors, JSON in and out, and one line on standard
// error for every message that had to be refused (the channel then goes on with the next).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

// A header block (the lines before the blank line) is at most this long.
constexpr size_t RPC_HEADER_MAX = 1024;

// A Content-Length beyond this is taken as this plus one (every such length is refused
// alike, whatever its digits).
constexpr long long RPC_LENGTH_CAP = 1LL << 40;

// Bytes read but not yet taken apart, how many bytes of a refused body are still to come
// (how many have passed, and whether the next is the start of a line), and whether the bytes
// up to the next Content-Length header are being dropped.
struct RpcFrames {
    std::string buffer;
    size_t skip = 0;
    size_t skip_seen = 0;
    bool skip_line_start = false;
    bool lost = false;
    // The first and the last bytes of a body refused for its size, so that a request can
    // still be answered once the body has passed (refused_done), and why it was refused.
    std::string refused_head, refused_tail, refused_why;
    bool refused_done = false;
};
constexpr size_t RPC_REFUSED_KEEP = 256;

enum FrameResult { FRAME_NONE, FRAME_TAKEN, FRAME_BAD };
// Takes the next frame out of `f.buffer`: FRAME_TAKEN with its body, FRAME_NONE when more
// bytes are needed, FRAME_BAD with a one-line reason when a header was refused. A body larger
// than `message_max` is skipped as it arrives, up to its length or to a line of it that is
// a Content-Length header, whichever comes first; after a header that cannot be used (no
// length, a length that is no number, no end), the bytes up to the next Content-Length
// header are dropped, so that the messages after it are read again.
FrameResult rpc_take_frame(RpcFrames& f, size_t message_max, std::string* body, std::string* error);

// Arrays and objects in a message nest at most this deep (the message itself is the first
// level): a deeper one is refused, and nothing of it beyond that depth is built.
constexpr int RPC_DEPTH_MAX = 128;
enum ParseResult { PARSE_OK, PARSE_NOT_JSON, PARSE_NOT_OBJECT, PARSE_TOO_DEEP };
// A message's body as a JSON object. PARSE_TOO_DEEP leaves in *message the members of its top
// level that are no array or object (its id or seq, its method or command), for the answer
// that refuses it.
ParseResult rpc_parse(const std::string& body, Json* message);

// The elements of one array of a message handed over as they are parsed instead of kept in
// it, so that a request of tens of thousands of entries is never held as JSON values: when
// the message's top-level member `name` is the string `value`, `begin` is told at the start
// of its `outer`.`inner` array and `take` gets each element in turn, and the array stays
// empty in the message. `sieved` says whether the last message parsed was such a one.
struct RpcSieve {
    const char* name = nullptr;
    const char* value = nullptr;
    const char* outer = nullptr;
    const char* inner = nullptr;
    void (*begin)() = nullptr;
    void (*take)(const Json& element) = nullptr;
    bool sieved = false;
};
// rpc_parse with the sieve's elements handed over.
ParseResult rpc_parse_sieved(const std::string& body, Json* message, RpcSieve& sieve);

struct RpcChannel {
    const char* name;     // starts every line on standard error ("tvldebug --dap")
    size_t message_max;   // a larger message is refused and its bytes dropped as they arrive
    int (*give_up)();     // asked while a write waits for the reader: nonzero ends the write
    // Told of a message refused for its size once its body has passed: the first and the
    // last bytes of the body and the reason (null: only the line on standard error).
    void (*refused)(const std::string& head, const std::string& tail, const std::string& why) = nullptr;
    // Told of a message refused for its nesting: the members of its top level that are no
    // array or object, and the reason (null: only the line on standard error).
    void (*too_deep)(const Json& top, const std::string& why) = nullptr;
    RpcSieve sieve;   // no `take`: every message whole
    int in_fd = -1, out_fd = -1;
    bool in_closed = false, out_broken = false;
    bool out_nonblocking = false;   // out_fd never waits: a write takes what fits, poll waits for room
    RpcFrames frames;
};

// Moves the channel to descriptors of its own: standard input becomes /dev/null and standard
// output standard error, so that nothing else can reach the channel. False when it cannot.
bool rpc_take_stdio(RpcChannel& c);
// Closes the channel's descriptors and forgets what it read: the channel as before
// rpc_take_stdio (a new session's reset).
void rpc_close(RpcChannel& c);
// One line on standard error: "<name>: <text>".
void rpc_report(const RpcChannel& c, const std::string& text);
enum ReadResult { READ_MESSAGE, READ_NOTHING, READ_CLOSED };
// The next message (a JSON object): waits up to `wait_ms` (0: only what has arrived; -1:
// returns READ_NOTHING every 200 ms so that the caller can look at its signals). Frames and
// JSON that are refused are reported and passed over.
ReadResult rpc_read(RpcChannel& c, Json* message, int wait_ms);
// True when unread bytes wait on the descriptor (the caller reads again before it does
// slower work; rpc_read takes every complete frame already read before it answers nothing).
bool rpc_pending(RpcChannel& c);
// Frames and writes one message; false once the channel is gone (or given up while the
// reader took nothing). Invalid UTF-8 in its texts is replaced.
bool rpc_write(RpcChannel& c, const Json& message);
// The same for a message already written as JSON text (a hot answer built without JSON values).
bool rpc_write_text(RpcChannel& c, const std::string& body);
// Appends `text` to `out` as a JSON string, quoted and escaped as rpc_write writes it
// (invalid UTF-8 replaced).
void rpc_append_string(std::string& out, const std::string& text);
