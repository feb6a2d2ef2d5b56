// tvldebug --format as a process: the formatted text on standard output, --check's unified
// diff and status, -w in place (mode kept, a link refused), the errors; the examples are
// formatted; and a formatted script runs as the unformatted one does: the emulator's journal, the
// trace and the host's log the same but for leading blanks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc.h"

namespace {

struct FormatCommand : ::testing::Test {
    std::string dir = make_temp_dir();
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    ProcResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {bin_path("tvldebug"), "--format"});
        return run_program(args, {}, "", 20000, dir);
    }
};

const char BAD[] = "IF V1 = 1\nLET V2 = 1\n   \nENDIF\n\n";
const char BAD_FORMATTED[] = "IF V1 = 1\n  LET V2 = 1\n\nENDIF\n";

TEST_F(FormatCommand, StandardOutputCheckAndErrors) {
    write_file(dir + "/GOOD.TVL", BAD_FORMATTED);
    write_file(dir + "/BAD.TVL", BAD);
    write_file(dir + "/UNPAIRED.TVL", "STOP\nENDIF\n  STOP\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"BAD.TVL"}, 0, BAD_FORMATTED, ""},
        {{"GOOD.TVL", "BAD.TVL"}, 0, std::string(BAD_FORMATTED) + BAD_FORMATTED, ""},
        {{"--check", "GOOD.TVL"}, 0, "", ""},
        {{"--check", "GOOD.TVL", "BAD.TVL"},
         1,
         "--- BAD.TVL\n+++ BAD.TVL\n@@ -1,5 +1,4 @@\n IF V1 = 1\n-LET V2 = 1\n-   \n+  LET V2 = 1\n+\n ENDIF\n-\n",
         ""},
        {{"--keyword-case", "lower", "GOOD.TVL"}, 0, "if V1 = 1\n  let V2 = 1\n\nendif\n", ""},
        {{"UNPAIRED.TVL"}, 0, "STOP\nENDIF\n  STOP\n",
         "UNPAIRED.TVL:2: note: ENDIF outside any IF block: formatted up to it, the rest left as it is\n"},
        {{}, 2, "", "tvldebug --format: no script named\n"},
        {{"--check", "-w", "BAD.TVL"}, 2, "", "tvldebug --format: --check and -w do not go together\n"},
        {{"--keyword-case", "title", "BAD.TVL"}, 2, "", "tvldebug --format: --keyword-case takes keep, upper or lower\n"},
        {{"-z", "BAD.TVL"}, 2, "", "tvldebug --format: unknown option -z\n"},
        {{"NOSUCH.TVL", "GOOD.TVL"}, 2, BAD_FORMATTED, "tvldebug --format: NOSUCH.TVL: "},
        {{"."}, 2, "", "tvldebug --format: .: "},
    };
    for (const Case& c : cases) {
        std::string shown = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        ProcResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << shown;
    }
    EXPECT_EQ(read_file(dir + "/BAD.TVL"), BAD);   // none of these writes
    ProcResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tvldebug --format [--check | -w] [--keyword-case CASE] TVLFILE...\n", 0), 0u) << help.out;
}

