// bench_dap_step: the cycle an editor runs for every step over DAP (next, the stopped event,
// threads, stackTrace, scopes, variables of V0..V99), against its floor: the emulator
// requests that the cycle needs (counted in the emulator's journal), made directly by this
// process one after the other; and the same requests with the variables read in bursts as
// the adapter reads them (what the cycle costs beyond its requests). Interleaved rounds;
// min / median / max of each and of their ratios.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "bench/bench_frames.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"

using Json = nlohmann::json;

namespace {

constexpr int SCRIPT_LINES = 100000;
constexpr int CYCLES_PER_BURST = 20;

struct Adapter : BenchPeer {
    int seq = 1;
};

bool start_adapter(Adapter& a) { return bench_peer_start(a, "--dap"); }

void send(Adapter& a, const char* command, Json args) {
    bench_peer_send(a, Json{{"seq", a.seq++}, {"type", "request"}, {"command", command}, {"arguments", args}}.dump());
}


bool await_messages(Adapter& a, const char* command, const char* event) { return bench_dap_await(a, command, event); }

// Where a cycle's time goes, request by request (summed over the timed cycles).
const char* const PHASES[] = {"next and stopped", "threads", "stackTrace", "scopes", "variables"};
constexpr int PHASE_COUNT = 5;
double phase_seconds[PHASE_COUNT];
long phase_cycles = 0;

bool step_cycle(Adapter& a) {
    struct Step {
        const char* command;
        Json args;
        const char* event;
    } const steps[PHASE_COUNT] = {
        {"next", {{"threadId", 1}}, "stopped"},
        {"threads", Json::object(), nullptr},
        {"stackTrace", {{"threadId", 1}}, nullptr},
        {"scopes", {{"frameId", 1}}, nullptr},
        {"variables", {{"variablesReference", 1}, {"start", 0}, {"count", 100}}, nullptr},
    };
    ++phase_cycles;
    for (int i = 0; i < PHASE_COUNT; ++i) {
        auto t0 = BenchClock::now();
        send(a, steps[i].command, steps[i].args);
        if (!await_messages(a, steps[i].command, steps[i].event)) return false;
        phase_seconds[i] += bench_seconds_since(t0);
    }
    return true;
}

// The requests of one step as the engine makes them: the flag word around the line's
// execution, then the hundred variables.
int line_number = 1;
void floor_line() {
    int16_t kept = api_exchange_flag(1);
    char line[40];
    snprintf(line, sizeof line, "LET V1 = %d", line_number++);
    api_execute(line);
    api_exchange_flag(kept);
}

void floor_cycle() {
    floor_line();
    char value[4096];
    int16_t length = 0;
    for (int16_t n = 0; n < 100; ++n) api_get_variable(value, n, &length, sizeof value - 1);
}

// The same requests with the hundred variables read in bursts, as the adapter reads them.
void floor_cycle_bursts() {
    floor_line();
    static char values[100][4096];
    ApiVariableRead reads[100];
    for (int16_t n = 0; n < 100; ++n) reads[n] = {n, values[n], sizeof values[n] - 1, 0, 0, 0};
    api_get_variables(reads, 100);
}

long count_journal_requests(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return 0;
    long n = 0;
    char buf[8192];
    while (fgets(buf, sizeof buf, f))
        if (strncmp(buf, "api_", 4) == 0) ++n;
    fclose(f);
    return n;
}

// The emulator writes its journal in batches a few milliseconds apart: it is counted once
// it has stopped growing, so that a burst's requests are not counted in the next one.
long journal_requests(const std::string& path) {
    long last = count_journal_requests(path);
    for (int i = 0; i < 100; ++i) {
        usleep(20000);
        long now = count_journal_requests(path);
        if (now == last) return now;
        last = now;
    }
    return last;
}

}  // namespace

int main() {
    std::string dir;
    std::string script = bench_let_script("step.tvl", SCRIPT_LINES, &dir);
    if (script.empty()) return 2;
    pid_t talvane = bench_start_talvane(dir, "api.sock", "journal.log");
    if (talvane < 0) {
        bench_remove_dir(dir);
        return 2;
    }
    std::string journal = dir + "/journal.log";

    Adapter a;
    bool ok = start_adapter(a);
    send(a, "initialize", {{"adapterID", "tvl"}});
    ok = ok && await_messages(a, "initialize", nullptr);
    send(a, "launch", {{"program", script}, {"cwd", dir}, {"stopOnEntry", true}});
    ok = ok && await_messages(a, "launch", "initialized");
    send(a, "configurationDone", Json::object());
    ok = ok && await_messages(a, "configurationDone", "stopped");
    ok = ok && step_cycle(a);   // the variable count is read once a session
    if (!ok) {
        fprintf(stderr, "bench_dap_step: the adapter did not start its session\n");
        bench_stop_talvane(talvane);
        bench_remove_dir(dir);
        return 1;
    }

    // The requests one cycle needs, from the journal.
    long before = journal_requests(journal);
    for (int i = 0; i < CYCLES_PER_BURST; ++i) ok = ok && step_cycle(a);
    double dap_requests = static_cast<double>(journal_requests(journal) - before) / CYCLES_PER_BURST;
    before = journal_requests(journal);
    for (int i = 0; i < CYCLES_PER_BURST; ++i) floor_cycle();
    double floor_requests = static_cast<double>(journal_requests(journal) - before) / CYCLES_PER_BURST;

    std::vector<BenchMeasure> m = {
        {"DAP step cycle", [&] {
             auto t0 = BenchClock::now();
             for (int i = 0; i < CYCLES_PER_BURST; ++i) ok = ok && step_cycle(a);
             return bench_seconds_since(t0) / CYCLES_PER_BURST;
         }, {}},
        {"its emulator requests", [&] {
             auto t0 = BenchClock::now();
             for (int i = 0; i < CYCLES_PER_BURST; ++i) floor_cycle();
             return bench_seconds_since(t0) / CYCLES_PER_BURST;
         }, {}},
        {"the same, variables in bursts", [&] {
             auto t0 = BenchClock::now();
             for (int i = 0; i < CYCLES_PER_BURST; ++i) floor_cycle_bursts();
             return bench_seconds_since(t0) / CYCLES_PER_BURST;
         }, {}},
    };
    bench_interleave(m, bench_rounds(), 3);

    bench_dap_end(a, a.seq++);
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    if (!ok) {
        fprintf(stderr, "bench_dap_step: a cycle failed\n");
        return 1;
    }

    printf("DAP step cycle: next, stopped, threads, stackTrace, scopes, variables V0..V99\n");
    printf("  emulator requests a cycle: %.1f (the floor makes %.1f)\n", dap_requests, floor_requests);
    bench_print_header("microseconds a cycle");
    bench_print_samples(m, 1e6);
    bench_print_ratio(m[0], m[1]);
    bench_print_ratio(m[0], m[2]);
    printf("  where a cycle goes (all cycles, microseconds a request and its answer; the floor's\n"
           "  emulator requests are 3 in next and 100 in variables)\n");
    for (int i = 0; i < PHASE_COUNT; ++i) printf("    %-20s %9.1f\n", PHASES[i], phase_seconds[i] / phase_cycles * 1e6);
    return 0;
}
