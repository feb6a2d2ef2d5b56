// The DAP channel's framing: messages split across reads, refused headers, and the bytes up
// to the next Content-Length header dropped after a header that cannot be used; the bound on
// the nesting of a message.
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
        // A JSON body holds no line that starts with a header's name: such a line ends the
        // skip, so a length that no body follows loses nothing after it.
        {"a length with no body, the next header in the same read",
         {"Content-Length: 2000000\r\n\r\n" + A}, {"!message of 2000000 bytes refused (at most 1048576)", "{\"a\":1}"}},
        {"a length with no body, the next header split at its name",
         {"Content-Length: 2000000\r\n\r\n{\"seq\":1,\r\nContent-Le", "ngth: 7\r\n\r\n{\"a\":1}"},
         {"!message of 2000000 bytes refused (at most 1048576)", "{\"a\":1}"}},
        {"a header's text inside a string of a refused body does not end it",
         {"Content-Length: 1048600\r\n\r\n{\"x\":\"Content-Length: 7\\r\\n\\r\\n{}" + std::string(1048600 - 35, ' ') + "\"}" + A},
         {"!message of 1048600 bytes refused (at most 1048576)", "{\"a\":1}"}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_of(c.chunks), c.want) << c.name;
}

// Every length beyond the cap is refused with the same message, its digits as written, and
// the message after it is read.
TEST(DapWire, LengthsOfAnySizeAreRefusedAlike) {
    const std::string A = frame("{\"a\":1}");
    for (const char* digits : {"1048577", "1099511627776", "1099511627777", "18446744073709551616",
                               "1000000000000000000000000000000", "000001099511627776"}) {
        std::string written = std::string(digits).substr(std::string(digits).find_first_not_of('0'));
        std::vector<std::string> want = {"!message of " + written + " bytes refused (at most 1048576)", "{\"a\":1}"};
        EXPECT_EQ(frames_of({std::string("Content-Length: ") + digits + "\r\n\r\n" + A}), want) << digits;
    }
}

// The nesting bound: a message may be RPC_DEPTH_MAX levels deep, not one more, whatever
// nests (arrays, objects, in any member); brackets in strings do not count. A refused
// message keeps the scalar members of its top level, for the answer.
TEST(DapWire, MessagesNestedTooDeepAreRefused) {
    auto nest = [](int levels, const std::string& open, const std::string& close) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += open;
        s += "0";
        for (int i = 0; i < levels; ++i) s += close;
        return s;
    };
    const int M = RPC_DEPTH_MAX;
    struct Case {
        const char* name;
        std::string body;
        ParseResult want;
        Json top;   // what *message holds after the parse (for PARSE_OK: only its "seq")
    } cases[] = {
        {"arrays up to the bound", "{\"seq\":1,\"a\":" + nest(M - 1, "[", "]") + "}", PARSE_OK, {{"seq", 1}}},
        {"objects up to the bound", nest(M - 1, "{\"k\":", "}").insert(0, "{\"seq\":2,\"a\":") + "}", PARSE_OK, {{"seq", 2}}},
        {"brackets in strings, after an escaped quote", "{\"seq\":3,\"a\":\"x\\\"" + std::string(1000, '[') + "\\\\\"}",
         PARSE_OK, {{"seq", 3}}},
        {"arrays one beyond, after a string that ends in a backslash",
         "{\"seq\":6,\"a\":\"\\\\\",\"b\":" + nest(M, "[", "]") + "}", PARSE_TOO_DEEP, {{"seq", 6}, {"a", "\\"}}},
        {"arrays one beyond", "{\"seq\":4,\"type\":\"request\",\"a\":" + nest(M, "[", "]") + "}", PARSE_TOO_DEEP,
         {{"seq", 4}, {"type", "request"}}},
        {"objects 200,000 deep in the arguments, seq after them",
         "{\"arguments\":" + nest(200000, "{\"k\":", "}") + ",\"command\":\"evaluate\",\"seq\":5}", PARSE_TOO_DEEP,
         {{"command", "evaluate"}, {"seq", 5}}},
        {"an id 200,000 deep", "{\"jsonrpc\":\"2.0\",\"id\":" + nest(200000, "[", "]") + ",\"method\":\"m\"}",
         PARSE_TOO_DEEP, {{"jsonrpc", "2.0"}, {"method", "m"}}},
        {"an array 200,000 deep", nest(200000, "[", "]"), PARSE_TOO_DEEP, Json::object()},
        {"no JSON", "{\"seq\":", PARSE_NOT_JSON, nullptr},
        {"no object", "[1]", PARSE_NOT_OBJECT, nullptr},
    };
    for (const Case& c : cases) {
        Json message;
        ParseResult r = rpc_parse(c.body, &message);
        EXPECT_EQ(r, c.want) << c.name;
        if (r == PARSE_OK) message = {{"seq", message["seq"]}};
        EXPECT_EQ(message, c.top) << c.name;
    }
}

