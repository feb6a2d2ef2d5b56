// The language table: look-ups, and the debugger's and the emulator's command tables agreeing
// with it word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debugger/engine/engine.h"
#include "language/tvl_language.h"
#include "language/tvl_words.h"
#include "talvane/tvl.h"

namespace {

TEST(Language, FindIgnoresCaseAndKnowsOnlyTheTablesWords) {
    struct Case {
        const char* word;
        const char* found;   // the row's keyword, or null
    } cases[] = {
        {"goto", "GOTO"}, {"GoSub", "GOSUB"}, {"c:", "C:"}, {"C", "C"}, {"readhost", "READHOST"},
        {"", nullptr},    {"GOTOX", nullptr}, {"GOT", nullptr}, {"C:D", nullptr}, {":LOOP", nullptr},
        {"G\xd6TO", nullptr},
    };
    for (const Case& c : cases) {
        const TvlWord* w = tvl_language_find(c.word);
        if (!c.found) {
            EXPECT_EQ(w, nullptr) << c.word;
            continue;
        }
        ASSERT_NE(w, nullptr) << c.word;
        EXPECT_EQ(w->keyword, c.found);
    }
    for (const TvlWord& w : tvl_language_words()) EXPECT_EQ(tvl_language_find(w.keyword), &w);
}

// What a line does besides its answer, through its first word's family: aliases and drive
// letters as their words, an implicit CALL as a CALL, nothing for a label or a comment.
TEST(Language, LineEffectsFollowTheFirstWordsFamily) {
    struct Case {
        const char* line;
        uint8_t effects;
    } cases[] = {
        {"LET V5 = 1", TVL_SETS_VARIABLES},   {"  let V5 = 1", TVL_SETS_VARIABLES},
        {"READHOST 0:0:5 V6", TVL_SETS_VARIABLES}, {"GREET world", TVL_SETS_VARIABLES},
        {"SHELL ls", TVL_ACTS_ON_MACHINE},    {"CD /tmp", TVL_ACTS_ON_MACHINE},
        {"d:", TVL_ACTS_ON_MACHINE},          {"DEL OLD.LOG", TVL_ACTS_ON_MACHINE},
        {"KR REPORT TO R.TXT", TVL_ACTS_ON_MACHINE}, {"DISPLAY 'x'", 0},
        {"TRANSMIT 'HELLO^m'", 0},            {"SEND A.TXT TO A", 0},
        {":LOOP", 0},                          {"; LET V5 = 1", 0},
        {"", 0},                               {"   ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tvl_line_effects(c.line), c.effects) << c.line;
}

// What each program finds for each word is what the table says: the dispatch's class, and the
// emulator's interpreter exactly for the words the table gives it.
TEST(Language, TheDebuggerAndTheEmulatorKnowExactlyTheTablesWords) {
    int in_emulator = 0;
    for (const TvlWord& w : tvl_language_words()) {
        std::string lower(w.keyword);
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const CommandEntry* entry = find_command(lower.c_str());
        ASSERT_NE(entry, nullptr) << w.keyword;
        EXPECT_EQ(entry->keyword, w.keyword);
        EXPECT_EQ(entry->command_class, w.command_class) << w.keyword;
        EXPECT_EQ(tvl_find_command(std::string(w.keyword).c_str()) != nullptr, w.in_emulator) << w.keyword;
        in_emulator += w.in_emulator;
    }
    EXPECT_EQ(command_table_size, static_cast<int>(tvl_language_words().size()));
    int emulator_rows = 0;
    for (const TvlCommand* c = tvl_command_table(); c->name; ++c) {
        ++emulator_rows;
        EXPECT_NE(tvl_language_find(c->name), nullptr) << c->name;
    }
    EXPECT_EQ(emulator_rows, in_emulator);
    EXPECT_EQ(find_command("NOSUCHWORD"), nullptr);
}

// The common path of --check gives every line the verdict of the full grammar: each
// keyword with each argument text, the bytes past the line's end being quotes and blanks
// that a search must not take for the line's.
TEST(Language, PaddedVerdictIsTheGrammars) {
    const char* const keywords[] = {"TRANSMIT", "ptransmit", "WTRANSMIT", "READHOST", "WAIT",
                                    "DISPLAY",  "BACKGROUND", "CONTINUE", "LET",      "SET"};
    const char* const arguments[] = {
        "", " ", " 'LISTF A1.DOC,2^m'", " 'a''b'", " ''", " '", " 'open", " 'a' b", " 'a'b", " 'a' ",
        " \"x\"", " \"x'\"", " word", " two words", " word ", "\t'x'", " 0:0:5 V1", " 0:0:5 V1000",
        " 5 V12 UNTIL 'x'", " 5 X1", " 1:2:3:4 V1", " 999999 V1", " 5 'x'", " 0:01 'x' y", " 0", " 5s",
        " UNTIL 10:30:00", " 0 FOR 'x'", " 'a'\r", " x\r", " V1 = 1", " x'y", " 0 \"", " 5 V1 "};
    std::string buffer;
    for (const char* k : keywords) {
        const TvlWord* row = tvl_language_find(k);
        ASSERT_NE(row, nullptr) << k;
        for (const char* lead : {"", "  "}) {
            for (const char* a : arguments) {
                std::string line = std::string(lead) + k + a;
                buffer = line + std::string(TVL_FORM_PADDING, '\'') + " '";
                std::string_view view(buffer.data(), line.size());
                TvlFormVerdict want = tvl_form_verdict(line, row);
                TvlFormVerdict got = tvl_form_verdict_padded(view, row, strlen(lead));
                EXPECT_EQ(got.code, want.code) << line;
                EXPECT_EQ(got.offset, want.offset) << line;
                EXPECT_EQ(got.why, want.why) << line;
            }
        }
    }
}

}  // namespace
