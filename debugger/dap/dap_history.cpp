// Back in time: every line run is counted, and a launch against a recording can go back --
// stepBack to the state before the last line, reverseContinue to the last breakpoint hit
// before it (line, label or data breakpoint) or to the first line -- by running the script
// again from its start, with a fresh emulator replaying the recording, to that step. The
// replay answers as the host did, so the state there is the first run's: the variables,
// the windows, the host's side. A line that acted on the machine itself would act again, so
// a history that holds one cannot be gone back in; a re-run that the replay finds diverging
// stops there and the step is refused.
#include <algorithm>
#include <cstring>

#include "debugger/dap/dap.h"
#include "debugger/engine/engine.h"
#include "language/tvl_language.h"
#include "language/tvl_words.h"

namespace {

const char* file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Why the session cannot go back now ("" when it can).
std::string why_not_back() {
    if (dap.past.recording.empty())
        return "Going back needs a launch against a recording ('recording' in the launch configuration)";
    if (!dap.past.machine_line.empty())
        return "Cannot go back past " + dap.past.machine_line +
               ": it acted on this machine, and a run from the start would do it again";
    if (!dap.past.editor_change.empty())
        return "Cannot go back past " + dap.past.editor_change +
               ": a run from the start does not repeat what the editor changed";
    return "";
}

// The session unwinds and runs from its start to step `target`; `request` is answered then.
void go_back(const Json& request, int64_t target, const char* reason) {
    dap.past.back_request = request;
    dap.past.back_reason = reason;
    dap.past.wanted = std::max(target, dap.past.entry_steps);
    dap.past.restarting = true;
    dap.action = {OP_STOP};
}

}  // namespace

bool dap_rerunning() { return dap.past.target >= 0; }

void dap_history_line(const char* text, bool runs) {
    if (!runs) return;
    ++dap.past.steps;
    ++dap.past.action_lines;
    dap.past.last_effects = tvl_line_effects(text);
    if ((dap.past.last_effects & TVL_ACTS_ON_MACHINE) && dap.past.machine_line.empty())
        dap.past.machine_line = std::string(file_name_of(dap.line_path)) + ":" + std::to_string(dap.line_index + 1) +
                                " (" + dap_display_text(text, strlen(text)) + ")";
}

void dap_history_changed(const std::string& what) {
    int level = frame_count() - 1;
    if (!dap.past.editor_change.empty() || level < 0) return;
    dap.past.editor_change = what + " at " + file_name_of(dap_window_path(level)) + ":" +
                             std::to_string(frame_at(level).line + 1);
}

void dap_history_hit() {
    if (dap.past.hit_steps.empty() || dap.past.hit_steps.back() < dap.past.steps)
        dap.past.hit_steps.push_back(dap.past.steps);
}

void dap_history_restart() {
    dap.past.steps = 0;
    dap.past.entry_steps = 0;
    dap.past.machine_line.clear();
    dap.past.editor_change.clear();
    dap.past.hit_steps.clear();
    dap.past.last_effects = 0;
    dap.past.data_known = false;
    dap.past.action_lines = 0;
    dap.past.target = dap.past.wanted;
    dap.past.wanted = -1;
}

bool dap_rerun_reached() { return dap.past.steps >= dap.past.target; }

bool dap_rerun_stopped(const char** reason) {
    std::string said = replay_emulator_said(dap.past.emulator);
    size_t at = said.find("replay diverged at ");
    if (at != std::string::npos) {
        size_t end = said.find('\n', at);
        dap_rerun_ended("the run from the start " + said.substr(at, end == std::string::npos ? end : end - at));
        *reason = "exception";
        dap.stop_text = "Stopped where the run from the start diverged from the first run";
        return true;
    }
    if (!dap_rerun_reached()) return false;   // a failed line that the first run went on from
    dap.past.target = -1;
    dap_respond(dap.past.back_request);
    dap.past.back_request = Json();
    *reason = dap.past.back_reason;
    return true;
}

void dap_rerun_ended(const std::string& why) {
    dap.past.target = -1;
    if (dap.past.back_request.is_null()) return;
    dap_fail(dap.past.back_request, "Cannot go back: " + why);
    dap.past.back_request = Json();
}

void dap_step_back(const Json& request, const Json&) {
    std::string why = why_not_back();
    if (!why.empty()) throw DapError{why};
    if (dap.past.steps <= dap.past.entry_steps) throw DapError{"At the first line: no line has run to step back over"};
    go_back(request, dap.past.steps - 1, "step");
}

void dap_reverse_continue(const Json& request, const Json&) {
    std::string why = why_not_back();
    if (!why.empty()) throw DapError{why};
    // The last hit before the current point, else the first line.
    const std::vector<int64_t>& hits = dap.past.hit_steps;
    auto before = std::lower_bound(hits.begin(), hits.end(), dap.past.steps);
    if (before == hits.begin()) go_back(request, dap.past.entry_steps, "entry");
    else go_back(request, *(before - 1), "breakpoint");
}

void dap_rerun_breakpoint(int slot) {
    int owner = slot >= 1 && slot <= BREAKPOINTS_MAX ? dap.held.slot_owner[slot] : -1;
    if (owner < 0 || static_cast<size_t>(owner) >= dap.held.editor_breakpoints.size()) return;
    // A log point only writes: no stop, no hit to go back to.
    if (dap.held.editor_breakpoints[static_cast<size_t>(owner)].log_message.empty()) dap_history_hit();
}
