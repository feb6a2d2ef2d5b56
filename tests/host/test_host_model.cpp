// Tests of the host screen's terminal model: what the emulator draws from it, fed to a
// terminal of the test's own, shows exactly what the host's bytes make on a terminal fed
// with them directly -- colours, attributes, line drawing, cursor addressing, clears, wide
// characters, the alternate screen -- drawn piece by piece or all at once on re-opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "talvane/host_model.h"
#include "tests/host/vterm_view.h"

struct ModelTest : ::testing::Test {
    void SetUp() override {
        host_model_resize(80, 24);
        host_model_reset();
    }
};

// Feeds the pieces to the model and to a reference terminal, drawing after each piece into
// a viewer with one frame (as the screen does while shown); then draws the whole state anew
// into a second viewer (as a re-opened screen does). Both must show what the reference shows.
static void expect_drawn_exactly(const std::vector<std::string>& pieces, const char* what) {
    VtermView reference, live, reopened;
    ModelFrame frame;
    for (const std::string& piece : pieces) {
        host_model_feed(piece.data(), piece.size());
        reference.feed(piece);
        live.feed(host_model_draw(&frame, MODEL_ROWS_MAX));
    }
    EXPECT_EQ(live.differs_from(reference), "") << what;
    ModelFrame fresh;
    reopened.feed(host_model_draw(&fresh, MODEL_ROWS_MAX));
    EXPECT_EQ(reopened.differs_from(reference), "") << what;
    EXPECT_EQ(host_model_text(), reference.text()) << what;
}

TEST_F(ModelTest, DrawsWhatTheHostDrew) {
    std::string scroll;
    for (int i = 0; i < 40; ++i) scroll += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"colours and attributes",
         {"\x1b[1;31mRED\x1b[0m \x1b[7mREV\x1b[0m \x1b[4;32;44mUL\x1b[0m ",
          "\x1b[3;9mIS\x1b[0m \x1b[38;5;200mP\x1b[48;2;1;2;3mQ\x1b[0m \x1b[95;103mBRIGHT\x1b[0m\r\n"}},
        {"a coloured blank run keeps its background", {"a\x1b[41m     \x1b[0mb\x1b[44m   \x1b[0m"}},
        {"cursor addressing and clears",
         {"junk everywhere\r\nmore", "\x1b[2J\x1b[5;10HAT", "\x1b[H\x1b[K", "\x1b[12;70Hright\x1b[3;1H"}},
        {"line drawing", {"\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B done"}},
        {"scrolling", {scroll}},
        {"wide and accented characters", {"\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9 e\xcc\x81"}},
        {"the alternate screen and back", {"main\r\n", "\x1b[?1049h\x1b[2Jfull screen", "\x1b[?1049l"}},
        {"erasing characters and lines", {"abcdefgh\x1b[3D\x1b[K\r\n12345\x1b[2D\x1b[1P\x1b[1@"}},
    };
    for (const Case& c : cases) {
        host_model_reset();
        expect_drawn_exactly(c.pieces, c.what);
    }
}

