// Fuzz target: what a host sends, through the telnet layer and into the screen's terminal
// model, with resizes and draws between the pieces. Nothing may crash, and the model keeps
// one text line a row whatever it was fed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "talvane/host_internal.h"
#include "talvane/host_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);   // where answers go
    host_model_resize(MODEL_COLS_DEFAULT, MODEL_ROWS_DEFAULT);
    host_model_reset();
    tcp_begin(sink, MODEL_COLS_DEFAULT, MODEL_ROWS_DEFAULT);
    ModelFrame frame;
    // Each step: a byte that says what to do, then its bytes. 0-7 resize, 8 draw, 9 a draw
    // from scratch; 255 R N and N bytes: one large piece, those bytes repeated to 2^(R % 23)
    // bytes, up to 4 MiB (a replayed event of megabytes, in one piece); otherwise a piece of (byte - 9)
    // bytes from the host.
    size_t at = 0;
    while (at < size) {
        uint8_t op = data[at++];
        if (op < 8 && at + 2 <= size) {
            host_model_resize(data[at] % 160 + 1, data[at + 1] % 60 + 1);
            at += 2;
        } else if (op == 8 || op == 9) {
            if (op == 9) frame = ModelFrame{};
            std::string drawn = host_model_draw(&frame, MODEL_ROWS_MAX);
        } else if (op == 255 && at + 2 <= size) {
            size_t total = size_t{1} << (data[at] % 23);
            size_t n = std::min<size_t>(data[at + 1], size - at - 2);
            at += 2;
            std::string large;
            large.reserve(total);
            while (n > 0 && large.size() < total)
                large.append(reinterpret_cast<const char*>(data + at), std::min(n, total - large.size()));
            host_model_feed(large.data(), large.size());
            at += n;
        } else {
            size_t n = std::min<size_t>(op - 9u, size - at);
            std::string plain;
            tcp_receive(reinterpret_cast<const char*>(data + at), n, &plain);
            host_model_feed(plain.data(), plain.size());
            at += n;
        }
    }
    tcp_end();
    int cols = 0, rows = 0;
    host_model_size(&cols, &rows);
    std::string text = host_model_text();
    if (std::count(text.begin(), text.end(), '\n') != rows) __builtin_trap();
    return 0;
}
