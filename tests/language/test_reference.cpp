// The reference (docs/tvl-reference.md) and tvl(7) against the language table: every word
// documented with the table's synopsis and texts, the error texts tvldebug's, the example the
// files that are run, the man page made from the reference and clean for groff and man.
// TVL_UPDATE_REFERENCE=1 writes the generated parts instead of comparing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "debugger/emulator/emulator.h"
#include "language/tvl_language.h"
#include "tests/language/reference.h"
#include "tests/support/proc.h"

namespace {

const std::string REFERENCE = std::string(TVL_SOURCE_DIR) + "/docs/tvl-reference.md";
const std::string MAN_PAGE = std::string(TVL_SOURCE_DIR) + "/docs/tvl.7";

bool updating() { return getenv("TVL_UPDATE_REFERENCE") != nullptr; }

std::string example_markdown() {
    std::string out;
    for (const char* name : {"reference.tvl", "greet.tvl"})
        out += std::string(name) + ":\n\n```\n" + read_file(std::string(TVL_SOURCE_DIR) + "/examples/" + name) + "```\n\n";
    return out;
}

TEST(Reference, EveryWordIsDocumentedWithTheTablesTexts) {
    std::string text = read_file(REFERENCE), block;
    if (updating()) {
        text = with_generated_block(text, "commands", reference_commands_markdown());
        text = with_generated_block(text, "example", example_markdown());
        write_file(REFERENCE, text);
    }
    ASSERT_TRUE(generated_block(text, "commands", &block));
    EXPECT_EQ(block, reference_commands_markdown()) << "run the test with TVL_UPDATE_REFERENCE=1";
    ASSERT_TRUE(generated_block(text, "example", &block));
    EXPECT_EQ(block, example_markdown()) << "run the test with TVL_UPDATE_REFERENCE=1";
    // The generated entries name every word once and show the synopsis of each word of its own:
    // an alias's synopsis is its word's with the keyword exchanged.
    for (const TvlWord& w : tvl_language_words()) {
        if (!w.in_emulator && w.runs != TVL_RUNS_DEBUGGER) {
            EXPECT_NE(text.find("`" + std::string(w.keyword) + "`"), std::string::npos) << w.keyword;
            continue;
        }
        const TvlWord* head = tvl_language_find(tvl_family(w));
        ASSERT_NE(head, nullptr);
        std::string expected, line;
        std::istringstream forms{std::string(head->synopsis)};
        while (std::getline(forms, line))
            expected += (expected.empty() ? "" : "\n") + std::string(w.keyword) + line.substr(head->keyword.size());
        EXPECT_EQ(w.synopsis, expected) << w.keyword;
        if (w.alias_of.empty()) {
            EXPECT_NE(text.find("### " + std::string(w.keyword) + "\n\n```\n" + std::string(w.synopsis) + "\n```"),
                      std::string::npos) << w.keyword;
        }
    }
}

TEST(Reference, ErrorCodesHaveTvldebugsTexts) {
    std::string block;
    ASSERT_TRUE(generated_block(read_file(REFERENCE), "error-codes", &block));
    std::istringstream rows(block);
    std::string row;
    int checked = 0;
    while (std::getline(rows, row)) {
        int code = 0;
        if (sscanf(row.c_str(), "| %d |", &code) != 1) continue;
        std::string text = row.substr(row.find('|', 2) + 2);
        text = text.substr(0, text.rfind(" |"));
        char expected[120];
        api_error_text(static_cast<int16_t>(code), expected, sizeof expected);
        EXPECT_EQ(text, expected) << code;
        ++checked;
    }
    EXPECT_GE(checked, 16);
}

TEST(Reference, ManPageIsMadeFromTheReferenceAndRendersClean) {
    std::string page = man_page_from_markdown(read_file(REFERENCE));
    if (updating()) write_file(MAN_PAGE, page);
    EXPECT_EQ(read_file(MAN_PAGE), page) << "run the test with TVL_UPDATE_REFERENCE=1";
    ProcResult groff = run_program({"/bin/sh", "-c", "groff -ww -man -z \"$0\" 2>&1", MAN_PAGE});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
    ProcResult man = run_program({"/bin/sh", "-c", "MANWIDTH=80 man -l \"$0\" 2>&1 >/dev/null; MANWIDTH=80 man -l \"$0\" | grep -c 'GOTO label'", MAN_PAGE});
    EXPECT_EQ(man.out, "1\n") << man.out;
}

}  // namespace
