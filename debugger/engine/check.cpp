// tvldebug --check: the command line, the findings' output and exit status, and the walk over
// the scripts that the named ones invoke (each read once, a cycle reported once a walk).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/line_reader.h"
#include "platform/dos.h"

namespace {

constexpr int VARIABLES_MAX = 1000;        // the emulator's own limit (talvane --variables)
constexpr size_t SCRIPTS_MAX = 4096;       // scripts followed in one check

// The scripts of one check: the named ones and every script they invoke, known by their
// file's identity so that two paths of one file count once.
enum ScriptState : int8_t { SCRIPT_NEW, SCRIPT_OPEN, SCRIPT_DONE };

struct Invocation {
    size_t target;
    int32_t line, col;
    bool chain;   // by CHAIN: the caller's window closes first
};

struct Script {
    std::string path;
    bool read = false;              // its lines checked, `calls` known
    ScriptState state = SCRIPT_NEW; // in the walk `walk`; SCRIPT_NEW in any other
    uint32_t walk = 0;
    size_t depth = 0;               // its place in the walk while it is SCRIPT_OPEN
    std::vector<Invocation> calls;  // each invoked script once, at its first invocation
    size_t next = 0;                // the next of `calls` to follow
};

}  // namespace

// One check in progress: its counts, its scripts and how they were found; made fresh as a whole.
struct CheckWalk {
    int errors = 0, warnings = 0;
    int shown_in_script = 0;
    std::vector<Script> scripts;
    std::map<std::pair<dev_t, ino_t>, size_t> by_identity;
    std::unordered_map<std::string, long> by_name;          // invoked name -> script, -1 not found
    std::unordered_map<std::string, std::string> refused;   // invoked name -> why its file was refused
    size_t checking = 0;                                    // the script whose lines are being read
    std::unordered_set<size_t> invoked_here;
    bool limit_noted = false;
    // The walk in progress: check_script's roots share one (a script walked by an earlier root
    // is not walked again), each of check_root's has its own. Root walks keep every script's
    // calls for the next root; one walk drops them once the script is done.
    uint32_t walk = 1;
    bool keep_calls = false;
    bool abandoned = false;
    line_reader::Buffer buffer;   // the lines' reader (check_lines.cpp)
    std::shared_ptr<const CheckKeywordTables> keyword_tables;
};

line_reader::Buffer& check_line_buffer(CheckRun& run) { return run.walk->buffer; }
std::shared_ptr<const CheckKeywordTables>& check_keyword_tables(CheckRun& run) { return run.walk->keyword_tables; }

