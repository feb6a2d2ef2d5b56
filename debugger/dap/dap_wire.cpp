// The DAP channel: the shared framed JSON channel (debugger/jsonrpc) on the protocol's
// descriptors, with DAP's sequence numbers and its responses, events and output.
#include "debugger/dap/dap.h"
#include "platform/keyboard.h"

// A termination signal gives the channel up while an answer goes unread, so that the common
// exit can run.
static RpcChannel channel{"tvldebug --dap", DAP_MESSAGE_MAX, keyboard_pending_signal};
static int64_t next_seq = 1;

bool dap_channel_open() { return rpc_take_stdio(channel); }

ReadResult dap_read(Json* message, int wait_ms) { return rpc_read(channel, message, wait_ms); }

bool dap_send(Json message) {
    message["seq"] = next_seq++;
    // Texts from the emulator are made UTF-8 before they get here; replace guards the rest.
    return rpc_write(channel, message);
}

static Json response_for(const Json& request, bool success) {
    Json r = {{"type", "response"}, {"success", success}};
    const Json* seq = request.is_object() && request.contains("seq") ? &request["seq"] : nullptr;
    r["request_seq"] = seq && seq->is_number_integer() ? seq->get<int64_t>() : 0;
    const Json* command = request.is_object() && request.contains("command") ? &request["command"] : nullptr;
    r["command"] = command && command->is_string() ? command->get<std::string>() : "";
    return r;
}

void dap_respond(const Json& request, Json body) {
    Json r = response_for(request, true);
    r["body"] = std::move(body);
    dap_send(std::move(r));
}

void dap_fail(const Json& request, const std::string& message) {
    Json r = response_for(request, false);
    r["message"] = message;
    r["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}};
    dap_send(std::move(r));
}

void dap_event(const char* name, Json body) {
    dap_send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void dap_output(const std::string& text, const char* category) {
    dap_event("output", {{"category", category}, {"output", text + "\n"}});
}
