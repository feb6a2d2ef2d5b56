// engine: TVLDEBUG's script engine -- start-up, script windows and their line index, the
// command table and line dispatch, control flow and the DOS-side commands.
//
// Scripts are not held in memory: a window keeps its open stream and, per line, the
// position where the line starts, its command class and its display length (8 bytes a
// line); a line is read again whenever it is executed, drawn or searched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/regular_file.h"
#include "debugger/engine/state.h"

// Command classes, also the values of line_type_array.
enum CommandClass : int16_t {
    CLASS_NONE = 0,        // blank, comment, label
    CLASS_EMULATOR = 1,    // passed to the emulator
    CLASS_QUEUED = 2,      // background and file-transfer commands
    CLASS_DEBUGGER = 3,    // carried out by the debugger itself
    CLASS_DOLLAR = 4,      // first word begins with $ and is no keyword
    CLASS_ELSE = 5,
    CLASS_ENDIF = 6,
    CLASS_IF = 7,
    CLASS_CALL = 8,        // CALL, or a first word that is no keyword
    CLASS_INVOKE = 9,
    CLASS_CHAIN = 10,
    CLASS_PTRANSMIT = 12,
    CLASS_READHOST = 13,
    CLASS_TRANSMIT = 15,
    CLASS_WAIT = 16,
    CLASS_WTRANSMIT = 17,
    CLASS_GOTO = 18,
    CLASS_ACCEPT = 19,
};

// Handler results.
constexpr int16_t RESULT_OK = 0;
constexpr int16_t RESULT_REPORTED = -1;
constexpr int16_t RESULT_LEVEL_DONE = 999;

constexpr int LINE_READ_MAX = 199;   // characters taken by one line read
constexpr int LINE_EXEC_MAX = 80;    // characters of a line that are executed
constexpr int LABEL_NAME_MAX = 16;

struct ScriptLabel {
    char name[LABEL_NAME_MAX + 1];
    int32_t line;
};

// One nesting level of the debugged script. Line indices are 32-bit here so that scripts
// of any length can be indexed; positions are 32-bit offsets (files up to 4 GiB).
struct ScriptWindow {
    char title[200];
    char file_name[200];
    FILE* file;
    int32_t last_line;
    ScriptLabel* label_array;
    int32_t last_label;
    uint32_t* line_ptr_array;
    int16_t* line_type_array;
    int16_t* line_length_array;
    int32_t exec_line;
    int16_t cursor_x;
    int16_t cursor_y;
    int32_t cursor_line;
    int32_t page_top;
    int32_t page_bottom;
    int16_t text_color;
    int16_t back_color;
    int16_t top, left, right, bottom;
    int16_t height, width;
    Cell* saved_text;
    int16_t invoke_kind;
    TextInfo saved_text_info;
};

using CommandHandler = int16_t (*)();

struct CommandEntry {
    const char* keyword;
    int16_t command_class;
    CommandHandler handler;
};

// The one command table: 132 keywords, derived from the language table (command_table.cpp).
extern const CommandEntry* const CommandTable;
extern const int command_table_size;
// The entry of the keyword `word` (letter case ignored), or null.
const CommandEntry* find_command(const char* word);
// The entry of the keyword that begins `text` (`length` characters, the first no word
// separator), or null; *word_length gets the first word's length (17 for a word of 16
// characters or more, which is no keyword).
const CommandEntry* find_leading_command(const char* text, size_t length, size_t* word_length);

// --- start-up, options, usage, parameters (startup.cpp) ----------------------------------
// The options and the names of the windows, the line and the emulator link are fields of
// the one record (state.h).

