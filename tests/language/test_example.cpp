// The reference's example, run as its reader would: tvldebug --batch on examples/reference.tvl
// against a private emulator with the built-in host, which logs what it receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_EQ(read_file(dir + "/host.log"),
              "\nECHO pass 1\nECHO Hello world from pass 1\nECHO pass 2 is the second\n"
              "ECHO Hello world from pass 2\nECHO pass 3\nECHO Hello world from pass 3\nSHOWTIME\n");
    EXPECT_NE(r.err.find("reference.tvl:18: STOP\n"), std::string::npos) << r.err;
    emu.stop();
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
