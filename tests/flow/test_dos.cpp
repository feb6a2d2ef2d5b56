// Tests of the DOS services: drives and path mapping, wildcards, file search, the command
// interpreter and the command tail.
#include "platform/dos.h"
#include "tests/support/proc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A private tree mapped as drive D:, with the start directory given back afterwards.
struct DosTree : ::testing::Test {
    std::string root;
    // Saved because the tests move the process to other directories through dos_chdir; TearDown
    // goes back to it.
    char start[PATH_MAX] = {};

    void SetUp() override {
        ASSERT_TRUE(getcwd(start, sizeof start));
        char real[PATH_MAX];
        std::string dir = make_temp_dir();
        // Symbolic links are resolved here because a working directory read back from the system
        // has none, and the tests compare root with it as text.
        ASSERT_TRUE(realpath(dir.c_str(), real));
        root = real;
        mkdir((root + "/Data").c_str(), 0700);
        mkdir((root + "/Data/Sub").c_str(), 0700);
        write_file(root + "/Data/Report.txt", "x");
        write_file(root + "/X.TVL", "x");
        setenv("TVL_DRIVE_D", root.c_str(), 1);
        // The variable is set first and the drives are reset second, the same order as in
        // TearDown, so that D: follows the new value.
        dos_reset_drives();
    }
    void TearDown() override {
        unsetenv("TVL_DRIVE_D");
        dos_reset_drives();
        ASSERT_EQ(chdir(start), 0);
    }
    std::string map(const std::string& p) {
        char out[PATH_MAX];
        // A refusal becomes an ordinary string, so that one EXPECT_EQ can check mapped paths and
        // refusals alike.
        if (!dos_map_path(p.c_str(), out, sizeof out)) return "<refused>";
        return out;
    }
};

// D:\DATA\NEW.TXT shows both rules at once: DATA becomes the existing Data, while the missing
// NEW.TXT stays as typed. Doubled separators collapse into one, and the bare drive root comes back
// without a trailing slash.
TEST_F(DosTree, MapsDosPathsToExistingNamesInAnyCase) {
    struct Case { std::string in, out; };
    std::vector<Case> cases = {
        {"D:\\DATA\\REPORT.TXT", root + "/Data/Report.txt"},
        {"d:\\data\\sub", root + "/Data/Sub"},
        {"D:/Data//Report.txt", root + "/Data/Report.txt"},
        {"D:\\DATA\\NEW.TXT", root + "/Data/NEW.TXT"},        // missing: kept as written
        {"D:\\NOPE\\REPORT.TXT", root + "/NOPE/REPORT.TXT"},  // nothing looked up below it
        {"D:\\", root},
        {"/etc/passwd", "/etc/passwd"},                       // native paths unchanged
        {"relative/x.txt", "relative/x.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(map(c.in), c.out) << c.in;
}

TEST_F(DosTree, RelativePathsFollowTheCurrentDirectoryOfEachDrive) {
    // Drive numbers count from A: as 0, so 2 is C:, 3 is D: and 25 is Z:.
    ASSERT_TRUE(dos_set_drive(3));
    EXPECT_EQ(dos_get_drive(), 3);
    ASSERT_EQ(dos_chdir("DATA\\SUB"), 0);
    // On the current drive a relative path stays relative: the dots are kept and the name is
    // looked up from Data/Sub, which turns report.TXT into Report.txt.
    EXPECT_EQ(map("..\\report.TXT"), "../Report.txt");
    EXPECT_EQ(map("\\x.tvl"), root + "/X.TVL");  // root of the current drive
    char cwd[PATH_MAX];
    ASSERT_TRUE(dos_getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), root + "/Data/Sub");

    // Back on C:, D: keeps its directory, and D:X is relative to it.
    ASSERT_TRUE(dos_set_drive(2));
    // With C: current the process's directory is no help, so the result starts with the directory
    // remembered for D:. The dots are left in the path, not folded away.
    EXPECT_EQ(map("D:..\\REPORT.TXT"), root + "/Data/Sub/../Report.txt");
    ASSERT_TRUE(dos_set_drive(3));
    ASSERT_TRUE(dos_getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), root + "/Data/Sub");

    EXPECT_FALSE(dos_set_drive(25));   // Z: is not mapped
    // A refused change leaves the earlier drive selected.
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(map("Z:\\X"), "<refused>");
    EXPECT_EQ(dos_chdir("D:\\NO-SUCH-DIR"), -1);
}