// Gives the state of the engine, the emulator link and the screen its starting value again,
// freeing the window records, colour tables, index buffer, saved box cells and trace file it
// finds: the records `dbg` (the current front end's session with it) and `screen_state` set
// fresh. Starting a session in this process is this and nothing else (debugger_reset_state).
void engine_reset_state();
// The one way out of the program: unwinds the stack to main (debugger/program/main.cpp),
// which returns `status`. A test that drives the engine in-process catches it where main
// would. Not an std::exception, so that no handler of another kind takes it.
struct ProgramEnd {
    int status;
};
[[noreturn]] void end_program(int status);
// The session on the script saved_argv[script_argument] (parameters after it, V0 from
// command_tail): the emulator prepared, the main window opened, then the key loop for good.
[[noreturn]] void run_session();
// The console back end the session draws on: the front end's, headless under
// TVLDEBUG_HEADLESS=1.
ConsoleBackend session_console();
// Stores the command-line parameters in V0, V1, ... (last step of prepare_emulator).
void pass_parameters();
// prefix + path when both fit in 56 characters, else prefix + name and extension.
void make_title(const char* prefix, const char* path, char* out, size_t size);
// The DOS usage text, on the standard error stream unless told otherwise.
void print_usage(FILE* out = stderr);
// An option letter of the option word: read_options applies it, --help lists it.
struct OptionLetter {
    char letter;            // lower case; either case is read
    const char* argument;   // what follows the letter ("N"), or null
    const char* help;       // lines separated by \n
    const char* (*apply)(const char* after);   // returns where the next letter is
};
std::span<const OptionLetter> option_letters();
// Reads the option word (argument 1 when is_option_word says so); returns the index of the
// argument that names the script (which may be argc when none follows).
int read_options(int argc, char** argv);
// "-..." always; "/..." unless it names an existing file or directory or holds a second "/".
bool is_option_word(const char* word);
// program_directory = argv0 up to and including its last separator ("" when it has none).
void set_program_directory(const char* argv0);
// Ends the program through exit_debugger when a termination signal has arrived (SIGTERM,
// SIGHUP, SIGINT); called where the program waits without reading keys.
void check_pending_signal();

// --- windows (window.cpp) and the script's line index (script.cpp) -----------------------

inline ScriptWindow& current_window() { return windows[nesting_level]; }

// Finds and opens a script by name (script.cpp); nullptr when no place has a regular file of
// that name, script_refusal() then says why a file that was found was refused ("" for none).
FILE* open_script(const char* name, char* found_path /* PATH_MAX_DOS */);
const char* script_refusal();
// The places a script is looked for: as written (from `folder`, "" the process's folder),
// in `start`, in the folder the environment variable of the emulator's `product` code names
// ("" none), and in `program`.
// The products whose folder a script is also looked for in: the code in the emulator's
// version block and the environment variable that names its folder.
struct ProductPlace {
    char code[3];
    char variable[9];
};
inline constexpr ProductPlace PRODUCT_PLACES[] = {
    {"01", "TALVANE1"}, {"07", "TALVANE7"}, {"02", "TALVANE2"}, {"04", "TALVANE4"}};
struct ScriptPlaces {
    const char* folder;
    const char* start;
    const char* product;
    const char* program;
};
// open_script from those places, without state: `found` gets the path opened (joined to
// `folder`), `refusal` why a file that was found was refused ("" for none).
// `path` as seen from `folder` ("" the process's folder): a relative path joined to it.
std::string script_in_folder(const char* folder, const char* path);
FILE* find_script_in(const ScriptPlaces& places, const char* name, std::string* found, std::string* refusal);
// Opens one script file by its DOS path to read: never waits, regular files only
// (platform/regular_file.h); nullptr with the reason in `*why` when given.
FILE* script_fopen(const char* path, RegularFileError* why);
void push_level();
void open_window(const char* title, const char* file_name, FILE* stream, int left, int top,
                 int right, int bottom, int save, int no_warnings);
void load_script();
void close_window();
int16_t run_level();
// Reads line `line` of the current window into line_buffer (at most `max` characters),
// from the file at the line's indexed start, cut at its newline; ends the program with
// "Fsetpos Failure!" when the file cannot be read there.
void read_script_line(ScriptWindow& w, int32_t line, int max);
// The same into `out` (which holds max + 1, max at most LINE_READ_MAX).
void read_line_text(const ScriptWindow& w, int32_t line, char* out, int max);
// Lines `first` to `first` + `count` - 1 the same way, line k into `out` + k * `stride`
// (each holding max + 1), in one read of the file for up to LINE_SPAN_MAX lines; lines past
// the script's last are empty.
constexpr int32_t LINE_SPAN_MAX = 32;
void read_line_texts(const ScriptWindow& w, int32_t first, int32_t count, char* out, size_t stride, int max);
// Reads one line of a script stream: at most `max` characters go into `out` (which holds
// max + 1), terminated; a line ends at LF, CR LF or a lone CR, and the line end is consumed
// with the line when it follows within `max` characters (so a longer line is read as
// several). Returns the number of bytes consumed from the stream, 0 at its end; *length
// (when not null) gets the number of characters stored, NUL bytes included.
int32_t read_text_line(FILE* file, char* out, int max, int* length = nullptr);

