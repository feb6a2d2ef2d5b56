// The request table: which requests there are, when each may come, and the ones that are
// the engine's operations (continue, the steps, goto, the ends) or set the session up.
#include <cstdio>
#include <cstring>

#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"

// Checks each incoming message against a table of request names and the session phases they are
// allowed in, then calls the matching handler, which sends the answer itself or throws for a
// refusal. Handlers that move the script do not run it: they leave an operation in the shared
// session object, and the session's waiting loops pick it up after the handler returns. Initialize
// has to come first, since it alone is accepted in the new phase and moves the session on to
// ready.
DapSession dap;

namespace {

// Phases are bits, so a mask can be tested with one AND. PHASE_NEW is left out, which is why even
// these requests are refused before initialize.
constexpr uint8_t ANY_TIME = PHASE_READY | PHASE_STOPPED | PHASE_RUNNING;
constexpr uint8_t IN_SESSION = PHASE_STOPPED | PHASE_RUNNING;

// Only stores the operation. next_operation takes it when the script is stopped; during a run
// between_lines acts on OP_STOP alone and clears anything else.
void hand_over(Operation op) { dap.action = op; }

void configuration_done(const Json& request, const Json&) {
    // start_turn keeps serving messages until this is set or an operation has been handed over.
    dap.configured = true;
    dap_respond(request);
}

void resume(const Json& request, OperationKind kind) {
    dap_respond(request, {{"allThreadsContinued", true}});
    hand_over({kind});
}

void continue_request(const Json& request, const Json&) { resume(request, OP_RUN); }
void next_request(const Json& request, const Json&) { resume(request, OP_STEP_OVER); }
void step_in_request(const Json& request, const Json&) { resume(request, OP_STEP_IN); }
void step_out_request(const Json& request, const Json&) { resume(request, OP_STEP_OUT); }

void pause_request(const Json& request, const Json&) {
    // between_lines reads the flag before the next line and stops with reason "pause". When
    // already stopped, the request is answered and changes nothing.
    if (dap.phase == PHASE_RUNNING) dap.pause = true;
    dap_respond(request);
}

// goto: the skip to the target line of the current window.
void goto_request(const Json& request, const Json& args) {
    int64_t target = arg_int(args, "targetId", 0, true);
    // Target ids are line indexes plus one, so targetId 12 skips to index 11 and 0 is never valid.
    // The range is checked before the cast, so the value fits in int32_t. The throw becomes a
    // failure response in dap_handle, with no operation handed over.
    if (target < 1 || target > INT32_MAX || !frame_line_runs(frame_count() - 1, static_cast<int32_t>(target - 1)))
        throw DapError{"That Line Not Executable!"};
    dap_history_changed("the goto to line " + std::to_string(target));
    dap_respond(request);
    hand_over({OP_SKIP_TO_LINE, static_cast<int32_t>(target - 1)});
}

// terminate and disconnect: the session's stop; they are answered once the emulator has its
// settings back.
void end_request(const Json& request, const Json&) {
    // Kept because session_end sends the answer and reads the command from it: terminate is
    // answered before the exited and terminated events, disconnect after them.
    dap.end_request = request;
    if (dap.phase == PHASE_READY) op_stop();
    hand_over({OP_STOP});
}

struct DapRequest {
    const char* command;
    DapHandler handler;
    uint8_t phases;
};

// A new row needs a unique name, because the lookup keeps the last match. Only initialize may have
// exactly PHASE_NEW, as dap_handle picks its refusal text by that value.
const DapRequest RequestTable[] = {
    {"initialize", dap_initialize, PHASE_NEW},
    {"launch", dap_launch, PHASE_READY},
    {"configurationDone", configuration_done, ANY_TIME},
    {"setBreakpoints", dap_set_breakpoints, ANY_TIME},
    {"setExceptionBreakpoints", dap_set_exception_breakpoints, ANY_TIME},
    {"setFunctionBreakpoints", dap_set_function_breakpoints, ANY_TIME},
    {"setDataBreakpoints", dap_set_data_breakpoints, ANY_TIME},
    {"dataBreakpointInfo", dap_data_breakpoint_info, ANY_TIME},
    {"threads", dap_threads, ANY_TIME},
    {"stackTrace", dap_stack_trace, IN_SESSION},
    {"scopes", dap_scopes, IN_SESSION},
    {"variables", dap_variables, IN_SESSION},
    {"setVariable", dap_set_variable, PHASE_STOPPED},
    {"evaluate", dap_evaluate, PHASE_STOPPED},
    {"exceptionInfo", dap_exception_info, IN_SESSION},
    {"completions", dap_completions, PHASE_STOPPED},
    {"gotoTargets", dap_goto_targets, PHASE_STOPPED},
    {"goto", goto_request, PHASE_STOPPED},
    {"continue", continue_request, PHASE_STOPPED},
    {"next", next_request, PHASE_STOPPED},
    {"stepIn", step_in_request, PHASE_STOPPED},
    {"stepOut", step_out_request, PHASE_STOPPED},
    {"stepBack", dap_step_back, PHASE_STOPPED},
    {"reverseContinue", dap_reverse_continue, PHASE_STOPPED},
    {"restart", dap_restart, IN_SESSION},
    {"pause", pause_request, IN_SESSION},
    {"terminate", end_request, ANY_TIME},
    {"disconnect", end_request, ANY_TIME},
};

const char* refusal(DapPhase phase) {
    switch (phase) {
    case PHASE_NEW: return "the session is not initialized: send 'initialize' first";
    case PHASE_READY: return "no script is running: send 'launch' first";
    case PHASE_RUNNING: return "the script is running: pause it first";
    default: return "not possible once the script is open";
    }
}

}  // namespace

