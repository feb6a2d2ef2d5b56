// api_serve: checks a request's registers, dispatches calls through the function table and
// writes one journal line for every request.
#include "talvane/api_serve.h"

#include <cstdio>

#include "talvane/api_fn.h"
#include "talvane/cancel.h"
#include "talvane/journal.h"
#include "talvane/options.h"
#include "talvane/state.h"

ApiConfig g_api_config;

struct ApiFunction {
    uint8_t code;
    const char* name;
    uint16_t (*handler)(ApiCall& call);
};

static const ApiFunction g_functions[] = {
    {0x00, "api_get_version", api_fn_get_version},
    {0x01, "api_initialize", api_fn_initialize},
    {0x02, "api_terminate", api_fn_terminate},
    {0x03, "api_function_03h", api_fn_not_carried_out},
    {0x04, "api_function_04h", api_fn_not_carried_out},
    {0x05, "api_enter_command_mode", api_fn_enter_command_mode},
    {0x06, "api_execute", api_fn_execute},
    {0x07, "api_get_variable", api_fn_get_variable},
    {0x08, "api_set_variable", api_fn_set_variable},
    {0x09, "api_host_responded", api_fn_host_responded},
    {0x0A, "api_leave_command_mode", api_fn_leave_command_mode},
    {0x0B, "api_function_0Bh", api_fn_not_carried_out},
    {0x0C, "api_function_0Ch", api_fn_not_carried_out},
    {0x0D, "api_function_0Dh", api_fn_not_carried_out},
    {0x0E, "api_function_0Eh", api_fn_not_carried_out},
    {0x0F, "api_queue_free_space", api_fn_queue_free_space},
    {0x10, "api_queue_command", api_fn_queue_command},
    {0x11, "api_function_11h", api_fn_not_carried_out},
    {0x12, "api_function_12h", api_fn_not_carried_out},
    {0x13, "api_function_13h", api_fn_not_carried_out},
    {0x14, "api_foreground_for_queue", api_fn_foreground_for_queue},
    {0x15, "api_hard_reset", api_fn_hard_reset},
    {0x16, "api_function_16h", api_fn_not_carried_out},
    {0x17, "api_function_17h", api_fn_not_carried_out},
    {0x18, "api_function_18h", api_fn_not_carried_out},
    {0x19, "api_function_19h", api_fn_not_carried_out},
    {0x1A, "api_function_1Ah", api_fn_not_carried_out},
    {0x1B, "api_queue_pending", api_fn_queue_pending},
    {0x1F, "api_function_1Fh", api_fn_not_carried_out},
    {0x20, "api_function_20h", api_fn_not_carried_out},
    {0x21, "api_function_21h", api_fn_not_carried_out},
    {0x22, "api_function_22h", api_fn_not_carried_out},
    {0x23, "api_function_23h", api_fn_not_carried_out},
    {0x24, "api_exchange_flag", api_fn_exchange_flag},
    {0x25, "api_foreground", api_fn_foreground},
};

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
    answer->regs = request.regs;
    answer->flags = 0;
    answer->capacity = 0;
    answer->length = 0;
    const Regs& r = request.regs;
    uint8_t ah = reg_hi(r.ax), al = reg_lo(r.ax);
    if (r.bp != API_SIGNATURE) return not_served(request, "no signature");
    if (ah != 0x2A && ah != 0xDE) return not_served(request, "not an emulator function");
    if (g_api_config.alternate_only && ah == 0x2A) return not_served(request, "alternate function only");
    if (al == 0x57) {
        answer->regs.ax = API_PRESENCE_REPLY;
        if (journal_enabled()) {
            char line[64];
            snprintf(line, sizeof line, "api_present AH=%02Xh -> yes", ah);
            journal_line(line);
        }
        return;
    }
    if (al != 0x52) return not_served(request, "not a probe or call");
    if (reg_hi(r.cx) != 0) return not_served(request, "CH not 0");
    uint8_t code = reg_lo(r.cx);
    const ApiFunction* fn = nullptr;
    for (const auto& f : g_functions)
        if (f.code == code) fn = &f;
    if (!fn) return not_served(request, "no such function");
    if (!g_api_config.serve && code != 0x00) return not_served(request, "started without /W");
    ApiCall call{client, request, *answer, terminal_fd, connection_fd, fn->name, "", "", false};
    uint16_t result = api_result(fn->handler(call));
    answer->regs.ax = result;
    if (!call.journalled) api_journal(call, result);
}

// A result with 2Ah or DEh as its high byte would read as "not served"; none of the
// handlers makes one, and this keeps it so.
uint16_t api_result(uint16_t result) {
    return reg_hi(result) == 0x2A || reg_hi(result) == 0xDE ? 0xFFFF : result;
}

void api_journal(ApiCall& call, uint16_t result) {
    call.journalled = true;
    if (!journal_enabled()) return;
    // One buffer a thread, reused: a request's line costs no allocation.
    static thread_local std::string line;
    char code[16];
    snprintf(code, sizeof code, " -> %d", static_cast<int16_t>(result));
    line.assign(call.name).append(call.journal_args).append(code).append(call.journal_tail);
    if (cancel_requested()) line.append(" (client gone)");  // cut short: its client went away
    journal_line(line);
}

void api_client_gone(int client) {
    std::string given = state_client_gone(client);
    if (!given.empty() && journal_enabled())
        journal_line("client " + std::to_string(client) + " lost in command mode; given back: " + given);
}

bool api_mode_taken_by_other(int client) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return g_state.command_owner != 0 && g_state.command_owner != client;
}

bool api_request_line(ApiCall& call, std::string* line) {
    const WireFrame& f = call.request;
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
