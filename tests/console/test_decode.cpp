// The terminal input decoder: byte sequences of xterm, tmux/screen, rxvt and the Linux
// console to PC key codes, with no_scan and the Ctrl flag; lone Esc, broken and unknown
// sequences, UTF-8 text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard_internal.h"

namespace {

// Decodes everything as if nothing more were coming.
std::vector<KeyEvent> decode_all(const std::string& bytes) {
    std::vector<KeyEvent> keys;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 0;
    while (at < bytes.size()) {
        KeyEvent ev;
        size_t used = key_decode(p + at, bytes.size() - at, true, &ev);
        if (used == 0) {
            ADD_FAILURE() << "final decode made no progress";
            break;
        }
        if (ev.code >= 0) keys.push_back(ev);
        at += used;
    }
    return keys;
}

struct Case {
    const char* bytes;
    int code;
    int no_scan;
    bool ctrl;
};

std::string show(const char* s) {
    std::string out;
    for (; *s; ++s) out += (*s == 0x1B) ? std::string("\\e") : std::string(1, *s);
    return out;
}

TEST(Decode, SequencesToKeyCodes) {
    const Case cases[] = {
        // characters and control keys
        {"a", 'a', 0, false},
        {"\r", 13, 0, false},
        {"\t", 9, 0, false},
        {"\x7f", 8, 0, false},          // the Backspace key
        {"\x08", 8, 0, true},           // Ctrl-H
        {"\x03", 3, 0, true},           // Ctrl-C
        {"\x19", 25, 0, true},          // Ctrl-Y
        {"\x1c", 128, 0, true},         // Ctrl-\ stands for Ctrl-Break
        // xterm function keys, plain and modified
        {"\x1bOP", 187, 0, false},
        {"\x1bOS", 190, 0, false},
        {"\x1b[15~", 191, 0, false},
        {"\x1b[21~", 196, 0, false},
        {"\x1b[23~", 261, 0, false},    // F11
        {"\x1b[24~", 262, 0, false},    // F12
        {"\x1b[1;2P", 212, 0, false},   // Shift-F1
        {"\x1bO2P", 212, 0, false},     // Shift-F1, older xterm
        {"\x1bO1;2P", 212, 0, false},
        {"\x1b[20;2~", 220, 0, false},  // Shift-F9
        {"\x1b[20;5~", 230, 0, true},   // Ctrl-F9
        {"\x1b[1;5P", 222, 0, true},    // Ctrl-F1
        {"\x1b[1;3P", 232, 0, false},   // Alt-F1
        {"\x1b[24;2~", 264, 0, false},  // Shift-F12
        {"\x1b[23;5~", 265, 0, true},   // Ctrl-F11
        {"\x1b[24;3~", 268, 0, false},  // Alt-F12
        // cursor and editing keys in all their forms
        {"\x1b[A", 200, 0, false},
        {"\x1bOA", 200, 0, false},
        {"\x1b[1;2A", 200, 0, false},   // Shift-Up is Up
        {"\x1b[H", 199, 0, false},
        {"\x1bOH", 199, 0, false},
        {"\x1b[1~", 199, 0, false},
        {"\x1b[7~", 199, 0, false},
        {"\x1b[F", 207, 0, false},
        {"\x1b[4~", 207, 0, false},
        {"\x1b[8~", 207, 0, false},
        {"\x1b[5~", 201, 0, false},
        {"\x1b[6~", 209, 0, false},
        {"\x1b[2~", 210, 0, false},
        {"\x1b[3~", 211, 0, false},
        {"\x1b[1;5H", 247, 0, true},    // Ctrl-Home
        {"\x1b[1;5F", 245, 0, true},    // Ctrl-End
        {"\x1b[5;5~", 260, 0, true},    // Ctrl-PgUp
        {"\x1b[6;5~", 246, 0, true},    // Ctrl-PgDn
        {"\x1b[1;5D", 243, 0, true},    // Ctrl-Left
        {"\x1b[1;5C", 244, 0, true},    // Ctrl-Right
        {"\x1b[1;3A", 280, 0, false},   // Alt-Up
        {"\x1b\x1b[A", 280, 0, false},  // Alt-Up as an Esc prefix
        {"\x1b[3;5~", 275, 0, true},    // Ctrl-Delete
        {"\x1b[Z", 143, 0, false},      // Shift-Tab
        // rxvt
        {"\x1b[11~", 187, 0, false},
        {"\x1b[5^", 260, 0, true},      // Ctrl-PgUp
        {"\x1b[7^", 247, 0, true},      // Ctrl-Home
        {"\x1b[8^", 245, 0, true},      // Ctrl-End
        {"\x1b[33~", 220, 0, false},    // Shift-F9
        {"\x1b[25~", 214, 0, false},    // Shift-F3
        {"\x1b[34~", 221, 0, false},    // Shift-F10
        {"\x1b[2$", 210, 0, false},     // Shift-Insert
        {"\x1bOd", 243, 0, true},       // Ctrl-Left
        {"\x1b[a", 200, 0, false},      // Shift-Up
        {"\x1b[11^", 222, 0, true},     // Ctrl-F1
        // the Linux console
        {"\x1b[[A", 187, 0, false},
        {"\x1b[[E", 191, 0, false},
        // Alt with characters
        {"\x1br", 147, 0, false},       // Alt-R
        {"\x1bR", 147, 0, false},
        {"\x1bq", 144, 0, false},       // Alt-Q
        {"\x1bm", 178, 0, false},       // Alt-M
        {"\x1b" "1", 248, 0, false},    // Alt-1
        {"\x1b\x7f", 142, 0, false},    // Alt-Backspace
        // CSI u and modifyOtherKeys tell Ctrl-I, Ctrl-M, Ctrl-[ from Tab, Enter, Esc
        {"\x1b[105;5u", 9, 0, true},
        {"\x1b[109;5u", 13, 0, true},
        {"\x1b[91;5u", 27, 0, true},
        {"\x1b[104;5u", 8, 0, true},
        {"\x1b[9u", 9, 0, false},
        {"\x1b[13u", 13, 0, false},
        {"\x1b[27u", 27, 0, false},
        {"\x1b[127u", 8, 0, false},
        {"\x1b[114;3u", 147, 0, false},  // Alt-R
        {"\x1b[97;2u", 'A', 0, false},
        {"\x1b[97:65;2u", 'A', 0, false},
        {"\x1b[92;5u", 128, 0, true},   // Ctrl-\ as Ctrl-Break
        {"\x1b[27;5;105~", 9, 0, true},
        {"\x1b[27;5;109~", 13, 0, true},
        {"\x1b[27;3;114~", 147, 0, false},
        {"\x1b[233u", 130, 1, false},   // e acute
        // text typed as UTF-8 comes without a scan code
        {"\xc3\xa9", 130, 1, false},    // e acute
        {"\xe2\x96\x91", 0xB0, 1, false},
        {"\xc3\x87", 0x80, 1, false},
        {"\xcf\x80", 0xE3, 1, false},   // pi
    };
    for (const Case& c : cases) {
        std::vector<KeyEvent> keys = decode_all(c.bytes);
        ASSERT_EQ(keys.size(), 1u) << show(c.bytes);
        EXPECT_EQ(keys[0].code, c.code) << show(c.bytes);
        EXPECT_EQ(keys[0].no_scan, c.no_scan) << show(c.bytes);
        EXPECT_EQ(keys[0].ctrl, c.ctrl) << show(c.bytes);
    }
}

// These stand for no key; each is dropped whole and takes nothing after it along.
TEST(Decode, UnknownAndBrokenSequencesAreDroppedWhole) {
    const char* dropped[] = {
        "\x1b[99~",          // no such key
        "\x1b[I",            // focus in
        "\x1b[<0;10;5M",     // a mouse report
        "\x1b[?1;2c",        // a terminal's answer
        "\x1b[57399u",       // private-use function key
        "\x1b[1 q",          // intermediates
        "\x1b[1;2;3;4;5A",   // too many parameters
        "\x1b\xc3\xa9",      // Alt with a non-ASCII character
        "\xe2\x98",          // a truncated character, nothing more came
        "\xff\xfe",          // bytes that start no character
        "\x1bOZ",            // SS3 with an unknown final
        "\x1b\x01",          // Alt with a control character
        "\xe2\x82\xac",      // the euro sign has no code page 437 code
    };
    for (const char* d : dropped) {
        std::string bytes = std::string(d) + "x";
        std::vector<KeyEvent> keys = decode_all(bytes);
        ASSERT_EQ(keys.size(), 1u) << show(d);
        EXPECT_EQ(keys[0].code, 'x') << show(d);
    }
    EXPECT_TRUE(decode_all("\x1b[1;5").empty());  // cut short, nothing more came
    // A sequence broken by a stray control byte: the stray byte is a key of its own.
    std::vector<KeyEvent> keys = decode_all("\x1b[1;\r");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 13);
    keys = decode_all("\xe2(");  // a broken character: the ASCII after it stays
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, '(');
    // An endless run of parameters is cut off, never kept waiting for ever.
    std::string junk = "\x1b[" + std::string(100, '1');
    KeyEvent ev;
    size_t used = key_decode(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), false, &ev);
    EXPECT_GT(used, 0u);
    EXPECT_EQ(ev.code, -1);
}

