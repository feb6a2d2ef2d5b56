// host_record_read: reads a recording back into its events, refusing with the file name and
// line anything that is not a whole recording of this format version.
#include <algorithm>
#include <cstring>

#include "platform/regular_file.h"
#include "talvane/host_record.h"

// Each kind of event line: its word and how many quoted texts follow it.
struct EventForm {
    const char* word;
    RecordKind kind;
    // At most 2: parse_event has a place for two texts and no more, so an event with a third needs
    // a new field there first.
    int texts;
};

// parse_event compares whole words, so "put" and "put-refused" can't be taken for each other
// whatever the order of the rows. Its message for an unknown event lists the words by hand and has
// to be kept in step with this table.
static const EventForm event_forms[] = {
    {"open", REC_OPEN, 1},     {"send", REC_SEND, 1},
    {"recv", REC_RECV, 1},     {"screen", REC_SCREEN, 1},
    {"hangup", REC_HANGUP, 0}, {"close", REC_CLOSE, 0},
    {"end", REC_END, 0},       {"put", REC_PUT, 2},
    {"put-refused", REC_PUT_REFUSED, 2}, {"get", REC_GET, 2},
    {"get-missing", REC_GET_MISSING, 1},
};

// Returns -1 for anything else, the terminating NUL included; take_quoted relies on that to stop
// at the end of a line.
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text at `*p` (escapes \" \\ \n \r \t \xHH); false with the reason.
static bool take_quoted(const char** p, std::string* out, std::string* why) {
    // Works on a copy: the caller's pointer moves past the closing quote only when the whole text
    // was good.
    const char* s = *p;
    if (*s != '"') {
        *why = "expected a text in double quotes";
        return false;
    }
    ++s;
    out->clear();
    for (;;) {
        char c = *s++;
        // record_parse has already refused lines with a NUL in them, so this one is the end of the
        // line.
        if (c == '\0') {
            *why = "the text has no closing quote";
            return false;
        }
        if (c == '"') break;
        // Tested after the closing quote, so a text of exactly RECORD_TEXT_MAX bytes still passes.
        // The decoded bytes count, not the longer escaped form.
        if (out->size() == RECORD_TEXT_MAX) {
            *why = "a text longer than " + std::to_string(RECORD_TEXT_MAX >> 20) +
                   " MiB: no event of this talvane holds that much";
            return false;
        }
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash may be the last character of the line: `e` is then the NUL, which ends in
        // the default case before `s` is read again.
        char e = *s++;
        switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'x': {
                // The second digit is read only when the first is good; otherwise a line ending
                // right after \x would be read past its NUL.
                int hi = hex_digit(s[0]), lo = hi < 0 ? -1 : hex_digit(s[1]);
                if (lo < 0) {
                    *why = "\\x must be followed by two hex digits";
                    return false;
                }
                // For example \x1B gives 1 * 16 + 11 = 27, the Esc byte.
                out->push_back(static_cast<char>(hi * 16 + lo));
                s += 2;
                break;
            }
            default:
                *why = e ? std::string("unknown escape \\") + e : "the text has no closing quote";
                return false;
        }
    }
    *p = s;
    return true;
}

// The time offset "SECONDS.MMM" (1 to 3 decimals) in milliseconds.
static bool take_offset(const char** p, int64_t* ms) {
    const char* s = *p;
    int64_t whole = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        // With nine digits at most, the multiplication by 1000 below stays far inside int64_t.
        if (digits == 9) return false;   // over 30 years: no session lasts that long
        whole = whole * 10 + (*s - '0');
    }
    if (digits == 0) return false;
    int64_t frac = 0;
    if (*s == '.') {
        ++s;
        int n = 0;
        for (; *s >= '0' && *s <= '9' && n < 3; ++s, ++n) frac = frac * 10 + (*s - '0');
        // Refuses "12." and "12.3456": the point needs one to three decimals after it.
        if (n == 0 || (*s >= '0' && *s <= '9')) return false;
        // Fills up to thousandths: in "12.5" frac is 5 after one digit, becomes 500, and the
        // offset is 12500 ms.
        for (; n < 3; ++n) frac *= 10;
    }
    *ms = whole * 1000 + frac;
    *p = s;
    return true;
}

