// The tvldebug program as a process: options, usage and start-up messages and exit codes,
// alone and against a private talvane. Headless (TVLDEBUG_HEADLESS=1): there are no keys, so
// a start-up that succeeds ends at the first key wait with "TVLDEBUG Ended: no more keys".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/proc.h"

// Starts the real program as a child process and compares its exit code and complete error output
// with the expected text, so this usage text must match to the character. The plain fixture points
// the program at a socket where nothing listens, which ends each run at the emulator test at the
// latest. The derived fixture starts a private emulator and reads its journal to see which calls
// arrived. Without keys even a good start ends with code 1, so success is recognised by the
// message and not by the code.
static const char* const USAGE =
    "USAGE is:\n\tTVLDEBUG [-OPTIONS] TVLFILE [PARMS]\n\nWHERE:\n"
    "\tOPTIONS are one or more of the following with no embedded spaces:\n"
    "\t\tm -- monochrome display (white characters on black background)\n"
    "\t\tf -- use scratch files for debugging not the original source\n"
    "\t\tb -- use bios video not direct writes to video memory\n"
    "\t\ti -- initialize all defined Talvane variables at startup\n"
    "\t\tq -- QUIET! do not sound the speaker on error/info messages\n"
    "\t\ts# - override default stack of 20K with # ( 20K <= # <= 64K )\n"
    "\t\t? -- display usage help (this message)\n\n"
    "\tTVLFILE is the TVL (Talvane Command Language) source file\n\t\tyou wish to debug\n\n"
    "\tPARMS are the values to pass into V1..V9\n\n";

static const char* const NOT_INSTALLED = "Talvane Not Installed Or Not In Background Mode!\n";
static const char* const NO_MORE_KEYS = "TVLDEBUG Ended: no more keys\n";
static const char* const STACK_ILLEGAL =
    "Illegal Stack Size Value Entered. Must Be A Number >= 20000 and <= 64000!\n";