TEST(Decode, WaitsForTheRestOfASequenceUnlessNothingMoreComes) {
    const char* prefixes[] = {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3",
                              "\xe2\x96", "\x1b\x1b"};
    for (const char* p : prefixes) {
        KeyEvent ev;
        std::string s = p;
        EXPECT_EQ(key_decode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false, &ev), 0u)
            << show(p);
    }
    // A lone Esc, and Esc typed twice.
    std::vector<KeyEvent> one = decode_all("\x1b");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].code, 27);
    EXPECT_FALSE(one[0].ctrl);
    std::vector<KeyEvent> two = decode_all("\x1b\x1b");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].code, 27);
    // Esc followed by a key sequence, as when typed quickly: Alt-prefixed, which is what
    // every terminal means by it.
    std::vector<KeyEvent> alt = decode_all("\x1b\x1bOP");
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(alt[0].code, 232);
}

TEST(Decode, SeveralKeysInOneRead) {
    std::vector<KeyEvent> keys = decode_all("ab\x1b[A\x1bOP\xc3\xa9\r");
    std::vector<int> codes;
    for (const KeyEvent& k : keys) codes.push_back(k.code);
    EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 200, 187, 130, 13}));
}

TEST(Decode, Latin1TerminalsSendSingleBytes) {
    key_decode_set_utf8(false);
    std::vector<KeyEvent> keys = decode_all("\xe9\xc7");  // e acute, C cedilla
    key_decode_set_utf8(true);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].code, 130);
    EXPECT_EQ(keys[0].no_scan, 1);
    EXPECT_EQ(keys[1].code, 0x80);
    EXPECT_TRUE(decode_all("\xe9").empty());  // not UTF-8: dropped
}

}  // namespace

