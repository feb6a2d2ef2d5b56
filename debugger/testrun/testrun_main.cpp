// testrun_main: tvldebug --test -- its options, the tests found under the paths given, the
// shard of them to run, the workers that run N at once, Ctrl-C, and the reports at the end.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <latch>
#include <memory>
#include <thread>

#include "debugger/engine/engine.h"
#include "debugger/testrun/testrun.h"
#include "platform/regular_file.h"

namespace {

// The stop signal's number (0: none); read by every worker, so atomic (lock-free: safe in
// a signal handler).
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The handler does nothing but store the number. The workers notice it through
// testrun_interrupted() before they start another test, and testrun_main reads it once they have
// all ended.
void on_stop_signal(int signal) { stop_signal = signal; }

const char USAGE[] =
    "Usage: tvldebug --test [OPTIONS] PATH...\n"
    "Runs every script under PATH that has its recording beside it (NAME.tvl with NAME.rec),\n"
    "each as tvldebug --batch runs it, on a private emulator that replays the recording; its\n"
    "DISPLAY output is compared with NAME.out beside the recording when there is one.\n"
    "\n"
    "  -j, --jobs N       tests at once (default: the CPUs it may use)\n"
    "  --junit FILE       JUnit XML report\n"
    "  --coverage FILE    lcov tracefile of the lines that ran (genhtml makes it HTML)\n"
    "  --profile FILE     per-line counts and times as JSON\n"
    "                     (a report is written whole at the end; FILE - is standard output,\n"
    "                     and the test lines then go to standard error)\n"
    "  --record           run against the live host (--host) and write the recordings\n"
    "                     and their NAME.out\n"
    "  --host SPEC        the live host of --record (default builtin)\n"
    "  --strict           load-time warnings and --check findings fail a test\n"
    "  --timeout S        seconds a test may take (default 60)\n"
    "  --shard K/N        run the K-th of N shares of the tests\n"
    "  --manifest FILE    tests named in FILE, one a line: SCRIPT [RECORDING [OUTPUT]]\n"
    "  --filter REGEX     only the tests whose names match (ECMAScript; repeated: any)\n"
    "\n"
    "Exit status: 0 all passed (skipped tests aside), 1 any failed, 2 the run could not start or\n"
    "was interrupted.\n";

// Prints the complaint ahead of the usage text and returns 2, the status for a run that could not
// start, so read_options can return the call directly.
int usage_error(const char* text) {
    fprintf(stderr, "tvldebug: %s\n%s", text, USAGE);
    return 2;
}

// The comparison is strict, so a file named just ".tvl" does not count: something must stand
// before the extension. In walk and find_tests this check runs before recording_beside cuts four
// characters off the name.
bool ends_with_nocase(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// NAME.rec beside `script` (the extension in any letter case), "" when there is none.
std::string recording_beside(const std::string& script) { return file_beside(script.substr(0, script.size() - 4), ".rec"); }

std::string absolute(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    free(real);
    char cwd[4096];
    if (out[0] != '/' && getcwd(cwd, sizeof cwd)) out = std::string(cwd) + "/" + out;
    return out;
}

// The absolute path of `path`, an entry of the folder whose absolute path with a slash at
// its end is `real_dir` (resolved once for all its entries): joined to it when the entry is
// no link, else resolved as any path is ("" for `real_dir`: always).
std::string absolute_in(const std::string& real_dir, const std::string& path) {
    struct stat st;
    if (real_dir.empty() || lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return absolute(path);
    return real_dir + path.substr(path.rfind('/') + 1);
}

void add_test(const std::string& name, const std::string& recording, std::vector<TestCase>& tests,
              const std::string& real_dir = "") {
    TestCase t;
    t.name = name;
    t.script = absolute_in(real_dir, name);
    if (!recording.empty()) {
        t.recording = absolute_in(real_dir, recording);
        struct stat st;
        if (stat(t.recording.c_str(), &st) == 0) t.recording_size = st.st_size;
    }
    tests.push_back(t);
}

// The scripts with recordings in `dir` and its folders (not following links to folders, nor
// into hidden ones), in name order.
void walk(const std::string& dir, std::vector<TestCase>& tests) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        fprintf(stderr, "tvldebug: cannot read the folder %s: %s\n", printable(dir).c_str(), strerror(errno));
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = dir == "." ? "" : dir.back() == '/' ? dir : dir + "/";
    char* resolved = realpath(dir.c_str(), nullptr);
    std::string real_dir = !resolved ? "" : std::string(resolved) + (strcmp(resolved, "/") == 0 ? "" : "/");
    free(resolved);
    for (const std::string& n : names) {
        std::string path = prefix + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(path, tests);
        } else if (ends_with_nocase(n, ".tvl")) {
            std::string recording = recording_beside(path);
            if (!recording.empty()) add_test(path, recording, tests, real_dir);
        }
    }
}

// Gives the file name without folder and last extension: "a/b.c.rec" becomes "b.c". A name without
// a dot is kept whole, as substr then takes everything up to npos.
std::string stem_of(const std::string& path) {
    std::string base = path.substr(path.rfind('/') + 1);
    return base.substr(0, base.rfind('.'));
}

constexpr size_t MANIFEST_MAX = 16 * 1024 * 1024;

// A manifest: a test a line, SCRIPT and optionally its RECORDING (else NAME.rec beside it)
// and its expected OUTPUT (else STEM.out beside the recording), relative to the manifest's
// folder; blank lines and lines starting with # are comments. A recording of another name is
// part of the test's name, so one script can be tested with several recordings (several
// sets of parameters).
bool read_manifest(const std::string& manifest, std::vector<TestCase>& tests) {
    std::string text;
    RegularFileError why = regular_file_read(manifest.c_str(), &text, MANIFEST_MAX);
    if (why != REGULAR_FILE_OK) {
        fprintf(stderr, "tvldebug: cannot read the manifest %s\n", printable(regular_file_message(manifest.c_str(), why)).c_str());
        return false;
    }
    std::stringstream in(text);
    std::string folder = manifest.substr(0, manifest.rfind('/') + 1);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::stringstream words(line);
        std::string script, recording, output, extra;
        if (!(words >> script) || script[0] == '#') continue;
        words >> recording >> output;
        if (words >> extra) {
            fprintf(stderr, "tvldebug: %s:%d: a line names a script and at most its recording and its expected output\n",
                    printable(manifest).c_str(), number);
            return false;
        }
        std::string name = script[0] == '/' ? script : folder + script;
        std::string rec = recording.empty() ? recording_beside(name)
                                            : recording[0] == '/' ? recording : folder + recording;
        add_test(name, rec, tests);
        if (!output.empty()) tests.back().expected = absolute(output[0] == '/' ? output : folder + output);
        if (!recording.empty() && stem_of(recording) != stem_of(script))
            tests.back().name += " [" + recording.substr(recording.rfind('/') + 1) + "]";
    }
    return true;
}

