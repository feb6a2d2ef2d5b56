// Preparing the emulator at start-up and giving it back: the order of the requests, the
// nesting limit from the version, the hot-key checks, the parameters, and the common exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tests/debugger/debugger_fixture.h"

using EmulatorSetup = DebuggerTest;

TEST_F(EmulatorSetup, PrepareInOrderAndScratchVariableGivenBack) {
    fake.vars[9] = "nine";
    snprintf(command_tail, sizeof command_tail, "-q  T.TVL a  b ");
    static char a0[] = "tvldebug", a1[] = "-q", a2[] = "T.TVL", a3[] = "a", a4[] = "b";
    static char* argv[] = {a0, a1, a2, a3, a4};
    saved_argc = 5;
    saved_argv = argv;
    script_argument = 2;
    prepare();
    std::vector<std::string> want = {
        "probe", "probe", "version", "enter", "get V9", "execute \"LET V9=VALUE(HOT-KEY)\"", "get V9",
        "set V9 \"nine\"", "execute \"SET HOT-KEY NONE\"", "execute \"SET EXITS-DISABLED YES\"",
        "set V0 \"a  b \"", "set V1 \"a\"", "set V2 \"b\"", "set V3 \"\""};
    EXPECT_EQ(fake.log, want);
    EXPECT_STREQ(saved_hot_key, "ALT-T");
    EXPECT_EQ(fake.vars[9], "nine");
    EXPECT_EQ(command_mode_on, 1);
    EXPECT_EQ(text_color_table[3], 15);
    int16_t backs[] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(back_color_table[i], backs[i]) << i;
}

TEST_F(EmulatorSetup, VersionDigitsFixTheNestingLimit) {
    struct { const char* version; int16_t levels; } cases[] = {
        {"419", 5}, {"420", 10}, {"510", 10}, {"4a0", 5}, {"", 5}, {"99", 5}};
    for (auto& c : cases) {
        fake.version = c.version;
        fake_set_setting("HOT-KEY", "ALT-T");
        prepare();
        EXPECT_EQ(max_levels, c.levels) << c.version;
    }
}

TEST_F(EmulatorSetup, NoParametersLeaveV0AndV1Empty) {
    fake.vars[0] = "old0";
    fake.vars[1] = "old1";
    snprintf(command_tail, sizeof command_tail, "T.TVL");
    prepare();
    EXPECT_EQ(fake.vars[0], "");
    EXPECT_EQ(fake.vars[1], "");
}

TEST_F(EmulatorSetup, RestoreGivesTheSettingsBack) {
    prepare();
    fake.log.clear();
    restore_emulator();
    std::vector<std::string> want = {"execute \"SET HOT-KEY ALT-T\"",
                                     "execute \"SET EXITS-DISABLED NO\"", "leave", "terminate"};
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(fake_setting("HOT-KEY"), "ALT-T");
    EXPECT_EQ(fake_setting("EXITS-DISABLED"), "NO");
    EXPECT_EQ(command_mode_on, 0);
}

using EmulatorSetupDeath = DebuggerTest;

// Each start-up failure ends with its message (exit code 1) and the emulator given back.
TEST_F(EmulatorSetupDeath, StartupFailures) {
    struct { const char* name; void (*arrange)(); const char* expect; } cases[] = {
        {"absent", [] { fake.absent = true; },
         "^Talvane Not Installed Or Not In Background Mode!\n"},
        {"no service", [] { fake.version_result = 1; },
         "Wrong Version Of Talvane Or Talvane Not Loaded With /W Switch!\n(.|\n)*"
         "log: execute \"SET EXITS-DISABLED NO\"\nlog: leave\nlog: terminate\n"},
        {"busy", [] { fake.busy = 1; }, "Talvane Is Busy -- Command Line Or A Screen Is Up!\n"},
        {"hot key none", [] { fake_set_setting("HOT-KEY", "NoNe"); },
         "Talvane Hot-Key Must Be Set To A Value Other Than 'NONE'!\n(.|\n)*"
         "log: execute \"SET HOT-KEY NoNe\"\nlog: execute \"SET EXITS-DISABLED NO\""},
        {"hot key too long", [] { fake_set_setting("HOT-KEY", "CTRL-ALT-SHIFT-F12-KEY"); },
         "Talvane Hot-Key Setting Is Longer Than 19 Characters -- Cannot Be Saved!\n"
         "log: probe\nlog: probe\nlog: version\nlog: enter\nlog: get V9\n"
         "log: execute \"LET V9=VALUE\\(HOT-KEY\\)\"\nlog: get V9\nlog: set V9 \"\"\n"
         "log: execute \"SET EXITS-DISABLED NO\"\nlog: leave\nlog: terminate\n"},
    };
    for (auto& c : cases) {
        EXPECT_EXIT(
            AS_PROGRAM({
                c.arrange();
                echo_to_stderr();
                prepare();
            }),
            ::testing::ExitedWithCode(1), c.expect)
            << c.name;
    }
}

