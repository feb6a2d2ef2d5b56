// expected_output: a test's expected output (STEM.out beside its recording, or the file its
// manifest line names) compared with what its DISPLAYs wrote, the difference as a unified
// diff, and the snapshot that --record writes.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "debugger/testrun/testrun.h"
#include "platform/regular_file.h"

namespace {

constexpr size_t OUTPUT_MAX = 16 * 1024 * 1024;   // the most of an output that is compared
constexpr size_t CONTEXT = 3;                      // unchanged lines around a change
constexpr size_t DIFF_LINES_MAX = 200;             // lines of a difference shown
constexpr size_t LINE_SHOWN_MAX = 200;             // bytes of a line shown
constexpr int EDITS_MAX = 1000;                    // beyond: the changed part shown as a whole

using Lines = std::vector<std::string_view>;

// The lines of `text`; a last line without its line feed is a line all the same.
Lines lines_of(const std::string& text) {
    Lines lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    return lines;
}

enum EditKind : char { EDIT_SAME = ' ', EDIT_REMOVED = '-', EDIT_ADDED = '+' };
struct Edit {
    EditKind kind;
    size_t line;   // in the expected lines (same, removed) or the actual ones (added)
};

// The shortest edit script from a[from_a, to_a) to b[from_b, to_b) (Myers' greedy algorithm,
// the V of each round kept for the way back); false when it needs more than EDITS_MAX edits.
bool shortest_edits(const Lines& a, const Lines& b, size_t from_a, size_t to_a, size_t from_b, size_t to_b,
                    std::vector<Edit>& out) {
    int n = static_cast<int>(to_a - from_a), m = static_cast<int>(to_b - from_b);
    auto same = [&](int x, int y) { return a[from_a + static_cast<size_t>(x)] == b[from_b + static_cast<size_t>(y)]; };
    std::vector<std::vector<int>> rounds;   // round d: the furthest x on diagonal k, at [k + d]
    int found = -1;
    for (int d = 0; d <= std::min(n + m, EDITS_MAX) && found < 0; ++d) {
        std::vector<int> v(static_cast<size_t>(2 * d + 1));
        const std::vector<int>* last = d > 0 ? &rounds.back() : nullptr;
        auto at = [&](int k) { return (*last)[static_cast<size_t>(k + d - 1)]; };
        for (int k = -d; k <= d; k += 2) {
            int x = d == 0 ? 0 : (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            v[static_cast<size_t>(k + d)] = x;
            if (x >= n && y >= m) found = d;
        }
        rounds.push_back(std::move(v));
    }
    if (found < 0) return false;
    std::vector<Edit> back;
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& last = rounds[static_cast<size_t>(d - 1)];
        auto at = [&](int k) { return last[static_cast<size_t>(k + d - 1)]; };
        int k = x - y;
        bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        int from_k = down ? k + 1 : k - 1;
        int px = at(from_k), py = px - from_k;
        int mx = down ? px : px + 1, my = down ? py + 1 : py;
        for (; x > mx && y > my; --x, --y) back.push_back({EDIT_SAME, from_a + static_cast<size_t>(x - 1)});
        if (down) back.push_back({EDIT_ADDED, from_b + static_cast<size_t>(py)});
        else back.push_back({EDIT_REMOVED, from_a + static_cast<size_t>(px)});
        x = px;
        y = py;
    }
    for (; x > 0 && y > 0; --x, --y) back.push_back({EDIT_SAME, from_a + static_cast<size_t>(x - 1)});
    out.insert(out.end(), back.rbegin(), back.rend());
    return true;
}

// Every line of both with what became of it: the common start and end kept, the middle by
// the shortest edits (or, when they are too many, all removed and then all added).
std::vector<Edit> edits_of(const Lines& a, const Lines& b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    std::vector<Edit> edits;
    for (size_t i = 0; i < head; ++i) edits.push_back({EDIT_SAME, i});
    if (!shortest_edits(a, b, head, a.size() - tail, head, b.size() - tail, edits)) {
        for (size_t i = head; i < a.size() - tail; ++i) edits.push_back({EDIT_REMOVED, i});
        for (size_t i = head; i < b.size() - tail; ++i) edits.push_back({EDIT_ADDED, i});
    }
    for (size_t i = a.size() - tail; i < a.size(); ++i) edits.push_back({EDIT_SAME, i});
    return edits;
}

// A line as the difference shows it: at most LINE_SHOWN_MAX bytes (cut before a UTF-8
// sequence, not inside one), with "..." when cut.
std::string shown_line(std::string_view line) {
    if (line.size() <= LINE_SHOWN_MAX) return std::string(line);
    size_t cut = LINE_SHOWN_MAX;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return std::string(line.substr(0, cut)) + "...";
}

// "-START,COUNT" of a hunk as diff writes it: COUNT left out when 1, START the line before
// when the hunk has no line of that side.
std::string range(size_t before, size_t count) {
    std::string start = std::to_string(count > 0 ? before + 1 : before);
    return count == 1 ? start : start + "," + std::to_string(count);
}

// The name of `path` as a message gives it: its file name when it lies beside `script`.
std::string shown_name(const std::string& path, const std::string& script) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    return folder == script.substr(0, script.rfind('/') + 1) ? path.substr(folder.size()) : path;
}

}  // namespace