TEST_F(DosTree, RefusesPathsThatDoNotFit) {
    char small[8];
    EXPECT_FALSE(dos_map_path("D:\\DATA\\REPORT.TXT", small, sizeof small));
    // The output is emptied on refusal, so a caller that ignores the result does not go on with
    // half a path.
    EXPECT_STREQ(small, "");
    std::string longer(5000, 'a');
    char out[PATH_MAX];
    EXPECT_FALSE(dos_map_path(longer.c_str(), out, sizeof out));
    // Here 300 characters would fit the buffer, but the name is longer than the 255 bytes Linux
    // file systems commonly allow for one name.
    EXPECT_FALSE(dos_map_path(("D:\\" + std::string(300, 'b')).c_str(), out, sizeof out));
    EXPECT_FALSE(dos_map_path("", out, sizeof out));
    EXPECT_EQ(dos_fopen(longer.c_str(), "r"), nullptr);
}

TEST_F(DosTree, OpensFilesByDosPath) {
    FILE* f = dos_fopen("D:\\data\\REPORT.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);
    EXPECT_EQ(dos_fopen("D:\\DATA", "r"), nullptr);   // a directory is not a file
    EXPECT_EQ(dos_fopen("D:\\DATA\\MISSING.TXT", "r"), nullptr);
}

// The separator, or the colon of a bare drive, stays with the directory part, so that joining both
// parts gives the input back: D: and X.TXT make D:X.TXT.
TEST(DosPath, SplitsAtTheLastSeparator) {
    struct Case { const char* in; const char* dir; const char* name; };
    const Case cases[] = {
        {"C:\\DATA\\REPORT?.TXT", "C:\\DATA\\", "REPORT?.TXT"},
        {"D:X.TXT", "D:", "X.TXT"},
        {"/tmp/a/b", "/tmp/a/", "b"},
        {"NAME", "", "NAME"},
        {"C:\\DIR\\", "C:\\DIR\\", ""},
    };
    for (const auto& c : cases) {
        char dir[81], name[81];
        dos_split_path(c.in, dir, sizeof dir, name, sizeof name);
        EXPECT_STREQ(dir, c.dir) << c.in;
        EXPECT_STREQ(name, c.name) << c.in;
    }
    // Each part is cut to its own buffer: four bytes hold three characters and the terminator, so
    // LONGNAME becomes LON.
    char dir[4], name[4];
    dos_split_path("C:\\LONGDIR\\LONGNAME", dir, sizeof dir, name, sizeof name);
    EXPECT_STREQ(dir, "C:\\");
    EXPECT_STREQ(name, "LON");
}

// A pattern has to cover the whole name without regard to case. A question mark stands for exactly
// one character, so REPORT?.TXT refuses both REPORT.TXT and REPORT12.TXT. A star may have to give
// way and try again: in AxxBxxBxxC it can pass over the first B. A pattern ending in a dot accepts
// names that have no dot.
TEST(DosWildcard, MatchesLikeDos) {
    struct Case { const char* pat; const char* name; bool match; };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"REPORT?.TXT", "report1.txt", true},
        {"REPORT?.TXT", "REPORT.TXT", false},
        {"REPORT?.TXT", "REPORT12.TXT", false},
        {"*.TXT", "notes.txt", true},
        {"*.TXT", "notes.txt.bak", false},
        {"R*T.*", "REPORT", true},
        {"*.", "README", true},
        {"*.", "READ.ME", false},
        {"A*B*C", "AxxBxxBxxC", true},
        {"A*B*C", "AxxBxxCx", false},
        {"", "", true},
        {"X", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pat, c.name), c.match) << c.pat << " ~ " << c.name;
}

// Callback for dos_find_files: ctx must point to a vector of strings. Each name is copied into it,
// so the list does not depend on the caller's buffer.
void collect(const char* name, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(name);
}

TEST_F(DosTree, FindsNormalFilesInSortedOrder) {
    write_file(root + "/Data/REPORT2.TXT", "");
    write_file(root + "/Data/report1.txt", "");
    write_file(root + "/Data/.REPORT3.TXT", "");   // hidden
    mkdir((root + "/Data/REPORT4.TXT").c_str(), 0700);  // a directory
    std::vector<std::string> names;
    // The order is by character code, where capitals come before small letters, so REPORT2.TXT
    // precedes report1.txt. Report.txt does not match, as the question mark needs a character
    // before the dot.
    EXPECT_EQ(dos_find_files("D:\\DATA\\REPORT?.TXT", collect, &names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"REPORT2.TXT", "report1.txt"}));

    names.clear();
    // The three are Report.txt, REPORT2.TXT and report1.txt; the two directories and the hidden
    // file are left out.
    EXPECT_EQ(dos_find_files("D:\\DATA\\*.*", collect, &names), 3);
    names.clear();
    // A missing directory and an empty pattern both count as no matches, and the callback is not
    // called.
    EXPECT_EQ(dos_find_files("D:\\MISSING\\*.*", collect, &names), 0);
    EXPECT_EQ(dos_find_files("D:\\DATA\\", collect, &names), 0);
    EXPECT_TRUE(names.empty());
}

