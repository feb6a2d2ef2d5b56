// tvldebug --lsp: the channel on descriptors of its own (standard input becomes /dev/null and
// standard output standard error, so nothing else reaches the editor), the method table, the
// life cycle (initialize, shutdown, exit) and the loop that checks changed documents once
// the editor pauses.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"

// Serves one JSON-RPC client in a single loop: each message read from the channel goes to
// lsp_handle, which finds its method in a table, runs the handler and writes the result or an
// error back. The global `lsp` holds what outlives a message: the channel, the life-cycle flags
// and the options taken in initialize, such as the keyword case the formatter uses. Until
// initialize succeeds other methods except exit are refused, and after shutdown only exit is
// obeyed. Handlers report failure by throwing; lsp_handle turns that into an error response for a
// request and a report for a notification.
LspServer lsp;

namespace {

// `initialized` is set only once the options are read and lsp_workspace_start has returned, so an
// initialize that throws on the way can be sent again.
Json initialize(const Json& params) {
    if (lsp.initialized) throw LspError{LSP_INVALID_REQUEST, "initialize was sent twice"};
    // UTF-8 where the client offers it, else UTF-16, which every client takes.
    const Json* offered = nullptr;
    if (params.is_object() && params.contains("capabilities")) {
        const Json& caps = params["capabilities"];
        if (caps.is_object() && caps.contains("general") && caps["general"].is_object() &&
            caps["general"].contains("positionEncodings"))
            offered = &caps["general"]["positionEncodings"];
    }
    // Both are cleared first, since an earlier initialize that failed may have set them. The three
    // options further down keep their present value when the client leaves them out.
    lsp.utf8 = false;
    lsp.snippets = false;
    if (params.is_object()) {
        // A step missing anywhere on the path gives null, and snippets stay off. A snippetSupport
        // that is no boolean throws and is answered as bad parameters.
        const Json item = params.value("/capabilities/textDocument/completion/completionItem"_json_pointer, Json());
        lsp.snippets = item.is_object() && item.value("snippetSupport", false) == true;
    }
    if (offered && offered->is_array())
        for (const Json& e : *offered)
            if (e.is_string() && e.get<std::string>() == "utf-8") lsp.utf8 = true;
    if (params.is_object() && params.contains("initializationOptions")) {
        const Json& o = params["initializationOptions"];
        if (o.is_object() && o.contains("diagnosticsDelay") && o["diagnosticsDelay"].is_number_integer()) {
            int64_t ms = o["diagnosticsDelay"].get<int64_t>();
            // Clamped while still 64 bits wide, so a huge number cannot wrap in the cast: -5
            // becomes 0 and 60000 becomes 10000.
            lsp.diagnostics_delay = static_cast<int>(ms < 0 ? 0 : ms > 10000 ? 10000 : ms);
        }
        if (o.is_object() && o.contains("variables") && o["variables"].is_number_integer()) {
            int64_t n = o["variables"].get<int64_t>();
            // Unlike the delay, a count outside 1 to 1000 is ignored, not clamped: 5000 leaves the
            // value as it was.
            if (n >= 1 && n <= 1000) lsp.variables = static_cast<int>(n);
        }
        if (o.is_object() && o.contains("keywordCase") && o["keywordCase"].is_string())
            lsp.keyword_case = o["keywordCase"] == "upper" ? 1 : o["keywordCase"] == "lower" ? 2 : 0;
    }
    lsp_workspace_start(params);
    lsp.initialized = true;
    Json sync = {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}};
    // What is offered here has to have its row in METHODS, or the client's request is answered as
    // an unknown method. positionEncoding tells the client which of the two encodings was picked
    // above.
    Json caps = {
        {"positionEncoding", lsp.utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", sync},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", Json::array({" "})}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"documentHighlightProvider", true},
        {"foldingRangeProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"documentFormattingProvider", true},
        {"documentRangeFormattingProvider", true},
        {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix"})}}},
        {"signatureHelpProvider", {{"triggerCharacters", Json::array({" "})}}},
        {"workspaceSymbolProvider", true},
        {"callHierarchyProvider", true},
        {"semanticTokensProvider", {{"legend", lsp_token_legend()}, {"full", true}, {"range", true}}},
        {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
    };
    return {{"capabilities", caps}, {"serverInfo", {{"name", "tvldebug"}}}};
}

// Only marks the state; the process runs on until exit or the end of the channel, and the flag
// then makes the exit code 0 instead of 1.
Json shutdown(const Json&) {
    lsp.shut_down = true;
    return nullptr;
}

// Notifications answer nothing; requests their result, as a value or (a large answer that is
// kept between requests) as its JSON text.
using Request = Json (*)(const Json& params);
using TextRequest = std::string (*)(const Json& params);
using Notification = void (*)(const Json& params);

// Each row fills exactly one of the three pointers, and lsp_handle tells by it whether the method
// may come with an id. A hover sent without an id is therefore dropped, and a didOpen sent with
// one is answered as an unknown method.
struct Method {
    const char* name;
    Request request;
    TextRequest text_request;
    Notification notification;
};

constexpr Method METHODS[] = {
    {"initialize", initialize, nullptr, nullptr},
    {"shutdown", shutdown, nullptr, nullptr},
    {"textDocument/hover", lsp_hover, nullptr, nullptr},
    {"textDocument/completion", nullptr, lsp_completion, nullptr},
    {"textDocument/definition", lsp_definition, nullptr, nullptr},
    {"textDocument/references", lsp_references, nullptr, nullptr},
    {"textDocument/documentSymbol", lsp_document_symbols, nullptr, nullptr},
    {"textDocument/documentHighlight", lsp_highlights, nullptr, nullptr},
    {"textDocument/foldingRange", lsp_folding_ranges, nullptr, nullptr},
    {"textDocument/rename", lsp_rename, nullptr, nullptr},
    {"textDocument/prepareRename", lsp_prepare_rename, nullptr, nullptr},
    {"textDocument/formatting", lsp_formatting, nullptr, nullptr},
    {"textDocument/rangeFormatting", lsp_range_formatting, nullptr, nullptr},
    {"textDocument/codeAction", lsp_code_actions, nullptr, nullptr},
    {"textDocument/signatureHelp", lsp_signature_help, nullptr, nullptr},
    {"workspace/symbol", lsp_workspace_symbols, nullptr, nullptr},
    {"textDocument/prepareCallHierarchy", lsp_prepare_calls, nullptr, nullptr},
    {"callHierarchy/incomingCalls", lsp_incoming_calls, nullptr, nullptr},
    {"callHierarchy/outgoingCalls", lsp_outgoing_calls, nullptr, nullptr},
    {"textDocument/semanticTokens/full", nullptr, lsp_semantic_tokens, nullptr},
    {"textDocument/semanticTokens/range", nullptr, lsp_semantic_tokens_range, nullptr},
    {"workspace/didChangeWorkspaceFolders", nullptr, nullptr, lsp_workspace_folders_changed},
    {"initialized", nullptr, nullptr, [](const Json&) {}},
    {"textDocument/didOpen", nullptr, nullptr, lsp_did_open},
    {"textDocument/didChange", nullptr, nullptr, lsp_did_change},
    {"textDocument/didClose", nullptr, nullptr, lsp_did_close},
    {"textDocument/didSave", nullptr, nullptr, lsp_did_save},
};

void respond_error(const Json& id, int code, const std::string& text) {
    lsp_send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}});
}

}  // namespace

