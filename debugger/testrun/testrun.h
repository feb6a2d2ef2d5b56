// testrun: scripts as a test suite (tvldebug --test) and the per-line figures of a batch run
// (tvldebug --batch --profile FILE) that its coverage and profile reports are made from.
//
// Every test runs as `tvldebug --batch` does, beside a private emulator with the replay
// host, in a worker process that runs one session after another; the batch run writes its
// line figures as a profile file that the runner reads back and adds up over all tests
// (docs/testing.md).
#pragma once
#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ScriptWindow;

// --- the line figures of one run (line_stats.cpp) ----------------------------------------
// One line of one script: how often it ran, the time spent on it until the next line began
// (its own time: a CALL's lines count in the called script), the part of that spent in the
// emulator on a line that waits for the host, and for an IF the times each branch was taken.
struct LineFigures {
    uint64_t count = 0;
    uint64_t ns = 0;
    uint64_t wait_ns = 0;
    uint64_t branch_true = 0;
    uint64_t branch_false = 0;
    bool executable = false;
    bool is_if = false;
};

// The figures of every script, by absolute path and line number (from 1).
using ScriptFigures = std::map<int32_t, LineFigures>;
using RunFigures = std::map<std::string, ScriptFigures>;

// The figures being gathered for one batch run (the batch session's record holds it).
struct LineGathering {
    std::string path;   // the profile's file; "" when no figures are gathered
    RunFigures figures;
    // The script of the window seen last (windows of one script share it).
    char last_name[200] = {};
    ScriptFigures* last_script = nullptr;
    // The line that runs now, since when, and the emulator's time when it began.
    LineFigures* running = nullptr;
    bool running_waits = false;
    uint64_t since_ns = 0;
    uint64_t gate_at_start = 0;
};

// Starts gathering for the batch run, its profile to go to `path` when the run ends: "" or
// why that path cannot take it (report_path_problem, or a word of `words`, the rest of the
// command line, names the same file).
std::string stats_begin(LineGathering& g, const char* path, const std::vector<std::string>& words);
bool stats_active(const LineGathering& g);
// A window was indexed (the current window): its executable lines are known from now on.
void stats_window_opened(LineGathering& g, const ScriptWindow& w);
// The line `line` (from 0) of `w` is about to run.
void stats_line_starts(LineGathering& g, const ScriptWindow& w, int32_t line);
// The IF that runs took its true branch (or its false one).
void stats_branch(LineGathering& g, bool taken_true);
// The run ends: the last line's time closed and the profile written whole (a warning on
// standard error when it cannot be).
void stats_end(LineGathering& g);

// The profile file: every executed or executable line with its figures, and the slowest ten.
// A script's "path" is its name for display (bytes that are not UTF-8 as U+FFFD); when it is
// not UTF-8, "path_bytes" beside it holds the name's bytes as numbers, which the reader takes.
void write_profile(FILE* out, const RunFigures& figures);
// Reads a profile written by write_profile and adds it to `into`; false with `error` set
// when it is not one.
bool add_profile(const std::string& path, RunFigures& into, std::string& error);
// Adds the figures of `from` to `into`.
void add_figures(RunFigures& into, const RunFigures& from);
// The lcov tracefile of `figures` (DA for every executable line, BRDA for IF lines), each
// script named by its bytes. A script whose name holds a line end, which the line-based
// tracefile cannot carry, is left out and its name added to `left_out`.
void write_lcov(FILE* out, const RunFigures& figures, std::vector<std::string>* left_out);

// --- report files (report_file.cpp) --------------------------------------------------------
// A report (JUnit, coverage, profile) is checked before the run and written at its end, whole:
// into a new temporary file beside it that is renamed over it, so that a run that fails or is
// killed leaves the old report (or none). "-" is standard output.

// What a name refers to: the file's device and inode when it exists, and the canonical path
// (for a missing file, its folder's canonical path and its name).
struct FileIdentity {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    std::string canonical;
};
FileIdentity file_identity(const std::string& path);
bool same_file(const FileIdentity& a, const FileIdentity& b);
// Why `path` cannot take a report, "" when it can: a symbolic link, something that is not a
// regular file, a name of a script or a recording (.tvl, .rec), a folder that is missing or
// cannot be written. The text follows "PATH: ".
std::string report_path_problem(const std::string& path);
// Writes a report through `write` into a temporary file beside `path` (O_EXCL, the old
// file's permissions), flushed to disk and renamed over `path`; to standard output for "-".
// False with errno when it could not be written whole: the old file is left as it was and
// no temporary file stays.
bool write_report_file(const std::string& path, const std::function<void(FILE*)>& write);