// Runs with the given COMSPEC/SHELL, then restores the environment.
int shell_with(const char* comspec, const char* shell, const char* command) {
    // The values are copied because setenv may invalidate the pointers getenv returned. The two
    // flags below tell an unset variable from an empty one, which must be put back differently.
    std::string old_c = getenv("COMSPEC") ? getenv("COMSPEC") : "";
    std::string old_s = getenv("SHELL") ? getenv("SHELL") : "";
    bool had_c = getenv("COMSPEC"), had_s = getenv("SHELL");
    // A null value removes the variable instead of emptying it.
    auto set = [](const char* name, const char* v) {
        if (v) setenv(name, v, 1); else unsetenv(name);
    };
    set("COMSPEC", comspec);
    set("SHELL", shell);
    int status = dos_run_shell(command);
    set("COMSPEC", had_c ? old_c.c_str() : nullptr);
    set("SHELL", had_s ? old_s.c_str() : nullptr);
    return status;
}

TEST(DosShell, RunsTheCommandInterpreter) {
    EXPECT_EQ(shell_with(nullptr, nullptr, "exit 0"), 0);
    EXPECT_EQ(shell_with(nullptr, nullptr, "exit 7"), 7);
    EXPECT_EQ(shell_with("/bin/sh", "/no/such/shell", "exit 3"), 3);   // COMSPEC first
    // The shell sends itself signal 15, and a death by signal comes back as 128 plus its number,
    // here 143. A shell that cannot be started gives -1, which no exit status can equal.
    EXPECT_EQ(shell_with(nullptr, "/bin/sh", "kill -TERM $$"), 128 + 15);
    EXPECT_EQ(shell_with("/no/such/shell", nullptr, "exit 0"), -1);
    EXPECT_EQ(shell_with(nullptr, "/no/such/shell", "exit 0"), -1);
}

TEST(DosShell, RunsAnInteractiveShellWithoutACommand) {
    // An interactive shell reads its commands from standard input.
    std::string dir = make_temp_dir();
    write_file(dir + "/in", "exit 5\n");
    int saved = dup(0);
    FILE* in = fopen((dir + "/in").c_str(), "r");
    ASSERT_NE(in, nullptr);
    // The redirection is made on descriptor 0 itself, because that is what a child process
    // inherits. It is undone before the status is checked, so a failed check leaves standard input
    // as it was.
    dup2(fileno(in), 0);
    int status = shell_with("/bin/sh", nullptr, "");
    dup2(saved, 0);
    close(saved);
    fclose(in);
    EXPECT_EQ(status, 5);
}

TEST(DosMisc, CommandTailAndBreakChecking) {
    const char* argv[] = {"prog", "A", "B C", "D", nullptr};
    char tail[128];
    // The program name is left out and the other arguments are joined with single blanks. B C
    // loses its boundary, so three arguments read like four words.
    dos_command_tail(4, const_cast<char**>(argv), tail, sizeof tail);
    EXPECT_STREQ(tail, "A B C D");
    char small[4];
    // Four bytes hold A, a blank, B and the terminator; the rest is dropped.
    dos_command_tail(4, const_cast<char**>(argv), small, sizeof small);
    EXPECT_STREQ(small, "A B");
    dos_command_tail(1, const_cast<char**>(argv), tail, sizeof tail);
    EXPECT_STREQ(tail, "");

    // Checked just when standard input is not a terminal. The last call sets the flag back to 1,
    // the value found at the start.
    if (!isatty(0)) {
        EXPECT_EQ(dos_get_break_checking(), 1);
        dos_set_break_checking(0);
        EXPECT_EQ(dos_get_break_checking(), 0);
        dos_set_break_checking(1);
        EXPECT_EQ(dos_get_break_checking(), 1);
    }
    EXPECT_GT(dos_free_space(), 0u);
    FILE* t = dos_tmpfile();
    ASSERT_NE(t, nullptr);
    fclose(t);
}

}  // namespace
