// tvldebug --check as a process, without an emulator: one small script per finding with its
// exact line and column, the exit statuses, the scripts it follows, and bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "debugger/engine/line_reader.h"
#include "tests/support/proc.h"

struct Check : ::testing::Test {
    std::string dir = make_temp_dir();
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    ProcResult run(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), {bin_path("tvldebug"), "--check"});
        // No emulator may be asked: the socket names nothing.
        return run_program(args, {"TALVANE_SOCKET=" + dir + "/none.sock"}, "", 20000,
                           cwd.empty() ? dir : cwd);
    }
};

TEST_F(Check, OneScriptPerFinding) {
    write_file(dir + "/SUB.TVL", "RETURN\n");
    std::string long_line = "DISPLAY '" + std::string(240, 'x') + "'";
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string out;   // with NAME for the script's name
    } cases[] = {
        {"clean", "; ok\n:TOP\nIF V1 = 1\n  GOTO TOP\nELSE\n  GOSUB TOP\nENDIF\nCALL SUB.TVL a b\n"
                  "sub.tvl\nWAIT 0:0:1\nREADHOST 0:0:5 V6\nLET V99 = 1\n",
         0, ""},
        {"if", "DISPLAY 'a'\n  if V1 = 1\nDISPLAY 'b'\n", 2,
         "NAME:2:3: error: IF without ENDIF: the block runs on to the end of the script (line 3)\n"},
        {"endif", "IF V1 = 1\nENDIF\n ENDIF\n", 2,
         "NAME:3:2: error: ENDIF outside any IF block (the last block, IF on line 1, ends on line 2)\n"},
        {"else", "ELSE\n", 2, "NAME:1:1: error: ELSE outside any IF block (no IF comes before it)\n"},
        {"else2", "IF V1 = 1\nELSE\n\tELSE\nENDIF\n", 2,
         "NAME:3:2: error: a second ELSE in the block of the IF on line 1 (its ELSE is on line 2)\n"},
        {"goto", ":A\nGOTO  MISSING\n", 2,
         "NAME:2:7: error: GOTO target MISSING: no label of this script defines it\n"},
        {"gosub", ":LOOPING_AROUND_AGAIN\nGOSUB LOOPING_AROUND_AXX\nGOSUB nothere x\nGOTO\n", 2,
         "NAME:3:7: error: GOSUB target NOTHERE: no label of this script defines it\n"
         "NAME:4:1: error: GOTO without a target label\n"},
        {"label", ":A\nSET X 1\n  :a twice\n", 1,
         "NAME:3:3: warning: label A is defined again: GOTO and GOSUB reach the first one, on line 1\n"},
        {"badcmd", "LET V1 = 1\n   NOSUCH x y\n", 2,
         "NAME:2:4: error: NOSUCH is no command and no script that can be found: the run ends with "
         "\"Bad Command NOSUCH Found!\"\n"},
        // A wait the emulator refuses is that error, not the load-time warning.
        {"wait", "WAIT\nREADHOST V2\nWTRANSMIT 10:00 'x'\nWAIT UNTIL 10:30:00\n", 2,
         "NAME:1:5: error: the emulator refuses this WAIT line with \"Error -- Bad Syntax.\" (161): WAIT needs "
         "a duration h:m:s or UNTIL hh:mm:ss\n"
         "NAME:2:10: error: the emulator refuses this READHOST line with \"Error -- Bad Syntax.\" (161): a "
         "time-out h:m:s, m:s or s comes first\n"
         "NAME:3:1: warning: WTRANSMIT's time-out has colons: the emulator takes it, but tvldebug's load check "
         "(digits only) warns of a wait without a time-out\n"},
        {"nowait", "WAIT 0:5 FOR 'x'\nWTRANSMIT 5 'y'\nREADHOST 1 V1\n", 0, ""},
        {"vars", "LET V100 = V2 + v150\nFOR V7 IN *.TXT DISPLAY V300\nIF 'V500' = V1\nENDIF\n", 2,
         "NAME:1:5: error: V100 is beyond the emulator's 100 variables (V0 to V99)\n"
         "NAME:1:17: error: v150 is beyond the emulator's 100 variables (V0 to V99)\n"},
        // A $ reference takes one digit; "$$" is an escape, and comments and labels run nothing.
        // The quick path of clean lines finds the next "$" once for the lines before it.
        {"dollar", "DISPLAY 'got $10, $$12 and $$$34'\n; $99\n:L $10\nTRANSMIT $12^M\n$10\nLET V1 = '$5'\n"
                   "TRANSMIT 'cost $x'\nTRANSMIT 'a'\nTRANSMIT 'b $12'\n", 1,
         "NAME:1:14: warning: $10 is the value of V1 followed by \"0\", not of V10: a $ reference takes one "
         "digit (to use V10 here, copy it into one of V0 to V9 with LET)\n"
         "NAME:1:30: warning: $34 is the value of V3 followed by \"4\", not of V34: a $ reference takes one "
         "digit (to use V34 here, copy it into one of V0 to V9 with LET)\n"
         "NAME:4:10: warning: $12 is the value of V1 followed by \"2\", not of V12: a $ reference takes one "
         "digit (to use V12 here, copy it into one of V0 to V9 with LET)\n"
         "NAME:5:1: warning: $10 is the value of V1 followed by \"0\", not of V10: a $ reference takes one "
         "digit (to use V10 here, copy it into one of V0 to V9 with LET)\n"
         "NAME:9:13: warning: $12 is the value of V1 followed by \"2\", not of V12: a $ reference takes one "
         "digit (to use V12 here, copy it into one of V0 to V9 with LET)\n"},
        {"long", long_line + "\n", 2,
         "NAME:1:81: warning: only the first 80 characters of a line are executed: the rest is ignored\n"
         "NAME:1:9: error: the emulator refuses this DISPLAY line with \"Error -- Bad Syntax.\" (161): an "
         "unclosed quote, or words after the quoted text\n"
         "NAME:1:200: warning: the line is longer than 199 characters: from here on it is read and run "
         "as a line of its own\n"
         "NAME:1:200: error: " + std::string(50, 'x') + "' is no command and no script that can be "
         "found: the run ends with \"Bad Command " + std::string(50, 'x') + "' Found!\"\n"},
        {"invoke", "CALL NOPE.tvl\nINVOKE  NOPE2\nX SUB.TVL extra\nchain sub.tvl\nCALL\nCALL $1 x\n  C nope3\n", 2,
         "NAME:1:6: error: CALL NOPE.tvl: no such script can be found\n"
         "NAME:2:9: error: INVOKE NOPE2: no such script can be found\n"
         "NAME:3:11: error: X takes no parameters: the line fails when it runs\n"
         "NAME:5:1: error: CALL without a script name\n"
         "NAME:7:5: error: C NOPE3: no such script can be found\n"},
        {"empty", "", 2, "NAME:1:1: error: the file is empty: the debugger refuses it (\"Has Zero Bytes\")\n"},
        {"binary", std::string("SET A 1\nSE\0T", 12), 2,
         "NAME:2:3: error: a control character (code 0): this is no script, and it is not checked further\n"},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.name) + ".tvl";
        write_file(dir + "/" + name, c.text);
        ProcResult r = run({name});
        std::string want = c.out;
        for (size_t at; (at = want.find("NAME")) != std::string::npos;) want.replace(at, 4, name);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, want) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// The script is read once: a jump to a label further down is decided at the end, in its place
