// The API frame: encode/decode round trips, every rejection, and whole frames over a
// socket pair with a descriptor riding along.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/wire.h"

// Builds known frames, turns them into bytes, and checks what the decoder or the socket receiver
// makes of them, whole, cut short or altered. The frames come from sample_frame, whose body
// pattern makes shifted or lost bytes show and whose capacity of 300 needs both bytes of its
// field. The codec tests hand the encoded bytes straight to wire_decode, often after changing one
// of them. The socket tests send through one end of a SocketPair and receive at the other, which
// adds timeouts, closed peers and passed descriptors.
static WireFrame sample_frame(uint16_t length) {
    WireFrame f{};
    f.regs = {0x5201, 0x1234, 0x0006, 0xBEEF, 7, 0xFFFF, API_SIGNATURE, 0x0102, 0x0202};
    f.capacity = 300;
    f.length = length;
    for (uint16_t i = 0; i < length; ++i) f.data[i] = static_cast<uint8_t>(i * 7);
    return f;
}

// The buffer starts at the largest frame size and shrinks to what wire_encode reports, so a
// refused frame, reported as 0, gives an empty vector.
static std::vector<uint8_t> encode(const WireFrame& f) {
    std::vector<uint8_t> out(WIRE_MAX_FRAME);
    out.resize(wire_encode(f, out.data(), out.size()));
    return out;
}

TEST(WireCodec, RoundTripKeepsEveryFieldAndTheLayoutIsLittleEndian) {
    // No body, the shortest body and the longest one allowed.
    for (uint16_t len : {uint16_t(0), uint16_t(1), uint16_t(WIRE_MAX_BUFFER)}) {
        WireFrame f = sample_frame(len);
        auto bytes = encode(f);
        ASSERT_EQ(bytes.size(), WIRE_HEADER_SIZE + len);
        WireFrame g{};
        size_t used = 0;
        ASSERT_EQ(wire_decode(bytes.data(), bytes.size(), &g, &used), WIRE_OK);
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(0, memcmp(&f.regs, &g.regs, sizeof f.regs));
        EXPECT_EQ(g.capacity, 300);
        EXPECT_EQ(g.length, len);
        EXPECT_EQ(0, memcmp(f.data, g.data, len));
    }
    auto b = encode(sample_frame(2));
    // Four bytes of magic, the version and the flags as 16-bit fields, then the first two
    // registers low byte first: 0x5201 is sent as 01 52.
    const uint8_t head[] = {'T', 'V', 'P', '1', 1, 0, 0, 0, 0x01, 0x52, 0x34, 0x12};
    EXPECT_EQ(0, memcmp(b.data(), head, sizeof head));
    // The nine 16-bit registers fill bytes 8 to 25, so capacity starts at 26. 300 is 0x012C, which
    // puts 0x2C here and 0x01 in the next byte.
    EXPECT_EQ(b[26], 300 & 0xFF);  // capacity
    EXPECT_EQ(b[27], 300 >> 8);
    EXPECT_EQ(b[28], 2);  // length
}

// On a stream the next frame may already be in the buffer; used tells the caller where this one
// ends.
TEST(WireCodec, DecodeStopsAtTheFrameEndWhenMoreFollows) {
    auto b = encode(sample_frame(5));
    b.push_back('X');
    WireFrame g{};
    size_t used = 0;
    ASSERT_EQ(wire_decode(b.data(), b.size(), &g, &used), WIRE_OK);
    EXPECT_EQ(used, b.size() - 1);
}

// A prefix of a valid frame, even an empty one, is incomplete and not an error, so a reader can
// keep collecting bytes and try again.
TEST(WireCodec, EveryTruncatedPrefixNeedsMore) {
    auto b = encode(sample_frame(40));
    WireFrame g{};
    size_t used = 0;
    for (size_t n = 0; n < b.size(); ++n)
        ASSERT_EQ(wire_decode(b.data(), n, &g, &used), WIRE_NEED_MORE) << "prefix " << n;
}

TEST(WireCodec, RejectsMalformedHeaders) {
    struct Case {
        size_t offset;
        uint8_t value;
        WireStatus expected;
    } cases[] = {
        {0, 'X', WIRE_BAD_MAGIC},    {3, '2', WIRE_BAD_MAGIC},
        {4, 2, WIRE_BAD_VERSION},    {5, 1, WIRE_BAD_VERSION},
        {6, 0x04, WIRE_BAD_FLAGS},   {7, 0x80, WIRE_BAD_FLAGS},  // 0x02 is the busy answer
        {27, 0x10, WIRE_TOO_LONG},   // capacity above the limit
        {29, 0x11, WIRE_TOO_LONG},   // length above the limit
    };
    for (const auto& c : cases) {
        // A fresh frame for each row keeps it to a single fault. Changing only the high byte is
        // enough: capacity 0x012C becomes 0x102C, and length 3 becomes 0x1103.
        auto b = encode(sample_frame(3));
        b[c.offset] = c.value;
        WireFrame g{};
        size_t used = 0;
        EXPECT_EQ(wire_decode(b.data(), b.size(), &g, &used), c.expected) << "offset " << c.offset;
        // The fault is seen as soon as its field is there, not only with the whole frame.
        EXPECT_EQ(wire_decode(b.data(), c.offset + 2, &g, &used), c.expected) << "offset " << c.offset;
    }
    // Exactly the limit is fine; one above is not.
    auto b = encode(sample_frame(0));
    b[26] = WIRE_MAX_BUFFER & 0xFF;
    b[27] = WIRE_MAX_BUFFER >> 8;
    WireFrame g{};
    size_t used;
    EXPECT_EQ(wire_decode(b.data(), b.size(), &g, &used), WIRE_OK);
    // This makes capacity one above the limit only while the low byte of WIRE_MAX_BUFFER is zero.
    b[26] = 1;
    EXPECT_EQ(wire_decode(b.data(), b.size(), &g, &used), WIRE_TOO_LONG);
}

