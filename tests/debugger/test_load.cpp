// Loading scripts into windows: the line index, labels, classes, odd line ends and bytes,
// the load-time warnings, scratch copies and the nesting limit.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/engine/line_reader.h"
#include "debugger/engine/words.h"
#include "tests/debugger/debugger_fixture.h"

using Load = DebuggerTest;

// Copies the text out of line_buffer, which the next read_script_line overwrites, so a test can
// keep several lines at once. The copy ends at the first NUL byte.
static std::string line_text(int32_t line) {
    read_script_line(current_window(), line, LINE_READ_MAX);
    return line_buffer;
}

TEST_F(Load, LabelsAreCutToSixteenAndMayBeEmpty) {
    open_main(script("TRANSMIT 'A'\n; note\n\n:FIRST\nSET X 1\n:LOOP\n"
                     ":LOOPING_AROUND_AGAIN here\n: blank name\n  :Indented\nGOTO LOOP\n"));
    ScriptWindow& w = current_window();
    // last_label is the index of the last entry, not a count: 4 means five labels.
    ASSERT_EQ(w.last_label, 4);
    // A name ends at the first blank and is cut at 16 characters: LOOPING_AROUND_AGAIN keeps
    // LOOPING_AROUND_A. The colon followed by a blank still takes an entry, with an empty name,
    // and leading blanks before a colon are skipped.
    struct { const char* name; int32_t line; } want[] = {
        {"FIRST", 3}, {"LOOP", 5}, {"LOOPING_AROUND_A", 6}, {"", 7}, {"Indented", 8}};
    for (int i = 0; i <= w.last_label; ++i) {
        EXPECT_STREQ(w.label_array[i].name, want[i].name) << i;
        EXPECT_EQ(w.label_array[i].line, want[i].line) << i;
    }
    EXPECT_EQ(w.last_line, 9);
}