namespace {

// Inside a bracketed paste every byte is text up to the end marker: control characters and
// Esc are characters with no_scan 1, NUL is dropped, UTF-8 becomes code page 437; an end
// marker split between two reads waits for the rest.
TEST(DecodePaste, EverythingUpToTheEndMarkerIsText) {
    struct PasteCase {
        std::string bytes;
        bool final;
        size_t used;
        int code;    // -1: nothing
        bool ended;
    };
    const PasteCase cases[] = {
        {"ab", false, 1, 'a', false},
        {"\r", false, 1, '\r', false},
        {"\x03", false, 1, 3, false},
        {std::string("\0x", 2), false, 1, -1, false},
        {"\x1b[21~", false, 1, 0x1B, false},     // a key's sequence: its Esc is a character
        {"\x1b[201~x", false, 6, -1, true},
        {"\x1b[20", false, 0, -1, false},        // may be the end marker: wait
        {"\x1b[20", true, 1, 0x1B, false},       // nothing more came: text
        {"\xc3\xa9", false, 2, 0x82, false},     // e acute
        {"\xc3", false, 0, -1, false},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(show(c.bytes.c_str()));
        KeyEvent ev;
        bool ended = true;
        size_t used = key_decode_pasted(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                        c.bytes.size(), c.final, &ev, &ended);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(ended, c.ended);
        if (used == 0 || c.ended) continue;
        EXPECT_EQ(ev.code, c.code);
        if (c.code >= 0) {
            EXPECT_TRUE(ev.pasted);
            EXPECT_EQ(ev.no_scan, 1);
        }
    }
}

}  // namespace
