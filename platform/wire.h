// wire: the frame that carries one interrupt request, or its answer, over the API socket.
//
// Both directions use the same frame (little-endian, see docs/protocol.md):
//   u32 magic "TVP1" | u16 version | u16 flags | u16 regs[9] (AX BX CX DX SI DI BP ES FLAGS)
//   | u16 capacity | u16 length | length bytes of buffer
// A request's capacity is how many bytes the client accepts back into its buffer; an answer
// never carries more. Frames are length-checked; anything malformed is refused, never guessed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/api_list.h"  // the signature values the frames carry
#include "platform/intcall.h"

constexpr uint32_t WIRE_MAGIC = 0x31505654u;  // "TVP1"
constexpr uint16_t WIRE_VERSION = 1;
constexpr size_t WIRE_MAX_BUFFER = 4096;
constexpr size_t WIRE_HEADER_SIZE = 4 + 2 + 2 + 9 * 2 + 2 + 2;
constexpr size_t WIRE_MAX_FRAME = WIRE_HEADER_SIZE + WIRE_MAX_BUFFER;

constexpr uint16_t WIRE_FLAG_TERMINAL = 0x0001;  // a terminal descriptor rides along (SCM_RIGHTS)
// In an answer only: the emulator refused the connection (too many clients) and closes it.
constexpr uint16_t WIRE_FLAG_BUSY = 0x0002;

struct WireFrame {
    Regs regs;
    uint16_t flags;
    uint16_t capacity;
    uint16_t length;
    uint8_t data[WIRE_MAX_BUFFER];
};

enum WireStatus {
    WIRE_OK,
    WIRE_NEED_MORE,    // the bytes so far are a valid prefix of a frame
    WIRE_BAD_MAGIC,
    WIRE_BAD_VERSION,
    WIRE_BAD_FLAGS,
    WIRE_TOO_LONG,     // length or capacity above WIRE_MAX_BUFFER
};

// Encodes `frame` into `out`; returns the number of bytes written, 0 when `out` is too small
// or the frame's length or capacity is out of range.
size_t wire_encode(const WireFrame& frame, uint8_t* out, size_t out_size);
// The same from the frame's parts, its buffer's `length` bytes read from `data`.
size_t wire_encode_parts(const Regs& regs, uint16_t flags, uint16_t capacity, const uint8_t* data,
                         uint16_t length, uint8_t* out, size_t out_size);

// Decodes one frame from the start of `in`. On WIRE_OK `*consumed` is the frame's size.
WireStatus wire_decode(const uint8_t* in, size_t size, WireFrame* frame, size_t* consumed);
// Rewrites the flags of a frame that wire_encode wrote into `encoded`.
void wire_set_flags(uint8_t* encoded, uint16_t flags);

// Connects a stream socket to the Unix socket at `path` (close-on-exec); -1 on failure.
int wire_connect(const char* path);

// Socket I/O of whole frames. `pass_fd` >= 0 is sent along with SCM_RIGHTS (and the
// terminal flag is set). wire_recv stores a received descriptor in `*got_fd` (or -1).
// `timeout_ms` < 0 waits for ever. Both return false on any failure (closed, malformed,
// timed out); a malformed frame closes nothing by itself: the caller decides.
bool wire_send(int sock, const WireFrame& frame, int pass_fd);
// Sends frames already encoded one after the other, `pass_fd` (>= 0) with the first bytes
// (the first frame's terminal flag is the caller's to set); false on failure.
bool wire_send_bytes(int sock, const uint8_t* frames, size_t size, int pass_fd = -1);
bool wire_recv(int sock, WireFrame* frame, int* got_fd, int timeout_ms);

// Why a wire_recv failed, for a caller that tells a client's malformed frame (logged, then
// the connection dropped) from a client that simply went away. `*why` gets the decoder's
// verdict (WIRE_NEED_MORE for a frame cut short).
enum WireRecvError {
    WIRE_RECV_OK,
    WIRE_RECV_CLOSED,     // the peer closed between frames
    WIRE_RECV_MALFORMED,  // bad header, truncated frame, or flag and descriptor disagree
    WIRE_RECV_TIMEOUT,
    WIRE_RECV_IO,
};
WireRecvError wire_recv_status(int sock, WireFrame* frame, int* got_fd, int timeout_ms,
                               WireStatus* why);

// The receiving side of one connection that reads a whole frame in one call when it is
// there: bytes that arrive after a frame are kept for the next.
struct WireReader {
    size_t have = 0;
    // Called when a receive that waits for ever finds the socket's receive timeout
    // (SO_RCVTIMEO) passed; the receive then goes on waiting. Null: such a socket is polled.
    void (*on_slice)() = nullptr;
    // Microseconds to look for an answer without sleeping before a receive that waits for
    // ever sleeps: an answer that comes within it costs no wake-up (0: sleep at once).
    int spin_us = 0;
    uint8_t buf[WIRE_MAX_FRAME];
};
// Receives one frame through `reader`: the first bytes are awaited for `first_timeout_ms`
// (< 0: for ever, blocking in the receive itself), the rest of a begun frame for
// `rest_timeout_ms`. What is already there is always read without a wait.
WireRecvError wire_read(int sock, WireReader* reader, WireFrame* frame, int* got_fd,
                        int first_timeout_ms, int rest_timeout_ms, WireStatus* why);