// The tests under the paths given and in the manifests; false when a path does not exist
// (the others still count).
bool find_tests(const std::vector<std::string>& paths, const std::vector<std::string>& manifests,
                std::vector<TestCase>& tests) {
    bool all_found = true;
    for (const std::string& m : manifests)
        if (!read_manifest(m, tests)) all_found = false;
    for (const std::string& p : paths) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0) {
            fprintf(stderr, "tvldebug: %s: %s\n", printable(p).c_str(), strerror(errno));
            all_found = false;
        } else if (S_ISDIR(st.st_mode)) {
            walk(p, tests);
        } else {
            // A script named on its own is a test, with its recording or reported without.
            add_test(p, ends_with_nocase(p, ".tvl") ? recording_beside(p) : "", tests);
        }
    }
    // A script reached twice with one recording and one expected output (named and under a
    // folder, or by two names) runs once.
    std::vector<TestCase> unique;
    for (const TestCase& t : tests) {
        auto same = std::find_if(unique.begin(), unique.end(), [&](const TestCase& u) {
            return u.script == t.script && u.recording == t.recording && u.expected == t.expected;
        });
        if (same == unique.end()) unique.push_back(t);
        else if (same->name != t.name)
            fprintf(stderr, "tvldebug: note: %s is %s; it runs once\n", printable(t.name).c_str(),
                    printable(same->name).c_str());
    }
    std::sort(unique.begin(), unique.end(), [](const TestCase& a, const TestCase& b) { return a.name < b.name; });
    tests = unique;
    return all_found;
}

