// api_serve: checks a request's registers, dispatches calls through the function table and
// writes one journal line for every request.
#include "talvane/api_serve.h"

#include <cstdio>

#include "talvane/api_fn.h"
#include "talvane/cancel.h"
#include "talvane/journal.h"
#include "talvane/options.h"
#include "talvane/state.h"

// Answers emulator requests that arrive as register frames. api_serve tests signature, AH and AL
// in turn, answers a probe at once, and for a call looks CL up in g_functions, runs the handler
// and puts its result in AX. Handlers fill the answer and leave journal pieces in the ApiCall,
// which api_journal joins into one line. api_serve_init fills g_api_config, whose settings decide
// which requests are served.
ApiConfig g_api_config;

struct ApiFunction {
    uint8_t code;
    const char* name;
    uint16_t (*handler)(ApiCall& call);
};

// One row a function code of the API list: a served function's handler is api_fn_<stem>,
// a reserved one answers API_NOT_CARRIED_OUT.
#define API_HANDLER_API_SERVED(stem) api_fn_##stem
#define API_HANDLER_API_RESERVED(stem) api_fn_not_carried_out
// The row's role is pasted into a macro name, so a row marked API_RESERVED gets
// api_fn_not_carried_out without needing a handler of its own; the stem also supplies the journal
// name, such as "api_execute" for execute.
#define API_SERVE_ROW(code, id, stem, role, regs, buffer) {API_FN_##id, "api_" #stem, API_HANDLER_##role(stem)},
static const ApiFunction g_functions[] = {API_FUNCTION_LIST(API_SERVE_ROW)};
#undef API_SERVE_ROW
#undef API_HANDLER_API_RESERVED
#undef API_HANDLER_API_SERVED

static const ApiFunction* find_function(uint8_t code) {
    for (const auto& f : g_functions)
        if (f.code == code) return &f;
    return nullptr;
}

const char* api_serve_function_name(uint8_t code) {
    const ApiFunction* fn = find_function(code);
    return fn ? fn->name : nullptr;
}

bool api_serve_carries_out(uint8_t code) {
    const ApiFunction* fn = find_function(code);
    return fn && fn->handler != api_fn_not_carried_out;
}

void api_serve_init(const TalvaneOptions& o) {
    g_api_config.serve = o.opt_serve;
    g_api_config.alternate_only = o.opt_alternate_only;
    snprintf(g_api_config.version, sizeof g_api_config.version, "%s", o.opt_version);
    snprintf(g_api_config.product, sizeof g_api_config.product, "%s", o.opt_product);
    g_api_config.host_spec = o.opt_host;
}

static void not_served(const WireFrame& request, const char* why) {
    if (!journal_enabled()) return;
    char line[128];
    snprintf(line, sizeof line, "not served AX=%04Xh CX=%04Xh BP=%04Xh (%s)", request.regs.ax,
             request.regs.cx, request.regs.bp, why);
    journal_line(line);
}

void api_serve(int client, const WireFrame& request, int terminal_fd, WireFrame* answer,
               int connection_fd) {
    // The caller's registers are copied first, so each not_served return below leaves AX as it
    // came, which is how a client tells that the request was not served.
    answer->regs = request.regs;
    answer->flags = 0;
    answer->capacity = 0;
    answer->length = 0;
    const Regs& r = request.regs;
    uint8_t ah = reg_hi(r.ax), al = reg_lo(r.ax);
    if (r.bp != API_SIGNATURE) return not_served(request, "no signature");
    if (!api_is_request_ah(ah)) return not_served(request, "not an emulator function");
    if (g_api_config.alternate_only && ah == API_AH_PRIMARY) return not_served(request, "alternate function only");
    if (al == API_AL_PROBE) {
        answer->regs.ax = API_PRESENCE_REPLY;
        if (journal_enabled()) {
            char line[64];
            snprintf(line, sizeof line, "api_present AH=%02Xh -> yes", ah);
            journal_line(line);
        }
        return;
    }
    if (al != API_AL_CALL) return not_served(request, "not a probe or call");
    if (reg_hi(r.cx) != 0) return not_served(request, "CH not 0");
    uint8_t code = reg_lo(r.cx);
    const ApiFunction* fn = find_function(code);
    if (!fn) return not_served(request, "no such function");
    // The version call passes even without /W; its handler then returns API_NOT_CARRIED_OUT, so
    // the client gets a result where other calls get their registers back unchanged.
    if (!g_api_config.serve && code != API_FN_GET_VERSION) return not_served(request, "started without /W");
    ApiCall call{client, request, *answer, terminal_fd, connection_fd, fn->name, "", "", false};
    uint16_t result = api_result(fn->handler(call));
    answer->regs.ax = result;
    // A handler that journalled its own call, as api_fn_queue_command does, must not get a second
    // line.
    if (!call.journalled) api_journal(call, result);
}

// A result with a request's AH as its high byte would read as "not served"; none of the
// handlers makes one, and this keeps it so.
uint16_t api_result(uint16_t result) {
    return api_is_request_ah(reg_hi(result)) ? 0xFFFF : result;
}

void api_journal(ApiCall& call, uint16_t result) {
    call.journalled = true;
    if (!journal_enabled()) return;
    // One buffer a thread, reused: a request's line costs no allocation.
    static thread_local std::string line;
    char code[16];
    // Printed as a signed number, so 0xFFFF shows as -1.
    snprintf(code, sizeof code, " -> %d", static_cast<int16_t>(result));
    line.assign(call.name).append(call.journal_args).append(code).append(call.journal_tail);
    if (cancel_requested()) line.append(" (client gone)");  // cut short: its client went away
    journal_line(line);
}

void api_client_gone(int client) {
    // An empty string means nothing was given back, and then no journal line is written.
    std::string given = state_client_gone(client);
    if (!given.empty() && journal_enabled())
        journal_line("client " + std::to_string(client) + " lost in command mode; given back: " + given);
}

bool api_mode_taken_by_other(int client) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // Owner 0 means that nobody holds command mode, so a client may pass without having entered
    // it.
    return g_state.command_owner != 0 && g_state.command_owner != client;
}

bool api_request_line(ApiCall& call, std::string* line) {
    const WireFrame& f = call.request;
    // The scan stops at the length received, so a line whose NUL was not sent is refused rather
    // than read on past the frame's bytes.
    for (uint16_t i = 0; i < f.length; ++i) {
        if (f.data[i] == 0) {
            line->assign(reinterpret_cast<const char*>(f.data), i);
            if (journal_enabled()) call.journal_args = " " + journal_quote(*line);
            return true;
        }
    }
    call.journal_args = " (no NUL-terminated line)";
    return false;
}
