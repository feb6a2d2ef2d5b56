// The DAP channel's framing: messages split across reads, refused headers, and the bytes up
// to the next Content-Length header dropped after a header that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/dap/dap.h"

// Feeds `chunks` one at a time, taking every frame after each: "body" for a message taken,
// "!reason" for a refused header.
static std::vector<std::string> frames_of(const std::vector<std::string>& chunks) {
    // One DapFrames serves the whole list of chunks, so bytes left over from one chunk and any
    // skipping begun by a refused header carry on into the next.
    DapFrames f;
    std::vector<std::string> got;
    for (const std::string& chunk : chunks) {
        f.buffer += chunk;
        // A chunk may complete several messages or none, so the buffer is drained until FRAME_NONE
        // before more is added. A refused header does not end the loop: frames behind it in the
        // same chunk are still taken.
        for (;;) {
            std::string body, error;
            FrameResult r = dap_take_frame(f, &body, &error);
            if (r == FRAME_NONE) break;
            // Only the reason up to the first semicolon is compared; without a semicolon, find
            // gives npos and substr keeps the whole text.
            got.push_back(r == FRAME_TAKEN ? body : "!" + error.substr(0, error.find(';')));
        }
    }
    return got;
}

// The length counts bytes of the body alone: {"a":1} becomes "Content-Length: 7", a blank line,
// then those 7 bytes.
static std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(DapWire, FramesAreFoundAgainAfterAHeaderThatCannotBeUsed) {
    const std::string A = frame("{\"a\":1}"), B = frame("{\"b\":2}");
    const std::string NO_LENGTH = "!header without Content-Length";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> want;
    } cases[] = {
        {"two frames in one read", {A + B}, {"{\"a\":1}", "{\"b\":2}"}},
        {"a frame a byte at a time", [&] {
             // With one string per byte, dap_take_frame is asked after each byte and has to answer
             // FRAME_NONE until the last one; an early frame or refusal would show as an extra
             // entry.
             std::vector<std::string> bytes;
             for (char c : A) bytes.emplace_back(1, c);
             return bytes;
         }(), {"{\"a\":1}"}},
        {"header names in any case, spaces after the value",
         {"content-LENGTH:   2  \r\nX-Other: y\r\n\r\n{}"}, {"{}"}},
        {"a header with a body and no length", {"X-Foo: 1\r\n\r\n{}" + A + B},
         {NO_LENGTH, "{\"a\":1}", "{\"b\":2}"}},
        {"the body and the next header split across reads",
         {"X-Foo: 1\r\n\r\n{\"junk\":", "true}Content-Le", "ngth: 7\r\n\r\n{\"a\":1}"},
         {NO_LENGTH, "{\"a\":1}"}},
        {"a length that is no number", {"Content-Length: many\r\n\r\n{}" + A},
         {"!Content-Length is not a number", "{\"a\":1}"}},
        {"a header without an end",
         {"Content-Length: 3\r\nX: " + std::string(DAP_HEADER_MAX, 'x'), A},
         {"!header block without an end (a blank line) within 1024 bytes", "{\"a\":1}"}},
        {"a body too large is skipped as it arrives",
         {"Content-Length: 2000000\r\n\r\n", std::string(1000000, ' '), std::string(1000000, ' ') + A},
         {"!message of 2000000 bytes refused (at most 1048576)", "{\"a\":1}"}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_of(c.chunks), c.want) << c.name;
}

TEST(DapWire, DroppedBytesAreNotKeptWhileNoHeaderComes) {
    DapFrames f;
    f.buffer = "X: 1\r\n\r\n";
    std::string body, error;
    // This header has no Content-Length, so its refusal starts the dropping that the loop below
    // relies on.
    ASSERT_EQ(dap_take_frame(f, &body, &error), FRAME_BAD);
    for (int i = 0; i < 100; ++i) {
        f.buffer += std::string(65536, 'z');
        ASSERT_EQ(dap_take_frame(f, &body, &error), FRAME_NONE);
    }
    // 100 pieces of 65536 bytes, 6553600 in all, have gone through. A short tail may stay, because
    // the 14 letters of "Content-Length" can be split across two reads.
    EXPECT_LT(f.buffer.size(), 16u);
}

// A hot answer written as text escapes its strings exactly as the JSON library writes them.
TEST(DapWire, StringsWrittenAsTextAreTheLibrarys) {
    // The last text is given its length, 5, because construction from a plain literal would stop
    // at the zero byte after "nul".
    const std::string texts[] = {"",           "plain V1 text", "say \"hi\"",       "back\\slash", "tab\tnew\nline\r",
                                 "\b\f\x01\x1f", "caret ^M",      "box \xe2\x94\x80", "bad \xff utf-8", std::string("nul\0x", 5)};
    for (const std::string& t : texts) {
        // Starting from "[" shows that rpc_append_string adds to what is already there instead of
        // replacing it.
        std::string out = "[";
        rpc_append_string(out, t);
        // The replace handler turns the invalid byte 0xff into U+FFFD; the library's default
        // handler would throw on it.
        EXPECT_EQ(out, "[" + Json(t).dump(-1, ' ', false, Json::error_handler_t::replace)) << t;
    }
}
