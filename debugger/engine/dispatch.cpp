// Running script lines: classifying and executing a line by its keyword, the load-time time-out
// test, variable substitution, stepping and the trace of every step.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "debugger/engine/keywords.h"
#include "debugger/engine/words.h"
#include "debugger/screen/screen.h"

// Line dispatch: classifying a line at load time (mode 1) and executing it (mode 0) by the
// handler of its first word's keyword.

// A line that executes nothing: the step routine's advance lands on the next executable line.
static int16_t pass_over() {
    skip_nonexecutable();
    current_window().exec_line -= 1;
    return RESULT_OK;
}

// A first word that is no keyword: a script of that name is invoked, else the session ends.
static int16_t invoke_or_end(const char* word) {
    char name[LINE_BUFFER_SIZE];
    substitute_variables(word, name);
    char found[PATH_MAX_DOS];
    FILE* script = open_script(name, found);
    if (script) {
        fclose(script);
        return run_implicit_invoke();
    }
    if (script_refusal()[0]) return flow_fail(script_refusal());   // a file, but none to read
    char text[LINE_BUFFER_SIZE + 60];
    snprintf(text, sizeof text, "Bad Command %s Found! -- Debug Session Terminated!", name);
    abort_box_text(text);
    exit_debugger("");
}

int16_t execute_line(int16_t mode) {
    line_buffer[LINE_BUFFER_SIZE - 1] = '\0';
    for (int i = 0; i < 81 && line_buffer[i]; ++i)
        if (line_buffer[i] == '\n') {
            line_buffer[i] = '\0';
            break;
        }
    if (mode == 1) return classify_line(line_buffer);
    char word[LINE_BUFFER_SIZE];
    const char* rest = line_buffer;
    if (!next_word(&rest, word, sizeof word)) return pass_over();
    if (const CommandEntry* entry = find_command(word)) return entry->handler();
    if (word[0] == '$') return reexecute_dollar_line();
    if (word[0] == ':' || word[0] == ';') return pass_over();
    return invoke_or_end(word);
}

// The class of a line, as the index stores it (keywords::line_class); the keyword lines
// count toward the load-time warnings.
static bool timeout_in(int16_t command_class, const char* text, size_t length);

LineFault line_fault(BlockPairing& pairing, int16_t command_class, const char* rest, size_t length) {
    if (command_class == CLASS_IF || command_class == CLASS_ELSE || command_class == CLASS_ENDIF)
        return pair_block(pairing, command_class);
    if (timeout_in(command_class, rest, length < LINE_BUFFER_SIZE ? length : LINE_BUFFER_SIZE - 1))
        return FAULT_NONE;
    return FAULT_NO_TIMEOUT;
}

LineFault count_text_warnings(int16_t command_class, const char* rest, size_t length) {
    if (command_class == CLASS_IF) ++if_count;
    if (command_class == CLASS_ENDIF) ++endif_count;
    BlockPairing pairing{if_depth, else_seen};
    LineFault fault = line_fault(pairing, command_class, rest, length);
    if_depth = pairing.depth;
    else_seen = pairing.else_seen;
    if (fault == FAULT_NO_TIMEOUT) no_timeout_found = 1;
    else if (fault != FAULT_NONE) faulty_blocks = 1;
    return fault;
}

int16_t classify_text(const char* text, size_t length, LineFault* fault) {
    if (fault) *fault = FAULT_NONE;
    size_t rest = 0;
    int16_t c = keywords::line_class<false>(text, length, &rest);
    if (keywords::counts_toward_warnings(c)) {
        LineFault found = count_text_warnings(c, text + rest, length - rest);
        if (fault) *fault = found;
    }
    return c;
}

int16_t classify_line(const char* text) { return classify_text(text, strlen(text)); }

// The load-time warnings: IF and ENDIF lines are counted (the box compares the counts), IF,
// ELSE and ENDIF lines are also paired for tvldebug --check, which names the lines that do
// not pair; and a READHOST, WAIT or WTRANSMIT line must carry a time-out, or the script may
// hang the system when the host stays silent.
constexpr int32_t ELSE_BITS = 64;

void reset_load_warnings() { dbg.load = LoadWarnings{}; }

LineFault pair_block(BlockPairing& p, int16_t command_class) {
    uint64_t bit = p.depth > 0 && p.depth <= ELSE_BITS ? UINT64_C(1) << (p.depth - 1) : 0;
    if (command_class == CLASS_IF) {
        ++p.depth;
        if (p.depth <= ELSE_BITS) p.else_seen &= ~(UINT64_C(1) << (p.depth - 1));
        return FAULT_NONE;
    }
    if (p.depth == 0) return command_class == CLASS_ELSE ? FAULT_ELSE_WITHOUT_IF : FAULT_ENDIF_WITHOUT_IF;
    if (command_class == CLASS_ENDIF) --p.depth;
    else if (p.else_seen & bit) return FAULT_SECOND_ELSE;
    else p.else_seen |= bit;
    return FAULT_NONE;
}

LineFault count_load_warnings(int16_t command_class, const char* after_keyword) {
    return count_text_warnings(command_class, after_keyword, strlen(after_keyword));
}

bool faulty_if_blocks() { return faulty_blocks != 0 || if_depth > 0; }

int load_warning_texts(const char* texts[LOAD_WARNINGS_MAX]) {
    int n = 0;
    if (no_timeout_found)
        texts[n++] = "Wait/Hold/Ptransmit/Wtransmit Found Without Timeout -- May Hang System!";
    if (if_count != endif_count)
        texts[n++] = "There Appears To Be A Faulty If-Else-Endif Construct -- Beware!";
    return n;
}

