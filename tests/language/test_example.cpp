// The reference's examples, run as its reader would: tvldebug --batch on examples/reference.tvl
// and on the built-in host's READHOST example, against a private emulator with the built-in
// host, which logs what it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc.h"

namespace {

TEST(ReferenceExample, RunsAsTheReferenceSays) {
    std::string dir = make_temp_dir();
    for (const char* name : {"reference.tvl", "greet.tvl"})
        write_file(dir + "/" + name, read_file(std::string(TVL_SOURCE_DIR) + "/examples/" + name));
    setenv("TALVANE_HOST_LOG", (dir + "/host.log").c_str(), 1);
    Emulator emu;
    ASSERT_TRUE(emu.start({"/W", "--host", "builtin"}));
    unsetenv("TALVANE_HOST_LOG");
    ProcResult r = run_program({bin_path("tvldebug"), "--batch", "reference.tvl"},
                               {"TALVANE_SOCKET=" + emu.socket}, "", 20000, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The script ends right after its last TRANSMIT: the host takes that line in its own time.
    const std::string expected = "\nECHO pass 1\nECHO Hello world from pass 1\nECHO pass 2 is the second\n"
                                 "ECHO Hello world from pass 2\nECHO pass 3\nECHO Hello world from pass 3\nSHOWTIME\n";
    for (int i = 0; i < 500 && read_file(dir + "/host.log").size() < expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(dir + "/host.log"), expected);
    EXPECT_NE(r.err.find("reference.tvl:18: STOP\n"), std::string::npos) << r.err;
    emu.stop();
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The code block of the reference's section on the built-in host.
std::string builtin_host_example() {
    std::string doc = read_file(std::string(TVL_SOURCE_DIR) + "/docs/tvl-reference.md");
    size_t section = doc.find("## The built-in host\n");
    size_t open = doc.find("```\n", section == std::string::npos ? doc.size() : section);
    size_t close = open == std::string::npos ? open : doc.find("```\n", open + 4);
    return close == std::string::npos ? "" : doc.substr(open + 4, close - open - 4);
}

// READHOST stops at the CR and the LF begins the next value, unless the example's WAIT FOR
// '^J' consumes it (a value beginning with LF sorts below "A", the time's weekday does not);
// parameters are split at blanks whatever the quotes; a bare word is a host text.
TEST(ReferenceExample, TheBuiltinHostAnswersAsTheReferenceSays) {
    std::string example = builtin_host_example();
    const std::string strip = "WAIT 0:5 FOR '^J'\n";
    ASSERT_NE(example.find(strip), std::string::npos) << example;
    std::string kept = example;
    kept.erase(kept.find(strip), strip.size());
    const std::string after =
        "IF V1 = 'SHOWTIME'\n  TRANSMIT 'ECHO echo^M'\nENDIF\nWAIT 0:5 FOR '^Q'\n"
        "IF V2 < 'A'\n  TRANSMIT 'ECHO after a line end^M'\nELSE\n  TRANSMIT 'ECHO a letter^M'\nENDIF\n"
        "WAIT 0:5 FOR '^Q'\nGOSUB SHOW 'one two' three\nTRANSMIT ECHO^M\nSTOP\n"
        ":SHOW\nTRANSMIT 'ECHO [$0] [$1] [$2] [$3]^M'\nWAIT 0:5 FOR '^Q'\nRETURN\n";
    struct Case {
        const char* name;
        std::string script;
        const char* begins;   // what the second READHOST read
    } cases[] = {
        {"as written", example + after, "a letter"},
        {"without the WAIT for the LF", kept + after, "after a line end"},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        write_file(dir + "/host.tvl", c.script);
        setenv("TALVANE_HOST_LOG", (dir + "/host.log").c_str(), 1);
        Emulator emu;
        ASSERT_TRUE(emu.start({"/W", "--host", "builtin"}));
        unsetenv("TALVANE_HOST_LOG");
        ProcResult r = run_program({bin_path("tvldebug"), "--batch", "host.tvl"}, {"TALVANE_SOCKET=" + emu.socket},
                                   "", 20000, dir);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(read_file(dir + "/host.log"), "\nSHOWTIME\nECHO echo\nECHO " + std::string(c.begins) +
                                                    "\nECHO [ 'one two' three] ['one] [two'] [three]\nECHO\n")
            << c.name;
        emu.stop();
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
}

}  // namespace
