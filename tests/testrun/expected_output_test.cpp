// The unified diff of a test's expected output against its actual one, on a table of small
// outputs: hunks and their ranges as diff -u writes them, context merged and split, the end
// of the file, long lines and long differences cut.
#include <gtest/gtest.h>

#include <string>

#include "debugger/testrun/testrun.h"

namespace {

std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST(UnifiedDiff, HunksAsDiffWritesThem) {
    const std::string ten = numbered(1, 10);
    const std::string long_line(300, 'x');
    const struct {
        const char* what;
        std::string expected, actual;
        std::string hunks;   // the diff after its two header lines ("": the same lines)
    } cases[] = {
        {"same", ten, ten, ""},
        {"no line feed at the end", "a\nb", "a\nb\n", ""},
        {"both empty", "", "", ""},
        {"one changed line, 3 lines of context", ten, "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n",
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"added before the first line", "b\n", "a\nb\n", "@@ -1 +1,2 @@\n+a\n b\n"},
        {"everything added", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"everything removed", "a\n", "", "@@ -1 +0,0 @@\n-a\n"},
        {"removed at the end", ten, numbered(1, 9), "@@ -7,4 +7,3 @@\n 7\n 8\n 9\n-10\n"},
        // Six unchanged lines between two changes keep them in one hunk, seven split it.
        {"one hunk", numbered(1, 8), "x\n2\n3\n4\n5\n6\n7\ny\n",
         "@@ -1,8 +1,8 @@\n-1\n+x\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+y\n"},
        {"two hunks", numbered(1, 9), "x\n2\n3\n4\n5\n6\n7\n8\ny\n",
         "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+y\n"},
        {"a line moved", "a\nb\nc\n", "b\nc\na\n", "@@ -1,3 +1,3 @@\n-a\n b\n c\n+a\n"},
        {"a long line cut", "a\n", long_line + "\n", "@@ -1 +1 @@\n-a\n+" + std::string(200, 'x') + "...\n"},
        {"a UTF-8 character is not cut", "a\n", std::string(199, 'x') + "\xc3\xa9z\n",
         "@@ -1 +1 @@\n-a\n+" + std::string(199, 'x') + "...\n"},
    };
    for (const auto& c : cases) {
        std::string diff = unified_diff(c.expected, c.actual, "t.out", "the output");
        if (c.hunks.empty()) EXPECT_EQ(diff, "") << c.what;
        else EXPECT_EQ(diff, "--- t.out\n+++ the output\n" + c.hunks) << c.what;
    }
}

// A difference of thousands of lines shows its first 200 and says how many more there are;
// one too large for the shortest edits is still shown, as a change of the whole middle.
TEST(UnifiedDiff, LongDifferencesAreCut) {
    std::string a, b;
    for (int i = 0; i < 5000; ++i) {
        a += "line " + std::to_string(i) + "\n";
        b += "LINE " + std::to_string(i) + "\n";
    }
    std::string diff = unified_diff("same\n" + a, "same\n" + b, "t.out", "the output");
    EXPECT_EQ(diff.rfind("--- t.out\n+++ the output\n@@ -1,5001 +1,5001 @@\n same\n-line 0\n-line 1\n", 0), 0u)
        << diff.substr(0, 200);
    EXPECT_NE(diff.find("\n[... 9801 more lines of the difference]\n"), std::string::npos) << diff.substr(diff.size() - 200);
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 3 + 200 + 1);
}

}  // namespace