// --- names as printed (testrun_report.cpp) -----------------------------------------------
// The length of the well-formed UTF-8 sequence at `s` (at most `n` bytes), 0 when none starts
// there (a stray byte, an overlong or surrogate form, a cut sequence).
size_t utf8_length(const unsigned char* s, size_t n);
bool is_utf8(const std::string& text);
// `text` safe to print on a terminal or a CI log: control characters (C0, DEL, C1) and bytes
// that are not UTF-8 as \xHH; printable UTF-8 kept.
std::string printable(const std::string& text);

struct SlowLine {
    std::string path;
    int32_t line;
    const LineFigures* figures;
};
// The `limit` lines with the most time, slowest first (ties by path and line).
std::vector<SlowLine> slowest_lines(const RunFigures& figures, size_t limit);

// --- a recording's header comments (recording_header.cpp) --------------------------------
// The comment lines between a recording's format line and its first event say how its test
// runs: `# parameters: WORDS` the script's parameters, `# skip: REASON` that it is skipped,
// `# output: not compared` that its DISPLAY output is not compared with an expected one.
struct RecordingHeader {
    std::vector<std::string> params;
    bool skipped = false;
    std::string skip_reason;
    bool output_compared = true;
    std::vector<std::string> comments;   // every comment line of the header, as written
};
// Reads the header of `recording` (its head only, by the rule the emulator opens it by: a
// FIFO or a device is refused, never waited on); false with `error`, naming the recording
// `shown`, when it cannot be read or a comment is not one the runner takes.
bool read_recording_header(const std::string& recording, const std::string& shown, RecordingHeader& header,
                           std::string& error);
// The recording `made` with `comments` after its format line.
std::string with_header_comments(const std::string& made, const std::vector<std::string>& comments);

// --- choosing tests by name (test_filter.cpp) ---------------------------------------------
// Why `pattern` cannot be a --filter (an ECMAScript regular expression), "" when it can.
std::string filter_problem(const std::string& pattern);

// --- expected output (expected_output.cpp) ----------------------------------------------
struct TestCase;
struct TestOutcome;
// The unified diff of `expected` against `actual`, line by line, with CONTEXT lines of
// context, long lines cut and at most DIFF_LINES_MAX lines shown; "" when they are the same
// lines (a missing line feed at the end does not count).
std::string unified_diff(const std::string& expected, const std::string& actual, const std::string& expected_label,
                         const std::string& actual_label);
// STEM + EXTENSION, the extension in any letter case, as it exists; "" when none does.
std::string file_beside(const std::string& stem, const char* extension);
// Where the expected output of `test` with its recording `recording` is: the file its
// manifest line names, else STEM.out beside the recording (as it exists, in any letter case).
std::string expected_output_path(const TestCase& test, const std::string& recording);
// Compares what the test's session wrote on standard output (`actual_path`) with its
// expected output, when it has one; false with the verdict, the message and the diff set
// in `outcome` when they differ or the expected output cannot be read.
bool compare_output(const TestCase& test, const std::string& actual_path, TestOutcome& outcome);
// --record: the session's output as the expected output beside `recording`, written whole
// (a temporary file renamed over it); its name as shown in `written`, or false with `error`.
bool keep_output(const TestCase& test, const std::string& recording, const std::string& actual_path,
                 std::string* written, std::string* error);

// --- the runner (testrun_main.cpp, testrun_exec.cpp, testrun_report.cpp) ----------------
// A whole session of tvldebug in this process, from a fresh state, as `tvldebug ARGS` would
// run it: its exit status. The program gives it to the runner, whose workers run each
// test's `--batch` (and `--check`) session through it.
using SessionEntry = int (*)(int argc, char** argv);

// tvldebug --test [options] PATH...: the program's exit status.
int testrun_main(int argc, char** argv, SessionEntry session);

