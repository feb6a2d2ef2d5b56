// Fuzz target: tvldebug --lsp's messages. The input is taken apart as the channel takes it
// (Content-Length frames), every JSON object is served as a message after an initialize,
// and the due checks run at the end: nothing may crash, read out of bounds or hang. `exit`
// is passed over (it would end the fuzzer), and the life cycle starts afresh each input.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "debugger/lsp/lsp.h"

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
        Json message = Json::parse(body, nullptr, false);
        if (!message.is_object() || (message.contains("method") && message["method"] == "exit")) continue;
        lsp_handle(message);
    }
    lsp_check_due(true);
    for (LspDocument* doc : lsp_documents())
        lsp_handle({{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", doc->uri}}}}}});
    return 0;
}
