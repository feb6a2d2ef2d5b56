// Indexing a script of 1,000,000 lines with the debugger's line index, against `wc -l` on
// the same file in the same run; and the index's memory per line (positions, classes and
// lengths: 8 bytes a line, plus the labels).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/engine/engine.h"

static double seconds_of(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static long max_rss_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

int main(int argc, char** argv) {
    const int lines = argc > 1 ? atoi(argv[1]) : 1000000;
    char path[] = "/tmp/tvlbench-index-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    FILE* out = fdopen(fd, "w");
    for (int i = 0; i < lines; ++i) {
        if (i % 1000 == 0) fprintf(out, ":L%d\n", i);
        else if (i % 7 == 0) fprintf(out, "; comment %d\n", i);
        else fprintf(out, "TRANSMIT 'LISTF A%d.DOC,2^m'\n", i);
    }
    fclose(out);

    // wc -l first, so both read a warm page cache.
    std::string wc = std::string("wc -l ") + path + " >/dev/null";
    if (system(wc.c_str()) != 0) return 1;
    auto t0 = std::chrono::steady_clock::now();
    if (system(wc.c_str()) != 0) return 1;
    double wc_s = seconds_of(t0);

    windows = static_cast<ScriptWindow*>(calloc(1, sizeof(ScriptWindow)));
    max_levels = 1;
    nesting_level = 0;
    ScriptWindow& w = windows[0];
    snprintf(w.file_name, sizeof w.file_name, "%s", path);
    w.file = fopen(path, "r");
    w.width = 80;
    long rss_before = max_rss_kib();
    t0 = std::chrono::steady_clock::now();
    load_script();
    double index_s = seconds_of(t0);
    long rss_after = max_rss_kib();

    size_t index_bytes = static_cast<size_t>(w.last_line + 11) *
                         (sizeof(uint32_t) + 2 * sizeof(int16_t));
    size_t label_bytes = static_cast<size_t>(w.last_label + 11) * sizeof(ScriptLabel);
    printf("lines indexed:        %d (labels %d)\n", w.last_line + 1, w.last_label + 1);
    printf("index time:           %.3f s\n", index_s);
    printf("wc -l time:           %.3f s (process included)\n", wc_s);
    printf("ratio index / wc -l:  %.2f\n", index_s / wc_s);
    printf("index memory:         %zu bytes = %.2f bytes a line (+ %zu bytes of labels)\n",
           index_bytes, static_cast<double>(index_bytes) / (w.last_line + 1), label_bytes);
    printf("peak RSS growth:      %ld KiB\n", rss_after - rss_before);
    fclose(w.file);
    remove(path);
    return 0;
}
