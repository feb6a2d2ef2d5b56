// The DAP channel: the shared framed JSON channel (debugger/jsonrpc) on the protocol's
// descriptors, with DAP's sequence numbers and its responses, events and output.
#include "debugger/dap/dap.h"

bool dap_channel_open() { return rpc_take_stdio(dap.wire.channel); }

ReadResult dap_read(Json* message, int wait_ms) { return rpc_read(dap.wire.channel, message, wait_ms); }

bool dap_send(Json message) {
    message["seq"] = dap.wire.next_seq++;
    // Texts from the emulator are made UTF-8 before they get here; replace guards the rest.
    return rpc_write(dap.wire.channel, message);
}

// The request's seq and command, as a response names them.
static int64_t request_seq_of(const Json& request) {
    const Json* seq = request.is_object() && request.contains("seq") ? &request["seq"] : nullptr;
    return seq && seq->is_number_integer() ? seq->get<int64_t>() : 0;
}

std::string dap_text_member(const Json& message, const char* key) {
    const Json* value = message.is_object() && message.contains(key) ? &message[key] : nullptr;
    return value && value->is_string() ? value->get<std::string>() : "";
}

static std::string command_of(const Json& request) { return dap_text_member(request, "command"); }

static Json response_for(const Json& request, bool success) {
    Json r = {{"type", "response"}, {"success", success}};
    r["request_seq"] = request_seq_of(request);
    r["command"] = command_of(request);
    return r;
}

// The response written as text around a body that is text already, its members in the
// order that the JSON library writes them.
void dap_respond_text(const Json& request, const std::string& body) {
    std::string text;
    text.reserve(body.size() + 120);
    dap_response_begin(text);
    text += body;
    dap_response_end(request, text);
}

void dap_response_begin(std::string& text) { text += "{\"body\":"; }

void dap_response_end(const Json& request, std::string& text) {
    text += ",\"command\":";
    rpc_append_string(text, command_of(request));
    text += ",\"request_seq\":" + std::to_string(request_seq_of(request));
    text += ",\"seq\":" + std::to_string(dap.wire.next_seq++);
    text += ",\"success\":true,\"type\":\"response\"}";
    rpc_write_text(dap.wire.channel, text);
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

// A request refused for its size (a 10 MB text typed into the debug console) is still
// answered, so that the editor does not wait for good: its seq, type and command are looked
// for in the first and the last bytes of its body (editors put them before or after the
// arguments).
void dap_answer_refused(const std::string& first, const std::string& last, const std::string& why) {
    std::string head = first + "\n" + last;
    auto field = [&](const char* key, bool quoted) -> std::string {
        std::string wanted = std::string("\"") + key + "\"";
        size_t at = head.find(wanted);
        if (at == std::string::npos) return "";
        at = head.find_first_not_of(" \t\r\n:", at + wanted.size());
        if (at == std::string::npos) return "";
        if (quoted && head[at] != '"') return "";
        if (quoted) ++at;
        size_t end = head.find_first_of(quoted ? "\"" : " \t\r\n,}", at);
        return end == std::string::npos ? "" : head.substr(at, end - at);
    };
    std::string seq = field("seq", false), command = field("command", true), type = field("type", true);
    if (type != "request" || command.empty() || seq.empty() || seq.size() > 18 ||
        seq.find_first_not_of("0123456789") != std::string::npos)
        return;
    dap_fail({{"seq", std::stoll(seq)}, {"command", command.substr(0, 60)}},
             "the request is too large to be read: " + why);
}

// A request refused for its nesting is answered as one refused for its size, from the
// members of its top level.
void dap_answer_too_deep(const Json& top, const std::string& why) {
    if (dap_text_member(top, "type") != "request" || !top.contains("seq") || !top["seq"].is_number_integer()) return;
    dap_fail(top, "the request cannot be read: " + why);
}