struct TestOptions {
    int jobs = 0;                 // tests at once (0: the cores)
    double timeout_s = 60;        // a test that runs longer is stopped
    bool record = false;          // run against `host` and write the recordings
    std::string host = "builtin"; // the live host of --record
    bool strict = false;          // load-time warnings and --check findings fail a test
    int shard = 1, shards = 1;    // --shard K/N
    std::string junit, coverage, profile;
    std::vector<std::string> manifests;   // --manifest FILE: tests named one a line
    std::vector<std::string> filters;     // --filter REGEX: the tests whose names match one
    std::string tvldebug, talvane;   // the programs the tests run
    int watch_fd = -1;               // the run's end of its watcher's pipe (testrun_group.cpp)
    pid_t watcher = 0;
    // Where the test lines, the figures and the summary go: standard output, or standard
    // error when a report is written to standard output.
    FILE* lines_out = stdout;
};

// --- the workers (testrun_worker.cpp) ----------------------------------------------------
// A worker is forked at the run's start, before the runner has a thread: a keeper in a
// process group of its own and its child, which runs the sessions it is handed one after
// another in process. A child that is killed is replaced by its keeper; both end with the
// runner.
struct TestWorker {
    pid_t keeper = -1;    // also its process group
    int requests = -1;    // the runner's ends of the two pipes
    int answers = -1;
    pid_t child = 0;      // the child that runs the current job (0: none)
    int cpu = -1;         // the CPU its last test was held to (-1: none)
    std::string dir;      // its tests' private folder, made at its first test ("": none yet)
    unsigned tests = 0;   // the tests given a folder so far (which half of `dir` is next)
};

// A session for a worker: its command line, run in `cwd` with standard input on /dev/null,
// standard output into `out_path` (made anew; "": /dev/null) and standard error into
// `err_path` (made anew), TALVANE_SOCKET set to
// `socket` (empty: as the runner has it), inside process group `group` (0: the worker's),
// on CPU `cpu` alone when it is one.
struct WorkerJob {
    std::vector<std::string> argv;
    std::string cwd, err_path, socket, out_path;
    pid_t group = 0;
    int cpu = -1;   // the CPU it runs on (-1: those the worker may use)
};

// Forks `count` workers, each noted to the watcher (`watch_fd`) as a group of its own;
// false with errno when one cannot start (those started are ended).
bool workers_begin(std::vector<TestWorker>& workers, int count, SessionEntry session, int watch_fd);
// Tells the worker that no job follows: it ends (reaped by workers_end) while others run on.
void worker_finish(TestWorker& worker);
// Ends every worker: its pipe closed, the keeper reaped.
void workers_end(std::vector<TestWorker>& workers, int watch_fd);
// Hands `job` to the worker: the child's id once it runs it (inside `job.group`), -1 when
// the worker is gone or does not answer.
pid_t worker_start(TestWorker& worker, const WorkerJob& job);
// Waits up to `wait_ms` for the job to end: true with its wait status (an exit status, or
// the signal that killed the child).
bool worker_wait(TestWorker& worker, int wait_ms, int* status);

// --- the tests' CPUs (testrun_cpus.cpp) ---------------------------------------------------
// A test's emulator and session are held to one CPU while the session runs; the runner's
// threads share this count of the tests each CPU holds.
struct CpuClaims {
    std::mutex lock;
    std::vector<int> held;   // by CPU number
};
// The CPU for a test of a thread that runs on `here`, whose worker's last test had `last`
// (-1: none), counted as held: of the CPUs in `allowed`, one that fewest tests hold, `here`
// or else `last` when it is one of them. -1 when `allowed` has none.
int cpu_claim(CpuClaims& claims, const cpu_set_t& allowed, int here, int last);
// A test's CPU no longer held by it (nothing for -1).
void cpu_release(CpuClaims& claims, int cpu);

// One test: a script with (or without) its recording.
struct TestCase {
    std::string name;          // the script's path as found under the paths given
    std::string script;        // its absolute path
    std::string recording;     // NAME.rec beside it (absolute), "" when there is none
    std::string expected;      // the expected output its manifest line names (absolute), "" none
    long long recording_size = 0;
};

inline constexpr size_t OUTPUT_KEPT = 64 * 1024;   // a test's output kept for its report