// The id is echoed if it is an integer or a string; otherwise the error goes out with a null id,
// as JSON-RPC asks when the id cannot be told.
void lsp_answer_too_deep(const Json& top, const std::string& why) {
    Json id = top.contains("id") ? top["id"] : Json();
    respond_error(id.is_number_integer() || id.is_string() ? id : Json(), LSP_INVALID_REQUEST, why);
}

void lsp_handle(const Json& message) {
    // contains() is false for a message that is no object, so such a message counts as having
    // neither method nor id and is dropped below.
    const Json* method = message.contains("method") ? &message["method"] : nullptr;
    bool is_request = message.contains("id");
    Json id = is_request ? message["id"] : Json();
    // A null or fractional id ends here too, before any handler runs.
    if (is_request && !id.is_number_integer() && !id.is_string()) {
        lsp_report("a request whose id is no number and no string, ignored");
        return;
    }
    if (!method || !method->is_string()) {
        if (!is_request || message.contains("result") || message.contains("error")) return;   // a response
        respond_error(id, LSP_INVALID_REQUEST, "a request without a method");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    // Taken before the life-cycle checks, so exit works before initialize and after shutdown
    // alike.
    if (name == "exit") end_program(lsp.shut_down ? 0 : 1);
    const Method* found = nullptr;
    for (const Method& m : METHODS)
        if (name == m.name) found = &m;
    // Handlers get an empty object when params are missing. The value is const, and operator[] on
    // a const object must not be given an absent key, so handlers test contains() first or use
    // at(), which throws.
    const Json params = message.contains("params") ? message["params"] : Json::object();
    try {
        // The life cycle is checked before the lookup result, so even an unknown method sent too
        // early gets LSP_NOT_INITIALIZED.
        if (lsp.shut_down) throw LspError{LSP_INVALID_REQUEST, name + " after shutdown"};
        if (!lsp.initialized && name != "initialize")
            throw LspError{LSP_NOT_INITIALIZED, name + " before initialize"};
        if (!found || (is_request ? !found->request && !found->text_request : !found->notification)) {
            if (is_request) throw LspError{LSP_METHOD_NOT_FOUND, "unknown method " + name};
            return;   // notifications that are not served ($/..., workspace/...) pass
        }
        if (is_request && found->text_request) {
            std::string result = found->text_request(params);
            // The result is spliced in unparsed, so a text handler has to return one complete JSON
            // value. The id is dumped with `replace` because a string id with invalid UTF-8 would
            // otherwise make dump throw.
            rpc_write_text(lsp.channel, "{\"jsonrpc\":\"2.0\",\"id\":" +
                                            id.dump(-1, ' ', false, Json::error_handler_t::replace) +
                                            ",\"result\":" + result + "}");
        } else if (is_request) {
            // The handler returns before anything is written, so one that throws leaves the error
            // as the only response.
            lsp_send({{"jsonrpc", "2.0"}, {"id", id}, {"result", found->request(params)}});
        } else {
            found->notification(params);
        }
    } catch (const LspError& e) {
        if (is_request) respond_error(id, e.code, e.text);
        else lsp_report(e.text);
    } catch (const Json::exception& e) {
        // Parameters of the wrong shape end here, such as a rangeFormatting without a range, whose
        // at() throws.
        if (is_request) respond_error(id, LSP_INVALID_PARAMS, std::string("bad parameters: ") + e.what());
        else lsp_report(name + ": bad parameters: " + e.what());
    }
}

// The channel is closed before the assignment, which overwrites the record of what was open.
void lsp_reset_state() {
    rpc_close(lsp.channel);
    lsp = LspServer();
}

void lsp_report(const std::string& text) { rpc_report(lsp.channel, text); }

void lsp_send(const Json& message) { rpc_write(lsp.channel, message); }

void lsp_notify(const char* method, Json params) {
    lsp_send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

[[noreturn]] void lsp_main(int, char** argv) {
    // With the signal ignored, writing to an editor that has gone fails with an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);
    lsp_reset_state();   // a session before this one in the process may have left its channel open
    if (!rpc_take_stdio(lsp.channel)) {
        fputs("tvldebug --lsp: cannot set up the channel\n", stderr);
        end_program(2);
    }
    set_program_directory(argv[0]);
    for (;;) {
        // Everything that has arrived is taken first, so that a burst of changes is checked once.
        int wait = lsp_check_wait();
        Json message;
        ReadResult r = rpc_read(lsp.channel, &message, wait);
        if (r == READ_MESSAGE) {
            lsp_handle(message);
            continue;
        }
        if (r == READ_CLOSED) end_program(lsp.shut_down ? 0 : 1);
        // Reached when the read brought no whole message. Checks run only if one was being waited
        // for and no input is pending; otherwise the loop reads on and the wait is worked out
        // anew.
        if (wait >= 0 && !rpc_pending(lsp.channel)) lsp_check_due(false);
    }
}
