// fake_emulator: the in-process stand-in for the background emulator (see the header).
#include "tests/support/fake_emulator.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "platform/wire.h"

// Answers the debugger's interrupt requests inside the test process, from one global state that
// tests script beforehand and inspect afterwards. A request enters at fake_int21, which drops what
// is not served, switches on the function code, then puts the result in AX and records the request
// with its log line. An executed line is first matched against the scripted results and reaches
// perform, which changes settings and variables, only when that result is 0. Queued lines are
// never performed; they only decide the error code once the polls have run out. Installing
// replaces the whole state, so scripting done before it is lost.
FakeEmulator fake;

void fake_install() {
    fake = FakeEmulator();
    int21_set_routine(fake_int21);
}

void fake_uninstall() { int21_set_routine(nullptr); }

static std::string upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
    // give.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

void fake_set_result(const std::string& prefix, int16_t result) {
    // Goes in at the front because fake_result_for takes the first match, so the newest entry
    // wins. After "SET" with 5 and then "SET HOT" with 0, the line "SET HOT-KEY X" gives 0 and
    // other SET lines give 5.
    fake.results.insert(fake.results.begin(), {prefix, result});
}

void fake_set_expression(const std::string& expression, const std::string& value) {
    // Also put at the front, so scripting the same expression again overrides its earlier value.
    fake.expressions.insert(fake.expressions.begin(), {expression, value});
}

std::string fake_setting(const std::string& name) {
    for (auto& s : fake.settings)
        if (strcasecmp(s.first.c_str(), name.c_str()) == 0) return s.second;
    // An unknown name and a setting with an empty value look the same to the caller.
    return "";
}

void fake_set_setting(const std::string& name, const std::string& value) {
    for (auto& s : fake.settings)
        if (strcasecmp(s.first.c_str(), name.c_str()) == 0) {
            s.second = value;
            return;
        }
    // Only a new name is stored in capitals; an existing entry keeps its spelling and just gets
    // the new value.
    fake.settings.push_back({upper(name), value});
}

int16_t fake_result_for(const std::string& line) {
    // List order decides, not the length of the prefix, and an empty prefix matches every line.
    for (auto& r : fake.results)
        if (line.size() >= r.first.size() &&
            strncasecmp(line.c_str(), r.first.c_str(), r.first.size()) == 0)
            return r.second;
    return 0;
}

bool fake_logged(const std::string& line) { return fake_log_index(line) >= 0; }

int fake_log_index(const std::string& line, int from) {
    // A negative start counts as 0. To find a repeated line, pass the previous index plus one.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < fake.log.size(); ++i)
        if (fake.log[i] == line) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> fake_log_matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : fake.log)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// --- the little TVL the debugger sends ------------------------------------------------------

// "Vn" at the start of `s` (letter case ignored): the number, else -1.
static int variable_number(const std::string& s, size_t* used) {
    if (s.size() < 2 || toupper(static_cast<unsigned char>(s[0])) != 'V' ||
        !isdigit(static_cast<unsigned char>(s[1])))
        return -1;
    // Skips the V. The index of the first character not consumed goes back through used, so that
    // callers can tell "V1" from "V1X".
    size_t i = 1;
    int n = 0;
    // The bound keeps n from overflowing: no digit is taken once n has reached 10000. "V123456"
    // therefore gives 12345 with used at 6, one short of the end, and operand then treats it as a
    // plain word.
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])) && n < 10000)
        n = n * 10 + (s[i++] - '0');
    if (used) *used = i;
    return n;
}

static std::string variable_value(int n) {
    // A number outside the variables reads as empty text instead of indexing past the vector.
    return n >= 0 && static_cast<size_t>(n) < fake.vars.size() ? fake.vars[n] : "";
}

