// The values' encoding in process: what a decoder gets wrong (overlong forms, surrogates,
// sequences cut short, beyond U+10FFFF) shown as \xHH byte by byte, and the way back.
#include <gtest/gtest.h>

#include <string>

#include "debugger/dap/dap.h"

namespace {

struct EncodingScope {   // the session's encoding for one test, the default again after it
    explicit EncodingScope(DapEncoding e) { dap.encoding = e; }
    ~EncodingScope() { dap.encoding = DapEncoding::UTF8; }
};

std::string shown(const std::string& bytes) { return dap_display_text(bytes.data(), bytes.size()); }

}  // namespace

TEST(DapEncoding, BytesAreShownDecodedOrAsHex) {
    struct Case {
        DapEncoding encoding;
        std::string bytes, want;
    } cases[] = {
        {DapEncoding::UTF8, "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80"},
        {DapEncoding::UTF8, "a\rb\x1B\x7F", "a^Mb^[\\x7F"},
        {DapEncoding::UTF8, "\xC0\x80", "\\xC0\\x80"},                    // overlong NUL
        {DapEncoding::UTF8, "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong slash
        {DapEncoding::UTF8, "\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {DapEncoding::UTF8, "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {DapEncoding::UTF8, "\xE2\x98x", "\\xE2\\x98x"},                  // cut short
        {DapEncoding::UTF8, "\x80\xFE\xFF", "\\x80\\xFE\\xFF"},
        {DapEncoding::CP437, "caf\x82 \xEA\x7F\xFF\r", "caf\xC3\xA9 \xCE\xA9\xE2\x8C\x82\xC2\xA0^M"},
    };
    for (const Case& c : cases) {
        EncodingScope scope(c.encoding);
        EXPECT_EQ(shown(c.bytes), c.want) << c.bytes;
    }
}

TEST(DapEncoding, WhatTheEditorSendsBecomesTheScriptsBytes) {
    struct Case {
        DapEncoding encoding;
        std::string text;
        bool ok;
        std::string want;   // the bytes, or a piece of the reason
    } cases[] = {
        {DapEncoding::UTF8, "caf\xC3\xA9 \xE2\x98\x95", true, "caf\xC3\xA9 \xE2\x98\x95"},
        {DapEncoding::CP437, "caf\xC3\xA9 \xCE\xA9\t", true, "caf\x82 \xEA\t"},
        {DapEncoding::CP437, "\xE2\x98\xBA", true, "\x01"},   // the glyph of byte 1
        {DapEncoding::CP437, "x\xE2\x98\x95", false, "(U+2615), which code page 437 has not"},
    };
    for (const Case& c : cases) {
        EncodingScope scope(c.encoding);
        std::string bytes, why;
        EXPECT_EQ(dap_encode(c.text, &bytes, &why), c.ok) << c.text;
        EXPECT_NE((c.ok ? bytes : why).find(c.want), std::string::npos) << (c.ok ? bytes : why);
    }
}

TEST(DapEncoding, ASetValueReadsHexBackOnlyForTheBytesShownSo) {
    struct Case {
        const char* text;
        std::string want;
    } cases[] = {
        {"a\\xFFb\\xc3", "a\xFF" "b\xC3"},
        {"\\x7F\\x41\\x4", "\x7F\\x41\\x4"},   // below 7F and cut short: as typed
        {"\\xZZ\\", "\\xZZ\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(dap_emulator_value(c.text), c.want) << c.text;
}