// --- dispatch, substitution, stepping and trace (dispatch.cpp) ---------------------------

int16_t execute_line(int16_t mode);
// The command class of a line of text (terminated), as execute_line in mode 1 gives it;
// keyword lines count toward the load-time warnings (count_load_warnings).
int16_t classify_line(const char* text);
// The same for the first `length` characters of `text` (which need not be terminated);
// *fault (when not null) gets what count_load_warnings found on the line.
enum LineFault : int16_t;
int16_t classify_text(const char* text, size_t length, LineFault* fault = nullptr);
void substitute_variables(const char* src, char* dst);
int16_t reexecute_dollar_line();
int16_t run_line();
int16_t step_line();
int16_t skip_nonexecutable();

// --- control flow (flow.cpp, flow_invoke.cpp) and DOS-side handlers (doscmd.cpp) ---------
int16_t run_goto();
int16_t run_gosub();
int16_t run_return();
int16_t run_call();
int16_t run_implicit_invoke();
int16_t run_invoke();
int16_t run_chain();
int16_t run_for();
int16_t run_on();
int16_t run_continue();
int16_t run_stop();
int16_t run_exit();
int16_t run_drive();
int16_t run_chdir();
int16_t run_shell();
void shell_out();   // F10

// --- helpers of the control-flow and DOS-side handlers (flow.cpp, flow_invoke.cpp) -------
// The substituted copy of line_buffer, label lookup and the storing of invocation parameters
// (the words of a line: words.h).
// line_buffer copied into `out` (LINE_BUFFER_SIZE) with its variable references replaced.
void flow_substituted_line(char* out);
// Index of the first label of the current window whose name equals `name` (letter case
// ignored), or -1.
int flow_find_label(const char* name);
// error_box with `text` (or `format` with one name, cut to 80 characters); returns -1.
int16_t flow_fail(const char* text);
// flow_fail with the reason the script was refused (script_refusal), else `not_found`.
int16_t flow_fail_open(const char* not_found);
int16_t flow_fail_with(const char* format, const char* name);
// The label named by word 1 of `line` (cut to 16 characters): its index, or -1 after the
// message "<Keyword> Without A Target Label!" or "<Keyword> Target Label %s Not Found!".
int flow_target_label(const char* line, const char* keyword);
// Opens the script named by word 1 of `line`, which must be its last word; null after the
// matching message (no name, further words, not found). `found` gets LINE_BUFFER_SIZE.
FILE* flow_open_named_script(const char* line, char* found, const char* no_name,
                             const char* has_params, const char* not_found);
// V0 = the whole parameter text, V1 ... its words, and the variable after the last one
// written emptied.
void store_parameters(const char* text);
// Opens `stream` as a nested window over the current one, gives it `kind`, runs it until
// it finishes and closes it again. `prefix` starts its title (title rule).
int16_t run_nested_script(const char* prefix, const char* path, FILE* stream, int16_t kind);

// --- load-time warnings (dispatch.cpp) ------------------------------------------------------
// What a script's lines tell before it runs: the counters if_count, endif_count and
// no_timeout_found (open_window resets them) and the warnings they give. tvldebug shows them
// in error boxes when a window opens (the IF box when the counts differ); tvldebug --check
// reports them at their lines through the same calls. The check also pairs IF blocks in file
// order, as the IF handler pairs them: an ELSE or ENDIF outside every block, a second ELSE
// in a block, or a block still open at the end does not pair (if_depth; else_seen has one
// bit for each of the 64 outermost open blocks, deeper ones are paired by their count alone).
constexpr int LOAD_WARNINGS_MAX = 2;

