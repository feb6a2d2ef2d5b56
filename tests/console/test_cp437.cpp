// Code page 437 on the terminal: Unicode characters for UTF-8 terminals, ASCII stand-ins
// for the others, and typed characters back to their codes; the PC colour order.
#include <gtest/gtest.h>

#include "platform/console_internal.h"

namespace {

TEST(Cp437, SpotChecks) {
    struct Case {
        uint8_t code;
        uint32_t unicode;
        char ascii;
    } cases[] = {
        {0x00, 0x0020, ' '}, {0x01, 0x263A, 'o'}, {0x10, 0x25BA, '>'}, {0x1B, 0x2190, '<'},
        {'A', 'A', 'A'},     {0x7F, 0x2302, '^'}, {0x80, 0x00C7, 'C'}, {0x82, 0x00E9, 'e'},
        {0xB0, 0x2591, '.'}, {0xB3, 0x2502, '|'}, {0xBF, 0x2510, '+'}, {0xC0, 0x2514, '+'},
        {0xC4, 0x2500, '-'}, {0xCD, 0x2550, '='}, {0xD9, 0x2518, '+'}, {0xDA, 0x250C, '+'},
        {0xDB, 0x2588, '#'}, {0xE3, 0x03C0, 'p'}, {0xFE, 0x25A0, '#'}, {0xFF, 0x00A0, ' '},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_to_unicode(c.code), c.unicode) << int(c.code);
        EXPECT_EQ(cp437_to_ascii(c.code), c.ascii) << int(c.code);
    }
}

TEST(Cp437, EveryCodeHasOneCharacterAndPrintableStandIn) {
    for (int a = 1; a < 256; ++a) {
        char s = cp437_to_ascii(static_cast<uint8_t>(a));
        EXPECT_TRUE(s >= 0x20 && s < 0x7F) << a;
        for (int b = a + 1; b < 256; ++b)
            EXPECT_NE(cp437_to_unicode(static_cast<uint8_t>(a)), cp437_to_unicode(static_cast<uint8_t>(b)))
                << a << " " << b;
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(a))), a == 0x20 ? 0x20 : a);
    }
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1);  // the euro sign
}

TEST(Colours, PcOrderToAnsiOrder) {
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black blue green cyan red magenta brown grey
    for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(pc_to_ansi_colour(pc), ansi[pc]) << pc;
    EXPECT_EQ(pc_to_ansi_colour(9), 4);  // bright blue is blue, brightened elsewhere
}

}  // namespace