// A time-out word: digits, and colons where `colons`.
static bool only_chars(const char* word, size_t length, bool colons) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i)
        if (!isdigit(static_cast<unsigned char>(word[i])) && !(colons && word[i] == ':')) return false;
    return true;
}

// The words after the keyword as next_word reads them (a NUL ends the text), read in place.
static bool timeout_in(int16_t command_class, const char* text, size_t length) {
    size_t at = 0, n = 0;
    auto next = [&]() -> const char* {
        at += n;
        while (at < length && text[at] && is_word_separator(text[at])) ++at;
        n = 0;
        while (at + n < length && text[at + n] && !is_word_separator(text[at + n])) ++n;
        return text + at;
    };
    const char* word = next();
    switch (command_class) {
    case CLASS_READHOST: return only_chars(word, n, true);
    case CLASS_WAIT:
        if (n == 5 && strncasecmp(word, "UNTIL", 5) == 0) word = next();
        return only_chars(word, n, true);
    case CLASS_WTRANSMIT: return only_chars(word, n, false);
    default: return true;
    }
}

bool has_timeout(int16_t command_class, const char* after_keyword) {
    return timeout_in(command_class, after_keyword, strlen(after_keyword));
}

// Variable references in script lines: "$n" stands for the value of the emulator variable
// Vn (one digit), "$$n" for the text "$n" itself.
constexpr int VALUE_BUFFER = 82;
// A line whose substituted text begins with "$" again is substituted again; a value that
// reproduces itself would do so for ever, so the rounds are counted.
constexpr int DOLLAR_ROUNDS_MAX = 16;

void substitute_variables(const char* src, char* dst) {
    char work[LINE_BUFFER_SIZE];
    size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof work - 1) work[n++] = c;
    };
    for (const char* p = src; *p; ++p) {
        if (p[0] == '$' && p[1] == '$' && isdigit(static_cast<unsigned char>(p[2]))) {
            put('$');
            put(p[2]);
            p += 2;
        } else if (p[0] == '$' && isdigit(static_cast<unsigned char>(p[1]))) {
            ensure_command_mode();
            char value[VALUE_BUFFER];
            read_variable_text(static_cast<int16_t>(p[1] - '0'), value, sizeof value, nullptr);
            for (const char* v = value; *v; ++v) put(*v);
            p += 1;
        } else {
            put(*p);
        }
    }
    work[n] = '\0';
    memcpy(dst, work, n + 1);
}


int16_t reexecute_dollar_line() {
    if (dbg.line.dollar_rounds >= DOLLAR_ROUNDS_MAX) {
        error_box_text("Variable Substitution Repeats Itself -- Line Not Executed!");
        return RESULT_REPORTED;
    }
    char copy[LINE_BUFFER_SIZE];
    memcpy(copy, line_buffer, sizeof copy);
    copy[sizeof copy - 1] = '\0';
    substitute_variables(copy, copy);
    memcpy(line_buffer, copy, sizeof line_buffer);
    ++dbg.line.dollar_rounds;
    int16_t r = execute_line(0);
    --dbg.line.dollar_rounds;
    return r;
}

// Stepping: running the line at the execution line of the current window, moving the
// execution line on past lines that execute nothing, and the end of a script.
int16_t skip_nonexecutable() {
    ScriptWindow& w = current_window();
    while (w.exec_line <= w.last_line && w.line_type_array[w.exec_line] == CLASS_NONE) ++w.exec_line;
    return RESULT_OK;
}

int16_t run_line() {
    uint32_t unanswered = api_unanswered_count();
    int16_t kept_flag = api_exchange_flag(1);
    ScriptWindow& w = current_window();
    memset(line_buffer, 0, 81);
    read_script_line(w, w.exec_line, LINE_EXEC_MAX);
    int16_t result = execute_line(0);
    if (api_unanswered_count() > unanswered) {   // the emulator has gone: the line failed
        report_lost_emulator(unanswered);
        result = RESULT_REPORTED;
    } else if (continue_count > 0) {
        --continue_count;
        result = RESULT_OK;
    } else if (result != RESULT_OK && result != RESULT_REPORTED && result != RESULT_LEVEL_DONE) {
        char text[80];
        api_error_text(result, text, sizeof text);
        error_box(text);
        // A replay host that diverged has dropped the link: the divergence is the cause. Asked
        // by the front ends without a terminal only: the terminal program's requests stay as
        // they are.
        char cause[256];   // a value of the emulator: at most 255 bytes
        if (front_end->console == CONSOLE_HEADLESS && host_link_code(result) && replay_divergence(cause, sizeof cause))
            notice_box(cause);
    }
    api_exchange_flag(kept_flag);
    return result;
}

int16_t step_line() {
    front_end->trace_line();
    int16_t result = run_line();
    if (result == RESULT_LEVEL_DONE) return RESULT_LEVEL_DONE;
    ScriptWindow& w = current_window();
    ++w.exec_line;
    skip_nonexecutable();
    // Passing the last line ends the level as RETURN does: a nested level has finished,
    // the end of the main script is the end of the session.
    if (w.exec_line > w.last_line) return run_return();
    follow_exec_line();
    return result;
}

// The trace file: one line for every executed step, across all windows, in order.
void write_trace_file() {
    if (!opt_trace || !trace_file) return;
    const ScriptWindow& w = current_window();
    fprintf(trace_file, "File = %s Line = %d\n", w.file_name, static_cast<int>(w.exec_line + 1));
    fflush(trace_file);
}