TEST_F(Load, EveryKeywordGroupGetsItsClass) {
    // Near misses stand side by side here. "C: " is a drive change for the debugger while "C NEXT"
    // chains, a word that is no keyword is classed as a call, and letter case and a leading tab
    // make no difference.
    struct { const char* line; int16_t cls; } cases[] = {
        {"   ", CLASS_NONE},          {"; comment", CLASS_NONE},      {":LABEL", CLASS_NONE},
        {"set hot-key x", CLASS_EMULATOR}, {"LET V1 = 2", CLASS_EMULATOR},
        {"fget a b", CLASS_QUEUED},   {"HOLD 0:0:5", CLASS_QUEUED},    {"C: ", CLASS_DEBUGGER},
        {"cd \\tmp", CLASS_DEBUGGER}, {"FOREGROUND", CLASS_DEBUGGER},  {"HardExit", CLASS_DEBUGGER},
        {"$1 x", CLASS_DOLLAR},       {"ELSE", CLASS_ELSE},            {"ENDIF", CLASS_ENDIF},
        {"IF V1 = 2", CLASS_IF},      {"CALL X", CLASS_CALL},          {"NOSUCHWORD a", CLASS_CALL},
        {"x other", CLASS_INVOKE},    {"C NEXT", CLASS_CHAIN},         {"chain NEXT", CLASS_CHAIN},
        {"PTRANSMIT 'x'", CLASS_PTRANSMIT}, {"READHOST 0:0:10 V2", CLASS_READHOST},
        {"TRANSMIT 'x'", CLASS_TRANSMIT}, {"WAIT 0:05", CLASS_WAIT},   {"WTRANSMIT 10 'x'", CLASS_WTRANSMIT},
        {"\tGOTO L", CLASS_GOTO},     {"ACCEPT 'x'", CLASS_ACCEPT},
    };
    std::string text;
    for (auto& c : cases) text += std::string(c.line) + "\n";
    open_main(script(text));
    ScriptWindow& w = current_window();
    // Blank, comment and label lines take a slot too, so a case's index in the table is its line
    // number in the window.
    ASSERT_EQ(w.last_line, static_cast<int32_t>(std::size(cases)) - 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(w.line_type_array[i], cases[i].cls) << cases[i].line;
    // The first three cases are CLASS_NONE, so execution starts at index 3.
    EXPECT_EQ(w.exec_line, 3) << "the first executable line";
}

// One line of the file may fill several window lines: 250 characters give a piece of 199 and a
// piece of 51, each with its own index entry.
TEST_F(Load, LongLinesAreReadAsSeveral) {
    std::string long_line = "TRANSMIT '" + std::string(239, 'x') + "'";   // 250 characters
    open_main(script(long_line + "\nSET A B\n"));
    ScriptWindow& w = current_window();
    ASSERT_EQ(w.last_line, 2);
    EXPECT_EQ(w.line_ptr_array[1], 199u);
    EXPECT_EQ(w.line_ptr_array[2], 251u);
    EXPECT_EQ(line_text(0), long_line.substr(0, 199));
    EXPECT_EQ(line_text(1), long_line.substr(199));
    EXPECT_EQ(line_text(2), "SET A B");
    EXPECT_EQ(w.line_length_array[0], 80) << "cut to the window's width";
    EXPECT_EQ(w.line_length_array[1], 51);
}

TEST_F(Load, LineEndsAndNulBytesKeepTheIndexRight) {
    // CR LF, a lone CR, a NUL in the middle of a line, a last line without a line end.
    std::string text = std::string("SET A 1\r\n:L\r\nSET B 2\rSET C\0junk 3\nTRANSMIT 'z'", 46);
    // The text was built with an explicit length of 46, as a plain C string would have ended at
    // the NUL.
    open_main(script(text));
    ScriptWindow& w = current_window();
    ASSERT_EQ(w.last_line, 4);
    EXPECT_EQ(line_text(0), "SET A 1");
    EXPECT_STREQ(w.label_array[0].name, "L");
    EXPECT_EQ(line_text(2), "SET B 2");
    // The text stops at the NUL, but the bytes behind it still belong to the line: it starts at 21
    // and takes 13 bytes with its line end, so the next one starts at 34.
    EXPECT_EQ(line_text(3), "SET C");
    EXPECT_EQ(w.line_length_array[3], 5);
    EXPECT_EQ(line_text(4), "TRANSMIT 'z'");
    // CR LF counts two bytes and a lone CR one: 0 + 9 = 9, + 4 = 13, + 8 = 21. The sixth entry,
    // one past last_line, is the length of the file.
    uint32_t want[] = {0, 9, 13, 21, 34, 46};
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(w.line_ptr_array[i], want[i]) << i;
}

// Over several read buffers (256 KiB each), in a file small enough to be read by the reader
// itself and in one large enough to be read ahead in chunks: lines of every length up to
// past 199, CR, CR LF, NUL bytes and keywords in any case; the index must cut, class and
// label every line as the line reader and the classifier do one line at a time.
TEST_F(Load, IndexAgreesWithTheLineReaderAcrossBuffers) {
    for (size_t size : {size_t{700000}, size_t{line_reader::AHEAD_WORTH + 700000}}) {
        SCOPED_TRACE(size);
        static const char* const words[] = {"TRANSMIT", "set", ":L", "; c", "$1", "wait 5",
                                            "IF V1 = 1", "endif", "ELSE", "x", "BACKGROUNDS", "\tGoto L"};
        std::string text;
        // A fixed seed gives the same text on each run, so a failing index can be found again.
        uint32_t seed = 12345;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the callers take a remainder. The unsigned arithmetic wraps by definition.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        while (text.size() < size) {
            text += words[next() % std::size(words)];
            // About one line in eight may get up to 419 more characters, enough to be cut at 199
            // more than once. The others stay short, so that line starts fall at many different
            // places in a buffer.
            size_t fill = next() % 8 == 0 ? next() % 420 : next() % 40;
            for (size_t i = 0; i < fill; ++i) text += static_cast<char>(next() % 64 == 0 ? '\0' : 'a' + next() % 26);
            static const char* const ends[] = {"\n", "\n", "\n", "\r\n", "\r", "\n\n"};
            text += ends[next() % std::size(ends)];
        }
        std::string path = script(text);
        open_main(path);
        ScriptWindow& w = current_window();
        // These counters are global. The loader's figures are set aside before the reset, because
        // the line by line pass below counts afresh and must arrive at the same ones.
        int16_t ifs = if_count, endifs = endif_count, no_timeout = no_timeout_found;

        reset_load_warnings();
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[LINE_BUFFER_SIZE];
        uint32_t position = 0;
        int32_t index = 0, label = 0;
        // The reader returns the bytes it used up, line end and anything after a NUL included, and
        // 0 at the end of the file. The position must advance by that figure; strlen would fall
        // short.
        while (int32_t used = read_text_line(f, line, LINE_READ_MAX)) {
            // Stops the test before the window's arrays are read past their last line.
            ASSERT_LE(index, w.last_line);
            size_t n = strlen(line);
            ASSERT_EQ(w.line_ptr_array[index], position) << index;
            EXPECT_EQ(w.line_type_array[index], classify_text(line, n)) << index;
            // An empty line is recorded with length 1, not 0. A longer one is cut to the window's
            // width, so 199 characters give 80 in a window 80 wide.
            EXPECT_EQ(w.line_length_array[index], n == 0 ? 1 : std::min<int>(static_cast<int>(n), w.width)) << index;
            char name[LABEL_NAME_MAX + 1];
            if (label_of_line(line, name, sizeof name)) {
                ASSERT_LE(label, w.last_label);
                EXPECT_STREQ(w.label_array[label].name, name);
                EXPECT_EQ(w.label_array[label++].line, index);
            }
            position += static_cast<uint32_t>(used);
            ++index;
        }
        fclose(f);
        // After the loop index is a count, hence the + 1, and it also names the extra entry that
        // holds the end of the file.
        EXPECT_EQ(index, w.last_line + 1);
        EXPECT_EQ(label, w.last_label + 1);
        EXPECT_EQ(w.line_ptr_array[index], position);
        EXPECT_EQ(ifs, if_count);
        EXPECT_EQ(endifs, endif_count);
        EXPECT_EQ(no_timeout, no_timeout_found);
        // The window goes before the next size is loaded, so each round starts without one.
        close_window();
    }
}

// Lines are read from the file at their indexed starts each time, a run of them in one read
// (a run of long lines a line at a time): a rewrite in place shows at once, a line past a
// shortened file's end is empty.
TEST_F(Load, LinesAreReadAgainAtTheirIndexedStarts) {
    static const char* const ends[] = {"\n", "\r\n", "\r"};
    std::string text;
    // Each third line has 250 characters and so becomes two window lines, 199 and 51. The spans
    // below therefore mix cut lines with short ones and meet all three line ends.
    for (int i = 0; i < 40; ++i)
        text += (i % 3 == 0 ? std::string(250, static_cast<char>('a' + i % 26)) : "set v" + std::to_string(i)) + ends[i % 3];
    std::string path = script(text);
    open_main(path);
    ScriptWindow& w = current_window();
    std::vector<std::string> want;
    for (int32_t i = 0; i <= w.last_line; ++i) want.push_back(line_text(i));
    // Opened with r+, the file keeps its length and is overwritten from the start. Changing only
    // letter case moves no line, so the index built at load still holds.
    FILE* f = fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    fclose(f);
    for (std::string& line : want)
        for (char& c : line) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    // The last span starts two lines before the end and asks for six: three lines with text, then
    // three that must come back empty. The fourth asks for more than LINE_SPAN_MAX lines in one
    // call.
    struct { int32_t first, count; } spans[] = {{0, 1}, {1, 3}, {0, LINE_SPAN_MAX}, {5, LINE_SPAN_MAX + 8},
                                               {w.last_line - 2, 6}};
    static char out[LINE_SPAN_MAX + 8][LINE_BUFFER_SIZE];
    for (auto span : spans) {
        // Each line goes into its own row of out; the row size passed is the distance from one
        // text to the next.
        read_line_texts(w, span.first, span.count, out[0], sizeof out[0], LINE_READ_MAX);
        for (int32_t k = 0; k < span.count; ++k) {
            int32_t line = span.first + k;
            EXPECT_EQ(out[k], line <= w.last_line ? want[static_cast<size_t>(line)] : "") << line << " of " << span.first;
        }
    }
    // Cut inside line 2: its first bytes, then nothing.
    ASSERT_EQ(truncate(path.c_str(), w.line_ptr_array[2] + 4), 0);
    read_line_texts(w, 1, 3, out[0], sizeof out[0], LINE_READ_MAX);
    EXPECT_EQ(std::string(out[0]), want[1]);
    EXPECT_EQ(std::string(out[1]), want[2].substr(0, 4));
    EXPECT_EQ(std::string(out[2]), "");
}

TEST_F(Load, BinaryFileLoadsWithoutHarm) {
    std::string junk;
    // As 7919 is odd, each run of 256 steps yields all byte values once, among them NUL, CR and
    // LF.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
    // The plain first line gives the loader something executable; a script without any would end
    // the session.
    open_main(script("SET A 1\n" + junk));
    EXPECT_GE(current_window().last_line, 1);
    EXPECT_EQ(line_text(0), "SET A 1");
}

TEST_F(Load, WarningsFollowTheCounters) {
    // Three IFs against two ENDIFs raise one warning and the bare WAIT the other, while READHOST
    // carries a time. The box about timeouts comes first.
    open_main(script("IF V1 = 1\nIF V1 = 2\nIF V1 = 3\nENDIF\nENDIF\nWAIT\nREADHOST 0:0:10 V2\n"));
    EXPECT_EQ(if_count, 3);
    EXPECT_EQ(endif_count, 2);
    EXPECT_EQ(no_timeout_found, 1);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_NE(waits[0].find("Wait/Hold/Ptransmit/Wtransmit Found Without Timeout -- May Hang System!"),
              std::string::npos);
    EXPECT_NE(waits[1].find("There Appears To Be A Faulty If-Else-Endif Construct -- Beware!"),
              std::string::npos);
}

// The blocks pair as the IF handler pairs them, in order (what --check reports); the box
// still compares the counts only.
TEST_F(Load, FaultyBlocksAreFoundByPairing) {
    // IF and ENDIF are equal in number in each case, so only their order can tell a faulty script:
    // an ENDIF or ELSE outside a block, or a second ELSE in one. In the last case each ELSE
    // belongs to a different level.
    struct { const char* text; bool faulty; } cases[] = {
        {"ENDIF\nIF V1 = 1\n", true},
        {"IF V1 = 1\nELSE\nELSE\nENDIF\n", true},
        {"ELSE\nIF V1 = 1\nENDIF\n", true},
        {"IF V1 = 1\nIF V1 = 2\nELSE\nENDIF\nELSE\nENDIF\n", false},
    };
    for (auto& c : cases) {
        open_main(script(c.text));
        EXPECT_EQ(if_count, endif_count) << c.text;
        EXPECT_EQ(faulty_if_blocks(), c.faulty) << c.text;
        EXPECT_TRUE(waits.empty()) << c.text;
        // Windows and collected messages would otherwise carry over into the next case.
        close_all_windows();
        waits.clear();
    }
}

TEST_F(Load, BalancedScriptShowsNoWarning) {
    // WAIT UNTIL with a clock time counts as a wait that has a timeout.
    open_main(script("IF V1 = 1\nWAIT UNTIL 10:30:00\nENDIF\n"));
    EXPECT_TRUE(waits.empty());
}

TEST_F(Load, ScratchCopyIsWhatIsDebugged) {
    // Must be set before the script is opened, as the copy is made then.
    opt_scratch = 1;
    std::string path = script("SET A 1\nSET B 2\n");
    open_main(path);
    write_file(path, "XXXXXXXXXXXXXXXXXXXXXX\n");
    EXPECT_EQ(line_text(1), "SET B 2");
}

TEST_F(Load, CloseRestoresScreenAndCursorShape) {
    prepare();
    con_set_cursor_shape(CURSOR_UNDERLINE);
    con_gotoxy(1, 1);
    con_puts("BEFORE");
    open_main(script("SET A 1\n"));
    char row[SCREEN_COLS + 1];
    con_row_text(1, row);
    EXPECT_EQ(std::string(row).find("BEFORE"), std::string::npos);
    // Changed while the window is open, so the underline found afterwards can only come from what
    // was saved at opening.
    con_set_cursor_shape(CURSOR_HIDDEN);
    close_window();
    EXPECT_EQ(nesting_level, -1);
    con_row_text(1, row);
    EXPECT_EQ(std::string(row).substr(0, 6), "BEFORE");
    EXPECT_EQ(con_get_cursor_shape(), CURSOR_UNDERLINE);
}

TEST_F(Load, ScriptSearchPlacesInOrder) {
    prepare();
    // The current directory belongs to the whole process, so it is noted here and set back at the
    // end for the tests that follow.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string work = dir + "/work", prog = dir + "/prog/";
    ASSERT_EQ(system(("mkdir -p '" + work + "' '" + prog + "'").c_str()), 0);
    write_file(work + "/S.TVL", "SET A 1\n");
    write_file(dir + "/S.TVL", "SET A 1\n");
    write_file(prog + "P.TVL", "SET A 1\n");
    // The file name is joined straight on to this directory, so it has to end in a slash.
    snprintf(program_directory, sizeof program_directory, "%s", prog.c_str());
    ASSERT_EQ(chdir(work.c_str()), 0);
    // The path reported is the name as asked for, s.tvl, even though the file on disk is S.TVL. A
    // name found nowhere leaves the path empty.
    struct { const char* name; std::string found; } cases[] = {
        {"S.TVL", "S.TVL"},            // as written, in the current directory
        {"s.tvl", "s.tvl"},            // letter case ignored, as DOS does
        {"P.TVL", prog + "P.TVL"},     // the program's directory, last
        {"NONE.TVL", ""},
    };
    for (auto& c : cases) {
        char found[PATH_MAX_DOS] = {};
        FILE* f = open_script(c.name, found);
        EXPECT_EQ(f != nullptr, !c.found.empty()) << c.name;
        if (f) fclose(f);
        EXPECT_EQ(found, c.found) << c.name;
    }
    // With the copy in the current directory gone, the same name must lead to the one in the start
    // directory.
    unlink((work + "/S.TVL").c_str());
    char found[PATH_MAX_DOS] = {};
    FILE* f = open_script("S.TVL", found);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(found), dir + "/S.TVL") << "the start directory, second";
    program_directory[0] = '\0';
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Title, FullPathOnlyWhenItFits) {
    // The limit lies between these two: one slash, 44 letters and "/A.TVL" make 51 characters,
    // which fit, and one letter more leaves just the file name.
    std::string path51 = "/" + std::string(44, 'd') + "/A.TVL";   // 51 characters
    std::string path52 = "/" + std::string(45, 'd') + "/A.TVL";
    char out[200];
    make_title("MAIN ", path51.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "MAIN " + path51);
    make_title("MAIN ", path52.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "MAIN A.TVL");
    // A backslash separates directories as a slash does.
    make_title("CHAIN ", ("C:\\" + std::string(60, 'X') + "\\B.TVL").c_str(), out, sizeof out);
    EXPECT_STREQ(out, "CHAIN B.TVL");
}