// One event line (not blank, not a comment) into `ev`; false with the reason.
static bool parse_event(const char* s, RecordEvent* ev, std::string* why) {
    if (!take_offset(&s, &ev->ms)) {
        *why = "expected a time offset in seconds (like 12.345) at the start of the line";
        return false;
    }
    if (*s != ' ') {
        *why = "expected a blank after the time offset";
        return false;
    }
    ++s;
    // The word is cut at 16 characters, longer than any in the table, so an overlong one can't
    // match and the message that quotes it stays short.
    std::string word;
    while (*s && *s != ' ' && word.size() < 16) word.push_back(*s++);
    const EventForm* form = nullptr;
    for (const EventForm& f : event_forms)
        if (word == f.word) form = &f;
    if (!form) {
        *why = "unknown event \"" + word + "\" (expected open, send, recv, screen, hangup, close, "
               "end, put, put-refused, get or get-missing)";
        return false;
    }
    ev->kind = form->kind;
    // The first quoted text goes to `text`, the second, if the form has one, to `data`.
    std::string* fields[2] = {&ev->text, &ev->data};
    for (int i = 0; i < form->texts; ++i) {
        if (*s != ' ') {
            *why = std::string("\"") + form->word + "\" needs " +
                   (form->texts == 1 ? "a text" : "two texts") + " in double quotes";
            return false;
        }
        // Exactly one blank is skipped; a second one makes take_quoted fail, as it wants the quote
        // at once.
        ++s;
        if (!take_quoted(&s, fields[i], why)) return false;
    }
    while (*s == ' ' || *s == '\t') ++s;
    if (*s) {
        *why = std::string("unexpected text after the ") + form->word + " event";
        return false;
    }
    return true;
}

// The first line: "talvane-recording VERSION".
static bool check_header(const std::string& line, std::string* why) {
    const char* magic = "talvane-recording ";
    std::string expected = magic + std::to_string(RECORD_FORMAT_VERSION);
    if (line == expected) return true;
    size_t n = strlen(magic);
    // Only a plain number of up to nine digits is reported as another version; any other ending
    // gets the general message below.
    if (line.compare(0, n, magic) == 0 && line.size() > n && line.size() - n <= 9 &&
        line.find_first_not_of("0123456789", n) == std::string::npos) {
        *why = "recording format version " + line.substr(n) + "; this talvane reads version " +
               std::to_string(RECORD_FORMAT_VERSION);
        return false;
    }
    *why = "not a talvane recording (the first line must be \"" + expected + "\")";
    return false;
}

// What may follow what: offsets never go back, everything starts with an open, nothing comes
// after the end.
static bool check_order(const std::vector<RecordEvent>& events, const RecordEvent& ev,
                        std::string* why) {
    if (events.empty()) {
        // An end with no open before it is accepted here; such a recording parses, but
        // replay_start finds no connection in it.
        if (ev.kind == REC_OPEN || ev.kind == REC_END) return true;
        *why = "the first event must be an open";
        return false;
    }
    const RecordEvent& last = events.back();
    if (last.kind == REC_END) {
        *why = "an event after the end line " + std::to_string(last.line);
        return false;
    }
    // Equal offsets pass, as several events can fall in the same millisecond.
    if (ev.ms < last.ms) {
        *why = "the time offset goes back (line " + std::to_string(last.line) + " is later)";
        return false;
    }
    return true;
}

bool record_parse(const std::string& text, const std::string& name,
                  std::vector<RecordEvent>* events, std::string* error) {
    events->clear();
    // Clears the events too, so a caller never gets the first part of a bad recording.
    auto fail = [&](int line, const std::string& why) {
        *error = name + ":" + std::to_string(line) + ": " + why;
        events->clear();
        return false;
    };
    if (text.empty()) return fail(1, "empty file: not a talvane recording");
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        ++number;
        size_t nl = text.find('\n', pos);
        // Every line, the last included, must end in a line feed; this is how a file cut off in
        // mid-line is noticed. A missing end event is not refused.
        if (nl == std::string::npos)
            return fail(number, "the line has no line end: the recording is cut short");
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();   // written on DOS
        // The line is parsed as a C string below, which would silently ignore whatever follows a
        // NUL.
        if (line.find('\0') != std::string::npos) return fail(number, "a NUL byte in the line");
        std::string why;
        if (number == 1) {
            if (!check_header(line, &why)) return fail(number, why);
            continue;
        }
        size_t first = line.find_first_not_of(" \t");
        // Blanks may stand before a #, but not before an event: parse_event gets the whole line
        // and wants a digit first.
        if (first == std::string::npos || line[first] == '#') continue;
        RecordEvent ev{};
        ev.line = number;
        // The order check needs the kind and offset that parse_event fills in, so it must come
        // second.
        if (!parse_event(line.c_str(), &ev, &why) || !check_order(*events, ev, &why))
            return fail(number, why);
        events->push_back(std::move(ev));
    }
    return true;
}

// When the file can't be read `events` is left as it was; once parsing starts, a failure empties
// it.
bool record_load(const std::string& path, std::vector<RecordEvent>* events, std::string* error) {
    std::string text;
    RegularFileError why = regular_file_read(path.c_str(), &text, RECORD_FILE_MAX);
    if (why == REGULAR_FILE_TOO_LARGE) {
        // The line where the limit falls: the count of the line ends read before it, plus one.
        int line = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        *error = path + ":" + std::to_string(line) + ": the recording goes on past " +
                 std::to_string(RECORD_FILE_MAX >> 20) + " MiB: not a recording this talvane plays back";
        return false;
    }
    if (why != REGULAR_FILE_OK) {
        *error = "cannot open the recording " + regular_file_message(path.c_str(), why);
        return false;
    }
    return record_parse(text, path, events, error);
}
