// The check as a function in process: checks of scripts in different folders at once on
// several threads, each with its own findings, names resolved from its folder, the process's
// folder never moved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "debugger/engine/engine.h"
#include "tests/support/proc.h"

namespace {

struct Collected {
    std::vector<std::string> lines;   // FILE:LINE:COL: text, FILE without its folder
};

void collect(void* context, const char* file, int32_t line, int32_t col, CheckSeverity, const char* text) {
    std::string name = file;
    name = name.substr(name.rfind('/') + 1);
    static_cast<Collected*>(context)->lines.push_back(name + ":" + std::to_string(line) + ":" + std::to_string(col) +
                                                     ": " + text);
}

std::string cwd() {
    char here[4096];
    return getcwd(here, sizeof here) ? here : "";
}

}  // namespace

// Each folder has its own SUB.TVL, found by the relative CALL of its MAIN.TVL: the findings
// of one check are the other's only if the folder or the state is shared. IF blocks and
// invocations of both run through the pairing and the finder at the same time.
TEST(CheckRun, TwoFoldersAtOnceEachWithItsOwnFindings) {
    struct Case {
        std::string sub;
        std::vector<std::string> want;
    } cases[] = {
        {"IF V1 = 1\nENDIF\nGOTO NOWHERE\n", {"SUB.TVL:3:6: GOTO target NOWHERE: no label of this script defines it"}},
        {"IF V1 = 1\nELSE\nELSE\nENDIF\nLET V150 = 1\n",
         {"SUB.TVL:3:1: a second ELSE in the block of the IF on line 1 (its ELSE is on line 2)",
          "SUB.TVL:5:5: V150 is beyond the emulator's 100 variables (V0 to V99)"}},
    };
    std::string main_text;
    for (int i = 0; i < 300; ++i) main_text += "IF V1 = 1\nCALL SUB.TVL\nENDIF\n";
    std::vector<std::string> dirs;
    for (const Case& c : cases) {
        dirs.push_back(make_temp_dir());
        write_file(dirs.back() + "/MAIN.TVL", main_text);
        write_file(dirs.back() + "/SUB.TVL", c.sub);
    }
    std::string before = cwd();
    for (int round = 0; round < 20; ++round) {
        Collected found[2];
        CheckCounts counts[2];
        std::vector<std::thread> threads;
        for (size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                CheckOptions options;
                options.folder = dirs[i];
                options.start_directory = dirs[i];
                options.source.context = &found[i];
                options.source.finding = collect;
                const char* names[] = {"MAIN.TVL"};
                counts[i] = check_scripts(options, names);
            });
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(found[i].lines, cases[i].want) << "folder " << i << ", round " << round;
            EXPECT_EQ(counts[i].errors, static_cast<int>(cases[i].want.size()));
        }
    }
    EXPECT_EQ(cwd(), before);
    for (const std::string& dir : dirs) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
}

// A relative name that the process's folder holds but the check's folder does not is not
// found there: the check looks from its own folder only.
TEST(CheckRun, ANameResolvesFromTheChecksFolderNotTheProcesss) {
    std::string dir = make_temp_dir(), other = make_temp_dir();
    write_file(dir + "/MAIN.TVL", "CALL ONLY_HERE.TVL\n");
    write_file(other + "/ONLY_HERE.TVL", "RETURN\n");
    std::string before = cwd();
    ASSERT_EQ(chdir(other.c_str()), 0);
    Collected found;
    CheckOptions options;
    options.folder = dir;
    options.start_directory = dir;
    options.source.context = &found;
    options.source.finding = collect;
    const char* names[] = {"MAIN.TVL"};
    CheckCounts counts = check_scripts(options, names);
    EXPECT_EQ(found.lines, std::vector<std::string>{"MAIN.TVL:1:6: CALL ONLY_HERE.TVL: no such script can be found"});
    EXPECT_EQ(counts.errors, 1);
    EXPECT_EQ(cwd(), other);
    ASSERT_EQ(chdir(before.c_str()), 0);
    std::string cmd = "rm -rf '" + dir + "' '" + other + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
}
