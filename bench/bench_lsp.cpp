// bench_lsp: tvldebug --lsp on a 100,000-line script, as an editor drives it: the time from
// a one-line didChange to its published diagnostics, and a hover and a completion on the
// unchanged script, each against an in-process --check of the same text (the floor: the
// work the diagnostics cannot do without). Interleaved rounds; min / median / max.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_frames.h"
#include "bench/bench_util.h"
#include "debugger/engine/engine.h"
#include "platform/dos.h"

using Json = nlohmann::json;

namespace {

constexpr int SCRIPT_LINES = 100000;
constexpr int EDITED_LINE = SCRIPT_LINES / 2 + 3;   // a TRANSMIT line

// The lines of bench_check's clean script: labels and jumps, waits with time-outs,
// variables, comments, commands for the emulator.
std::string clean_script(int lines) {
    std::string text;
    char line[128];
    for (int i = 0; i < lines; ++i) {
        if (i % 1000 == 0) snprintf(line, sizeof line, ":L%d\n", i);
        else if (i % 1000 == 1) snprintf(line, sizeof line, "GOTO L%d\n", i - 1 + 1000 < lines ? i - 1 + 1000 : 0);
        else if (i % 7 == 0) snprintf(line, sizeof line, "; comment %d\n", i);
        else if (i % 11 == 0) snprintf(line, sizeof line, "READHOST 0:0:5 V%d\n", i % 100);
        else snprintf(line, sizeof line, "TRANSMIT 'LISTF A%d.DOC,2^m'\n", i);
        text += line;
    }
    return text;
}

// A tvldebug --lsp on pipes (bench_frames.h).
struct Server : BenchPeer {
    int id = 1;
    int version = 1;
};

void send(Server& s, const Json& message) { bench_peer_send(s, message.dump()); }

int request(Server& s, const char* method, Json params) {
    int id = s.id++;
    send(s, {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return id;
}

std::string receive(Server& s) { return bench_peer_receive(s); }

// Reads until a message holding `marker` has come; that message, or "" when the server went.
std::string await(Server& s, const std::string& marker) {
    for (;;) {
        std::string m = receive(s);
        if (m.empty() || m.find(marker) != std::string::npos) return m;
    }
}

std::string response_marker(int id) { return "\"id\":" + std::to_string(id) + ","; }

const char* const URI = "file:///nonexistent/BIG.TVL";

// The diagnostics of the next version after a one-line change; the count of them (-1: gone).
long change_line(Server& s) {
    ++s.version;
    char text[64];
    snprintf(text, sizeof text, "TRANSMIT 'EDIT %d^m'", s.version);
    Json range = {{"start", {{"line", EDITED_LINE}, {"character", 0}}},
                  {"end", {{"line", EDITED_LINE}, {"character", 1000}}}};
    send(s, {{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params", {{"textDocument", {{"uri", URI}, {"version", s.version}}},
                         {"contentChanges", Json::array({{{"range", range}, {"text", text}}})}}}});
    std::string m = await(s, "\"version\":" + std::to_string(s.version) + "}");
    return m.empty() ? -1 : m.find("\"diagnostics\":[]") != std::string::npos ? 0 : 1;
}

bool position_request(Server& s, const char* method, int line, int character) {
    int id = request(s, method, {{"textDocument", {{"uri", URI}}}, {"position", {{"line", line}, {"character", character}}}});
    std::string m = await(s, response_marker(id));
    return !m.empty() && m.find("\"error\"") == std::string::npos;
}

// The floor: --check of the same text in this process, its findings counted, not printed.
long floor_findings = 0;
void count_finding(const char*, int32_t, int32_t, CheckSeverity, const char*) { ++floor_findings; }

void check_in_process() {
    check_reset();
    check_source = CheckSource{nullptr, count_finding};
    check_script("BIG.TVL");
    check_source = CheckSource{};
    check_reset();
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? atoi(argv[1]) : SCRIPT_LINES;
    std::string dir = bench_temp_dir();
    if (dir.empty() || chdir(dir.c_str()) != 0) return 2;
    bench_pin(0);
    std::string text = clean_script(lines);
    FILE* out = fopen("BIG.TVL", "w");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size()) return 2;
    fclose(out);
    if (!dos_getcwd(start_directory, sizeof start_directory)) start_directory[0] = '\0';

    Server s;
    if (!bench_peer_start(s, "--lsp")) return 2;
    int id = request(s, "initialize", {{"capabilities", Json::object()},
                                       {"initializationOptions", {{"diagnosticsDelay", 0}}}});
    await(s, response_marker(id));
    send(s, {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
    send(s, {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", URI}, {"languageId", "tvl"}, {"version", 1}, {"text", text}}}}}});
    await(s, "\"version\":1}");

    int failures = 0;
    auto timed = [&](auto work) {
        auto t0 = BenchClock::now();
        if (!work()) ++failures;
        return bench_seconds_since(t0);
    };
    // A hover on a GOTO's label and a completion of a GOTO's label, on lines the edits
    // leave alone.
    const int goto_line = 2001;
    std::vector<BenchMeasure> m = {
        {"didChange to publishDiagnostics", [&] { return timed([&] { return change_line(s) == 0; }); }, {}},
        {"in-process --check", [&] { return timed([&] { check_in_process(); return floor_findings == 0; }); }, {}},
    };
    std::vector<BenchMeasure> q = {
        {"hover on a GOTO's label", [&] { return timed([&] { return position_request(s, "textDocument/hover", goto_line, 6); }); }, {}},
        {"completion after GOTO", [&] { return timed([&] { return position_request(s, "textDocument/completion", goto_line, 5); }); }, {}},
        {"in-process --check", [&] { return timed([&] { check_in_process(); return floor_findings == 0; }); }, {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, 3);
    // A hover just after a change: the outline takes in the changed lines. Shown, not a target.
    std::vector<BenchMeasure> first = {
        {"hover just after a change", [&] {
             change_line(s);
             return timed([&] { return position_request(s, "textDocument/hover", goto_line, 6); });
         }, {}},
    };
    bench_interleave(first, rounds, 3);
    bench_interleave(q, rounds, 3);

    printf("tvldebug --lsp on a clean %d-line script, %d rounds of 3 bursts\n", lines, rounds);
    bench_print_header("milliseconds");
    bench_print_samples(m, 1e3);
    bench_print_samples(q, 1e3);
    bench_print_samples(first, 1e3);
    bench_print_ratio(m[0], m[1]);
    bench_print_ratio(q[0], q[2]);
    bench_print_ratio(q[1], q[2]);
    printf("  targets: didChange <= 1.2x, hover and completion <= 0.05x of the check\n");

    id = request(s, "shutdown", nullptr);
    await(s, response_marker(id));
    send(s, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    int status = 0;
    waitpid(s.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    if (failures) printf("  %d measurements failed\n", failures);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