// Each test gets its own directory, which is also the program's working directory and is removed
// afterwards. The socket must stay the first entry of env, because the emulator fixture replaces
// env[0].
struct Program : ::testing::Test {
    std::string dir = make_temp_dir();
    std::vector<std::string> env = {"TALVANE_SOCKET=" + dir + "/none.sock", "TVLDEBUG_HEADLESS=1"};
    ProcResult run(std::vector<std::string> args, std::vector<std::string> extra = {}) {
        args.insert(args.begin(), bin_path("tvldebug"));
        // Works on a copy, so extra settings apply to this one run.
        std::vector<std::string> e = env;
        e.insert(e.end(), extra.begin(), extra.end());
        return run_program(args, e, "", 20000, dir);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
};

// Runs that end before (or at) the test for the emulator; none is listening here.
TEST_F(Program, OptionsUsageAndExitCodes) {
    std::string usage = USAGE, must = "You Must Specify At Least A Filename To Debug!\n";
    // Only a request for help by option ends with 0; a bare "?" is an error like a missing file
    // name. Letters are read in order and in either case, and reading goes on after the digits:
    // -s30000x accepts the size and then fails on x. 20000 and 64000 are both allowed, 19999 has a
    // message of its own, and 0, 64001 and a number too long for 64 bits are illegal.
    struct { std::vector<std::string> args; int status; std::string err; } cases[] = {
        {{}, 1, usage + must},
        {{"?"}, 1, usage + must},
        {{"?x", "A.TVL"}, 1, usage + must},
        {{"-?"}, 0, usage},
        {{"/m?"}, 0, usage},
        {{"-mq"}, 1, usage + must},
        {{"-mz", "A.TVL"}, 1, usage + "Unrecognized Option Character z!\n"},
        {{"-s20000", "A.TVL"}, 1, std::string("Stack Size Overridden To 20000.\n") + NOT_INSTALLED},
        {{"-s64000", "A.TVL"}, 1, std::string("Stack Size Overridden To 64000.\n") + NOT_INSTALLED},
        {{"-S25000F", "A.TVL"}, 1, std::string("Stack Size Overridden To 25000.\n") + NOT_INSTALLED},
        {{"-s30000x", "A.TVL"}, 1, "Stack Size Overridden To 30000.\n" + usage +
                                   "Unrecognized Option Character x!\n"},
        {{"-s19999", "A.TVL"}, 1,
         "To Specify A Stack Size, It Must Equal Or Exceed The Default of 20000!\n"},
        {{"-s", "A.TVL"}, 1, STACK_ILLEGAL},
        {{"-sX", "A.TVL"}, 1, STACK_ILLEGAL},
        {{"-s0", "A.TVL"}, 1, STACK_ILLEGAL},
        {{"-s64001", "A.TVL"}, 1, STACK_ILLEGAL},
        {{"-s99999999999999999999", "A.TVL"}, 1, STACK_ILLEGAL},
        {{"A.TVL"}, 1, NOT_INSTALLED},
    };
    for (auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        ProcResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST_F(Program, TraceFileIsCreatedInTheCurrentDirectory) {
    // The run fails at the emulator test, yet the old contents are gone, so the trace file is
    // opened and emptied before that test.
    write_file(dir + "/TVLDEBUG.TRC", "old contents\n");
    ProcResult r = run({"-t", "A.TVL"});
    EXPECT_EQ(r.err, NOT_INSTALLED);
    EXPECT_EQ(read_file(dir + "/TVLDEBUG.TRC"), "");
}

// Adds a private emulator to the fixture. start must succeed before run is called, since it puts
// the emulator's socket into env[0]; until then the programs would look for the socket where
// nothing listens.
struct WithEmulator : Program {
    Emulator emu;
    bool start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "/W");
        if (!emu.start(args)) return false;
        env[0] = "TALVANE_SOCKET=" + emu.socket;
        return true;
    }
};

TEST_F(WithEmulator, MissingScriptIsReportedAsTyped) {
    ASSERT_TRUE(start());
    // Only the first argument is read as options. "-f" is therefore the script name, and X would
    // be its parameter.
    ProcResult r = run({"-m", "-f", "X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(USAGE) + "Could Not Open Input File -f!\n");
    r = run({"sub/NoSuch.tvl"});
    EXPECT_EQ(r.err, std::string(USAGE) + "Could Not Open Input File sub/NoSuch.tvl!\n");
    write_file(dir + "/EMPTY.TVL", "");
    // The file is found here, so the message comes without the usage text.
    r = run({"EMPTY.TVL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File EMPTY.TVL Has Zero Bytes - Cannot Be Processed!\n");
}

TEST_F(WithEmulator, ParametersReachTheVariables) {
    ASSERT_TRUE(start());
    write_file(dir + "/P.TVL", "SET A 1\n");
    ProcResult r = run({"-q", "P.TVL", "a", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, NO_MORE_KEYS);
    std::string journal = emu.read_journal();
    // V0 takes the whole tail, "a b" with length 3, and V1 onwards take one word each. V3 has no
    // word and is set to empty, so that no value from an earlier run remains in it.
    for (const char* want : {"api_set_variable V0 \"a b\" 3", "api_set_variable V1 \"a\" 1",
                             "api_set_variable V2 \"b\" 1", "api_set_variable V3 \"\" 0"})
        EXPECT_NE(journal.find(want), std::string::npos) << want << "\n" << journal;
}

TEST_F(WithEmulator, HotKeyNoneIsRefusedAndSettingsGivenBack) {
    ASSERT_TRUE(start({"--hot-key", "none"}));
    write_file(dir + "/P.TVL", "SET A 1\n");
    ProcResult r = run({"P.TVL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Talvane Hot-Key Must Be Set To A Value Other Than 'NONE'!\n");
    std::string journal = emu.read_journal();
    size_t hot = journal.find("SET HOT-KEY none");
    size_t exits = journal.find("SET EXITS-DISABLED NO");
    EXPECT_NE(hot, std::string::npos) << journal;
    EXPECT_NE(exits, std::string::npos) << journal;
    // The hot key is given back before the exits are enabled again. That YES never appears shows
    // that the refusal comes before the exits are disabled.
    EXPECT_LT(hot, exits);
    EXPECT_EQ(journal.find("SET EXITS-DISABLED YES"), std::string::npos);
}

TEST_F(WithEmulator, ScriptFoundThroughTheProductVariable) {
    std::string lib = dir + "/lib";
    ASSERT_EQ(system(("mkdir -p '" + lib + "' '" + dir + "/work'").c_str()), 0);
    write_file(lib + "/ONLY.TVL", "SET A 1\n");
    // Product 07 leads to TALVANE7, without the leading zero, and so to the directory with the
    // script. Product 01 leads to TALVANE1, which names the empty work directory. The file is
    // ONLY.TVL, so the search also has to ignore letter case.
    struct { const char* product; int status; std::string err; } cases[] = {
        {"07", 1, NO_MORE_KEYS}, {"01", 1, std::string(USAGE) + "Could Not Open Input File only.tvl!\n"}};
    for (auto& c : cases) {
        // The product is chosen when the emulator starts, so each case needs one of its own and
        // the fixture's emu stays unused.
        Emulator e;
        ASSERT_TRUE(e.start({"/W", "--product", c.product}));
        std::vector<std::string> args = {bin_path("tvldebug"), "only.tvl"};
        ProcResult r = run_program(args,
                                   {"TALVANE_SOCKET=" + e.socket, "TVLDEBUG_HEADLESS=1",
                                    "TALVANE7=" + lib, "TALVANE1=" + dir + "/work"},
                                   "", 20000, dir + "/work");
        EXPECT_EQ(r.status, c.status) << c.product << " " << r.err;
        EXPECT_EQ(r.err, c.err) << c.product;
    }
}

TEST_F(WithEmulator, NoTerminalEndsWithTheSettingsGivenBack) {
    ASSERT_TRUE(start());
    write_file(dir + "/P.TVL", "SET A 1\n");
    // The terminal back end: no terminal here, so the start-up ends with the console's
    // message, and the emulator still gets its settings back.
    std::vector<std::string> e = {"TALVANE_SOCKET=" + emu.socket};
    // Calls run_program directly because run would add the headless setting from env.
    ProcResult r = run_program({bin_path("tvldebug"), "P.TVL"}, e, "", 20000, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    std::string journal = emu.read_journal();
    EXPECT_NE(journal.find("SET EXITS-DISABLED NO"), std::string::npos) << journal;
}

// Argument 1 beginning with "/" is a script when it is a path: it exists, or holds a second
// "/". A "~" path reaches the program as the shell expands it, an absolute one.
TEST_F(WithEmulator, AbsolutePathsAreScriptsAndSlashWordsStayOptions) {
    ASSERT_TRUE(start());
    write_file(dir + "/ABS.TVL", "SET A 1\n");
    // NOSUCH.TVL does not exist but its path has a second "/", so it is a script that cannot be
    // opened. "/tmp" has one "/" but exists. "/mz" is neither and is read as options.
    struct { std::vector<std::string> args; std::string err; } cases[] = {
        {{dir + "/ABS.TVL"}, NO_MORE_KEYS},
        {{"-q", dir + "/ABS.TVL", "p1"}, NO_MORE_KEYS},
        {{dir + "/NOSUCH.TVL"}, std::string(USAGE) + "Could Not Open Input File " + dir + "/NOSUCH.TVL!\n"},
        {{"/tmp"}, std::string(USAGE) + "Could Not Open Input File /tmp! (/tmp: is not a regular file)\n"},   // exists: a path
        {{"/mz", "ABS.TVL"}, std::string(USAGE) + "Unrecognized Option Character z!\n"},
        {{"/q", "ABS.TVL"}, NO_MORE_KEYS},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProcResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // Parameters after an absolute path: V0 is the tail after the script name.
    std::string journal = emu.read_journal();
    // The journal covers all the runs above; this entry comes from the second case, where -q and
    // the path are left out of V0.
    EXPECT_NE(journal.find("api_set_variable V0 \"p1\" 2"), std::string::npos) << journal;
    // The shell expands "~" from HOME, which has to be passed in the environment given here.
    // Starting in "/" makes sure that the script is not found through the current directory.
    ProcResult tilde = run_program({"/bin/sh", "-c", bin_path("tvldebug") + " ~/ABS.TVL"},
                                   {env[0], env[1], "HOME=" + dir}, "", 20000, "/");
    EXPECT_EQ(tilde.err, NO_MORE_KEYS);
}

// A script file at the top of the tree whose name reads as option letters ("/mqbf") is a
// script, since it exists; the same word with no such file stays the options. Needs a
// writable "/" (root), else skipped.
TEST_F(WithEmulator, AnExistingFileThatLooksLikeOptionsIsTheScript) {
    ASSERT_TRUE(start());
    const std::string name = "/mqbf";
    // Without this check the test would overwrite and then delete a file that is not its own.
    if (access(name.c_str(), F_OK) == 0) GTEST_SKIP() << name << " exists already";
    FILE* f = fopen(name.c_str(), "w");
    if (!f) GTEST_SKIP() << "cannot write " << name;
    fputs("SET A 1\n", f);
    fclose(f);
    ProcResult as_script = run({name});
    // Removed before the results are checked, so that a failure leaves nothing behind, and because
    // the second run needs the name to be free. m, q, b and f are all valid options, so that run
    // complains about the missing file name.
    unlink(name.c_str());
    EXPECT_EQ(as_script.status, 1);
    EXPECT_EQ(as_script.err, NO_MORE_KEYS);
    ProcResult as_options = run({name});
    EXPECT_EQ(as_options.err, std::string(USAGE) + "You Must Specify At Least A Filename To Debug!\n");
}
