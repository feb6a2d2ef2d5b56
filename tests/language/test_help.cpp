// --help of the four programs in a Linux user's terms: each lists every option of its own
// parser (the lists are the parsers' tables, read here), and the DOS usage texts that the
// programs show for their own switches stay as they are.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "debugger/engine/engine.h"
#include "debugger/program/program.h"
#include "qsubmit/qsubmit.h"
#include "remrun/remrun.h"
#include "talvane/options.h"
#include "tests/support/proc.h"

namespace {

// A line of `help` whose first word is `spelling`.
bool lists(const std::string& help, const std::string& spelling) {
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find_first_not_of(' ');
        if (at == 2 || at == 4)
            if (line.compare(at, spelling.size(), spelling) == 0 &&
                (line.size() == at + spelling.size() || line[at + spelling.size()] == ' '))
                return true;
    }
    return false;
}

std::string help_of(const char* program) {
    ProcResult r = run_program({bin_path(program), "--help"});
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.out.rfind(std::string("Usage: "), 0), 0u) << r.out;
    return r.out;
}

TEST(Help, EachProgramListsEveryOptionOfItsParser) {
    std::string tvldebug = help_of("tvldebug");
    for (const OptionLetter& o : option_letters())
        EXPECT_TRUE(lists(tvldebug, std::string(1, o.letter) + (o.argument ? o.argument : ""))) << o.letter;
    for (const ProgramForm& f : program_forms()) EXPECT_TRUE(lists(tvldebug, f.word)) << f.word;
    EXPECT_NE(tvldebug.find("TALVANE_SOCKET"), std::string::npos);

    std::string talvane = help_of("talvane");
    for (const TalvaneOption& o : talvane_options())
        EXPECT_TRUE(lists(talvane, std::string(o.name) + (o.argument ? std::string(" ") + o.argument : ""))) << o.name;

    std::string qsubmit = help_of("qsubmit");
    for (const QsubmitMethod& m : qsubmit_methods()) EXPECT_TRUE(lists(qsubmit, m.word)) << m.word;
    for (const char* standard : {"--help", "--version"}) EXPECT_TRUE(lists(qsubmit, standard)) << standard;

    std::string remrun = help_of("remrun");
    for (const RemrunSwitch& s : remrun_switches()) EXPECT_TRUE(lists(remrun, s.word)) << s.word;
    for (const std::string* text : {&tvldebug, &talvane, &qsubmit, &remrun})
        for (std::istringstream lines(*text); !lines.eof();) {
            std::string line;
            std::getline(lines, line);
            EXPECT_LE(line.size(), 80u) << line;
        }
}

// The programs' own usage boxes: unchanged, and still where they were.
TEST(Help, TheDosUsageTextsStay) {
    ProcResult tvldebug = run_program({bin_path("tvldebug"), "?"});
    EXPECT_EQ(tvldebug.err.rfind("USAGE is:\n\tTVLDEBUG [-OPTIONS] TVLFILE [PARMS]\n", 0), 0u) << tvldebug.err;
    ProcResult qsubmit = run_program({bin_path("qsubmit"), "/X", "LET"});
    EXPECT_EQ(qsubmit.out.rfind("Usage:\n\nQSUBMIT  [/method] <Talvane command> [arg1, arg2, ... ]\n", 0), 0u)
        << qsubmit.out;
    EXPECT_EQ(qsubmit.status, 255);
    ProcResult remrun = run_program({bin_path("remrun"), "/?"});
    EXPECT_EQ(remrun.out.rfind("\nAPI Demonstration Program - Run HP3000 commands from the DOS Prompt!\n", 0), 0u)
        << remrun.out;
    EXPECT_EQ(remrun.status, 1);
}

}  // namespace
