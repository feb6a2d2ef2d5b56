// tvldebug --format: scripts laid out by the formatter (engine/format.cpp) -- to standard
// output, checked for CI (--check: a unified diff, status 1), or rewritten in place (-w: a
// temporary file in the script's folder renamed over it, its mode kept).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/engine/engine.h"
#include "debugger/program/program.h"
#include "debugger/testrun/testrun.h"
#include "platform/regular_file.h"

namespace {

// Lays out each named script through format_script and format_apply, then prints the result,
// prints a diff against the original, or writes the file back. read_command fills one
// FormatCommand from the command line, and format_main hands it unchanged to format_file for each
// path in turn. Each script is held in memory whole, and both the diff and the rewrite work from
// the old and new texts. Every step reports through an exit status, and the highest one becomes
// the program's.
struct FormatCommand {
    // At most one of the two is set once read_command has returned -1; with neither, the text goes
    // to standard output.
    bool check = false, write = false;
    FormatOptions options;
    // Pointers into argv, in the order given.
    std::vector<const char*> files;
};

struct CaseWord {
    const char* word;
    KeywordCase value;
};
constexpr CaseWord CASE_WORDS[] = {
    {"keep", KEYWORD_CASE_KEEP}, {"upper", KEYWORD_CASE_UPPER}, {"lower", KEYWORD_CASE_LOWER}};

constexpr char USAGE[] = "Usage: tvldebug --format [--check | -w] [--keyword-case CASE] TVLFILE...\n";

int usage(const char* problem) {
    fprintf(stderr, "tvldebug --format: %s\n%s", problem, USAGE);
    return 2;
}

// The command line after --format; a status (2) when it is refused, else -1.
int read_command(int argc, char** argv, FormatCommand& cmd) {
    // argv[1] is --format itself, so the options start at 2.
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0) {
            fputs(USAGE, stdout);
            fputs("Lays the scripts out: IF blocks indented 2 blanks a step, blank lines emptied,\n"
                  "one final line end; what each line does is kept (docs/format.md).\n"
                  "  --check             a unified diff of each script not formatted, status 1\n"
                  "  -w                  rewrite each script in place\n"
                  "  --keyword-case CASE keywords kept (keep), in upper or lower case\n",
                  stdout);
            // Any status from 0 up ends the command in format_main, so help stops here without
            // asking for a script.
            return 0;
        }
        if (strcmp(a, "--check") == 0) {
            cmd.check = true;
        } else if (strcmp(a, "-w") == 0) {
            cmd.write = true;
        } else if (strcmp(a, "--keyword-case") == 0) {
            const CaseWord* found = nullptr;
            for (const CaseWord& w : CASE_WORDS)
                if (i + 1 < argc && strcmp(argv[i + 1], w.word) == 0) found = &w;
            // A missing value and an unknown one both leave found null and get the same refusal.
            if (!found) return usage("--keyword-case takes keep, upper or lower");
            cmd.options.keyword_case = found->value;
            ++i;
        } else if (strcmp(a, "--") == 0) {
            // This advances the outer loop's own i, so every later word is a file name, even one
            // like -w.
            for (++i; i < argc; ++i) cmd.files.push_back(argv[i]);
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage((std::string("unknown option ") + a).c_str());
        } else {
            // A lone - also lands here and is taken as a file name.
            cmd.files.push_back(a);
        }
    }
    if (cmd.check && cmd.write) return usage("--check and -w do not go together");
    if (cmd.files.empty()) return usage("no script named");
    return -1;
}

// The whole file; false with the reason when it cannot be read.
bool read_script(const char* path, std::string& text, std::string& why) {
    RegularFileError error;
    int fd = regular_file_open(path, &error);
    if (fd < 0) {
        why = regular_file_message(path, error);
        return false;
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reason is built before close, which may change errno.
            why = std::string(path) + ": " + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// --- the unified diff of --check --------------------------------------------------------------

struct DiffLine {
    // A view into the text given to diff_lines, which must outlive the line.
    std::string_view text;   // without its line end
    bool ended;              // a line end follows
    bool operator==(const DiffLine&) const = default;
};

// An empty text gives no lines, and a final line end starts no further one: "a\nb" gives a (ended)
// and b (not ended), "a\n" only a.
std::vector<DiffLine> diff_lines(std::string_view text) {
    std::vector<DiffLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(at), false});
            break;
        }
        lines.push_back({text.substr(at, end - at), true});
        // A \r\n pair is stepped over as one line end, a lone \r or \n as one character.
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

void print_diff_line(FILE* out, char mark, const DiffLine& l) {
    fputc(mark, out);
    fwrite(l.text.data(), 1, l.text.size(), out);
    fputs(l.ended ? "\n" : "\n\\ No newline at end of file\n", out);
}