// among the findings; a control character anywhere leaves it the only finding, and nothing
// the script invokes is followed; past the limit the labels still count.
TEST_F(Check, OnePassKeepsTheFindingsInTheirPlaces) {
    write_file(dir + "/SUB2.TVL", "GOTO Y\n");
    std::string many = "GOTO END\n";
    for (int i = 0; i < 120; ++i) many += "GOTO NO\n";
    many += ":end\n";
    // More form feeds than the reader lists the places of, then lines ended in every way.
    std::string feeds;
    for (int i = 0; i < 70; ++i) feeds += "DISPLAY '\f'\n";
    feeds += "TRANSMIT 'a'\r\nGOTO NOWHERE\rWAIT 1\nTRANSMIT 'b'";
    struct Case {
        const char* name;
        std::string text;
        std::string first;   // the first line of the output
        size_t lines;
    } cases[] = {
        {"later", "GOTO LATER\r\nGOTO NOWHERE\rLET V200 = 1\n:LATER\n",
         "NAME:2:6: error: GOTO target NOWHERE: no label of this script defines it", 2},
        {"control", "CALL SUB2.TVL\nGOTO X\nSE\001T\n",
         "NAME:3:3: error: a control character (code 1): this is no script, and it is not checked further", 1},
        {"limit", many, "NAME:2:6: error: GOTO target NO: no label of this script defines it", 101},
        // A clean last line without its line end, after a CR.
        {"unended", "TRANSMIT 'a'\r\nGOTO NOWHERE\nTRANSMIT ''",
         "NAME:2:6: error: GOTO target NOWHERE: no label of this script defines it", 1},
        {"feeds", feeds, "NAME:72:6: error: GOTO target NOWHERE: no label of this script defines it", 1},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.name) + ".tvl";
        write_file(dir + "/" + name, c.text);
        ProcResult r = run({name});
        std::string want = c.first;
        want.replace(0, 4, name);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), want) << c.name;
        size_t lines = 0;
        for (char ch : r.out) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines) << c.name << "\n" << r.out;
    }
}