// The K-th of N shares: the longest recordings first, each to the share with the least so
// far (the lowest-numbered on a tie), so that every machine makes the same shares.
std::vector<TestCase> shard_of(const std::vector<TestCase>& tests, int k, int n) {
    // The pointers refer into tests, which must not change while they are in use. Every share is
    // computed in full and only the K-th kept, so machines need not talk to each other but must
    // all see the same tests and sizes.
    std::vector<const TestCase*> order;
    for (const TestCase& t : tests) order.push_back(&t);
    std::stable_sort(order.begin(), order.end(), [](const TestCase* a, const TestCase* b) {
        return a->recording_size > b->recording_size;
    });
    std::vector<long long> load(static_cast<size_t>(n), 0);
    std::vector<TestCase> mine;
    for (const TestCase* t : order) {
        // min_element returns the first of equal loads. With sizes 100, 60, 50, 0 and two shares,
        // the loads grow to 101 and 61, then 112 for the second, then 102 for the first: share 1
        // gets 100 and 0, share 2 gets 60 and 50.
        size_t least = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[least] += t->recording_size + 1;   // + 1: tests without recordings spread too
        if (static_cast<int>(least) == k - 1) mine.push_back(*t);
    }
    std::sort(mine.begin(), mine.end(), [](const TestCase& a, const TestCase& b) { return a.name < b.name; });
    return mine;
}

bool read_number(const char* text, double low, double high, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    // Rejects text without a number, anything left after it ("5s"), and values out of range for a
    // double. The range test is written as a negation so that "nan", for which every comparison is
    // false, is refused as well. *out is left alone on failure.
    if (end == text || *end || errno || !(v >= low && v <= high)) return false;
    *out = v;
    return true;
}

// K/N of --shard: 1 <= K <= N <= 10000, digits only (nothing that wraps or is cut).
bool read_shard(const std::string& text, int* k, int* n) {
    size_t slash = text.find('/');
    auto number = [](const std::string& digits, int* out) {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *out = std::stoi(digits);
        return true;
    };
    return slash != std::string::npos && number(text.substr(0, slash), k) && number(text.substr(slash + 1), n) &&
           *n >= 1 && *n <= 10000 && *k >= 1 && *k <= *n;
}

// The reports: their options, their names in messages, where the options keep their paths.
struct Report {
    const char* option;
    const char* what;
    std::string TestOptions::*path;
};
const Report REPORTS[] = {
    {"--junit", "JUnit report", &TestOptions::junit},
    {"--coverage", "coverage file", &TestOptions::coverage},
    {"--profile", "profile", &TestOptions::profile},
};

// The reports' paths before anything runs: each can take a report, none is an input of the
// run (a script, a recording, a manifest), no two name one file (standard output included).
// Prints the reason and gives false when one cannot be used.
bool check_reports(TestOptions& o, const std::vector<TestCase>& tests) {
    o.lines_out = stdout;
    // The inputs are looked at (each path resolved) only to be compared with the reports.
    if (std::all_of(std::begin(REPORTS), std::end(REPORTS), [&](const Report& r) { return (o.*r.path).empty(); }))
        return true;
    std::vector<FileIdentity> inputs;
    for (const std::string& m : o.manifests) inputs.push_back(file_identity(m));
    bool reports = !o.junit.empty() || !o.coverage.empty() || !o.profile.empty();
    for (const TestCase& t : tests) {
        if (!reports) break;   // nothing to check them against
        inputs.push_back(file_identity(t.script));
        if (t.recording.empty()) continue;
        inputs.push_back(file_identity(t.recording));
        inputs.push_back(file_identity(expected_output_path(t, t.recording)));
    }
    std::vector<std::pair<const Report*, FileIdentity>> taken;
    for (const Report& r : REPORTS) {
        const std::string& path = o.*r.path;
        if (path.empty()) continue;
        FileIdentity id;
        id.canonical = "-";   // no file's canonical path: standard output is only itself
        std::string problem;
        if (path != "-") {
            id = file_identity(path);
            problem = report_path_problem(path);
        }
        for (const FileIdentity& in : inputs)
            if (problem.empty() && same_file(id, in))
                problem = "it is one of the run's scripts, recordings, expected outputs or manifests";
        for (const auto& [other, other_id] : taken)
            if (problem.empty() && same_file(id, other_id)) problem = std::string(other->option) + " names it too";
        if (!problem.empty()) {
            fprintf(stderr, "tvldebug: cannot create the %s %s: %s\n", r.what, printable(path).c_str(), problem.c_str());
            return false;
        }
        if (path == "-") o.lines_out = stderr;
        taken.push_back({&r, id});
    }
    return true;
}

