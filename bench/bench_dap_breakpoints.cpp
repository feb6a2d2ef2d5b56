// bench_dap_breakpoints: one setBreakpoints request of 70,000 breakpoints (under the 1 MiB
// message cap) for a 70,000-line script, sent again and again as an editor resends a
// script's breakpoints, against its floor: the JSON work any adapter must do for it (parse
// the request, build and dump an answer of as many entries) in this process. Then the
// adapter's peak resident set.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_frames.h"
#include "bench/bench_util.h"

using Json = nlohmann::json;

namespace {

constexpr int BREAKPOINTS = 70000;
constexpr int SCRIPT_LINES = 70000;

std::string request_text(int seq, const char* command, const Json& args) {
    return Json{{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", args}}.dump();
}

// Reads up to the next response; true when it was a success.
bool answered(BenchPeer& p) {
    for (;;) {
        std::string m = bench_peer_receive(p);
        if (m.empty()) return false;
        if (m.find("\"type\":\"response\"") != std::string::npos)
            return m.find("\"success\":true") != std::string::npos;
    }
}

}  // namespace

int main() {
    std::string dir;
    std::string script = bench_let_script("many.tvl", SCRIPT_LINES, &dir);
    if (script.empty()) return 2;

    // The adapter starts before the request is built: a child's peak resident set counts what
    // it held before its exec, which would be this process's tens of megabytes of JSON.
    BenchPeer a;
    int seq = 1;
    bool ok = bench_peer_start(a, "--dap");

    // Lines repeat after 900 so that the request stays under the message cap (about 970 KB).
    Json breakpoints = Json::array();
    for (int i = 0; i < BREAKPOINTS; ++i) breakpoints.push_back({{"line", i % 900 + 1}});
    Json args = {{"source", {{"path", script}}}, {"breakpoints", breakpoints}};
    std::string request = request_text(1, "setBreakpoints", args);
    bench_peer_send(a, request_text(seq++, "initialize", {{"adapterID", "tvl"}}));
    ok = ok && answered(a);
    if (!ok) {
        fprintf(stderr, "bench_dap_breakpoints: the adapter did not start\n");
        bench_remove_dir(dir);
        return 1;
    }

    std::vector<BenchMeasure> m = {
        {"setBreakpoints, 70,000", [&] {
             auto t0 = BenchClock::now();
             bench_peer_send(a, request);   // the same seq each time: only its answer is awaited
             ok = ok && answered(a);
             return bench_seconds_since(t0);
         }, {}},
        {"its JSON: parse, build, dump", [&] {
             auto t0 = BenchClock::now();
             Json parsed = Json::parse(request);
             Json answer = Json::array();
             int64_t id = 1;
             for (const Json& b : parsed["arguments"]["breakpoints"])
                 answer.push_back({{"id", id++}, {"verified", false}, {"line", b["line"]},
                                   {"source", {{"path", script}}},
                                   {"message", "Sorry No Breakpoints Left. Toggle One Off & Try Again!"}});
             Json body = Json::object();
             body["breakpoints"] = std::move(answer);
             Json response = {{"type", "response"}};
             response["body"] = std::move(body);
             std::string out = response.dump();
             if (out.empty()) ok = false;
             return bench_seconds_since(t0);
         }, {}},
    };
    bench_interleave(m, bench_rounds());
    close(a.to);   // a closed input ends the session as disconnect does
    close(a.from);
    int status = 0;
    rusage usage{};
    wait4(a.pid, &status, 0, &usage);
    long rss = usage.ru_maxrss;
    bench_remove_dir(dir);
    if (!ok) {
        fprintf(stderr, "bench_dap_breakpoints: a request failed\n");
        return 1;
    }
    printf("setBreakpoints: %d breakpoints (%zu bytes) for a %d-line script, sent again each round\n",
           BREAKPOINTS, request.size(), SCRIPT_LINES);
    bench_print_header("milliseconds a request");
    bench_print_samples(m, 1e3);
    bench_print_ratio(m[0], m[1]);
    printf("  adapter peak resident set: %ld KiB\n", rss);
    return 0;
}
