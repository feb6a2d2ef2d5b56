// check_compare: tvldebug --check of two builds on the same generated scripts, their
// findings and exit statuses compared. For work on the check's speed: the findings must
// stay exactly the same. `check_compare OLD NEW [SCRIPTS] [SEED]` writes SCRIPTS (default
// 3000) scripts of random lines -- every keyword in any letter case, well and badly formed
// arguments, labels and jumps, invocations of each other and of missing scripts, CR LF and
// lone CR, NULs and control characters, lines beyond 80 and 199 characters, a few scripts
// larger than the reader's chunk and than what it reads ahead -- checks each with both builds (some with a small
// --variables) and prints every script on which they differ. Status 0 when none differs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
    bool one_in(size_t n) { return below(n) == 0; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

const char* const KEYWORDS[] = {
    "BACKGROUND", "DISPLAY", "LET", "SET", "PTRANSMIT", "READHOST", "TRANSMIT", "WAIT", "WTRANSMIT", "ACCEPT",
    "RECEIVE", "SEND", "A:", "C:", "Z:", "CHDIR", "CD", "CONTINUE", "FOR", "ON", "GOSUB", "STOP", "RETURN",
    "SHELL", "FOREGROUND", "EXIT", "STEXIT", "HARDEXIT", "ELSE", "ENDIF", "IF", "CALL", "INVOKE", "X", "C",
    "CHAIN", "GOTO", "ALERT", "HOLD", "KGET", "COPY", "S", "R", "KR", "FSEND", "TYPE", "V", "Q", "NOSUCH",
    "LETX", "TRANSMITTED", "DISPLAYS",
};

// The commands most lines of real scripts are, drawn more often.
const char* const COMMON[] = {"TRANSMIT", "READHOST", "WAIT", "WTRANSMIT", "LET", "IF", "DISPLAY", "SET",
                              "GOTO", "PTRANSMIT", "ENDIF", "ELSE"};

const char* const WORDS[] = {
    "0", "5", "0:0:5", "1:00", "0:01", "99999", "999999", "5s", "1:2:3:4", "10:30:00", "25:00:00", "::",
    "V1", "v2", "V99", "V100", "V150", "V999", "V1000", "X1", "V", "v07", "$1", "$$2", "$9", "$0x",
    "TO", "UNTIL", "FOR", "TERMINATOR", "ASCII", "BINARY", "REPLACE", "NOT", "AND", "OR", "EXIT",
    "=", "+", "-", "*", "/", "(", ")", "<>", "<=", ">=", "<", ">", "(V1", "V2)", "1+2", "-(3", "12ab",
    "VALUE(TRANSFER-RATE)", "VALUE", "(TRANSFER-RATE)", "ERROR-CODE", "TRANSFER-RATE", "HOT-KEY",
    "a.txt", "nosuch.txt", "SUB1.TVL", "SUB2.tvl", "sub3.tvl", "MISSING.TVL", "*.TXT", "/tmp", ".", "''",
    "word", "LISTF", "A1.DOC,2^m", "^M", ";", ":L1", "x",
};

const char* const TEXTS[] = {"'LISTF A1.DOC,2^m'", "'^M'", "'it''s'", "\"dq\"", "'a''b'", "'open", "'a'b",
                             "''", "\"\"", "'>'", "'x y'", "'$1 and $$2'", "'V200'", "\"'\"", "'a\"b'"};

const char* const WHOLE[] = {
    "", "; a comment", ";", "  ; indented", ":L1", ":L2", ":l3 words", ":LOOPING_AROUND_AGAIN_AND_AGAIN", ":",
    "GOTO L1", "GOTO l2", "GOTO L9", "GOSUB L3", "GOSUB", "GOTO", "GOTO $1", "$1", "$$1 x", "$",
    "IF V1 = 1", "IF NOT (V1 <> 'x')", "IF", "IF V1 =", "IF (V1", "ELSE", "ENDIF", "LET V1 = 1",
    "let v2=V1+1", "LET V1 = 'it''s' + $1", "LET V1 = NOT ERROR-CODE AND 1 OR -(2 * 3)", "LET X = 1",
    "READHOST 0:0:5 V6", "READHOST 0 V1 UNTIL '>' TERMINATOR V2", "READHOST V6", "WAIT 0:0:1",
    "WAIT UNTIL 10:30:00", "WAIT 0 FOR 'x'", "WTRANSMIT 5 'y'", "WTRANSMIT 1:00 'x'",
    "TRANSMIT 'LISTF A1.DOC,2^m'", "CALL SUB1.TVL a b", "CALL MISSING.TVL", "sub2.tvl", "INVOKE SUB3.TVL",
    "CHAIN sub4.tvl", "X SUB1.TVL extra", "FOR V7 IN *.TXT DISPLAY V300", "ON EXIT DISPLAY 'bye'",
};

std::string some_case(Random& r, const char* word) {
    std::string s = word;
    int how = static_cast<int>(r.below(4));
    for (char& c : s) {
        if (how == 1) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (how == 2 && r.one_in(2)) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string blanks(Random& r) {
    static const char* const kinds[] = {" ", " ", " ", "  ", "\t", " \t", "   "};
    return r.pick(kinds);
}

// The lines most scripts are made of, mostly as the emulator takes them.
std::string well_formed(Random& r) {
    static const char* const durations[] = {"0", "5", "0:0:5", "1:00", "0:01", "00:00:30", "7:0:0:0", "604801"};
    std::string text = r.pick(TEXTS), d = r.pick(durations), v = "V" + std::to_string(r.below(130));
    switch (r.below(8)) {
    case 0: return some_case(r, "TRANSMIT") + blanks(r) + (r.one_in(4) ? std::string("LISTF,2") : text);
    case 1: return some_case(r, "READHOST") + blanks(r) + d + blanks(r) + v +
                   (r.one_in(3) ? blanks(r) + "UNTIL" + blanks(r) + text : "") +
                   (r.one_in(4) ? " TERMINATOR V" + std::to_string(r.below(120)) : "");
    case 2: return some_case(r, "WAIT") + blanks(r) + d + (r.one_in(4) ? " FOR " + text : "");
    case 3: return some_case(r, r.one_in(2) ? "WTRANSMIT" : "PTRANSMIT") + blanks(r) + (r.one_in(3) ? "" : d + blanks(r)) + text;
    case 4: return some_case(r, "LET") + blanks(r) + v + (r.one_in(2) ? " = " : "=") + r.pick(WORDS) +
                   (r.one_in(2) ? std::string(" + ") + r.pick(WORDS) : "");
    case 5: return some_case(r, "IF") + blanks(r) + v + " = " + (r.one_in(2) ? text : r.pick(WORDS));
    case 6: return some_case(r, "DISPLAY") + (r.one_in(5) ? "" : blanks(r) + (r.one_in(2) ? text : "words $1 V3"));
    default: return some_case(r, "SET") + blanks(r) + "TRANSFER-RATE" + blanks(r) + (r.one_in(2) ? "960" : text);
    }
}

// An invocation names one of the small scripts SUB0 to SUB4 (SUB5 is missing), which invoke
// each other, or the script itself.
std::string line(Random& r, const std::string& self) {
    std::string s;
    if (r.one_in(8)) s += r.one_in(2) ? "  " : "\t";
    int kind = static_cast<int>(r.below(14));
    if (kind >= 10) {
        s += well_formed(r);
    } else if (kind < 2) {
        s += r.pick(WHOLE);
    } else if (kind == 2) {
        s += ":L" + std::to_string(r.below(12));
    } else if (kind == 3) {
        s += (r.one_in(2) ? "GOTO L" : "GOSUB L") + std::to_string(r.below(14));
    } else if (kind == 4) {
        static const char* const how[] = {"CALL", "INVOKE", "CHAIN", "X", "C", ""};
        std::string word = some_case(r, r.pick(how));
        s += word + (word.empty() ? "" : blanks(r)) + (self.empty() || r.one_in(2) ? "SUB" + std::to_string(r.below(6)) + ".TVL" : self);
    } else {
        s += some_case(r, kind < 8 ? r.pick(COMMON) : r.pick(KEYWORDS));
        size_t args = r.below(5);
        for (size_t i = 0; i < args; ++i) {
            s += blanks(r);
            s += r.one_in(3) ? r.pick(TEXTS) : r.pick(WORDS);
        }
    }
    if (r.one_in(12)) s += r.one_in(2) ? " " : "\t ";
    if (r.one_in(40)) s += std::string(60 + r.below(180), r.one_in(2) ? 'y' : ' ') + (r.one_in(2) ? "'" : "");
    if (r.one_in(300)) s.insert(r.below(s.size() + 1), 1, r.one_in(2) ? '\0' : '\x01');
    if (r.one_in(200)) s.insert(r.below(s.size() + 1), r.one_in(2) ? "\f" : "\x1b");
    if (r.one_in(200)) s += "\xc3\xa9";
    static const char* const ends[] = {"\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\r\n", "\r"};
    return s + r.pick(ends);
}

std::string script(Random& r, const std::string& self, size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += line(r, self);
    if (r.one_in(6) && !text.empty()) text.pop_back();   // no line end at the end
    return text;
}

std::string read_all(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    fclose(f);
    return text;
}

// One check: its output and its status, standard error after standard output.
std::string run_check(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
    std::string out = dir + "/.out", err = dir + "/.err";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0) _exit(126);
        setenv("TALVANE_SOCKET", (dir + "/none.sock").c_str(), 1);
        alarm(30);   // a check that hangs ends, and shows as a difference
        std::vector<const char*> argv = {program.c_str(), "--check"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return read_all(out) + "--- stderr\n" + read_all(err) + "--- status " + std::to_string(status) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: check_compare OLD-TVLDEBUG NEW-TVLDEBUG [SCRIPTS] [SEED]\n");
        return 2;
    }
    const int count = argc > 3 ? atoi(argv[3]) : 3000;
    Random r{argc > 4 ? strtoull(argv[4], nullptr, 10) : 1};
    char old_path[4096], new_path[4096];
    if (!realpath(argv[1], old_path) || !realpath(argv[2], new_path)) {
        fprintf(stderr, "check_compare: no such program %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    for (int i = 0; i < 5; ++i) bench_write_text(dir + "/SUB" + std::to_string(i) + ".TVL", script(r, "", 1 + r.below(20)));
    for (int i = 0; i < count; ++i) {
        // Mostly short scripts; one in a hundred larger than the reader's 256 KiB chunk, most
        // of those beyond the 1 MiB from which it reads ahead.
        size_t lines = r.one_in(100) ? 12000 + r.below(60000) : 1 + r.below(r.one_in(4) ? 200 : 30);
        bench_write_text(dir + "/G" + std::to_string(i) + ".TVL", script(r, "G" + std::to_string(i) + ".TVL", lines));
    }
    int differ = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> args;
        if (r.one_in(5)) args = {"--variables", std::to_string(1 + r.below(120))};
        args.push_back("G" + std::to_string(i) + ".TVL");
        std::string a = run_check(old_path, dir, args), b = run_check(new_path, dir, args);
        if (a == b) continue;
        if (++differ <= 5)
            printf("G%d.TVL differs (kept in %s)\n== %s\n%s== %s\n%s", i, dir.c_str(), argv[1], a.c_str(), argv[2],
                   b.c_str());
    }
    printf("%d scripts, %d differ\n", count, differ);
    if (!differ) bench_remove_dir(dir);
    return differ ? 1 : 0;
}
