// Fuzz target: tvldebug --lsp's messages. The input is taken apart as the channel takes it
// (Content-Length frames), every JSON object is served as a message after an initialize,
// and the due checks run at the end: nothing may crash, read out of bounds or hang; and an
// outline that edits kept up to date must equal a fresh one. `exit`
// is passed over (it would end the fuzzer), and the life cycle starts afresh each input.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "debugger/lsp/lsp.h"

namespace {

bool same(const std::vector<LspName>& a, const std::vector<LspName>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].at.line != b[i].at.line || a[i].at.start != b[i].at.start ||
            a[i].at.end != b[i].at.end)
            return false;
    return true;
}

// An outline that edits kept up to date must be the one a fresh reading gives.
void check_outlines() {
    for (LspDocument* doc : lsp_documents()) {
        if (!doc->outline_valid) continue;
        LspOutline kept = doc->outline;
        doc->outline_valid = false;
        const LspOutline& fresh = lsp_outline(*doc);
        bool folds = kept.folds.size() == fresh.folds.size();
        for (size_t i = 0; folds && i < kept.folds.size(); ++i)
            folds = kept.folds[i].first == fresh.folds[i].first && kept.folds[i].last == fresh.folds[i].last;
        if (!same(kept.labels, fresh.labels) || !same(kept.uses, fresh.uses) || !same(kept.scripts, fresh.scripts) ||
            !folds)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = false;
    if (!opened) {
        opened = true;
        lsp.channel.out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        lsp.diagnostics_delay = 0;
    }
    lsp.initialized = false;
    lsp.shut_down = false;
    lsp_handle({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
    RpcFrames frames;
    frames.buffer.assign(reinterpret_cast<const char*>(data), size);
    for (;;) {
        std::string body, error;
        FrameResult r = rpc_take_frame(frames, LSP_MESSAGE_MAX, &body, &error);
        if (r == FRAME_NONE) break;
        if (r == FRAME_BAD) continue;
        // The channel's own parse, so that its depth bound is fuzzed with the rest.
        Json message;
        if (rpc_parse(body, &message) != PARSE_OK) continue;
        if (message.contains("method") && message["method"] == "exit") continue;
        lsp_handle(message);
        check_outlines();
    }
    lsp_check_due(true);
    for (LspDocument* doc : lsp_documents())
        lsp_handle({{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", doc->uri}}}}}});
    return 0;
}