enum TestVerdict : int16_t {
    VERDICT_PASSED,
    VERDICT_FAILED,         // a line failed, or the script did not start
    VERDICT_DIVERGED,       // the script sent what the recording does not have
    VERDICT_TIMED_OUT,
    VERDICT_NO_RECORDING,
    VERDICT_BAD_RECORDING,  // the emulator refused the recording
    VERDICT_NOT_RUN,        // the script cannot be read, --strict's findings, no emulator
    VERDICT_INTERRUPTED,    // the run was interrupted before this test ended (not reported)
    VERDICT_SKIPPED,        // its recording says `# skip: REASON`
    VERDICT_OUTPUT,         // its output differs from the expected one, or that cannot be read
};

struct TestOutcome {
    TestVerdict verdict = VERDICT_INTERRUPTED;
    std::string message;    // why it failed: the failed line, the divergence with both texts
    std::string trace;      // the batch run's standard error (and the emulator's)
    // What the script's DISPLAYs wrote: the batch run's standard output, each text and a line
    // feed, its first OUTPUT_KEPT bytes; output_cut counts the bytes after them left out.
    std::string output;
    size_t output_cut = 0;
    std::string diff;       // the unified diff of the expected output against it ("": none)
    double seconds = 0;
    RunFigures figures;     // its line figures, when coverage or a profile is asked for
};

// Set by SIGINT, SIGTERM or SIGHUP: every running test is stopped, none is started.
bool testrun_interrupted();
// How a process or a session ended, as the runner waited for it.
enum WaitEnd { WAIT_EXITED, WAIT_TIMED_OUT, WAIT_INTERRUPTED, WAIT_NOT_STARTED };

// A test under way: what run_test leaves for finish_test once its session has ended.
struct TestRun {
    const TestCase& test;
    const TestOptions& options;
    TestWorker& worker;
    CpuClaims& cpus;
    std::chrono::steady_clock::time_point start;
    TestOutcome outcome;
    std::string dir;              // its private folder ("": none)
    pid_t talvane = 0;            // its emulator, asked to end when the session has (0: none)
    int cpu = -1;                 // the CPU it holds in `cpus` while its session runs (-1: none)
    bool ran = false;             // the session ran, to `end` with `status`
    WaitEnd end = WAIT_NOT_STARTED;
    int status = 0;
    std::string at;               // the line that ran when its time ran out
    RecordingHeader header;       // its recording's (none: empty)
};
// Runs one test as the options say, its sessions on `run.worker`, up to its session's end;
// `meanwhile` (the last test's finish_test) runs while the test's emulator starts, or
// before this returns when it starts none. Never throws.
void run_test(TestRun& run, const std::function<void()>& meanwhile);
// Waits for the test's emulator to end, gives the verdict, and leaves no process of the
// test behind and its part of the private folder emptied.
TestOutcome finish_test(TestRun& run);
// The worker has run its last test: its private folder removed, the worker told to end.
void tests_done(TestWorker& worker, const TestOptions& options);
// The verdict's word on the test's line ("PASS", "FAIL", ...).
const char* verdict_word(TestVerdict verdict);
// The tests among `tests` whose names match one of `patterns` (all of them when there is
// none); the patterns have passed filter_problem.
std::vector<TestCase> filter_tests(const std::vector<TestCase>& tests, const std::vector<std::string>& patterns);

// --- the tests' process groups and the run's watcher (testrun_group.cpp) -----------------
// Each test's processes are one process group of their own. The run's watcher (`tvldebug
// --test WATCH_FORM`, in a group of its own) reads notes from the runner on a pipe, its
// descriptor WATCH_FD: the groups and private folders of the tests as they begin and end.
// At the pipe's end of file -- the runner gone, however it ended -- it ends the members of
// the groups still named and removes the folders.
inline constexpr char WATCH_FORM[] = "--watch-groups";
inline constexpr int WATCH_FD = 3;
inline constexpr char TEST_DIR_PREFIX[] = "tvldebug-test-";   // the private folders' names
inline constexpr size_t TEST_DIR_MAX = 100;   // a folder's path, short enough for its socket