TEST_F(EmulatorSetupDeath, ExitPrintsTheMessageUnchangedAndRestoresTheDirectory) {
    std::string other = dir + "/elsewhere";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    EXPECT_EXIT(
        AS_PROGRAM({
            echo_to_stderr();
            if (chdir(other.c_str()) != 0) _exit(9);
            exit_debugger("100% done %s %d");
        }),
        ::testing::ExitedWithCode(1), "^100% done %s %d\n(.|\n)*cwd: " + dir + "\n$");
    EXPECT_EXIT(AS_PROGRAM(exit_debugger("")), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(EmulatorSetupDeath, ExitClosesEveryWindowAndAnOpenMessageBox) {
    std::string path = script("SET A 1\n");
    EXPECT_EXIT(
        AS_PROGRAM({
            open_main(path);
            open_nested(path);
            open_message_box("Searching", 0);
            echo_to_stderr();
            exit_debugger("");
        }),
        ::testing::ExitedWithCode(0), "^log: (.|\n)*log: terminate\ncwd: ");
}

// The one way to end: a session that ends deep in a nested run (a script that calls itself
// until the levels run out) unwinds to where main would return its status, with every
// window closed and the emulator's settings given back; the test process lives on.
TEST_F(EmulatorSetup, AnEndDeepInANestedRunReturnsItsStatusThroughMain) {
    fake.version = "419";   // five levels
    std::string path = script("SET A 1\nCALL " + dir + "/T.TVL\n");
    std::string arg = path;
    char a0[] = "tvldebug", a1[] = "--batch";
    char* argv[] = {a0, a1, arg.data(), nullptr};
    int status = -1;
    try {
        tvldebug_main(3, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nesting_level, -1);
    EXPECT_EQ(windows, nullptr);
    EXPECT_FALSE(console_is_open());
    EXPECT_EQ(fake_setting("HOT-KEY"), "ALT-T");
    EXPECT_EQ(fake_setting("EXITS-DISABLED"), "NO");
    EXPECT_FALSE(fake.command_mode);
    EXPECT_EQ(fake.log.back(), "terminate");
    EXPECT_EQ(fake_log_matching("execute \"CALL").size(), 0u) << "CALL is the debugger's own";
}

// Two whole sessions in one process behave as two processes do: a session that changes
// options, windows and variables, then another, which goes exactly as it goes first thing
// in a fresh process (the same lines, the same requests to an emulator of its own, the same
// status).
struct SessionRun {
    int status = -1;
    std::string err, out;
    std::vector<std::string> requests;
};

static std::string read_back(FILE* f) {
    std::string text;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
    fclose(f);
    return text;
}

// The program's main in this process, `input` on its standard input; its standard output
// and error are kept.
static SessionRun run_program_in_process(std::vector<std::string> args, const std::string& input = "") {
    platform_reset_state();
    console_reset_state();
    fake_install();
    api_reset_state();
    debugger_reset_state();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    FILE* in = tmpfile();
    fputs(input.c_str(), in);
    rewind(in);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int saved[3] = {dup(0), dup(1), dup(2)};
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    SessionRun r;
    try {
        tvldebug_main(static_cast<int>(args.size()), argv.data());
    } catch (const ProgramEnd& end) {
        r.status = end.status;
    }
    fflush(stdout);
    fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    fclose(in);
    r.out = read_back(out);
    r.err = read_back(err);
    r.requests = fake.log;
    return r;
}

TEST_F(EmulatorSetup, TwoSessionsInOneProcessBehaveAsTwoProcesses) {
    std::string second = script("SET B 2\nLET V4 = 'b'\n", "B.TVL");
    std::string first = script("LET V3 = 'a'\nCALL " + second + "\nSET A 1\nCALL " + second + "\n", "A.TVL");
    SessionRun fresh = run_program_in_process({"tvldebug", "--batch", second});
    SessionRun changes = run_program_in_process({"tvldebug", "--batch", "-mq", first});
    SessionRun after = run_program_in_process({"tvldebug", "--batch", second});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(changes.status, 0) << changes.err;
    EXPECT_NE(changes.err.find("B.TVL:2: LET V4 = 'b'"), std::string::npos) << changes.err;
    EXPECT_EQ(after.status, fresh.status);
    EXPECT_EQ(after.err, fresh.err);
    EXPECT_EQ(after.requests, fresh.requests);
}

// The batch session lives in the debugger's record: a failed run with a profile leaves the
// next run neither its failure nor its line figures.
TEST_F(EmulatorSetup, AFailedBatchRunLeavesTheNextNeitherItsFailureNorItsFigures) {
    std::string passing = script("SET B 2\nLET V4 = 'b'\n", "P.TVL");
    std::string failing = script("LET V3 = 'a'\nNOSUCHWORD\n", "F.TVL");
    auto profiled = [&](const std::string& name, const std::string& tvl) {
        return std::vector<std::string>{"tvldebug", "--batch", "--profile", dir + "/" + name, tvl};
    };
    SessionRun fresh = run_program_in_process(profiled("fresh.json", passing));
    SessionRun failed = run_program_in_process(profiled("failed.json", failing));
    SessionRun after = run_program_in_process(profiled("after.json", passing));
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(read_file(dir + "/failed.json").find("F.TVL"), std::string::npos);
    EXPECT_EQ(after.status, fresh.status) << after.err;
    EXPECT_EQ(after.err, fresh.err);
    EXPECT_EQ(after.requests, fresh.requests);
    EXPECT_EQ(read_file(dir + "/after.json").find("F.TVL"), std::string::npos);
}

// The same after a --check session and after a DAP session: what one leaves behind (the
// scripts already checked, their counts and settings; the sequence numbers, the first turn,
// the breakpoints and the channel) is none of the next one's business.
static std::string dap_frames(const std::vector<std::string>& bodies) {
    std::string text;
    for (const std::string& b : bodies) text += "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    return text;
}

TEST_F(EmulatorSetup, ACheckOrADapSessionLeavesNothingForTheNext) {
    std::string checked = script("LET V7 = 'x'\nGOTO NOWHERE\n", "C.TVL");
    std::string debugged = script("SET A 1\nLET V2 = 'b'\nSET B 2\n", "D.TVL");
    std::string dap_input = dap_frames({
        R"({"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"tvl"}})",
        R"({"seq":2,"type":"request","command":"launch","arguments":{"program":")" + debugged +
            R"(","stopOnEntry":true}})",
        R"({"seq":3,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":")" +
            debugged + R"("},"breakpoints":[{"line":3}]}})",
        R"({"seq":4,"type":"request","command":"configurationDone"})",
        R"({"seq":5,"type":"request","command":"stepIn","arguments":{"threadId":1}})",
        R"({"seq":6,"type":"request","command":"disconnect"})",
    });
    struct {
        const char* name;
        std::vector<std::string> first, then;
        std::string input;
        const char* shows;   // in the output of a whole session
    } cases[] = {
        {"check", {"tvldebug", "--check", "--variables", "5", checked}, {"tvldebug", "--check", checked}, "",
         "C.TVL:2:6: error: GOTO target NOWHERE"},
        {"dap", {"tvldebug", "--dap"}, {"tvldebug", "--dap"}, dap_input, R"("reason":"step")"},
    };
    for (auto& c : cases) {
        SessionRun fresh = run_program_in_process(c.then, c.input);
        SessionRun first = run_program_in_process(c.first, c.input);
        SessionRun after = run_program_in_process(c.then, c.input);
        EXPECT_NE(fresh.out.find(c.shows), std::string::npos) << c.name << "\n" << fresh.out << fresh.err;
        EXPECT_EQ(after.status, fresh.status) << c.name;
        EXPECT_EQ(after.out, fresh.out) << c.name;
        EXPECT_EQ(after.err, fresh.err) << c.name;
        EXPECT_EQ(after.requests, fresh.requests) << c.name;
        if (c.first != c.then) {
            EXPECT_NE(first.out, fresh.out) << c.name << ": the first session's options told";
        }
    }
}