TEST_F(ModelTest, HiddenCursorIsHiddenOnTheTerminal) {
    ModelFrame frame;
    host_model_feed("\x1b[?25l", 6);
    EXPECT_NE(host_model_draw(&frame, MODEL_ROWS_MAX).find("\x1b[?25l"), std::string::npos);
    host_model_feed("\x1b[?25h", 6);
    EXPECT_NE(host_model_draw(&frame, MODEL_ROWS_MAX).find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(host_model_draw(&frame, MODEL_ROWS_MAX), "");   // nothing changed: nothing sent
}

// 6 KB of coloured output and cursor moves cut at arbitrary bytes (escape sequences split
// across pieces), drawn between pieces: no debris, and a re-opened screen shows the last
// state exactly.
TEST_F(ModelTest, ABurstOfEscapeSequencesCutAnywhereLeavesNoDebris) {
    std::mt19937 rng(7);
    std::string burst;
    while (burst.size() < 6000) {
        switch (rng() % 4) {
        case 0: burst += "\x1b[" + std::to_string(rng() % 8 + 30) + ";1m"; break;
        case 1: burst += "\x1b[" + std::to_string(rng() % 24 + 1) + ";" + std::to_string(rng() % 80 + 1) + "H"; break;
        case 2: burst += "XXXX\x1b[0m"; break;
        case 3: burst += "\x1b[K\r\n"; break;
        }
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < burst.size();) {
        size_t n = rng() % 300 + 1;
        pieces.push_back(burst.substr(at, n));
        at += n;
    }
    pieces.push_back("\x1b[2J\x1b[10;30H\x1b[1;33mLAST STATE\x1b[0m");
    expect_drawn_exactly(pieces, "burst");
    std::string text = host_model_text();
    EXPECT_EQ(text.find('['), std::string::npos) << text;   // no escape-sequence debris
}

// Random bytes: whatever the model makes of them is what the terminal shows; an escape
// sequence that never ends and a resize in the middle change nothing about that.
TEST_F(ModelTest, NoiseAndAnEndlessEscapeSequenceAreDrawnFaithfully) {
    std::mt19937 rng(11);
    std::vector<std::string> pieces;
    for (int i = 0; i < 64; ++i) {
        std::string piece(4096, '\0');
        for (char& c : piece) c = static_cast<char>(rng() % 256);
        pieces.push_back(piece);
    }
    pieces.push_back("\x1b[" + std::string(100000, '1'));   // parameters without end
    pieces.push_back("\x1b]0;" + std::string(100000, 't'));   // a title without end
    pieces.push_back("\x07\x1b" "c after");
    expect_drawn_exactly(pieces, "noise");
    host_model_resize(100, 30);
    host_model_resize(80, 24);
    expect_drawn_exactly({"\x1b" "c\x1b[5;5Hstill drawn"}, "after resizes");   // ESC c: both reset
}

// Input that libvterm 0.1 mishandles is kept from it: a C1 control written in UTF-8 (an ST
// then CSI K used to crash it), whole or with its C2 at the end of one piece and the rest in
// the next, while a C2 starting a printable character split the same way still draws it; and
// a resize after the host set a scrolling region, then scrolled, writes only inside the new
// screen (libvterm kept the old region and scrolled outside its buffer); a REP (CSI b) on a
// new model returns; a terminal one column wide is modelled two wide.
TEST_F(ModelTest, InputLibvtermMishandlesIsKeptFromIt) {
    ModelFrame frame;
    VtermView live;
    const char* const pieces[] = {"\xc2\x9c\x1b[K", "ab", "cd\xc2", "\x9c\x1b[K", "\xc2", ("\x9b" "2K"),
                                  "e\xc2", "\xa9 f\xc2\x85g\xc2\x90h\xc2\x9fi"};
    for (const char* piece : pieces) {
        host_model_feed(piece, strlen(piece));
        live.feed(host_model_draw(&frame, MODEL_ROWS_MAX));
    }
    VtermView reference;
    reference.feed("abcd2Ke\xc2\xa9 fghi");
    EXPECT_EQ(live.differs_from(reference), "");
    EXPECT_EQ(host_model_text(), reference.text());

    auto feed = [](const std::string& bytes) { host_model_feed(bytes.data(), bytes.size()); };
    // libvterm took a UTF-8 sequence across the control that cut it (C2, FF, 9B was a CSI);
    // cut or stray bytes are replacement characters.
    host_model_reset();
    feed("\xc2\x0c\x9b\x9c\x1b[K\xc2\x1b[m\x9b\x1b[K");
    EXPECT_EQ(host_model_text().substr(0, 18), "\xef\xbf\xbd\n \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\n");
    std::string scrolled;
    for (int i = 0; i < 60; ++i) scrolled += "row " + std::to_string(i) + "\r\n";
    const int sizes[][2] = {{40, 2}, {20, 4}, {40, 10}, {120, 50}};
    for (const auto& size : sizes) {
        host_model_reset();
        feed("\x1b[5;20r\x1b[20;1H");   // a region from row 5 to row 20, the cursor in it
        feed(scrolled);
        host_model_resize(size[0], size[1]);
        feed("e\xcc\x81\x1b[3S\x1b[3T\x1b[2L\x1b[2M");   // scrolls in the new screen
        feed(scrolled);
        std::string text = host_model_text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), size[1]);
        EXPECT_NE(text.find("row 59"), std::string::npos) << size[0] << "x" << size[1] << "\n" << text;
        host_model_resize(80, 24);
    }
    // More than 16 parameters wrote past libvterm's array: the first 16 are kept.
    host_model_reset();
    std::string many = "\x1b[?1";
    for (int i = 0; i < 40; ++i) many += i % 2 ? ";1" : ":1";
    feed(many + "h\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;4;1;1;1;1;1;1;1m" + "UL\x1b[0m" + many + "m");
    feed("\x1b\x01\x92)" + many.substr(1) + "m");   // ESC, control, stray byte, ')', [: a CSI
    VtermView shown;
    ModelFrame fresh;
    shown.feed(host_model_draw(&fresh, MODEL_ROWS_MAX));
    VtermView underlined;
    underlined.feed("\x1b[1;4mUL");
    EXPECT_EQ(shown.differs_from(underlined), "");
    host_model_reset();   // a REP before any character made it loop for ever
    feed("\x1b[b\x1b[3bX");
    EXPECT_NE(host_model_text().find('X'), std::string::npos);
    host_model_resize(40, 10);   // a new, empty model
    feed("\x1b[5bY");
    EXPECT_NE(host_model_text().find('Y'), std::string::npos);
    host_model_resize(80, 24);
    host_model_resize(1, 5);   // a wide character in one column crashed it: two at least
    feed("\xe6\x97\xa5\xe6\x97\xa5 wide");
    int cols = 0, rows = 0;
    host_model_size(&cols, &rows);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(host_model_text().substr(0, 3), "\xe6\x97\xa5");
    host_model_resize(80, 24);
}

// One piece of 2.1 MB (a replayed event holds that much) crashed libvterm, which takes the
// text of one write on its stack: the model takes any piece, and a UTF-8 character cut by
// its own slicing still draws whole.
TEST_F(ModelTest, APieceOfMegabytesIsTakenWhole) {
    std::string big;
    while (big.size() < 2100000) big += "\xc3\xa9tat ";   // two-byte characters across any cut
    big += "\r\n\x1b[1mLAST";
    host_model_feed(big.data(), big.size());
    std::string text = host_model_text();
    EXPECT_NE(text.find("LAST"), std::string::npos);
    EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos);   // no character cut
}