namespace {

// The findings: one line each, counted by severity.
void emit(CheckRun& run, const char* file, int32_t line, int32_t col, CheckSeverity severity, const char* text,
          bool of_walk = false) {
    static constexpr char names[][8] = {"error", "warning", "note"};
    CheckWalk& progress = *run.walk;
    const CheckSource& source = run.options.source;
    if (severity == CHECK_ERROR) ++progress.errors;
    if (severity == CHECK_WARNING) ++progress.warnings;
    if (of_walk && source.walk_finding) return source.walk_finding(source.context, file, line, col, severity, text);
    if (source.finding) return source.finding(source.context, file, line, col, severity, text);
    printf("%s:%d:%d: %s: %s\n", file, static_cast<int>(line), static_cast<int>(col),
           names[severity], text);
}

// A relative path as the check's folder has it.
std::string in_folder(const CheckRun& run, const char* path) { return script_in_folder(run.options.folder.c_str(), path); }

// A text that is no file (an editor's buffer not saved yet) is known by its absolute path.
ino_t text_identity(const CheckRun& run, const char* path) {
    char cwd[4096];
    std::string absolute = in_folder(run, path);
    if (absolute[0] != '/' && getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
    return static_cast<ino_t>(std::hash<std::string>{}(absolute));
}

// The script table's entry of an open file (a new one when the file is new); -1 when the
// table is full or the file cannot be identified.
long script_of(CheckRun& run, FILE* file, const char* path) {
    CheckWalk& progress = *run.walk;
    struct stat st;
    std::pair<dev_t, ino_t> key;
    if (fileno(file) >= 0 && fstat(fileno(file), &st) == 0) key = std::make_pair(st.st_dev, st.st_ino);
    else if (run.options.source.open) key = std::make_pair(static_cast<dev_t>(-1), text_identity(run, path));
    else return -1;
    auto it = progress.by_identity.find(key);
    if (it != progress.by_identity.end()) return static_cast<long>(it->second);
    if (progress.scripts.size() >= SCRIPTS_MAX) return -1;
    progress.scripts.push_back(Script{path});
    progress.by_identity.emplace(key, progress.scripts.size() - 1);
    return static_cast<long>(progress.scripts.size() - 1);
}

}  // namespace

// The places without a product code (the check knows no emulator), then with each code whose
// environment variable names a place.
FILE* check_find_script(const CheckOptions& options, const char* name, std::string* found, std::string* refusal) {
    ScriptPlaces places{options.folder.c_str(), options.start_directory.c_str(), "",
                        options.program_directory.c_str()};
    FILE* f = find_script_in(places, name, found, refusal);
    for (size_t i = 0; i < std::size(PRODUCT_PLACES) && !f && refusal->empty(); ++i) {
        places.product = PRODUCT_PLACES[i].code;
        f = find_script_in(places, name, found, refusal);
    }
    return f;
}

namespace {

long resolve(CheckRun& run, const char* name) {
    CheckWalk& progress = *run.walk;
    const CheckSource& source = run.options.source;
    auto it = progress.by_name.find(name);
    if (it != progress.by_name.end()) return it->second;
    std::string found, refusal;
    FILE* f = check_find_script(run.options, name, &found, &refusal);
    if (!f && source.open && (f = source.open(source.context, name)) != nullptr) found = name;
    long index = -1;
    if (f) {
        index = script_of(run, f, found.c_str());
        fclose(f);
        if (index < 0) index = -2;   // found, but not followed
    } else if (!refusal.empty()) {
        progress.refused.emplace(name, refusal);
    }
    progress.by_name.emplace(name, index);
    return index;
}

// Reads the lines of a script of the table (once a check).
void check_one(CheckRun& run, size_t index) {
    CheckWalk& progress = *run.walk;
    const CheckSource& source = run.options.source;
    Script& s = progress.scripts[index];
    s.read = true;
    progress.checking = index;
    progress.shown_in_script = 0;
    progress.invoked_here.clear();
    std::string path = s.path;   // the table may grow while the lines are read
    RegularFileError why = REGULAR_FILE_OK;
    FILE* file = source.open ? source.open(source.context, path.c_str()) : nullptr;
    if (!file) file = script_fopen(in_folder(run, path.c_str()).c_str(), &why);
    if (!file) {
        emit(run, path.c_str(), 1, 1, CHECK_ERROR, regular_file_error_text(why));
        return;
    }
    check_script_lines(run, path.c_str(), file);
    fclose(file);
}

ScriptState state_of(const CheckWalk& progress, const Script& s) { return s.walk == progress.walk ? s.state : SCRIPT_NEW; }

// The script enters the walk: read when it is new to the check, then open at `depth`.
void enter(CheckRun& run, size_t index, size_t depth, std::vector<size_t>* reached) {
    CheckWalk& progress = *run.walk;
    if (!progress.scripts[index].read) check_one(run, index);
    Script& s = progress.scripts[index];
    s.walk = progress.walk;
    s.state = SCRIPT_OPEN;
    s.depth = depth;
    s.next = 0;
    if (reached) reached->push_back(index);
}

// Depth first from `root`, without recursion (a chain of scripts may be long): a script that
// invokes one whose walk is still open closes a cycle, reported at that invocation.
void walk(CheckRun& run, size_t root, std::vector<size_t>* reached) {
    CheckWalk& progress = *run.walk;
    std::vector<size_t> stack;
    enter(run, root, 0, reached);
    stack.push_back(root);
    // A step costs next to nothing: the caller is asked after every so many.
    for (uint32_t steps = 1; !stack.empty() && (steps++ % 256 != 0 || !check_abandoned(run));) {
        Script& s = progress.scripts[stack.back()];
        if (s.next >= s.calls.size()) {
            s.state = SCRIPT_DONE;
            if (!progress.keep_calls) s.calls = {};
            stack.pop_back();
            continue;
        }
        Invocation call = s.calls[s.next++];
        Script& t = progress.scripts[call.target];
        if (state_of(progress, t) == SCRIPT_OPEN) {
            // A ring of CHAINs alone runs at one level; any other invocation nests a window.
            bool chains = call.chain;
            for (size_t i = t.depth; chains && i + 1 < stack.size(); ++i) {
                const Script& on = progress.scripts[stack[i]];
                chains = on.calls[on.next - 1].chain;
            }
            char text[400];
            snprintf(text, sizeof text, "%s is invoked again: a cycle of %zu script(s); %s", t.path.c_str(),
                     stack.size() - t.depth,
                     chains ? "the chained scripts run round it until one of them ends the run"
                            : "each invocation opens a window over its caller, and the run ends when "
                              "the windows nest too deep (at most 10)");
            emit(run, s.path.c_str(), call.line, call.col, CHECK_WARNING, text, true);
        } else if (state_of(progress, t) == SCRIPT_NEW) {
            enter(run, call.target, stack.size(), reached);
            stack.push_back(call.target);
        }
    }
}

void print_check_usage(FILE* out) {
    fputs("usage: tvldebug --check [--variables N] SCRIPT...\n"
          "  Checks the scripts and those they invoke without an emulator; one line per finding,\n"
          "  FILE:LINE:COL: error|warning: text. Exit status 0 clean, 1 warnings only, 2 errors.\n"
          "  --variables N   the emulator's number of variables, 1 to 1000 (default 100)\n",
          out);
}

int usage_error(const char* text) {
    fprintf(stderr, "tvldebug: --check: %s\n", text);
    print_check_usage(stderr);
    return 2;
}

bool read_count(const char* text, int* out) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > VARIABLES_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

void check_report(CheckRun& run, const char* file, int32_t line, int32_t col, CheckSeverity severity,
                  const char* format, ...) {
    CheckWalk& progress = *run.walk;
    char text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (progress.shown_in_script > CHECK_FINDINGS_MAX) return;
    ++progress.shown_in_script;
    emit(run, file, line, col, severity, text);
    // So many findings tell that this is no script (or a badly broken one); reading on would
    // only cost time, a search of the disk for every line in the worst case.
    if (progress.shown_in_script == CHECK_FINDINGS_MAX) {
        ++progress.shown_in_script;
        emit(run, file, line, col, CHECK_ERROR, "too many findings: the rest of this script is not checked");
    }
}

bool check_script_stopped(const CheckRun& run) { return run.walk->shown_in_script > CHECK_FINDINGS_MAX; }

bool check_invocation(CheckRun& run, const char* name, int32_t line, int32_t col, bool chain) {
    CheckWalk& progress = *run.walk;
    long index = resolve(run, name);
    if (index == -1) {
        auto why = progress.refused.find(name);
        if (why == progress.refused.end()) return false;
        check_report(run, progress.scripts[progress.checking].path.c_str(), line, col, CHECK_ERROR, "%s", why->second.c_str());
        return true;
    }
    if (index == -2) {
        if (!progress.limit_noted)
            emit(run, progress.scripts[progress.checking].path.c_str(), line, col, CHECK_NOTE,
                 "too many scripts: the ones invoked from here on are not checked");
        progress.limit_noted = true;
        return true;
    }
    size_t target = static_cast<size_t>(index);
    if (progress.invoked_here.insert(target).second) progress.scripts[progress.checking].calls.push_back(Invocation{target, line, col, chain});
    return true;
}

int check_main(int argc, char** argv) {
    char here[sizeof start_directory];
    if (!dos_getcwd(here, sizeof here)) here[0] = '\0';
    set_program_directory(argv[0]);
    CheckOptions options;
    options.start_directory = here;
    options.program_directory = program_directory;
    std::vector<const char*> names;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!options_end && strcmp(a, "--") == 0) {
            options_end = true;
        } else if (!options_end && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)) {
            print_check_usage(stdout);
            return 0;
        } else if (!options_end && strcmp(a, "--variables") == 0) {
            if (i + 1 >= argc || !read_count(argv[++i], &options.variables))
                return usage_error("--variables takes a number from 1 to 1000");
        } else if (!options_end && strncmp(a, "--variables=", 12) == 0) {
            if (!read_count(a + 12, &options.variables))
                return usage_error("--variables takes a number from 1 to 1000");
        } else if (!options_end && a[0] == '-' && a[1] == '-') {
            char text[300];
            snprintf(text, sizeof text, "unknown option %.200s", a);
            return usage_error(text);
        } else {
            names.push_back(a);
        }
    }
    if (names.empty()) return usage_error("no script named");

    CheckCounts counts = check_scripts(options, names);
    fflush(stdout);
    return counts.errors > 0 ? 2 : counts.warnings > 0 ? 1 : 0;
}