using LoadDeath = DebuggerTest;

TEST_F(LoadDeath, EmptyFileIsRefused) {
    std::string path = script("");
    EXPECT_EXIT(AS_PROGRAM(open_main(path)), ::testing::ExitedWithCode(1),
                "File .*T.TVL Has Zero Bytes - Cannot Be Processed!");
}

TEST_F(LoadDeath, FileOf4GiBIsRefused) {
    std::string path = script("SET A 1\n");
    // Extending the file by truncate writes no data, so the test needs no 4 GiB of disk where
    // files may have holes. The cast comes before the shift because an int cannot be shifted by
    // 32. This is the first size that 32 bits cannot hold.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1) << 32), 0);
    EXPECT_EXIT(AS_PROGRAM(open_main(path)), ::testing::ExitedWithCode(1),
                "File .*T.TVL Is 4 GiB Or Larger - Cannot Be Processed!");
}

TEST_F(LoadDeath, ScriptWithNothingExecutableEndsTheSession) {
    // Comment, label and blank lines are all CLASS_NONE, so there is no line to start at. The
    // session ends with status 0, unlike the refused files above, which give 1.
    std::string path = script("; only\n:labels\n\n");
    EXPECT_EXIT(
        AS_PROGRAM({
            echo_to_stderr();
            open_main(path);
            fprintf(stderr, "still running\n");
        }),
        ::testing::ExitedWithCode(0), "End Of Debug Session -- Any Key Returns To DOS");
}

TEST_F(LoadDeath, NestingLimitEndsTheSession) {
    // This version allows five levels. The main script takes the first and the loop four more, so
    // the next open_nested is the one that fails. The marker printed before it proves that the
    // limit was not met earlier.
    fake.version = "419";
    std::string path = script("SET A 1\n");
    EXPECT_EXIT(
        AS_PROGRAM({
            open_main(path);
            for (int i = 0; i < 4; ++i) open_nested(path);
            fprintf(stderr, "four nested levels open\n");
            echo_to_stderr();
            open_nested(path);
            fprintf(stderr, "a fifth one too\n");
        }),
        ::testing::ExitedWithCode(0),
        "four nested levels open\n(.|\n)*Too Many Nested Levels Deep -- Any Key Aborts Debug Session!");
}
