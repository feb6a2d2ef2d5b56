// bench_lsp: tvldebug --lsp on a 100,000-line script, as an editor drives it: the time from
// a one-line didChange to its published diagnostics, and a hover and a completion on the
// unchanged script, each against an in-process --check of the same text (the floor: the
// work the diagnostics cannot do without); then a ring of open scripts that CALL each other:
// a change until every one is published again, and a hover sent just after a change; a
// formatting of the whole script; then a workspace of scripts on disk: a workspace-symbol
// query and a call hierarchy against an in-process check of all of them.
// Interleaved rounds; min / median / max.
#include <poll.h>
#include <sys/stat.h>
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
constexpr int RING = 300;                            // open scripts in the ring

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

bool position_request(Server& s, const char* method, int line, int character, const std::string& uri = URI) {
    int id = request(s, method, {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    std::string m = await(s, response_marker(id));
    return !m.empty() && m.find("\"error\"") == std::string::npos;
}

// The floor: --check of the same text in this process, its findings counted, not printed.
long floor_findings = 0;
void count_finding(void*, const char*, int32_t, int32_t, CheckSeverity, const char*) { ++floor_findings; }

long check_in_process(const char* name = "BIG.TVL") {
    floor_findings = 0;
    CheckOptions options;
    options.source.finding = count_finding;
    const char* names[] = {name};
    check_scripts(options, names);
    return floor_findings;
}

// The ring: R000 calls R001, ..., the last calls R000; each one open in `s`.
std::string ring_name(int k) {
    char name[16];
    snprintf(name, sizeof name, "R%03d.TVL", k % RING);
    return name;
}

std::string ring_uri(const std::string& dir, int k) { return "file://" + dir + "/" + ring_name(k); }

// The last script's publication, which ends a check's round (each one reaches the changed one).
std::string ring_marker(const std::string& dir) { return "\"uri\":\"" + ring_uri(dir, RING - 1) + "\",\"version\":1}"; }

bool ring_published(Server& s, const std::string& dir) { return !await(s, ring_marker(dir)).empty(); }

// What the server has written so far, taken in without waiting: while the opens go out, its
// publications must not fill the pipe that it writes them to.
void drain(Server& s) {
    pollfd p = {s.from, POLLIN, 0};
    char buf[65536];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(s.from, buf, sizeof buf);
        if (n <= 0) return;
        s.pending.append(buf, static_cast<size_t>(n));
    }
}

bool open_ring(Server& s, const std::string& dir) {
    for (int k = 0; k < RING; ++k) {
        std::string text = "; script " + std::to_string(k) + "\nCALL " + ring_name(k + 1) + "\nSTOP\n";
        FILE* out = fopen(ring_name(k).c_str(), "w");
        if (!out || fputs(text.c_str(), out) < 0 || fclose(out) != 0) return false;
        send(s, {{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params", {{"textDocument", {{"uri", ring_uri(dir, k)}, {"languageId", "tvl"}, {"version", 1}, {"text", text}}}}}});
        drain(s);
    }
    return ring_published(s, dir);
}

// A change of one script of the ring.
void change_ring(Server& s, const std::string& dir) {
    ++s.version;
    Json range = {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 1000}}}};
    send(s, {{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params", {{"textDocument", {{"uri", ring_uri(dir, 7)}, {"version", s.version}}},
                         {"contentChanges", Json::array({{{"range", range}, {"text", s.version % 2 ? "STOP" : "EXIT"}}})}}}});
}

// The seconds until a hover is answered; the check's publications may come before the answer
// or after it, and both are waited for.
double hover_during_check(Server& s, const std::string& dir, int& failures) {
    auto t0 = BenchClock::now();
    int id = request(s, "textDocument/hover", {{"textDocument", {{"uri", ring_uri(dir, 7)}}}, {"position", {{"line", 1}, {"character", 1}}}});
    double answered = -1;
    for (bool published = false; answered < 0 || !published;) {
        std::string m = receive(s);
        if (m.empty()) {
            ++failures;
            return 0;
        }
        if (m.find(response_marker(id)) != std::string::npos) answered = bench_seconds_since(t0);
        else if (m.find(ring_marker(dir)) != std::string::npos) published = true;
    }
    return answered;
}