// A script large enough to be read ahead in chunks: the lines that straddle the chunks'
// edges keep their places, CR LF ends included; a control character in
// such a line is found at its column.
TEST_F(Check, LargeScriptsKeepTheirPlacesAcrossChunks) {
    constexpr size_t CHUNK = line_reader::AHEAD_CHUNK, SIZE = line_reader::AHEAD_WORTH + CHUNK;
    const std::string clean = "TRANSMIT 'LISTF A.DOC,2^m'\n", jump = "GOTO NOWHERE\r\n";
    for (bool control : {false, true}) {
        std::string text, want;
        size_t line = 0;
        while (text.size() < SIZE) {
            ++line;
            size_t edge = (text.size() / CHUNK + 1) * CHUNK, before = edge - text.size();
            if (control && edge >= SIZE && before >= 9 && before < 50) {   // the code at the edge
                text += "DISPLAY '" + std::string(before - 9, 'x') + "\001'\n";
                want = "BIG.TVL:" + std::to_string(line) + ":" + std::to_string(before + 1) +
                       ": error: a control character (code 1): this is no script, and it is not checked further\n";
            } else if (before < jump.size() && before > 1) {
                text += jump;
                if (!control)
                    want += "BIG.TVL:" + std::to_string(line) + ":6: error: GOTO target NOWHERE: no label of this script defines it\n";
            } else {
                text += clean;
            }
        }
        text += "LET V1 = 1\n";
        write_file(dir + "/BIG.TVL", text);
        ProcResult r = run({"BIG.TVL"});
        EXPECT_EQ(r.status, 2) << control;
        EXPECT_EQ(r.out, want) << control;
    }
}

TEST_F(Check, VariableCountIsAnOption) {
    write_file(dir + "/V.TVL", "LET V9 = '$5'\n");
    ProcResult r = run({"--variables", "5", "V.TVL"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "V.TVL:1:5: error: V9 is beyond the emulator's 5 variables (V0 to V4)\n"
              "V.TVL:1:11: error: $5 is beyond the emulator's 5 variables (V0 to V4)\n");
    EXPECT_EQ(run({"--variables=10", "V.TVL"}).status, 0);
    for (auto bad : {"0", "1001", "x", ""}) {
        ProcResult u = run({"--variables", bad, "V.TVL"});
        EXPECT_EQ(u.status, 2) << bad;
        EXPECT_NE(u.err.find("--variables takes a number from 1 to 1000"), std::string::npos) << bad;
    }
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"--frobnicate", "V.TVL"}).status, 2);
    ProcResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tvldebug --check"), std::string::npos);
}