// An operand of the built-in comparison: 'text', Vn, $n or a word.
static std::string operand(std::string s) {
    s = trim(s);
    // The size check keeps a lone quote from being taken as both the opening and the closing one.
    // Blanks inside the quotes survive, since trimming happened before they were removed.
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    size_t used = 0;
    if (s.size() >= 2 && s[0] == '$' && isdigit(static_cast<unsigned char>(s[1])))
        return variable_value(s[1] - '0');
    int n = variable_number(s, &used);
    // The number must use up the whole word, otherwise it is ordinary text.
    if (n >= 0 && used == s.size()) return variable_value(n);
    return s;
}

static bool is_number(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A sign alone is text, not a number.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

static std::string evaluate(const std::string& expression) {
    // Scripted values come before the built-in comparison. Outer blanks are ignored, but letter
    // case and inner blanks must match.
    for (auto& e : fake.expressions)
        if (trim(e.first) == trim(expression)) return e.second;
    // The two-character operators must come first. Searching for "=" early would split "V1 <= 5"
    // into "V1 <" and "5"; as it stands, with V1 holding 3, the operands are 3 and 5, c is -1 and
    // the answer is "1".
    static const char* const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
        size_t at = expression.find(op);
        if (at == std::string::npos) continue;
        std::string a = operand(expression.substr(0, at));
        std::string b = operand(expression.substr(at + strlen(op)));
        int c;
        // Numbers are compared by value only when both sides are numeric: 10 is then greater than
        // 9, while as text "10" sorts before "9".
        if (is_number(a) && is_number(b)) {
            long x = atol(a.c_str()), y = atol(b.c_str());
            c = x < y ? -1 : x > y ? 1 : 0;
        } else {
            c = a.compare(b);
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        bool r = strcmp(op, "<>") == 0   ? c != 0
                 : strcmp(op, "<=") == 0 ? c <= 0
                 : strcmp(op, ">=") == 0 ? c >= 0
                 : strcmp(op, "=") == 0  ? c == 0
                 : strcmp(op, "<") == 0  ? c < 0
                                         : c > 0;
        return r ? "1" : "0";
    }
    // An expression that is neither scripted nor holds an operator counts as false.
    return "0";
}

static void perform(const std::string& raw) {
    // Matching uses the capitalised copy, while values are cut from the original line and so keep
    // their letter case.
    std::string line = trim(raw);
    std::string up = upper(line);
    if (up.compare(0, 4, "SET ") == 0) {
        std::string rest = trim(line.substr(4));
        size_t sp = rest.find_first_of(" \t");
        // A name without a value changes nothing.
        if (sp == std::string::npos) return;
        fake_set_setting(rest.substr(0, sp), trim(rest.substr(sp)));
        return;
    }
    if (up.compare(0, 4, "LET ") != 0) return;
    std::string rest = trim(line.substr(4));
    size_t used = 0;
    int n = variable_number(rest, &used);
    // An assignment to a variable that does not exist is dropped silently; the execute request
    // still answers 0.
    if (n < 0 || static_cast<size_t>(n) >= fake.vars.size()) return;
    rest = trim(rest.substr(used));
    if (rest.empty() || rest[0] != '=') return;
    std::string value = trim(rest.substr(1));
    std::string uv = upper(value);
    if (uv.compare(0, 6, "VALUE(") == 0 && uv.back() == ')') {
        // Cuts out the name between the parentheses: "VALUE(HOT-KEY)" has 14 characters, so 7 are
        // taken from position 6.
        std::string name = uv.substr(6, uv.size() - 7);
        fake.vars[n] = name == "VARIABLES" ? std::to_string(fake.vars.size()) : fake_setting(name);
    } else if (uv == "ERROR-CODE") {
        fake.vars[n] = std::to_string(fake.error_code);
    } else if (!value.empty() && value[0] == '(' && value.back() == ')') {
        // evaluate gets the expression without its outer parentheses, so scripted expressions must
        // be given without them too.
        fake.vars[n] = evaluate(value.substr(1, value.size() - 2));
    } else {
        fake.vars[n] = operand(value);
    }
}

// --- the interrupt ------------------------------------------------------------------------

static std::string buffer_text(const IntBuffer* b, size_t limit) {
    // Without a buffer the text is empty. Otherwise it ends at the first zero byte, at in_len or
    // at the limit, whichever comes first, so the data needs no terminator.
    if (!b || !b->data) return "";
    size_t n = std::min<size_t>(b->in_len, limit);
    size_t len = 0;
    while (len < n && b->data[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(b->data), len);
}

static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

static void record(int code, const Regs& in, const std::string& text, int16_t result,
                   const std::string& line) {
    // Both lists grow together here, so the same index in requests and log means the same request.
    fake.requests.push_back({code, in, text, result});
    fake.log.push_back(line);
}

void fake_int21(Regs& regs, IntBuffer* buffer) {
    // An unserved request returns with the registers untouched and leaves no trace in the log.
    if (fake.absent || regs.bp != API_SIGNATURE) return;
    uint8_t ah = reg_hi(regs.ax), al = reg_lo(regs.ax);
    if (!api_is_request_ah(ah)) return;
    if (ah == API_AH_PRIMARY && fake.alternate_only) return;
    // Copied now because the cases below overwrite AX and SI, and the record has to show the
    // registers as they arrived.
    Regs in = regs;
    if (al == API_AL_PROBE) {
        regs.ax = API_PRESENCE_REPLY;
        record(-1, in, "", 0, "probe");
        return;
    }
    if (al != API_AL_CALL) return;

    int code = reg_lo(regs.cx);
    if (reg_hi(regs.cx) != 0 || !api_function_info(static_cast<uint8_t>(code))) return;  // as the emulator: not served
    int16_t result = 0;
    std::string text;
    char line[160];
    std::string entry;
    switch (code) {
    case API_FN_GET_VERSION: {
        result = fake.version_result;
        if (result == 0 && buffer && buffer->data) {
            // The block starts zeroed, and at most two product and three version characters go in.
            // With the defaults, bytes 1-2 hold "01", bytes 4-6 hold "420" and the others stay 0;
            // a smaller buffer gets only the beginning.
            uint8_t block[API_VERSION_BLOCK] = {};
            for (size_t i = 0; i < 2 && i < fake.product.size(); ++i) block[1 + i] = fake.product[i];
            for (size_t i = 0; i < 3 && i < fake.version.size(); ++i) block[4 + i] = fake.version[i];
            size_t n = std::min<size_t>(buffer->capacity, sizeof block);
            memcpy(buffer->data, block, n);
            buffer->out_len = static_cast<uint16_t>(n);
        }
        entry = "version";
        break;
    }
    case API_FN_INITIALIZE: result = fake.initialize_result; entry = "initialize"; break;
    case API_FN_TERMINATE: entry = "terminate"; break;
    case API_FN_ENTER_COMMAND_MODE:
        // With busy at 2, two calls answer 256 and the third enters command mode.
        if (fake.busy > 0) {
            --fake.busy;
            result = 256;
        } else {
            fake.command_mode = true;
        }
        entry = "enter";
        break;
    case API_FN_LEAVE_COMMAND_MODE: fake.command_mode = false; entry = "leave"; break;
    case API_FN_EXECUTE:
        text = buffer_text(buffer, 4096);
        // Only counted: the request is still served, so a test has to check the counter itself.
        if (!fake.command_mode) ++fake.outside_command_mode;
        result = fake_result_for(text);
        if (result == 0) perform(text);
        entry = "execute " + quoted(text);
        break;
    case API_FN_GET_VARIABLE: {
        // Read as signed, so FFFFh becomes -1 and fails the range check.
        int n = static_cast<int16_t>(regs.si);
        if (!fake.command_mode) ++fake.outside_command_mode;
        if (n < 0 || static_cast<size_t>(n) >= fake.vars.size()) {
            result = 1;
        } else {
            const std::string& v = fake.vars[n];
            text = v;
            if (buffer && buffer->data) {
                size_t c = std::min<size_t>(v.size(), buffer->capacity);
                memcpy(buffer->data, v.data(), c);
                buffer->out_len = static_cast<uint16_t>(c);
            }
            // SI carries the full length even when the copy was cut: a 12-character value in an
            // 8-byte buffer gives out_len 8 and SI 12.
            regs.si = static_cast<uint16_t>(v.size());
        }
        snprintf(line, sizeof line, "get V%d", n);
        entry = line;
        break;
    }
    case API_FN_SET_VARIABLE: {
        int n = static_cast<int16_t>(regs.si);
        if (!fake.command_mode) ++fake.outside_command_mode;
        size_t len = regs.di;
        // The length in DI is capped by what the buffer holds. Unlike buffer_text, this does not
        // stop at a zero byte, so a value may contain one.
        if (buffer && buffer->data) len = std::min<size_t>(len, buffer->in_len);
        else len = 0;
        text.assign(buffer && buffer->data ? reinterpret_cast<const char*>(buffer->data) : "", len);
        if (n < 0 || static_cast<size_t>(n) >= fake.vars.size()) result = 1;
        else fake.vars[n] = text;
        snprintf(line, sizeof line, "set V%d ", n);
        // The text is logged even when the variable number was refused; only the result tells the
        // two apart.
        entry = line + quoted(text);
        break;
    }
    case API_FN_HOST_RESPONDED: result = fake.host_responded; entry = "host_responded"; break;
    case API_FN_QUEUE_FREE_SPACE: {
        int used = 0;
        // Each queued line costs its length plus one: with a capacity of 1024, a queued "FGET X"
        // leaves 1017.
        for (auto& q : fake.queue) used += static_cast<int>(q.size()) + 1;
        result = static_cast<int16_t>(std::max(0, fake.queue_capacity - used));
        entry = "queue_free";
        break;
    }
    case API_FN_QUEUE_COMMAND:
        text = buffer_text(buffer, 4096);
        if (fake.queue_refuse) {
            result = 1;
        } else {
            fake.queue.push_back(text);
            // Each line restarts the full count of polls. With queue_polls at 2, the next two
            // polls answer 1 and the third answers 0.
            if (strcasecmp(text.c_str(), "BACKGROUND") != 0) fake.pending_left = fake.queue_polls;
        }
        entry = "queue " + quoted(text);
        break;
    case API_FN_QUEUE_PENDING:
        if (fake.pending_left > 0) {
            --fake.pending_left;
            result = 1;
        } else {
            // Searches from the back for the last real command. With nothing but BACKGROUND in the
            // queue, or nothing at all, error_code keeps its value, so further polls of an empty
            // queue do not disturb it.
            for (auto it = fake.queue.rbegin(); it != fake.queue.rend(); ++it)
                if (strcasecmp(it->c_str(), "BACKGROUND") != 0) {
                    fake.error_code = fake_result_for(*it);
                    break;
                }
            fake.queue.clear();
            result = 0;
        }
        entry = result ? "pending 1" : "pending 0";
        break;
    case API_FN_FOREGROUND_FOR_QUEUE: entry = "foreground_for_queue"; break;
    case API_FN_HARD_RESET: entry = "hard_reset"; break;
    case API_FN_FOREGROUND: entry = "foreground"; break;
    case API_FN_EXCHANGE_FLAG:
        // The old word has to be taken before the next line replaces it.
        result = fake.flag_word;
        fake.flag_word = static_cast<int16_t>(regs.si);
        snprintf(line, sizeof line, "flag %d", static_cast<int16_t>(regs.si));
        entry = line;
        break;
    default:  // the reserved codes, answered as the emulator answers them
        result = static_cast<int16_t>(API_NOT_CARRIED_OUT);
        snprintf(line, sizeof line, "function %02Xh", code);
        entry = line;
        break;
    }
    // AX is unsigned, so a negative result travels as its bit pattern: -1 arrives as FFFFh.
    regs.ax = static_cast<uint16_t>(result);
    record(code, in, text, result, entry);
}