// --- the workspace: 1,000 scripts on disk that invoke each other, one of them open ---------

constexpr int WORKSPACE = 1000;

std::string workspace_name(int k) {
    char name[16];
    snprintf(name, sizeof name, "W%04d.TVL", k % WORKSPACE);
    return name;
}

// Labels, a CALL and an implicit invocation of the next scripts, an IF block, host lines.
std::string workspace_script(int k) {
    std::string text = "; script " + std::to_string(k) + "\n:L" + std::to_string(k) + "A\nCALL " +
                       workspace_name(k + 1) + " x\nIF V1 = 1\n  GOSUB L" + std::to_string(k) + "B\nENDIF\n" +
                       workspace_name(k + 2) + " y\n:L" + std::to_string(k) + "B\n";
    for (int i = 0; i < 30; ++i) text += "TRANSMIT 'LISTF A" + std::to_string(i) + ".DOC,2^m'\nREADHOST 0:0:5 V2\n";
    return text + "RETURN\n";
}

long workspace_check(const std::string& folder) {
    floor_findings = 0;
    CheckOptions options;
    options.folder = folder;
    options.source.finding = count_finding;
    std::vector<std::string> names;
    for (int k = 0; k < WORKSPACE; ++k) names.push_back(workspace_name(k));
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    check_scripts(options, pointers);
    return floor_findings;
}