// Every report asked for, each written whole; false when one could not be.
bool write_reports(const TestOptions& o, const std::vector<TestCase>& tests, const std::vector<TestOutcome>& outcomes,
                   const RunFigures& figures) {
    std::vector<std::string> left_out;
    const std::function<void(FILE*)> writers[] = {
        [&](FILE* out) { write_junit(out, tests, outcomes); },
        [&](FILE* out) { write_lcov(out, figures, &left_out); },
        [&](FILE* out) { write_profile(out, figures); },
    };
    static_assert(std::size(writers) == std::size(REPORTS));
    bool written = true;
    for (size_t i = 0; i < std::size(REPORTS); ++i) {
        const std::string& path = o.*REPORTS[i].path;
        if (path.empty() || write_report_file(path, writers[i])) continue;
        fprintf(stderr, "tvldebug: the %s %s could not be written: %s\n", REPORTS[i].what, printable(path).c_str(),
                strerror(errno));
        written = false;
    }
    for (const std::string& script : left_out)
        fprintf(stderr, "tvldebug: warning: %s is left out of the coverage file: its name holds a line end, which a "
                "tracefile cannot carry\n", printable(script).c_str());
    return written;
}

// Reads the options; -1 when the run goes on, else the exit status.
int read_options(int argc, char** argv, TestOptions& o, std::vector<std::string>& paths) {
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        size_t eq = a.find('=');
        bool inline_value = options && a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        } else if (options && a.size() > 2 && a.rfind("-j", 0) == 0) {
            value = a.substr(2);
            a = "-j";
            inline_value = true;
        }
        auto need = [&]() {
            if (inline_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        double number = 0;
        if (!options || a[0] != '-' || a == "-") {
            paths.push_back(argv[i]);
        } else if (a == "--") {
            options = false;
        } else if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 0;
        } else if (a == "-j" || a == "--jobs") {
            if (!need() || !read_number(value.c_str(), 1, 1024, &number) || number != static_cast<int>(number))
                return usage_error("-j takes a number of tests from 1 to 1024");
            o.jobs = static_cast<int>(number);
        } else if (a == "--timeout") {
            if (!need() || !read_number(value.c_str(), 0.001, 86400, &number))
                return usage_error("--timeout takes seconds, more than 0 and at most 86400");
            o.timeout_s = number;
        } else if (a == "--shard") {
            int k = 0, n = 0;
            if (!need() || !read_shard(value, &k, &n))
                return usage_error("--shard takes K/N, 1 <= K <= N <= 10000 (e.g. 2/4)");
            o.shard = k;
            o.shards = n;
        } else if (a == "--filter") {
            if (!need()) return usage_error("--filter needs a regular expression");
            std::string problem = filter_problem(value);
            if (!problem.empty())
                return usage_error(("--filter " + printable(value) + ": not a regular expression the runner takes: " + problem).c_str());
            o.filters.push_back(value);
        } else if (a == "--manifest") {
            if (!need() || value.empty()) return usage_error("--manifest needs a file");
            o.manifests.push_back(value);
        } else if (a == "--junit" || a == "--coverage" || a == "--profile" || a == "--host") {
            if (!need() || value.empty()) return usage_error((a + " needs a value").c_str());
            std::string& field = a == "--junit" ? o.junit : a == "--coverage" ? o.coverage : a == "--profile" ? o.profile : o.host;
            field = value;
        } else if ((a == "--record" || a == "--strict") && !inline_value) {
            (a == "--record" ? o.record : o.strict) = true;
        } else {
            return usage_error(("unknown option " + a).c_str());
        }
    }
    if (paths.empty() && o.manifests.empty()) return usage_error("no path named");
    return -1;
}