CheckCounts check_scripts(const CheckOptions& options, std::span<const char* const> names) {
    CheckRun run{options, nullptr};
    check_start(run);
    for (const char* name : names) check_script(run, name);
    return check_counts(run);
}

namespace {

// The table's entry of the named script (found as the debugger finds it, else taken as
// written), or -1 after its finding.
long find_root(CheckRun& run, const char* name) {
    const CheckSource& source = run.options.source;
    // A caller's text with no file at its name (an editor's buffer not saved) is taken at
    // once: the search would look through every place in vain, or find some other script.
    std::string found, refusal, written = in_folder(run, name);
    struct stat st;
    FILE* f = source.open && stat(written.c_str(), &st) != 0 ? source.open(source.context, name) : nullptr;
    const char* path = name;
    RegularFileError why = REGULAR_FILE_NOT_REGULAR;
    if (!f) {
        f = check_find_script(run.options, name, &found, &refusal);
        path = found.c_str();
    }
    if (!f && refusal.empty()) {
        f = script_fopen(written.c_str(), &why);
        path = name;
    }
    if (!f && refusal.empty() && source.open) f = source.open(source.context, name);
    if (!f) {
        // A file found and refused is named (it may be in another place); else the reason.
        emit(run, name, 1, 1, CHECK_ERROR, refusal.empty() ? regular_file_error_text(why) : refusal.c_str(), true);
        return -1;
    }
    long index = script_of(run, f, path);
    fclose(f);
    return index;
}

}  // namespace