// A workspace-symbol query and a call hierarchy (prepare on an invocation, then the scripts
// that invoke it and those it invokes) over the workspace, against an in-process check of
// all its scripts; the first query, which reads them, shown apart. Returns the failures.
int bench_workspace(const std::string& dir, int rounds) {
    std::string folder = dir + "/ws";
    if (mkdir(folder.c_str(), 0700) != 0) return 1;
    for (int k = 0; k < WORKSPACE; ++k) bench_write_text(folder + "/" + workspace_name(k), workspace_script(k));
    Server w;
    if (!bench_peer_start(w, "--lsp")) return 1;
    int id = request(w, "initialize", {{"capabilities", Json::object()},
                                       {"workspaceFolders", Json::array({{{"uri", "file://" + folder}, {"name", "ws"}}})},
                                       {"initializationOptions", {{"diagnosticsDelay", 0}}}});
    await(w, response_marker(id));
    send(w, {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
    std::string uri = "file://" + folder + "/" + workspace_name(0);
    send(w, {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tvl"}, {"version", 1}, {"text", workspace_script(0)}}}}}});
    await(w, "\"version\":1}");
    int failures = 0;
    auto answered = [&](const char* method, const Json& params, const char* marker) {
        int n = request(w, method, params);
        std::string m = await(w, response_marker(n));
        return !m.empty() && m.find(marker) != std::string::npos;
    };
    auto symbols = [&] { return answered("workspace/symbol", {{"query", "l99b"}}, "L99B"); };
    auto t0 = BenchClock::now();
    if (!symbols()) ++failures;
    double first = bench_seconds_since(t0);
    Json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 6}}}};
    Json item = {{"uri", "file://" + folder + "/" + workspace_name(1)}, {"name", workspace_name(1)}, {"kind", 1},
                 {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
    item["selectionRange"] = item["range"];
    auto timed = [&](auto work) {
        auto t = BenchClock::now();
        if (!work()) ++failures;
        return bench_seconds_since(t);
    };
    std::vector<BenchMeasure> m = {
        {"workspace/symbol query", [&] { return timed(symbols); }, {}},
        {"call hierarchy: prepare, incoming, outgoing", [&] {
             return timed([&] {
                 return answered("textDocument/prepareCallHierarchy", at, workspace_name(1).c_str()) &&
                        answered("callHierarchy/incomingCalls", {{"item", item}}, workspace_name(0).c_str()) &&
                        answered("callHierarchy/outgoingCalls", {{"item", item}}, workspace_name(3).c_str());
             });
         }, {}},
        // Its findings: the cycles the invocations make.
        {"in-process --check of all", [&] { return timed([&] { return workspace_check(folder) > 0; }); }, {}},
    };
    bench_interleave(m, rounds, 3);
    printf("a workspace of %d scripts on disk that invoke each other, one open\n", WORKSPACE);
    bench_print_samples(m, 1e3);
    printf("  the first query, which reads the scripts: %.2f ms\n", first * 1e3);
    bench_print_ratio(m[0], m[2]);
    bench_print_ratio(m[1], m[2]);
    printf("  targets: the query and the call hierarchy each <= 1x the check\n");
    id = request(w, "shutdown", nullptr);
    await(w, response_marker(id));
    send(w, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    int status = 0;
    waitpid(w.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    return failures;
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
        {"in-process --check", [&] { return timed([&] { return check_in_process() == 0; }); }, {}},
    };
    std::vector<BenchMeasure> q = {
        {"hover on a GOTO's label", [&] { return timed([&] { return position_request(s, "textDocument/hover", goto_line, 6); }); }, {}},
        {"completion after GOTO", [&] { return timed([&] { return position_request(s, "textDocument/completion", goto_line, 5); }); }, {}},
        {"in-process --check", [&] { return timed([&] { return check_in_process() == 0; }); }, {}},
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
    // Formatting the whole script (it is formatted already: the answer is the work, not the
    // edits' JSON).
    std::vector<BenchMeasure> f = {
        {"formatting", [&] {
             return timed([&] {
                 int fid = request(s, "textDocument/formatting", {{"textDocument", {{"uri", URI}}},
                                                                  {"options", {{"tabSize", 2}, {"insertSpaces", true}}}});
                 return await(s, response_marker(fid)).find("\"result\":[]") != std::string::npos;
             });
         }, {}},
        {"in-process --check", [&] { return timed([&] { return check_in_process() == 0; }); }, {}},
    };
    bench_interleave(f, rounds, 3);

    // The ring, in a server of its own.
    Server r;
    if (!bench_peer_start(r, "--lsp")) return 2;
    id = request(r, "initialize", {{"capabilities", Json::object()},
                                   {"initializationOptions", {{"diagnosticsDelay", 0}}}});
    await(r, response_marker(id));
    send(r, {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
    if (!open_ring(r, dir)) ++failures;
    std::vector<BenchMeasure> ring = {
        {"ring: didChange until all published", [&] {
             return timed([&] {
                 change_ring(r, dir);
                 return ring_published(r, dir);
             });
         }, {}},
        {"ring: hover just after a change", [&] {
             change_ring(r, dir);
             return hover_during_check(r, dir, failures);
         }, {}},
        {"ring: in-process --check", [&] { return timed([&] { return check_in_process("R000.TVL") == 1; }); }, {}},
    };
    bench_interleave(ring, rounds, 3);

    printf("tvldebug --lsp on a clean %d-line script, %d rounds of 3 bursts\n", lines, rounds);
    bench_print_header("milliseconds");
    bench_print_samples(m, 1e3);
    bench_print_samples(q, 1e3);
    bench_print_samples(first, 1e3);
    bench_print_ratio(m[0], m[1]);
    bench_print_ratio(q[0], q[2]);
    bench_print_ratio(q[1], q[2]);
    bench_print_samples(f, 1e3);
    bench_print_ratio(f[0], f[1]);
    printf("  targets: didChange <= 1.2x, hover and completion <= 0.05x, formatting <= 1.5x of the check\n");
    printf("a ring of %d open scripts that CALL each other, each walked from on its own\n", RING);
    bench_print_samples(ring, 1e3);
    bench_print_ratio(ring[0], ring[2]);

    failures += bench_workspace(dir, rounds);

    id = request(s, "shutdown", nullptr);
    await(s, response_marker(id));
    send(s, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    id = request(r, "shutdown", nullptr);
    await(r, response_marker(id));
    send(r, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    for (pid_t pid : {s.pid, r.pid}) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    if (failures) printf("  %d measurements failed\n", failures);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