void catch_stop_signals() {
    stop_signal = 0;   // a run before this one in the process may have been stopped
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : signals) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The lines of a difference, each indented by `indent` and made safe to print.
void print_diff(FILE* lines_out, const std::string& diff, const char* indent) {
    std::stringstream lines(diff);
    for (std::string line; std::getline(lines, line);) fprintf(lines_out, "%s%s\n", indent, printable(line).c_str());
}

// One line (and the difference of its output), written and flushed under the stream's own
// lock, whole among the workers' lines.
void print_outcome(FILE* lines_out, const TestCase& t, const TestOutcome& o) {
    flockfile(lines_out);
    fprintf(lines_out, "%-5s %s (%.2f s)%s%s\n", verdict_word(o.verdict), printable(t.name).c_str(), o.seconds,
            o.message.empty() ? "" : ": ", printable(o.message).c_str());
    print_diff(lines_out, o.diff, "    ");
    fflush(lines_out);
    funlockfile(lines_out);
}

// A path as the summary shows it: relative to the current folder when it lies under it.
std::string shown_path(const std::string& path) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    // The slash keeps a sibling folder from matching: in "/w/proj" the path "/w/project/a.tvl" is
    // shown in full.
    std::string prefix = std::string(cwd) + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// The text of line `number` (from 1) of `path`, cut as the engine cuts lines.
std::string line_text(const std::string& path, int32_t number) {
    int fd = regular_file_open(path.c_str(), nullptr);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "r");
    if (!f) {
        if (fd >= 0) close(fd);
        return "";
    }
    char text[LINE_BUFFER_SIZE] = {};
    for (int32_t n = 1; n <= number; ++n)
        if (read_text_line(f, text, LINE_READ_MAX) == 0) {
            text[0] = '\0';
            break;
        }
    fclose(f);
    return text;
}

void print_figures(FILE* lines_out, const RunFigures& figures, bool coverage, bool profile) {
    if (coverage) {
        fprintf(lines_out, "coverage:\n");
        for (const auto& [path, lines] : figures) {
            int found = 0, hit = 0;
            for (const auto& [number, f] : lines)
                if (f.executable) {
                    ++found;
                    if (f.count > 0) ++hit;
                }
            fprintf(lines_out, "  %5.1f%%  %d/%d lines  %s\n", found ? 100.0 * hit / found : 100.0, hit, found,
                    printable(shown_path(path)).c_str());
        }
    }
    if (profile) {
        fprintf(lines_out, "slowest lines:\n");
        for (const SlowLine& s : slowest_lines(figures, 10))
            fprintf(lines_out, "  %9.4f s  (waiting %.4f s)  %llu x  %s:%d  %s\n",
                    static_cast<double>(s.figures->ns) / 1e9, static_cast<double>(s.figures->wait_ns) / 1e9,
                    static_cast<unsigned long long>(s.figures->count), printable(shown_path(s.path)).c_str(), s.line,
                    printable(line_text(s.path, s.line)).c_str());
    }
}