// Invoked scripts are checked in their turn, each once, and a cycle is reported once.
TEST_F(Check, FollowsInvokedScriptsOnce) {
    write_file(dir + "/A.TVL", "CALL B.TVL\nCALL C.TVL\nC.TVL\n");
    write_file(dir + "/B.TVL", "INVOKE C.TVL\nCALL a.tvl\nRETURN\n");
    write_file(dir + "/C.TVL", "GOTO NOWHERE\n");
    ProcResult r = run({"A.TVL", "C.TVL", "B.TVL", "MISSING.TVL"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "C.TVL:1:6: error: GOTO target NOWHERE: no label of this script defines it\n"
              "B.TVL:2:6: warning: A.TVL is invoked again: a cycle of 2 script(s); each invocation "
              "opens a window over its caller, and the run ends when the windows nest too deep (at most 10)\n"
              "MISSING.TVL:1:1: error: does not exist\n");

    // A ring of CHAINs runs at one level: it is still a cycle, but no window nests.
    write_file(dir + "/P.TVL", "CHAIN Q.TVL\n");
    write_file(dir + "/Q.TVL", "IF V1 = 1\n  STOP\nENDIF\nCHAIN P.TVL\n");
    r = run({"P.TVL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q.TVL:4:7: warning: P.TVL is invoked again: a cycle of 2 script(s); the chained "
                     "scripts run round it until one of them ends the run\n");

    // A ring of 1000 scripts: one finding, the invocation that closes it.
    for (int i = 0; i < 1000; ++i)
        write_file(dir + "/R" + std::to_string(i) + ".TVL", "CALL R" + std::to_string((i + 1) % 1000) + ".TVL\n");
    r = run({"R0.TVL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "R999.TVL:1:6: warning: R0.TVL is invoked again: a cycle of 1000 script(s); each "
                     "invocation opens a window over its caller, and the run ends when the windows nest "
                     "too deep (at most 10)\n");
}

TEST_F(Check, BadInputGetsAnAnswer) {
    // A line of 64 KiB: findings up to the limit, then the check of that script stops.
    write_file(dir + "/BIG.TVL", "DISPLAY " + std::string(65536, 'y') + "\n");
    ProcResult r = run({"BIG.TVL"});
    EXPECT_EQ(r.status, 2);
    size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, 101u) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("error: too many findings: the rest of this script is not checked\n"),
              std::string::npos);
    // A program file.
    r = run({bin_path("tvldebug")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("this is no script, and it is not checked further"), std::string::npos);
    // A directory.
    r = run({"."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, ".:1:1: error: .: is not a regular file\n");
}

// A named pipe would block the open for good: named, or invoked by CALL, it is refused at once
// (the run is killed after 20 s, so a wait shows as a failure).
TEST_F(Check, NamedPipesAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir + "/fifo.tvl").c_str(), 0600), 0);
    write_file(dir + "/MAIN.TVL", "CALL fifo.tvl\nCALL fifo.tvl\n");
    struct { const char* script; std::string out; } cases[] = {
        {"fifo.tvl", "fifo.tvl:1:1: error: fifo.tvl: is not a regular file\n"},
        {"MAIN.TVL", "MAIN.TVL:1:6: error: fifo.tvl: is not a regular file\n"
                     "MAIN.TVL:2:6: error: fifo.tvl: is not a regular file\n"},
    };
    for (const auto& c : cases) {
        ProcResult r = run({c.script});
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
    }
}

TEST_F(Check, TheDemoIsClean) {
    ProcResult r = run({"demo.tvl", "subdemo.tvl"}, std::string(TVL_SOURCE_DIR) + "/examples");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
}