// A refusal is a return of 0. The frame is rebuilt before a new field is spoiled, so that no
// earlier fault can be the cause.
TEST(WireCodec, EncodeRefusesWhatCannotBeSent) {
    uint8_t out[WIRE_MAX_FRAME];
    WireFrame f = sample_frame(10);
    EXPECT_EQ(wire_encode(f, out, WIRE_HEADER_SIZE + 9), 0u);  // no room
    f.capacity = WIRE_MAX_BUFFER + 1;
    EXPECT_EQ(wire_encode(f, out, sizeof out), 0u);
    f = sample_frame(10);
    // Set after the frame is built, so that the fill loop in sample_frame does not run to this
    // length.
    f.length = WIRE_MAX_BUFFER + 1;
    EXPECT_EQ(wire_encode(f, out, sizeof out), 0u);
    f = sample_frame(10);
    f.flags = 0x0100;
    EXPECT_EQ(wire_encode(f, out, sizeof out), 0u);
}

// Owns both ends; -1 marks an end that is not open. A test that closes an end itself must set it
// to -1, or the destructor would close that number again, which may by then belong to another
// descriptor.
struct SocketPair {
    int a = -1, b = -1;
    SocketPair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            a = sv[0];
            b = sv[1];
        }
    }
    ~SocketPair() {
        if (a >= 0) close(a);
        if (b >= 0) close(b);
    }
};

TEST(WireSocket, FramePassesWithAndWithoutADescriptor) {
    SocketPair sp;
    WireFrame f = sample_frame(WIRE_MAX_BUFFER);
    // Nobody reads until the send returns, so the longest frame has to fit in the socket's buffer.
    ASSERT_TRUE(wire_send(sp.a, f, -1));
    WireFrame g{};
    // A value other than -1 to begin with shows that wire_recv resets it when no descriptor came.
    int fd = 123;
    ASSERT_TRUE(wire_recv(sp.b, &g, &fd, 2000));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(g.flags, 0);
    EXPECT_EQ(0, memcmp(f.data, g.data, WIRE_MAX_BUFFER));

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    ASSERT_TRUE(wire_send(sp.a, sample_frame(1), pipefd[1]));
    ASSERT_TRUE(wire_recv(sp.b, &g, &fd, 2000));
    // sample_frame leaves the flags at zero, so it is wire_send that marks the frame when given a
    // descriptor.
    EXPECT_EQ(g.flags, WIRE_FLAG_TERMINAL);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "k", 1), 1);  // the received descriptor is the pipe's write end
    char c = 0;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    // The received descriptor is a duplicate with its own number, so it is closed in addition to
    // both ends of the pipe.
    close(fd);
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST(WireSocket, ByteByByteArrivalIsReassembled) {
    SocketPair sp;
    auto bytes = encode(sample_frame(50));
    std::thread writer([&] {
        for (uint8_t byte : bytes) ASSERT_EQ(write(sp.a, &byte, 1), 1);
    });
    WireFrame g{};
    int fd;
    EXPECT_TRUE(wire_recv(sp.b, &g, &fd, 5000));
    // The writer uses bytes and sp by reference, so it must finish before they go out of scope.
    writer.join();
    EXPECT_EQ(g.length, 50);
}

// A peer that closes before sending anything is CLOSED, one that closes inside a frame is
// MALFORMED, and one that stays open but silent is a TIMEOUT. The truncated bytes appear twice,
// differing only in close_after, to separate the last two.
TEST(WireSocket, ReceiveFailuresAreToldApart) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool close_after;
        WireRecvError expected;
    };
    auto good = encode(sample_frame(8));
    // 20 bytes end inside the registers, while cut_body has the full header and lacks one byte of
    // the body.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 20);
    std::vector<uint8_t> cut_body(good.begin(), good.end() - 1);
    std::vector<uint8_t> flagged = good;
    flagged[6] = 1;  // says a terminal rides along, but none does
    Case cases[] = {
        {{}, true, WIRE_RECV_CLOSED},
        {{'G', 'E', 'T', ' '}, false, WIRE_RECV_MALFORMED},  // refused without waiting
        {truncated, true, WIRE_RECV_MALFORMED},
        {cut_body, true, WIRE_RECV_MALFORMED},
        {flagged, false, WIRE_RECV_MALFORMED},
        {truncated, false, WIRE_RECV_TIMEOUT},
    };
    for (const auto& c : cases) {
        SocketPair sp;
        if (!c.bytes.empty()) {
            ASSERT_EQ(write(sp.a, c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
        }
        if (c.close_after) {
            // Bytes written before the close can still be read, so the receiver sees them first
            // and the end of the stream after.
            close(sp.a);
            sp.a = -1;
        }
        WireFrame g{};
        int fd = 0;
        WireStatus why;
        // The timeout is short because the last row has to sit it out.
        EXPECT_EQ(wire_recv_status(sp.b, &g, &fd, 300, &why), c.expected) << c.bytes.size();
        EXPECT_EQ(fd, -1);
    }
}

// Writing to a closed peer raises SIGPIPE by default, which would end the whole test program;
// reaching the check with a plain false is part of what is tested.
TEST(WireSocket, SendToAClosedPeerFailsWithoutSignal) {
    SocketPair sp;
    close(sp.b);
    sp.b = -1;
    EXPECT_FALSE(wire_send(sp.a, sample_frame(4), -1));
}