// The default of -j: the CPUs this process may run on (what taskset or a container's CPU set
// allows, as nproc counts them), at least one.
int usable_cpus() {
    cpu_set_t allowed;
    // The call can fail where the kernel's CPU mask is larger than cpu_set_t. The fallback may
    // report 0 for unknown, hence the minimum of one.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

bool testrun_interrupted() { return stop_signal != 0; }

int testrun_main(int argc, char** argv, SessionEntry session) {
    if (argc >= 3 && strcmp(argv[2], WATCH_FORM) == 0) return testrun_watch_main(argc);
    TestOptions options;
    std::vector<std::string> paths;
    int early = read_options(argc, argv, options, paths);
    if (early >= 0) return early;
    options.tvldebug = program_beside("tvldebug");
    options.talvane = program_beside("talvane");
    for (const std::string* program : {&options.tvldebug, &options.talvane})
        if (program->empty()) {
            fprintf(stderr, "tvldebug: cannot find %s beside tvldebug or on PATH\n",
                    program == &options.talvane ? "the emulator talvane" : "tvldebug itself");
            return 2;
        }

    std::vector<TestCase> tests;
    bool all_found = find_tests(paths, options.manifests, tests);
    if (!check_reports(options, tests)) return 2;
    bool found = !tests.empty();
    tests = filter_tests(tests, options.filters);
    bool none_matches = found && tests.empty();
    if (options.shards > 1) tests = shard_of(tests, options.shard, options.shards);
    if (none_matches) fprintf(stderr, "tvldebug: no test's name matches --filter\n");
    else if (tests.empty()) fprintf(stderr, "tvldebug: no test found (a test is NAME.tvl with NAME.rec beside it)\n");

    catch_stop_signals();
    if (!testrun_watcher_begin(options)) {
        fprintf(stderr, "tvldebug: cannot start the tests' watcher: %s\n", strerror(errno));
        return 2;
    }
    int jobs = options.jobs > 0 ? options.jobs : usable_cpus();
    jobs = std::max(1, std::min(jobs, static_cast<int>(tests.size())));
    // The workers are forked here, while the runner has no thread but this one.
    std::vector<TestWorker> workers;
    if (!tests.empty() && !workers_begin(workers, jobs, session, options.watch_fd)) {
        fprintf(stderr, "tvldebug: cannot start the tests' workers: %s\n", strerror(errno));
        testrun_watcher_end(options);
        return 2;
    }
    std::vector<TestOutcome> outcomes(tests.size());
    std::atomic<size_t> next{0};
    CpuClaims cpus;
    // Each test is finished (its emulator waited for, its verdict given) while the next one's
    // emulator starts.
    // The threads begin together once all are made: a thread made while the others' tests
    // start took ten times as long, and the last ones began their tests late.
    std::latch made(1);
    auto run_tests = [&](TestWorker& worker) {
        made.wait();
        std::unique_ptr<TestRun> last;
        size_t last_i = 0;
        auto finish_last = [&] {
            if (!last) return;
            outcomes[last_i] = finish_test(*last);
            if (outcomes[last_i].verdict != VERDICT_INTERRUPTED) print_outcome(options.lines_out, tests[last_i], outcomes[last_i]);
            last.reset();
        };
        for (size_t i; (i = next++) < tests.size() && !testrun_interrupted();) {
            auto run = std::make_unique<TestRun>(TestRun{tests[i], options, worker, cpus});
            run_test(*run, finish_last);
            last = std::move(run);
            last_i = i;
        }
        finish_last();
        tests_done(worker, options);   // the worker ends while the others' tests run on
    };
    std::vector<std::thread> threads;
    for (TestWorker& w : workers) threads.emplace_back(run_tests, std::ref(w));
    made.count_down();
    for (std::thread& t : threads) t.join();
    workers_end(workers, options.watch_fd);
    testrun_watcher_end(options);

    int passed = 0, failed = 0, skipped = 0, not_run = 0;
    RunFigures figures;
    for (const TestOutcome& o : outcomes) {
        if (o.verdict == VERDICT_INTERRUPTED) ++not_run;
        else if (o.verdict == VERDICT_PASSED) ++passed;
        else if (o.verdict == VERDICT_SKIPPED) ++skipped;
        else ++failed;
        add_figures(figures, o.figures);
    }
    bool written = write_reports(options, tests, outcomes, figures);
    print_figures(options.lines_out, figures, !options.coverage.empty(), !options.profile.empty());
    // The differences once more before the counts, where a long run's last screen shows them.
    for (size_t i = 0; i < tests.size(); ++i) {
        if (outcomes[i].diff.empty()) continue;
        fprintf(options.lines_out, "%s: %s\n", printable(tests[i].name).c_str(), printable(outcomes[i].message).c_str());
        print_diff(options.lines_out, outcomes[i].diff, "  ");
    }
    // The skipped tests are counted when there are any.
    fprintf(options.lines_out, "%d passed, %d failed", passed, failed);
    if (skipped > 0) fprintf(options.lines_out, ", %d skipped", skipped);
    fputc('\n', options.lines_out);
    fflush(options.lines_out);
    if (stop_signal) {
        fprintf(stderr, "tvldebug: interrupted (signal %d): %d tests did not run or were stopped\n",
                stop_signal.load(), not_run);
        return 2;
    }
    return failed > 0 || !all_found || !written || tests.empty() ? 1 : 0;
}