// The sieve's elements, as the channel's owner is given them (each array starts them again).
static std::vector<Json> taken;

// A request's breakpoints are handed over as they are parsed, and only those of
// arguments.breakpoints of a message whose command is setBreakpoints; the message keeps the
// rest as rpc_parse would.
TEST(DapWire, TheSieveTakesOnlyTheBreakpointsOfSetBreakpoints) {
    RpcSieve sieve{"command", "setBreakpoints", "arguments", "breakpoints",
                   [] { taken.clear(); }, [](const Json& element) { taken.push_back(element); }};
    const std::string SOURCE = "\"source\":{\"path\":\"/a.tvl\"}";
    struct Case {
        const char* name;
        std::string body;
        bool sieved;
        std::vector<Json> want;   // the elements taken (when sieved)
    } cases[] = {
        {"the command after the arguments, elements of any kind",
         "{\"arguments\":{" + SOURCE + ",\"breakpoints\":[{\"line\":3,\"condition\":\"V1 = [2]\"},7,[1,{}],null]},"
         "\"command\":\"setBreakpoints\",\"seq\":1}",
         true, {{{"line", 3}, {"condition", "V1 = [2]"}}, 7, Json::array({1, Json::object()}), nullptr}},
        {"the command first, an empty array", "{\"command\":\"setBreakpoints\",\"arguments\":{\"breakpoints\":[]}}", true, {}},
        {"the last of two arrays, as the message keeps the last member",
         "{\"command\":\"setBreakpoints\",\"arguments\":{\"breakpoints\":[1],\"breakpoints\":[{\"line\":2}]}}", true,
         {{{"line", 2}}}},
        {"another command's breakpoints",
         "{\"command\":\"setFunctionBreakpoints\",\"arguments\":{\"breakpoints\":[{\"name\":\"setBreakpoints\"}]}}",
         false, {}},
        {"the command's name escaped: read whole",
         "{\"command\":\"setBreakpoint\\u0073\",\"arguments\":{\"breakpoints\":[{\"line\":1}]}}", false, {}},
        {"a command member that is no string, then one that is",
         "{\"command\":[\"x\"],\"arguments\":{\"breakpoints\":[5]},\"command\":\"setBreakpoints\"}", true, {5}},
        {"setBreakpoints named at the top only as a value of another member",
         "{\"type\":\"setBreakpoints\",\"command\":\"next\",\"arguments\":{\"breakpoints\":[5]}}", false, {}},
        {"breakpoints elsewhere than in the arguments",
         "{\"command\":\"setBreakpoints\",\"breakpoints\":[1],\"other\":{\"breakpoints\":[2]},"
         "\"arguments\":{\"inner\":{\"breakpoints\":[3]}}}",
         true, {}},
    };
    for (const Case& c : cases) {
        taken.clear();
        Json plain, message;
        ASSERT_EQ(rpc_parse(c.body, &plain), PARSE_OK) << c.name;
        ASSERT_EQ(rpc_parse_sieved(c.body, &message, sieve), PARSE_OK) << c.name;
        EXPECT_EQ(sieve.sieved, c.sieved) << c.name;
        EXPECT_EQ(taken, c.want) << c.name;
        if (c.sieved && plain["arguments"].contains("breakpoints")) plain["arguments"]["breakpoints"] = Json::array();
        EXPECT_EQ(message, plain) << c.name;
    }
    Json message;
    EXPECT_EQ(rpc_parse_sieved("{\"command\":\"setBreakpoints\",\"arguments\":{\"breakpoints\":[1,", &message, sieve),
              PARSE_NOT_JSON);
    EXPECT_FALSE(sieve.sieved);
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