void dap_handle(const Json& message) {
    // A missing member becomes a null value that fails the type checks below; indexing a const
    // Json with an absent key is not allowed.
    const Json& type = message.contains("type") ? message["type"] : Json();
    const Json& command = message.contains("command") ? message["command"] : Json();
    const Json& seq = message.contains("seq") ? message["seq"] : Json();
    if (!type.is_string() || type.get<std::string>() != "request") {
        fprintf(stderr, "tvldebug --dap: a message that is no request, ignored\n");
        return;
    }
    if (!command.is_string() || !seq.is_number_integer()) {
        dap_fail(message, "a request needs a 'command' string and a 'seq' integer");
        return;
    }
    std::string name = command.get<std::string>();
    const DapRequest* found = nullptr;
    for (const DapRequest& r : RequestTable)
        if (name == r.command) found = &r;
    if (!found) {
        dap_fail(message, "unknown request '" + name.substr(0, 60) + "'");
        return;
    }
    // For example, next during a run gives PHASE_STOPPED & PHASE_RUNNING, which is 0, so it is
    // refused with the advice to pause first.
    if (!(found->phases & dap.phase)) {
        dap_fail(message, found->phases == PHASE_NEW ? "the session is already initialized"
                                                     : refusal(dap.phase));
        return;
    }
    const Json no_arguments = Json::object();
    const Json& args = message.contains("arguments") ? message["arguments"] : no_arguments;
    if (!args.is_object() && !args.is_null()) {
        dap_fail(message, "'arguments' must be an object");
        return;
    }
    try {
        // Absent and null arguments both arrive as an empty object, so handlers can look up
        // members without checking for an object first.
        found->handler(message, args.is_null() ? no_arguments : args);
    } catch (const DapError& e) {
        dap_fail(message, e.text);
    } catch (const Json::exception& e) {
        dap_fail(message, e.what());
    }
}

void dap_initialize(const Json& request, const Json& args) {
    dap.columns_from_1 = arg_bool(args, "columnsStartAt1", true);
    dap.phase = PHASE_READY;
    dap_respond(request, {
                             {"supportsConfigurationDoneRequest", true},
                             {"supportsConditionalBreakpoints", true},
                             {"supportsHitConditionalBreakpoints", true},
                             {"supportsLogPoints", true},
                             {"supportsSetVariable", true},
                             {"supportsEvaluateForHovers", true},
                             {"supportsGotoTargetsRequest", true},
                             {"supportsTerminateRequest", true},
                             {"supportsExceptionInfoRequest", true},
                             {"supportsCompletionsRequest", true},
                             {"supportsRestartRequest", true},
                             {"supportsFunctionBreakpoints", true},
                             {"supportsDataBreakpoints", true},
                             {"exceptionBreakpointFilters",
                              Json::array({{{"filter", "failed-lines"}, {"label", "Failed lines"}, {"default", true}}})},
                         });
}