enum WatchWhat : int32_t { WATCH_GROUP = 1, WATCH_GROUP_DONE, WATCH_FOLDER, WATCH_FOLDER_DONE };
struct WatchNote {
    WatchWhat what;
    int32_t group;               // WATCH_GROUP, WATCH_GROUP_DONE: the group's id
    char dir[TEST_DIR_MAX];      // WATCH_FOLDER, WATCH_FOLDER_DONE: the folder (NUL-padded)
};
// Writes a note to the watcher's pipe `fd` (nothing when it is -1).
void watch_note(int fd, WatchWhat what, pid_t group, const std::string& dir);
// tvldebug --test WATCH_FORM: the watcher's exit status.
int testrun_watch_main(int argc);
// The live processes (zombies left out) whose group is one of `groups`, but those in `spared`.
std::vector<pid_t> group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared);
// `signal` to each of them.
void signal_group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared, int signal);
// SIGTERM to them, SIGKILL to any left after `wait_ms`; returns once none is left.
void end_group_members(const std::vector<pid_t>& groups, const std::vector<pid_t>& spared, int wait_ms);
// Empties a private folder of the tests, which holds only what the runner and the tests
// made: its files but those named in `kept`, and its folders with what they hold.
void empty_test_dir(const std::string& dir, const std::vector<std::string>& kept);
// Empties it and removes it.
void remove_test_dir(const std::string& dir);
// Starts the run's watcher (options.watch_fd, options.watcher set); false with errno when it
// cannot start. Ended, when the run has ended, by testrun_watcher_end.
bool testrun_watcher_begin(TestOptions& options);
void testrun_watcher_end(TestOptions& options);

// --- a private emulator and the child processes (replay_emulator.cpp) ---------------------
// A child process as posix_spawn starts it: glibc's shares this process's memory until the
// exec (CLONE_VM | CLONE_VFORK), so no thread copies the page tables, as fork() would. What a
// fork's child did before its exec is said here instead; the child's ending with this process
// is asked for through CHILD_END_WITH_PARENT, which tvldebug and talvane act on at their start.
struct Spawn {
    std::vector<std::string> argv;
    std::string cwd;
    std::string out_path = "/dev/null", err_path = "/dev/null";
    std::vector<std::string> env;   // NAME=VALUE added to (or replacing in) the environment
    pid_t group = 0;                // 0: a process group of its own
    int passed_fd = -1;             // handed to the child as descriptor PASSED_FD
    bool ends_with_runner = true;   // CHILD_END_WITH_PARENT asked for (not by the watcher)
};
inline constexpr int PASSED_FD = 3;   // the emulator's --ready-fd, the watcher's pipe
static_assert(PASSED_FD == WATCH_FD);
// -1 with errno when it could not start.
pid_t spawn(const Spawn& s);
// The program beside this one (its build or install folder), else the first on PATH; ""
// when there is none.
std::string program_beside(const char* name);
// The command line of an emulator serving `socket` alone that replays `recording` at full
// speed and writes a newline on descriptor PASSED_FD once its socket serves.
std::vector<std::string> replay_emulator_argv(const std::string& talvane, const std::string& socket,
                                              const std::string& recording);
inline constexpr int EMULATOR_START_MS = 10000;   // the emulator answers on its socket within this
enum ReadyEnd { READY_SERVING, READY_ENDED, READY_GIVEN_UP };
// Waits for that newline on `ready`: READY_ENDED when the emulator closed the pipe unwritten
// (it ended), READY_GIVEN_UP after `wait_ms` or once `give_up` (may be null) says so.
ReadyEnd wait_emulator_ready(int ready, int wait_ms, bool (*give_up)());
// A new private folder (TEST_DIR_PREFIX) short enough for a socket inside it; "" with
// `error` set when there is none.
std::string make_private_dir(std::string* error);
// A private emulator replaying a recording for one session in this process (the DAP
// adapter's launch against a recording): started in `cwd` and waited for until its socket
// serves; stopped, reaped, and its folder removed.
struct ReplayEmulator {
    pid_t pid = 0;
    std::string dir, socket;
};
bool replay_emulator_start(ReplayEmulator& e, const std::string& recording, const std::string& cwd,
                           std::string* error);
// What the emulator has written on its standard error so far (a divergence names itself).
std::string replay_emulator_said(const ReplayEmulator& e);
void replay_emulator_stop(ReplayEmulator& e);

// The JUnit XML report of the finished tests (outcome VERDICT_INTERRUPTED left out).
void write_junit(FILE* out, const std::vector<TestCase>& tests, const std::vector<TestOutcome>& outcomes);
// XML text: markup characters as entities, other bytes than printable ASCII, tab and line
// ends as \xHH.
std::string xml_text(const std::string& text);