std::string unified_diff(const std::string& expected, const std::string& actual, const std::string& expected_label,
                         const std::string& actual_label) {
    Lines a = lines_of(expected), b = lines_of(actual);
    if (a == b) return "";
    std::vector<Edit> edits = edits_of(a, b);
    // Where each edit stands: the lines of each side before it.
    std::vector<size_t> a_before(edits.size() + 1, 0), b_before(edits.size() + 1, 0);
    for (size_t i = 0; i < edits.size(); ++i) {
        a_before[i + 1] = a_before[i] + (edits[i].kind != EDIT_ADDED);
        b_before[i + 1] = b_before[i] + (edits[i].kind != EDIT_REMOVED);
    }
    std::string out = "--- " + expected_label + "\n+++ " + actual_label + "\n";
    size_t shown = 0, left_out = 0;
    for (size_t i = 0; i < edits.size();) {
        size_t change = i;
        while (change < edits.size() && edits[change].kind == EDIT_SAME) ++change;
        if (change == edits.size()) break;
        // A hunk: the changes whose unchanged runs between are at most twice the context.
        size_t start = change > CONTEXT ? std::max(i, change - CONTEXT) : i;
        size_t last = change;
        for (size_t next = change + 1; next < edits.size(); ++next) {
            if (edits[next].kind == EDIT_SAME) continue;
            if (next - last - 1 > 2 * CONTEXT) break;
            last = next;
        }
        size_t end = std::min(edits.size(), last + 1 + CONTEXT);
        out += "@@ -" + range(a_before[start], a_before[end] - a_before[start]) + " +" +
               range(b_before[start], b_before[end] - b_before[start]) + " @@\n";
        for (size_t k = start; k < end; ++k) {
            if (shown == DIFF_LINES_MAX) {
                ++left_out;
                continue;
            }
            const Edit& e = edits[k];
            out += static_cast<char>(e.kind) + shown_line(e.kind == EDIT_ADDED ? b[e.line] : a[e.line]) + "\n";
            ++shown;
        }
        i = end;
    }
    if (left_out > 0) out += "[... " + std::to_string(left_out) + " more lines of the difference]\n";
    return out;
}

std::string file_beside(const std::string& stem, const char* extension) {
    std::string exact = stem + extension;
    struct stat st;
    if (stat(exact.c_str(), &st) == 0) return exact;
    std::string dir = stem.substr(0, stem.rfind('/') + 1);
    std::string base = stem.substr(stem.rfind('/') + 1) + extension;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    std::string found;
    while (d) {
        dirent* e = readdir(d);
        if (!e) break;
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            found = dir + e->d_name;
            break;
        }
    }
    if (d) closedir(d);
    return found;
}

std::string expected_output_path(const TestCase& test, const std::string& recording) {
    if (!test.expected.empty()) return test.expected;
    std::string stem = recording.substr(0, recording.rfind('.'));
    std::string beside = file_beside(stem, ".out");
    return beside.empty() ? stem + ".out" : beside;
}

bool compare_output(const TestCase& test, const std::string& actual_path, TestOutcome& outcome) {
    std::string expected_path = expected_output_path(test, test.recording);
    std::string shown = shown_name(expected_path, test.script);
    std::string expected, actual;
    RegularFileError why = regular_file_read(expected_path.c_str(), &expected, OUTPUT_MAX);
    if (why == REGULAR_FILE_MISSING && test.expected.empty()) return true;   // nothing to compare with
    if (why != REGULAR_FILE_OK) {
        outcome.verdict = VERDICT_OUTPUT;
        outcome.message = "cannot read the expected output " + regular_file_message(shown.c_str(), why);
        return false;
    }
    why = regular_file_read(actual_path.c_str(), &actual, OUTPUT_MAX);
    if (why == REGULAR_FILE_TOO_LARGE) {
        outcome.verdict = VERDICT_OUTPUT;
        outcome.message = "the output is longer than " + std::to_string(OUTPUT_MAX >> 20) + " MiB, more than is compared";
        return false;
    }
    outcome.diff = unified_diff(expected, actual, shown, "the output");
    if (outcome.diff.empty()) return true;
    outcome.verdict = VERDICT_OUTPUT;
    outcome.message = "the output differs from " + shown;
    return false;
}

bool keep_output(const TestCase& test, const std::string& recording, const std::string& actual_path,
                 std::string* written, std::string* error) {
    std::string target = expected_output_path(test, recording);
    std::string actual;
    RegularFileError why = regular_file_read(actual_path.c_str(), &actual, OUTPUT_MAX);
    if (why != REGULAR_FILE_OK && why != REGULAR_FILE_MISSING) {
        *error = "the output cannot be kept: " + std::string(why == REGULAR_FILE_TOO_LARGE ? "it is longer than 16 MiB"
                                                                                          : regular_file_error_text(why));
        return false;
    }
    if (!write_report_file(target, [&](FILE* out) { fwrite(actual.data(), 1, actual.size(), out); })) {
        *error = "cannot write " + shown_name(target, test.script) + ": " + strerror(errno);
        return false;
    }
    *written = shown_name(target, test.script);
    return true;
}