TEST_F(FormatCommand, InPlaceKeepsTheModeAndRefusesALink) {
    write_file(dir + "/BAD.TVL", BAD);
    write_file(dir + "/GOOD.TVL", BAD_FORMATTED);
    ASSERT_EQ(chmod((dir + "/BAD.TVL").c_str(), 0640), 0);
    write_file(dir + "/OTHER.TVL", BAD);
    ASSERT_EQ(symlink("OTHER.TVL", (dir + "/LINK.TVL").c_str()), 0);
    ProcResult r = run({"-w", "BAD.TVL", "GOOD.TVL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir + "/BAD.TVL"), BAD_FORMATTED);
    struct stat st;
    ASSERT_EQ(stat((dir + "/BAD.TVL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    r = run({"-w", "LINK.TVL"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("LINK.TVL: it is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/OTHER.TVL"), BAD);
    ASSERT_EQ(lstat((dir + "/LINK.TVL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // No temporary file stays behind.
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "BAD.TVL", "GOOD.TVL", "LINK.TVL", "OTHER.TVL"}));
}

// CI's check: the examples are formatted.
TEST(FormatExamples, AreFormatted) {
    std::string examples = std::string(TVL_SOURCE_DIR) + "/examples";
    std::vector<std::string> args = {bin_path("tvldebug"), "--format", "--check"};
    DIR* d = opendir(examples.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        if (std::string name = e->d_name; name.size() > 4 && name.substr(name.size() - 4) == ".tvl") args.push_back(name);
    closedir(d);
    ASSERT_GT(args.size(), 4u);
    ProcResult r = run_program(args, {}, "", 20000, examples);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// --- a formatted script runs as the unformatted one ------------------------------------------

// The text with every line's leading blanks taken off where it holds a line of the script:
// after "FILE:N: " in a trace, after `api_execute "` in the journal (which writes a tab as
// \t). The journal's exchange flags go: they are the link's, set around every line.
std::string without_leading_blanks(const std::string& text) {
    static const std::regex LEAD(R"((\.TVL:[0-9]+: |\.tvl:[0-9]+: |api_execute ")(?:[ \t]|\\t)+)");
    static const std::regex FLAG(R"(api_exchange_flag [^\n]*\n)");
    return std::regex_replace(std::regex_replace(text, FLAG, ""), LEAD, "$1");
}

// Scripts whose lines talk to the emulator, in blocks paired and nested, every line in some
// indentation (blanks, tabs), with trailing blanks, blank lines of blanks and comments.
std::string generated_script(std::mt19937& random) {
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    static const char* const LEADS[] = {"", " ", "   ", "\t", "\t  ", "        "};
    std::string text = "LET V1 = 1\nLET V2 = 2\nLET V3 = 0\n";
    int depth = 0;
    for (int i = 0; i < 40; ++i) {
        std::string line;
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0: line = "IF V" + std::to_string(1 + pick(3)) + " = " + std::to_string(pick(3)); ++depth; break;
        case 1: line = "LET V3 = V3 + " + std::to_string(pick(9)); break;
        case 2: line = "DISPLAY 'pass $3 of " + std::to_string(i) + "'"; break;
        case 3: line = pick(2) ? "; a comment" : ""; break;
        case 4: line = "LET V2 = '" + std::string(55 + pick(20), 'z') + "'"; break;   // near the executed 80
        case 5: line = "SET HOT-KEY NONE"; break;
        case 6: line = "ELSE"; break;   // a second ELSE is its line's fault: the run stops there
        default: line = "ENDIF"; --depth; break;
        }
        text += LEADS[pick(std::size(LEADS))] + line + (pick(4) == 0 ? "   " : "") + "\n";
    }
    for (; depth > 0; --depth) text += "ENDIF\n";
    return text + "DISPLAY 'end $3'\nSTOP\n";
}

// Each script with its lines indented any which way, formatted, and both run against the
// same emulator: the journal's slice of each run, the trace and the status agree.
TEST(FormatRun, TheEmulatorReceivesTheSameLinesButForLeadingBlanks) {
    std::string base = make_temp_dir();
    std::mt19937 random(33);
    std::vector<std::pair<std::string, std::string>> scripts;   // name, text
    for (const char* name : {"reference.tvl", "greet.tvl"}) {
        std::string text = read_file(std::string(TVL_SOURCE_DIR) + "/examples/" + name), shuffled;
        for (size_t at = 0; at < text.size();) {   // every line given other leading blanks
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            shuffled += std::string(random() % 4, ' ') + line.substr(std::min(line.size(), line.find_first_not_of(' '))) + "\n";
            at = end + 1;
        }
        scripts.emplace_back(name, shuffled);
    }
    for (int i = 0; i < 4; ++i) scripts.emplace_back("GEN" + std::to_string(i) + ".TVL", generated_script(random));
    for (const char* form : {"unformatted", "formatted"}) {
        std::string dir = base + "/" + form;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (const auto& [name, text] : scripts) write_file(dir + "/" + name, text);
        if (std::string(form) == "formatted") {
            std::vector<std::string> args = {bin_path("tvldebug"), "--format", "-w"};
            for (const auto& s : scripts) args.push_back(s.first);
            ProcResult r = run_program(args, {}, "", 20000, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            args[2] = "--check";   // twice formatted is once formatted
            r = run_program(args, {}, "", 20000, dir);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    ASSERT_NE(read_file(base + "/unformatted/GEN0.TVL"), read_file(base + "/formatted/GEN0.TVL"));
    ASSERT_NE(read_file(base + "/unformatted/reference.tvl"), read_file(base + "/formatted/reference.tvl"));
    setenv("TALVANE_HOST_LOG", (base + "/host.log").c_str(), 1);
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin"}));
    unsetenv("TALVANE_HOST_LOG");
    for (const char* name : {"reference.tvl", "GEN0.TVL", "GEN1.TVL", "GEN2.TVL", "GEN3.TVL"}) {
        std::string journal[2], trace[2], host[2];
        int status[2];
        for (int k = 0; k < 2; ++k) {
            std::string dir = base + (k == 0 ? "/unformatted" : "/formatted");
            size_t journal_at = emu.read_journal().size(), host_at = read_file(base + "/host.log").size();
            ProcResult r = run_program({bin_path("tvldebug"), "--batch", name}, emu.env(), "", 20000, dir);
            status[k] = r.status;
            trace[k] = without_leading_blanks(r.err);
            // The host takes the script's last line in its own time.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            journal[k] = without_leading_blanks(emu.read_journal().substr(journal_at));
            host[k] = read_file(base + "/host.log").substr(host_at);
        }
        EXPECT_EQ(status[1], status[0]) << name << "\n" << trace[0];
        EXPECT_EQ(trace[1], trace[0]) << name;
        EXPECT_EQ(journal[1], journal[0]) << name;
        EXPECT_EQ(host[1], host[0]) << name;
        EXPECT_NE(journal[0].find("api_execute \"LET"), std::string::npos) << name << journal[0];
    }
    emu.stop();
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
