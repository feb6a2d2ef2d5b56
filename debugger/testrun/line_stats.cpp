// line_stats: the per-line figures of one batch run (counts, own time, time waiting for the
// host, IF branches), written whole as the profile file when the run ends.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "api/api.h"
#include "debugger/engine/engine.h"
#include "debugger/testrun/testrun.h"

namespace {

uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The lines whose time in the emulator is time spent waiting for the host.
bool waits_for_host(int16_t command_class) {
    static const int16_t classes[] = {CLASS_WAIT, CLASS_READHOST, CLASS_TRANSMIT, CLASS_WTRANSMIT,
                                      CLASS_PTRANSMIT, CLASS_QUEUED};
    for (int16_t c : classes)
        if (c == command_class) return true;
    return false;
}

// The absolute path of the window's file, from its open stream (DOS paths and relative
// names resolved as they were when it opened); its name as given when that fails.
std::string absolute_path(const ScriptWindow& w) {
    if (w.file) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(w.file));
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0 && target[0] == '/') return std::string(target, static_cast<size_t>(n));
    }
    return w.file_name;
}

ScriptFigures& script_of(LineGathering& gathering, const ScriptWindow& w) {
    if (gathering.last_script && strcmp(gathering.last_name, w.file_name) == 0) return *gathering.last_script;
    snprintf(gathering.last_name, sizeof gathering.last_name, "%s", w.file_name);
    gathering.last_script = &gathering.figures[absolute_path(w)];
    return *gathering.last_script;
}

void close_running_line(LineGathering& gathering) {
    if (!gathering.running) return;
    gathering.running->ns += now_ns() - gathering.since_ns;
    if (gathering.running_waits) gathering.running->wait_ns += api_gate_ns() - gathering.gate_at_start;
    gathering.running = nullptr;
}

}  // namespace

std::string stats_begin(LineGathering& gathering, const char* path, const std::vector<std::string>& words) {
    // Standard output is the script's own, so the profile goes to a file.
    if (strcmp(path, "-") == 0) return "the profile of --batch goes to a file";
    std::string problem = report_path_problem(path);
    FileIdentity profile = file_identity(path);
    for (const std::string& w : words)
        if (problem.empty() && same_file(profile, file_identity(w))) problem = "it is named on the command line too";
    if (problem.empty()) gathering.path = path;
    return problem;
}

bool stats_active(const LineGathering& gathering) { return !gathering.path.empty(); }

void stats_window_opened(LineGathering& gathering, const ScriptWindow& w) {
    if (!stats_active(gathering)) return;
    gathering.last_script = nullptr;   // the window record may now hold another script
    ScriptFigures& script = script_of(gathering, w);
    for (int32_t i = 0; i <= w.last_line; ++i) {
        int16_t c = w.line_type_array[i];
        if (c == CLASS_NONE || c == CLASS_ELSE || c == CLASS_ENDIF) continue;
        LineFigures& line = script[i + 1];
        line.executable = true;
        line.is_if = c == CLASS_IF;
    }
}

void stats_line_starts(LineGathering& gathering, const ScriptWindow& w, int32_t line) {
    // A blank, comment or label line runs nothing: the time goes on to the line before.
    if (!stats_active(gathering) || (line >= 0 && line <= w.last_line && w.line_type_array[line] == CLASS_NONE)) return;
    close_running_line(gathering);
    LineFigures& figures = script_of(gathering, w)[line + 1];
    ++figures.count;
    gathering.running = &figures;
    gathering.running_waits = line >= 0 && line <= w.last_line && waits_for_host(w.line_type_array[line]);
    gathering.gate_at_start = api_gate_ns();
    gathering.since_ns = now_ns();
}

void stats_branch(LineGathering& gathering, bool taken_true) {
    if (!gathering.running) return;
    ++(taken_true ? gathering.running->branch_true : gathering.running->branch_false);
}

void stats_end(LineGathering& gathering) {
    if (!stats_active(gathering)) return;
    close_running_line(gathering);
    if (!write_report_file(gathering.path, [&](FILE* out) { write_profile(out, gathering.figures); }))
        fprintf(stderr, "tvldebug: the profile %s could not be written: %s\n", printable(gathering.path).c_str(),
                strerror(errno));
    gathering.path.clear();
}
