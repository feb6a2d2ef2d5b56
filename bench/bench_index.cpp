// bench_index: indexing a script of 1,000, 1,000,000 and 10,000,000 lines (or the counts given),
// each in turn, on two CPUs (bench_pin_two: the index reads ahead on a thread of its own). In
// process: the debugger's line index against a memchr newline scan of the same file (large
// reads). Whole process: the debugger's start-up to its first screen (headless, against a
// private talvane) against a `wc -l` of the same file. And the index's memory per line
// (positions, classes and lengths: 8 bytes a line, plus the labels).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "debugger/engine/engine.h"

namespace {

constexpr int IN_PROCESS_BURSTS = 3;
constexpr int PROCESS_BURSTS = 3;

void write_script(const std::string& path, int lines) {
    FILE* out = fopen(path.c_str(), "w");
    if (!out) exit(2);
    for (int i = 0; i < lines; ++i) {
        if (i % 1000 == 0) fprintf(out, ":L%d\n", i);
        else if (i % 7 == 0) fprintf(out, "; comment %d\n", i);
        else fprintf(out, "TRANSMIT 'LISTF A%d.DOC,2^m'\n", i);
    }
    fclose(out);
}

// The floor: open, read in 1 MiB pieces, count the newlines with memchr, close.
double scan_sample(const std::string& path, long* lines) {
    static char buf[1 << 20];
    auto t0 = BenchClock::now();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    long n = 0;
    ssize_t r;
    while (fd >= 0 && (r = read(fd, buf, sizeof buf)) > 0)
        for (const char* p = buf; (p = static_cast<const char*>(memchr(p, '\n', buf + r - p)));
             ++p)
            ++n;
    if (fd >= 0) close(fd);
    double s = bench_seconds_since(t0);
    *lines = n;
    return s;
}

// The resident set of this process now, KiB.
long rss_kib() {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    if (f) fclose(f);
    return kib;
}

// The debugger's index of the main window's script: open and index; then taken down again.
// `*rss_growth` gets what the index added to the resident set.
double index_sample(const std::string& path, int32_t* lines, int32_t* labels,
                    long* rss_growth = nullptr) {
    long rss_before = rss_kib();
    nesting_level = 0;
    ScriptWindow& w = windows[0];
    memset(&w, 0, sizeof w);
    w.last_label = -1;
    snprintf(w.file_name, sizeof w.file_name, "%s", path.c_str());
    w.width = 80;
    auto t0 = BenchClock::now();
    w.file = fopen(path.c_str(), "r");
    if (!w.file) exit(2);
    load_script();
    double s = bench_seconds_since(t0);
    *lines = w.last_line + 1;
    *labels = w.last_label + 1;
    if (rss_growth) *rss_growth = rss_kib() - rss_before;
    close_window();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 1000000, 10000000};
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin_two();
    std::string path = dir + "/BIG.TVL";
    windows = static_cast<ScriptWindow*>(calloc(1, sizeof(ScriptWindow)));
    max_levels = 1;
    pid_t talvane = bench_start_talvane(dir);
    if (talvane < 0) {
        fprintf(stderr, "bench_index: %s could not be started\n", TVL_BENCH_TALVANE);
        bench_remove_dir(dir);
        return 1;
    }
    // Headless, with no keys, the debugger ends (status 1) at its first key wait: once the
    // first screen has been built.
    setenv("TVLDEBUG_HEADLESS", "1", 1);
    int failures = 0;
    int rounds = bench_rounds();
    // The debugger takes a leading "/" for its options: both programs get the name alone.
    if (chdir(dir.c_str()) != 0) return 2;
    const char* wc[] = {"/usr/bin/wc", "-l", "BIG.TVL", nullptr};
    const char* debugger[] = {TVL_BENCH_TVLDEBUG, "BIG.TVL", nullptr};

    for (int lines : sizes) {
        write_script(path, lines);
        int32_t indexed = 0, labels = 0;
        long scanned = 0;
        long rss_growth = 0;
        index_sample(path, &indexed, &labels, &rss_growth);

        std::vector<BenchMeasure> in_process = {
            {"memchr scan", [&] { return scan_sample(path, &scanned); }, {}},
            {"index", [&] { return index_sample(path, &indexed, &labels); }, {}},
        };
        bench_interleave(in_process, rounds, IN_PROCESS_BURSTS);

        printf("index of a %d-line script (%ld newlines), %d rounds of %d bursts\n", lines, scanned,
               rounds, IN_PROCESS_BURSTS);
        bench_print_header("in process, milliseconds");
        bench_print_samples(in_process, 1e3);
        bench_print_ratio(in_process[1], in_process[0]);

        std::vector<BenchMeasure> whole = {
            {"wc -l", [&] { return bench_time_runs(wc, 1, 0, &failures); }, {}},
            {"tvldebug to its first screen", [&] { return bench_time_runs(debugger, 1, 1, &failures); },
             {}},
        };
        bench_interleave(whole, rounds, PROCESS_BURSTS);
        bench_print_header("whole process, milliseconds");
        bench_print_samples(whole, 1e3);
        bench_print_ratio(whole[1], whole[0]);

        size_t index_bytes =
            static_cast<size_t>(indexed + 10) * (sizeof(uint32_t) + 2 * sizeof(int16_t));
        size_t label_bytes = static_cast<size_t>(labels + 10) * sizeof(ScriptLabel);
        printf("  lines indexed %d, labels %d\n", indexed, labels);
        printf("  index memory %zu bytes = %.2f bytes a line (+ %zu bytes of labels)\n", index_bytes,
               static_cast<double>(index_bytes) / indexed, label_bytes);
        printf("  resident set growth while the index is held %ld KiB\n", rss_growth);
    }
    if (failures) printf("  %d runs ended with an unexpected status\n", failures);

    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