enum LineFault : int16_t {
    FAULT_NONE,
    FAULT_NO_TIMEOUT,
    FAULT_ELSE_WITHOUT_IF,
    FAULT_SECOND_ELSE,
    FAULT_ENDIF_WITHOUT_IF,
};

// Every counter back to 0 (each window's script starts afresh).
void reset_load_warnings();
// Counts one keyword line toward the warnings (`after_keyword`: the rest of the line);
// returns the fault the line shows on its own.
LineFault count_load_warnings(int16_t command_class, const char* after_keyword);
// The same for `length` characters of text after the keyword (which need not be terminated).
LineFault count_text_warnings(int16_t command_class, const char* rest, size_t length);
// The pairing of IF, ELSE and ENDIF lines so far: the open blocks' depth, and a bit for each
// of the innermost 64 that has had its ELSE.
struct BlockPairing {
    int32_t depth = 0;
    uint64_t else_seen = 0;
};
// The fault of one IF, ELSE or ENDIF line against `pairing` (which it moves on).
LineFault pair_block(BlockPairing& pairing, int16_t command_class);
// The fault a keyword line shows on its own, counting nothing: its block's pairing, or a wait
// without a time-out.
LineFault line_fault(BlockPairing& pairing, int16_t command_class, const char* rest, size_t length);
// True when some IF, ELSE or ENDIF so far does not pair, open blocks included.
bool faulty_if_blocks();
// The warning texts that the counters give, in the order they are shown; returns how many.
int load_warning_texts(const char* texts[LOAD_WARNINGS_MAX]);
// True when the words after the keyword give the command a valid time-out (always true for
// the other classes).
bool has_timeout(int16_t command_class, const char* after_keyword);

// --- tvldebug --check: the static check of scripts (check.cpp, check_lines.cpp) ----------
// Reads the scripts named after "--check" and the scripts they invoke, without an emulator,
// and writes one line per finding on standard output, FILE:LINE:COL: error|warning: text.
// Returns the exit status: 0 clean, 1 warnings only, 2 errors (a bad command line too).
int check_main(int argc, char** argv);

enum CheckSeverity : int16_t { CHECK_ERROR, CHECK_WARNING, CHECK_NOTE };
// Where a check's text comes from and where its findings go, each call given `context`:
// `open` gives the text of `path` when the caller holds one (null: the file is read), also
// for a root that is no file; `finding` takes the findings (null: standard output).
// `walk_finding` takes the findings of the walk itself (a cycle closed, a root that cannot be
// read), which belong to the root walked from rather than to a script's lines (null:
// `finding` takes them). `abandon` is asked between scripts, walk steps and buffers of lines
// (it keeps itself cheap): true ends the check at once, which then reports nothing more.
struct CheckSource {
    void* context = nullptr;
    FILE* (*open)(void* context, const char* path) = nullptr;
    void (*finding)(void* context, const char* file, int32_t line, int32_t col, CheckSeverity severity,
                    const char* text) = nullptr;
    void (*walk_finding)(void* context, const char* file, int32_t line, int32_t col, CheckSeverity severity,
                         const char* text) = nullptr;
    bool (*abandon)(void* context) = nullptr;
};
// A check's settings. Relative names resolve from `folder` ("" the process's folder) without
// the process moving; invoked scripts are then looked for in `start_directory`, in the places
// the emulators' environment variables name, and in `program_directory`.
struct CheckOptions {
    int variables = 100;   // the emulator's number of variables (--variables)
    std::string folder;
    std::string start_directory;
    std::string program_directory;
    CheckSource source;
};
// The scripts of one check and its counts (check.cpp); made fresh by check_start.
struct CheckWalk;
// One check: its settings and its state, passed by reference to every step, so that checks
// may run on several threads at once.
struct CheckRun {
    CheckOptions options;
    std::shared_ptr<CheckWalk> walk;
};
struct CheckCounts {
    int errors = 0, warnings = 0;
};
// The check as a function: the scripts `names` and those they invoke, each found as
// check_main finds a named one; the findings go to `options.source`.
CheckCounts check_scripts(const CheckOptions& options, std::span<const char* const> names);