// Formatting keeps line i as line i (only blank lines at the end go), so the diff pairs the
// lines by number: a run of changed lines is its old lines, then its new ones, with three
// lines of context around.
void print_diff(FILE* out, const char* path, std::string_view before, std::string_view after) {
    constexpr size_t CONTEXT = 3;
    std::vector<DiffLine> old_lines = diff_lines(before), new_lines = diff_lines(after);
    size_t total = std::max(old_lines.size(), new_lines.size());
    // A line that only one side has counts as changed; testing the sizes first keeps the indexing
    // in range.
    auto changed = [&](size_t i) {
        return i >= old_lines.size() || i >= new_lines.size() || !(old_lines[i] == new_lines[i]);
    };
    fprintf(out, "--- %s\n+++ %s\n", path, path);
    for (size_t i = 0; i < total;) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        size_t first = i >= CONTEXT ? i - CONTEXT : 0, last = i;   // last: past the hunk's last change
        // The bound moves with last, so nearby changes share a hunk. A change at index 10 sets
        // last to 11 and the search runs through 17: a change at 17 joins, while one at 18 opens
        // its own hunk from 15, clear of this one's end at 14.
        for (size_t j = i; j < total && j < last + 2 * CONTEXT + 1; ++j)
            if (changed(j)) last = j + 1;
        size_t end = std::min(total, last + CONTEXT);
        // The lines of an n-line side that fall in the hunk. With 12 old and 10 new lines, first 7
        // and end 12, this gives 5 and 3; clamping first as well keeps a side that ends before the
        // hunk at 0.
        auto count = [&](size_t n) { return std::min(end, n) - std::min(first, n); };
        size_t olds = count(old_lines.size()), news = count(new_lines.size());
        // Line numbers count from 1, but a side with no lines in the hunk gives the line before
        // it: one line reduced to none reads -1,1 +0,0.
        fprintf(out, "@@ -%zu,%zu +%zu,%zu @@\n", olds ? first + 1 : first, olds, news ? first + 1 : first, news);
        for (size_t j = first; j < end;) {
            if (!changed(j)) {
                // An unchanged line exists on both sides, so indexing the old one is in range.
                print_diff_line(out, ' ', old_lines[j++]);
                continue;
            }
            size_t run = j;
            while (run < end && changed(run)) ++run;
            for (size_t k = j; k < run && k < old_lines.size(); ++k) print_diff_line(out, '-', old_lines[k]);
            for (size_t k = j; k < run && k < new_lines.size(); ++k) print_diff_line(out, '+', new_lines[k]);
            j = run;
        }
        i = end;
    }
}

// One script: 0 formatted (or written), 1 not formatted (--check), 2 it could not be read or
// written.
int format_file(const FormatCommand& cmd, const char* path) {
    std::string text, why;
    if (!read_script(path, text, why)) {
        fprintf(stderr, "tvldebug --format: %s\n", why.c_str());
        return 2;
    }
    FormatResult result = format_script(text, cmd.options);
    // A note leaves the status alone, and the edits in the result are still applied.
    if (result.stopped >= 0) fprintf(stderr, "%s:%d: note: %s\n", path, static_cast<int>(result.stopped + 1), result.reason.c_str());
    std::string formatted = format_apply(text, result.edits);
    if (cmd.check) {
        if (formatted == text) return 0;
        print_diff(stdout, path, text, formatted);
        return 1;
    }
    if (!cmd.write) {
        fwrite(formatted.data(), 1, formatted.size(), stdout);
        return 0;
    }
    // A script already laid out is not touched, and this comes before the link test, so a link to
    // one still gives 0.
    if (formatted == text) return 0;
    struct stat st;
    // lstat looks at the link itself; renaming a new file over the path would replace the link and
    // leave its target as it was.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        fprintf(stderr, "tvldebug --format: %s: it is a symbolic link (name the file itself)\n", path);
        return 2;
    }
    if (!write_report_file(path, [&](FILE* out) { fwrite(formatted.data(), 1, formatted.size(), out); })) {
        fprintf(stderr, "tvldebug --format: cannot write %s: %s\n", path, strerror(errno));
        return 2;
    }
    return 0;
}

}  // namespace

int format_main(int argc, char** argv) {
    FormatCommand cmd;
    if (int refused = read_command(argc, argv, cmd); refused >= 0) return refused;
    int status = 0;
    // A failing script does not stop the later ones: statuses 2, 0 and 1 end as 2.
    for (const char* path : cmd.files) status = std::max(status, format_file(cmd, path));
    // Output is buffered and format_file does not check its writes, so a full disk or closed pipe
    // shows up here.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("tvldebug --format: cannot write standard output\n", stderr);
        return 2;
    }
    return status;
}