void check_script(CheckRun& run, const char* name) {
    long index = find_root(run, name);
    if (index >= 0 && state_of(*run.walk, run.walk->scripts[static_cast<size_t>(index)]) == SCRIPT_NEW)
        walk(run, static_cast<size_t>(index), nullptr);
}

void check_root(CheckRun& run, const char* name, std::vector<size_t>* reached) {
    run.walk->keep_calls = true;
    ++run.walk->walk;
    long index = find_root(run, name);
    if (index >= 0) walk(run, static_cast<size_t>(index), reached);
}

bool check_abandoned(CheckRun& run) {
    CheckWalk& progress = *run.walk;
    const CheckSource& source = run.options.source;
    if (!progress.abandoned && source.abandon && source.abandon(source.context)) progress.abandoned = true;
    return progress.abandoned;
}

void check_start(CheckRun& run) { run.walk = std::make_shared<CheckWalk>(); }

CheckCounts check_counts(const CheckRun& run) { return CheckCounts{run.walk->errors, run.walk->warnings}; }

size_t check_script_count(const CheckRun& run) { return run.walk->scripts.size(); }
const char* check_script_path(const CheckRun& run, size_t index) {
    const std::vector<Script>& scripts = run.walk->scripts;
    return index < scripts.size() ? scripts[index].path.c_str() : "";
}