// The steps of a check. check_start gives `run` fresh state (its options kept).
void check_start(CheckRun& run);
CheckCounts check_counts(const CheckRun& run);
// One finding at line `line`, column `col` (both 1-based) of `file`. After CHECK_FINDINGS_MAX
// findings of a script the check of that script stops (check_script_stopped), with one
// error more.
constexpr int CHECK_FINDINGS_MAX = 100;
bool check_script_stopped(const CheckRun& run);
void check_report(CheckRun& run, const char* file, int32_t line, int32_t col, CheckSeverity severity,
                  const char* format, ...) __attribute__((format(printf, 6, 7)));
// Looks for the script `name` as an invocation at run time would (any emulator's product
// code); when found, the script being checked invokes it at `line`, `col`, and it will be
// checked in turn (`chain`: by CHAIN). False when no place yields it.
bool check_invocation(CheckRun& run, const char* name, int32_t line, int32_t col, bool chain);
// Opens the script `name` as an invocation at run time finds it from the check's places,
// whatever the emulator's product code; `found` gets its path, `refusal` why a file found
// was refused. Null when no place yields it.
FILE* check_find_script(const CheckOptions& options, const char* name, std::string* found, std::string* refusal);
// Checks the script `name` (found as check_main finds a named one) and the scripts it invokes;
// a script that an earlier call of the same check walked is not walked again.
void check_script(CheckRun& run, const char* name);
// In-process checks of several roots that share a folder and settings (tvldebug --lsp): walks
// from `name` as a check of it alone would, so each root finds the cycles that close from it,
// while each script's lines are read once for all the roots of the check. `reached` gets
// the scripts of this walk (indexes for check_script_path).
void check_root(CheckRun& run, const char* name, std::vector<size_t>* reached);
// True once `abandon` said so (asking it again while the check runs); false after check_start.
bool check_abandoned(CheckRun& run);
// The scripts the check read, by the paths it found them at.
size_t check_script_count(const CheckRun& run);
const char* check_script_path(const CheckRun& run, size_t index);
// Checks the lines of the script `path`, open as `file`, in one pass (check_lines.cpp).
void check_script_lines(CheckRun& run, const char* path, FILE* file);
namespace line_reader { struct Buffer; }
// The lines' read buffer of the check (one a check, kept in its state).
line_reader::Buffer& check_line_buffer(CheckRun& run);
// The keyword tables of the check's lines, the same for every script: made for its first
// script (check_lines.cpp), kept in its state.
struct CheckKeywordTables;
std::shared_ptr<const CheckKeywordTables>& check_keyword_tables(CheckRun& run);

// --- the layout of a script (format.cpp): tvldebug --format and the language server ------
// Lines inside IF/ELSE/ENDIF blocks indented a step a block, labels and comments where they
// are, blank lines without blanks, one line end after the last line, keywords in the letter
// case asked for. What a line does never changes: each keeps its class and label, a command
// line only its leading blanks (and then only while it stays within the LINE_EXEC_MAX
// characters that run), the trailing blanks of every line but a blank one. From the first IF,
// ELSE or ENDIF that does not pair on, the text is left as it is.
enum KeywordCase : uint8_t { KEYWORD_CASE_KEEP, KEYWORD_CASE_UPPER, KEYWORD_CASE_LOWER };
struct FormatOptions {
    int indent = 2;      // blanks a step (1 to 16)
    bool tabs = false;   // a tab a step instead
    KeywordCase keyword_case = KEYWORD_CASE_KEEP;
};
// One change: the bytes [from, to) of the text replaced by `text`; `line` (0-based) is the
// line that holds `from`.
struct FormatEdit {
    int32_t line;
    size_t from, to;
    std::string text;
};
struct FormatResult {
    std::vector<FormatEdit> edits;   // in the text's order, none overlapping
    int32_t stopped = -1;            // the first line left as it is (0-based), -1 for none
    std::string reason;              // why, when one is (the line not named)
};
FormatResult format_script(std::string_view text, const FormatOptions& options);
// The text with the edits made.
std::string format_apply(std::string_view text, const std::vector<FormatEdit>& edits);
