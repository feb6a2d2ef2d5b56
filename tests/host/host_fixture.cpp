// host_fixture: a fresh emulator state for every test, and reads up to the host's prompt.
#include "tests/host/host_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "talvane/host_model.h"
#include "talvane/options.h"
#include "talvane/queue.h"
#include "talvane/state.h"
#include "talvane/tvl.h"
#include "tests/support/proc.h"

// Joins pieces until host_read reports the DC1 that ended one, and appends that character to the
// text. A piece that stops without it is kept and reading goes on. The time limit applies to each
// read, not to the whole.
std::string read_to_prompt(int timeout_ms) {
    std::string all, part;
    char ended = 0;
    while (host_read(&part, "\x11", 4096, timeout_ms, &ended)) {
        all += part;
        if (ended) return all + ended;
    }
    return all;
}

int16_t run(const std::string& line) { return tvl_execute(line.c_str(), 1, false); }

std::string var(int n) {
    std::string v;
    tvl_get_variable(n, &v);
    return v;
}

void HostTest::SetUp() {
    // The queue is set up once per process, while the emulator state is made anew for each test.
    static bool queue_ready = false;
    if (!queue_ready) queue_init(2048);
    queue_ready = true;
    TalvaneOptions options;
    options.opt_transfer_rate = 0;
    state_init(options);
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    setenv("TALVANE_HOST_LOG", (dir + "/host.log").c_str(), 1);
}

void HostTest::TearDown() {
    // The link is closed before the directory that holds its log is deleted.
    host_close();
    unsetenv("TALVANE_HOST_LOG");
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

void HostTest::open(const std::string& spec) {
    std::string error;
    ASSERT_TRUE(host_open(spec.c_str(), &error)) << error;
    if (spec == "builtin") {
        // The logon banner is on the screen, not waiting to be read (it arrives in one piece).
        std::string seen;
        // Up to 500 looks, 10 ms apart, give the banner about five seconds.
        for (int i = 0; i < 500 && seen.find("TALVANE BUILTIN HOST SESSION") == std::string::npos; ++i) {
            seen = host_model_text();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(seen.find("TALVANE BUILTIN HOST SESSION"), std::string::npos) << seen;
        std::string out;
        char ended;
        // A read with no waiting time must find nothing left over.
        ASSERT_FALSE(host_read(&out, "\x11", 255, 0, &ended)) << out;
    }
}
