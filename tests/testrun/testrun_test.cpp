// tvldebug --test against folders of small scripts with hand-written recordings: the verdicts
// and the summary, the JUnit report read back by a JUnit reader (junit2json), the coverage
// read by genhtml, the profile's counts, -j 1 against -j 8, shards, --strict, --record,
// Ctrl-C, SIGTERM and SIGKILL of the runner, the line a timeout names, and bad input (FIFOs
// and devices as recordings and manifests); every run leaves its temporary folder (TMPDIR)
// empty.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc.h"

using nlohmann::json;

namespace {

const char* const HELLO_REC =
    "talvane-recording 1\n0.000 open \"builtin\"\n0.001 send \"HELLO\\r\"\n0.002 recv \"HI THERE\\r\\n\"\n0.003 end\n";
const char* const SILENT_REC = "talvane-recording 1\n0.000 open \"builtin\"\n0.001 end\n";

const char* const PASS_TVL =
    "; three calls of one subroutine and an IF both ways\n"
    "LET V2 = 'A'\nGOSUB SUB\nGOSUB SUB\nGOSUB SUB\n"
    "IF V2 = 'A'\n  DISPLAY 'yes'\nELSE\n  DISPLAY 'no'\nENDIF\n"
    "CALL helper.tvl\nTRANSMIT 'HELLO^m'\nREADHOST 0:0:2 V1\nSTOP\n"
    ":SUB\nLET V3 = 'x'\nRETURN\n";

struct FixtureFile {
    const char* name;
    const char* text;
};

// pass, a divergence, a failed line, a script without a recording and the script CALLed.
const FixtureFile SUITE[] = {
    {"pass.tvl", PASS_TVL},
    {"pass.rec", HELLO_REC},
    {"helper.tvl", "; called by pass.tvl\nLET V4 = 'called'\n"},
    {"diverge.tvl", "TRANSMIT 'GOODBYE^m'\nREADHOST 0:0:2 V1\n"},
    {"diverge.rec", HELLO_REC},
    {"failline.tvl", "LET V1 = 'A'\nGOTO NOWHERE\nLET V1 = 'B'\n"},
    {"failline.rec", SILENT_REC},
    {"norec.tvl", "LET V1 = 'A'\n"},
};
const FixtureFile FOREVER[] = {
    {"forever.tvl", ":TOP\nLET V1 = 'A'\nGOTO TOP\n"},
    {"forever.rec", SILENT_REC},
};

struct TestRun : ::testing::Test {
    std::string dir = make_temp_dir();   // the scripts
    std::string tmp = make_temp_dir();   // the runner's TMPDIR
    void TearDown() override {
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << "left in TMPDIR";
        std::string cmd = "rm -rf '" + dir + "' '" + tmp + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    void write(const FixtureFile* files, size_t n, const std::string& under = "") {
        if (!under.empty()) mkdir((dir + "/" + under).c_str(), 0700);
        for (size_t i = 0; i < n; ++i) write_file(dir + "/" + under + files[i].name, files[i].text);
    }
    template <size_t N> void write(const FixtureFile (&files)[N]) { write(files, N); }
    ProcResult test(std::vector<std::string> args, int timeout_ms = 30000) {
        args.insert(args.begin(), {bin_path("tvldebug"), "--test"});
        return run_program(args, {"TMPDIR=" + tmp}, "", timeout_ms, dir);
    }
    // `tvldebug --test ARGS` started in the scripts' folder, its standard output to `out`
    // when given, for a test to signal it.
    pid_t start_runner(std::vector<std::string> args, int out = -1) {
        args.insert(args.begin(), {bin_path("tvldebug"), "--test"});
        pid_t pid = fork();
        if (pid == 0) {
            if (out >= 0) dup2(out, 1);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // Waits up to 5 s for `n` tests to have their batch runs.
    bool batches_started(size_t n) {
        auto started = [&] {
            size_t batch = 0;
            for (const std::string& e : entries(tmp))
                if (access((tmp + "/" + e + "/batch.err").c_str(), F_OK) == 0) ++batch;
            return batch == n;
        };
        for (int i = 0; i < 500 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return started();
    }
    static std::vector<std::string> entries(const std::string& path) {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The JUnit report as junit2json reads it (the reader fails on a report that is not XML).
json read_junit(const std::string& path) {
    ProcResult r = run_program({"/usr/bin/env", "node", std::string(TVL_JUNIT_READER) + "/junit2json/dist/esm/cli.js", path});
    EXPECT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    return doc;
}

// Test name -> its failure message ("" when it passed), from the read-back report.
std::map<std::string, std::string> junit_verdicts(const json& doc) {
    std::map<std::string, std::string> out;
    for (const json& suite : doc["testsuite"])
        for (const json& c : suite["testcase"])
            out[c["file"].get<std::string>()] = c.contains("failure") ? c["failure"][0]["message"].get<std::string>() : "";
    return out;
}

// The report without its times, for comparing two runs.
std::string without_times(std::string text) {
    text = std::regex_replace(text, std::regex(R"re( (time|timestamp)="[^"]*")re"), "");
    return std::regex_replace(text, std::regex(R"re("(wait_)?seconds": [0-9.e+-]+)re"), "");
}

TEST_F(TestRun, ASuiteGivesItsVerdictsJUnitCoverageAndProfile) {
    write(SUITE);
    write(FOREVER);
    ProcResult r = test({"-j", "8", "--timeout", "2", "--junit", "report.xml", "--coverage", "cov.info", "--profile",
                         "profile.json", ".", "norec.tvl"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "1 passed, 4 failed") << r.out;
    const struct {
        const char* name;
        const char* line;      // on standard output
        const char* message;   // the JUnit failure's message ("" passed)
    } expected[] = {
        {"pass.tvl", "PASS  pass.tvl (", ""},
        {"diverge.tvl", "FAIL  diverge.tvl (", "replay diverged at " },
        {"failline.tvl", "FAIL  failline.tvl (", "failline.tvl:2: error: Goto Target Label NOWHERE Not Found!"},
        {"forever.tvl", "TIME  forever.tvl (", "timed out after 2 s at forever.tvl:"},
        {"norec.tvl", "NOREC norec.tvl (", "no recording beside the script"},
    };
    std::map<std::string, std::string> verdicts = junit_verdicts(read_junit(dir + "/report.xml"));
    EXPECT_EQ(verdicts.size(), 5u);
    for (const auto& e : expected) {
        EXPECT_NE(r.out.find(e.line), std::string::npos) << e.name << "\n" << r.out;
        ASSERT_TRUE(verdicts.count(e.name)) << e.name;
        if (e.message[0] == '\0') EXPECT_EQ(verdicts[e.name], "") << e.name;
        else EXPECT_NE(verdicts[e.name].find(e.message), std::string::npos) << verdicts[e.name];
    }
    // The divergence with both texts; the failed test's trace on its system-err.
    EXPECT_NE(verdicts["diverge.tvl"].find("expected \"HELLO\\r\", sent \"GOODBY"), std::string::npos);
    std::string xml = read_file(dir + "/report.xml");
    EXPECT_NE(xml.find("<system-err>failline.tvl:1: LET V1 = &apos;A&apos;\nfailline.tvl:2: GOTO NOWHERE\n"),
              std::string::npos) << xml;

    // genhtml reads the coverage without a complaint; the counts are the lines' runs.
    std::string cov = read_file(dir + "/cov.info");
    ProcResult html = run_program({"/usr/bin/env", "genhtml", "--branch-coverage", "-q", "-o", dir + "/html", dir + "/cov.info"});
    EXPECT_EQ(html.status, 0) << html.out << html.err;
    EXPECT_EQ(html.err, "");
    EXPECT_EQ(access((dir + "/html/index.html").c_str(), F_OK), 0);
    const char* const records[] = {"DA:16,3\n", "DA:9,0\n", "DA:2,1\n", "BRDA:6,0,0,1\nBRDA:6,0,1,0\n"};
    size_t pass_at = cov.find("/pass.tvl\n");
    ASSERT_NE(pass_at, std::string::npos) << cov;
    std::string pass_record = cov.substr(pass_at, cov.find("end_of_record", pass_at) - pass_at);
    for (const char* rec : records) EXPECT_NE(pass_record.find(rec), std::string::npos) << rec << pass_record;
    EXPECT_NE(cov.find("/helper.tvl\nDA:2,1\nLF:1\nLH:1\n"), std::string::npos) << cov;   // CALLed
    EXPECT_NE(r.out.find("92.3%  12/13 lines  pass.tvl\n"), std::string::npos) << r.out;

    json profile = json::parse(read_file(dir + "/profile.json"));
    json slowest = profile["slowest"];
    ASSERT_EQ(slowest.size(), 10u);
    EXPECT_NE(slowest[0]["path"].get<std::string>().find("forever.tvl"), std::string::npos) << slowest;
    for (const json& s : profile["scripts"]) {
        if (s["path"].get<std::string>().find("/pass.tvl") == std::string::npos) continue;
        std::map<int, uint64_t> counts;
        for (const json& l : s["lines"]) {
            counts[l["line"].get<int>()] = l["count"].get<uint64_t>();
            // The time waiting for the host is part of a host line's own time, and only of those.
            double seconds = l["seconds"].get<double>(), waiting = l["wait_seconds"].get<double>();
            int line = l["line"].get<int>();
            if (line == 12 || line == 13) EXPECT_TRUE(waiting > 0 && waiting <= seconds) << l;
            else EXPECT_EQ(waiting, 0) << l;
        }
        EXPECT_EQ(counts, (std::map<int, uint64_t>{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {9, 0}, {11, 1},
                                                   {12, 1}, {13, 1}, {14, 1}, {16, 3}, {17, 3}}));
    }
    EXPECT_NE(r.out.find("slowest lines:\n"), std::string::npos);
}

// One job or eight: the same reports but for the times.
TEST_F(TestRun, OneJobAndEightGiveTheSameReports) {
    write(SUITE);
    std::string reports[2][3];
    const char* const jobs[] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        ProcResult r = test({"-j", jobs[i], "--junit", "j.xml", "--coverage", "c.info", "--profile", "p.json", ".", "norec.tvl"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(last_line(r.out), "1 passed, 3 failed") << r.out;
        reports[i][0] = without_times(read_file(dir + "/j.xml"));
        reports[i][1] = read_file(dir + "/c.info");
        json profile = json::parse(read_file(dir + "/p.json"));
        profile.erase("slowest");   // ordered by time
        reports[i][2] = without_times(profile.dump(1));
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(reports[0][k], reports[1][k]) << k;
}

// The shards together run every test once, and a shard is the same on every run.
TEST_F(TestRun, ShardsTogetherRunEachTestOnce) {
    std::vector<std::string> all;
    for (int i = 0; i < 7; ++i) {
        std::string name = "t" + std::to_string(i);
        write_file(dir + "/" + name + ".tvl", "LET V1 = 'A'\n");
        // Recordings of different lengths, which the shares balance.
        write_file(dir + "/" + name + ".rec", std::string(SILENT_REC) + std::string(static_cast<size_t>(i) * 40, '#') + "\n");
        all.push_back(name + ".tvl");
    }
    std::multiset<std::string> ran;
    std::string second_before;
    for (int k = 1; k <= 3; ++k) {
        ProcResult r = test({"--shard", std::to_string(k) + "/3", "--junit", "j.xml", "."});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::map<std::string, std::string> verdicts = junit_verdicts(read_junit(dir + "/j.xml"));
        EXPECT_GE(verdicts.size(), 2u) << r.out;
        for (const auto& v : verdicts) ran.insert(v.first);
        if (k == 2) second_before = r.out.substr(r.out.rfind('\n', r.out.size() - 2));
    }
    EXPECT_EQ(ran, std::multiset<std::string>(all.begin(), all.end()));
    ProcResult again = test({"--shard", "2/3", "."});
    EXPECT_EQ(again.out.substr(again.out.rfind('\n', again.out.size() - 2)), second_before);
}

// A script with an unpaired IF runs to its end; --strict fails it before it runs.
TEST_F(TestRun, StrictFailsLoadTimeWarnings) {
    write_file(dir + "/unpaired.tvl", "LET V1 = 'A'\nIF V1 = 'B'\nLET V2 = 'C'\n");
    write_file(dir + "/unpaired.rec", SILENT_REC);
    ProcResult lax = test({"."});
    EXPECT_EQ(lax.status, 0) << lax.out << lax.err;
    ProcResult strict = test({"--strict", "."});
    EXPECT_EQ(strict.status, 1) << strict.out;
    EXPECT_NE(strict.out.find("FAIL  unpaired.tvl ("), std::string::npos) << strict.out;
    EXPECT_NE(strict.out.find("): --strict: "), std::string::npos) << strict.out;
}

// --record writes a recording against the live host, keeping the recording's parameters;
// the replay of it then passes.
TEST_F(TestRun, RecordWritesRecordingsThatReplay) {
    write_file(dir + "/logon.tvl", "TRANSMIT 'HELLO $1^m'\nREADHOST 0:0:5 V6\nTRANSMIT 'SHOWTIME^m'\nREADHOST 0:0:5 V6\n");
    write_file(dir + "/fresh.tvl", "TRANSMIT 'SHOWTIME^m'\nREADHOST 0:0:5 V6\n");
    write_file(dir + "/logon.rec", std::string("talvane-recording 1\n# parameters: USER.DEMO\n") + (SILENT_REC + 20));
    ProcResult replay = test({"logon.tvl"});
    EXPECT_EQ(replay.status, 1) << replay.out;   // the old recording has no HELLO
    ProcResult record = test({"--record", "logon.tvl", "fresh.tvl"});
    EXPECT_EQ(record.status, 0) << record.out << record.err;
    EXPECT_NE(record.out.find("PASS  logon.tvl ("), std::string::npos) << record.out;
    EXPECT_NE(record.out.find("): recorded fresh.rec\n"), std::string::npos) << record.out;
    std::string made = read_file(dir + "/logon.rec");
    EXPECT_EQ(made.rfind("talvane-recording 1\n# parameters: USER.DEMO\n", 0), 0u) << made;
    EXPECT_NE(made.find(" send \"HELLO USER.DEMO\\r\"\n"), std::string::npos) << made;
    EXPECT_NE(read_file(dir + "/fresh.rec").find(" send \"SHOWTIME\\r\"\n"), std::string::npos);
    ProcResult again = test({"."});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(last_line(again.out), "2 passed, 0 failed");
}

// No process of a test outlives the run: none has the runner's TMPDIR on its command line
// (the emulators) or in its environment (the batch runs, through TALVANE_SOCKET).
bool process_with(const std::string& part) {
    DIR* d = opendir("/proc");
    bool found = false;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        for (const char* what : {"/cmdline", "/environ"}) {
            std::string text = read_file(std::string("/proc/") + e->d_name + what);
            for (char& c : text)
                if (c == '\0') c = ' ';
            if (text.find(part) != std::string::npos) found = true;
        }
    }
    if (d) closedir(d);
    return found;
}

// A manifest names tests, also one script with two recordings (two sets of parameters).
TEST_F(TestRun, AManifestNamesTests) {
    write_file(dir + "/greet.tvl", "TRANSMIT 'HELLO $1^m'\nREADHOST 0:0:2 V1\n");
    for (const char* who : {"A", "B"}) {
        std::string rec = std::string("talvane-recording 1\n# parameters: ") + who +
                          "\n0.000 open \"builtin\"\n0.001 send \"HELLO " + who + "\\r\"\n0.002 recv \"HI\\r\\n\"\n0.003 end\n";
        write_file(dir + (who[0] == 'A' ? "/greet.rec" : "/greet-b.rec"), rec);
    }
    write_file(dir + "/tests.list", "# the greeting, twice\ngreet.tvl\n\ngreet.tvl greet-b.rec\n");
    ProcResult r = test({"--manifest", "tests.list", "--junit", "j.xml"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "2 passed, 0 failed") << r.out;
    EXPECT_EQ(junit_verdicts(read_junit(dir + "/j.xml")),
              (std::map<std::string, std::string>{{"greet.tvl", ""}, {"greet.tvl [greet-b.rec]", ""}}));
    write_file(dir + "/bad.list", "greet.tvl greet.rec more\n");
    ProcResult bad = test({"--manifest", "bad.list", "greet.tvl"});
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.err.find("tvldebug: bad.list:1: a line names a script and at most one recording\n"), std::string::npos)
        << bad.err;
    EXPECT_EQ(last_line(bad.out), "1 passed, 0 failed") << bad.out;
}

// SIGINT during a run stops every emulator, reports what finished, and leaves nothing.
TEST_F(TestRun, InterruptStopsEveryTestAndReportsWhatFinished) {
    write(SUITE, 2);   // pass.tvl and its recording
    write_file(dir + "/helper.tvl", "LET V4 = 'called'\n");
    for (const char* name : {"f1", "f2", "f3"}) {
        write_file(dir + "/" + name + ".tvl", ":TOP\nLET V1 = 'A'\nGOTO TOP\n");
        write_file(dir + "/" + name + ".rec", SILENT_REC);
    }
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start_runner({"-j", "4", "--junit", "j.xml", "."}, out[1]);
    close(out[1]);
    std::string printed;
    char buf[512];
    while (printed.find("PASS  pass.tvl") == std::string::npos) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        printed.append(buf, static_cast<size_t>(n));
    }
    // The three endless tests have their emulators by now.
    for (int i = 0; i < 200 && entries(tmp).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(entries(tmp).size(), 3u);
    EXPECT_TRUE(process_with(tmp));
    kill(pid, SIGINT);
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(last_line(printed), "1 passed, 0 failed") << printed;
    EXPECT_EQ(junit_verdicts(read_junit(dir + "/j.xml")), (std::map<std::string, std::string>{{"pass.tvl", ""}}));
    EXPECT_FALSE(process_with(tmp));
}

const FixtureFile STUCK[] = {
    {"forever.tvl", ":TOP\nLET V1 = 'A'\nGOTO TOP\n"},
    {"forever.rec", SILENT_REC},
    {"shell.tvl", "LET V1 = 'A'\nSHELL sleep 1000\n"},
    {"shell.rec", SILENT_REC},
    {"wait.tvl", "LET V1 = 'A'\nWAIT 1:0:0\n"},
    {"wait.rec", SILENT_REC},
};

// A runner killed outright (SIGKILL: no handler runs) takes everything of its tests with it,
// a SHELL command's children and the private folders too.
TEST_F(TestRun, AKilledRunnerTakesItsTestsWithIt) {
    write(STUCK);
    pid_t pid = start_runner({"-j", "3", "."});
    ASSERT_TRUE(batches_started(3));
    EXPECT_TRUE(process_with(tmp));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (int i = 0; i < 300 && (process_with(tmp) || !entries(tmp).empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(process_with(tmp)) << "a test's process outlived the runner by 3 s";
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// SIGTERM ends a run at once whatever its tests wait on (a SHELL command, a long WAIT in the
// emulator) and whatever it reads (a recording that is a FIFO is refused, not waited on).
TEST_F(TestRun, SigtermEndsTheRunAtOnce) {
    write(STUCK);
    write_file(dir + "/fifo.tvl", "LET V1 = 'A'\n");
    ASSERT_EQ(mkfifo((dir + "/fifo.rec").c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start_runner({"-j", "4", "."}, out[1]);
    close(out[1]);
    ASSERT_TRUE(batches_started(3));
    auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    std::string printed;
    char buf[512];
    pollfd p{out[0], POLLIN, 0};
    for (ssize_t n = 1; n > 0 && poll(&p, 1, 5000) == 1;)
        if ((n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 5.0) << "the runner did not end";   // at once, with room for a loaded machine
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 200 && !(reaped = waitpid(pid, &status, WNOHANG) == pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!reaped) {   // not ended: status 9
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(printed.find("FAIL  fifo.tvl ("), std::string::npos) << printed;
    EXPECT_EQ(last_line(printed), "0 passed, 1 failed") << printed;
    EXPECT_FALSE(process_with(tmp));
}

// A test's own programs (a SHELL command) do not inherit the runner's request to end with it.
TEST_F(TestRun, AShellCommandDoesNotSeeTheEndWithParentRequest) {
    write_file(dir + "/shell.tvl", "SHELL env > seen.txt\n");
    write_file(dir + "/shell.rec", SILENT_REC);
    ProcResult r = test({"shell.tvl"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string seen = read_file(dir + "/seen.txt");
    EXPECT_NE(seen.find("TALVANE_SOCKET="), std::string::npos) << seen;
    EXPECT_EQ(seen.find("TALVANE_END_WITH_PARENT"), std::string::npos) << seen;
}

// TALVANE_END_WITH_PARENT as both children of a runner read it: the parent named goes on, a
// parent already gone (another process id) ends the program at once, anything else is
// passed over.
TEST(TestRunChild, EndWithParentGoesOnOnlyUnderTheParentNamed) {
    struct Case {
        std::string value;
        int status;
    } cases[] = {{std::to_string(getpid()), 0}, {"2", 125}, {"", 0}, {"12x", 0}};
    for (const char* program : {"tvldebug", "talvane"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.value);
            ProcResult r = run_program({bin_path(program), "--version"}, {"TALVANE_END_WITH_PARENT=" + c.value});
            EXPECT_EQ(r.status, c.status) << r.err;
        }
}

// Bad recordings, a script that cannot be read, one script reached twice and a path that
// does not exist: each reported, the other tests run.
TEST_F(TestRun, BadInputIsReportedAndTheOtherTestsRun) {
    write(SUITE, 2);
    write_file(dir + "/helper.tvl", "LET V4 = 'called'\n");
    write_file(dir + "/cut.tvl", "LET V1 = 'A'\n");
    write_file(dir + "/cut.rec", "talvane-recording 1\n0.000 open \"builtin\"\n0.001 en");
    write_file(dir + "/binary.tvl", "LET V1 = 'A'\n");
    write_file(dir + "/binary.rec", std::string("talvane-recording 1\n0.000 open \"b\0\x01\"\n", 37));
    // Found under the folder with their recordings, but no scripts that can be read.
    ASSERT_EQ(mkfifo((dir + "/fifo.tvl").c_str(), 0600), 0);
    ASSERT_EQ(symlink("gone.tvl", (dir + "/dangling.tvl").c_str()), 0);
    write_file(dir + "/fifo.rec", SILENT_REC);
    write_file(dir + "/dangling.rec", SILENT_REC);
    ProcResult r = test({".", "./pass.tvl", "missing/"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "1 passed, 4 failed") << r.out;
    const char* const lines[] = {
        "FAIL  cut.tvl (", "): the recording does not play: ", "cut.rec:3",
        "FAIL  binary.tvl (", "binary.rec:2",
        "FAIL  fifo.tvl (", "): cannot read the script: not a regular file\n",
        "FAIL  dangling.tvl (", "): cannot read the script: No such file or directory\n",
    };
    for (const char* l : lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
    size_t first = r.out.find("PASS  pass.tvl");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(r.out.find("pass.tvl", first + 10), std::string::npos) << "pass.tvl ran twice:\n" << r.out;
    EXPECT_NE(r.err.find("tvldebug: missing/: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tvldebug: note: ./pass.tvl is pass.tvl; it runs once\n"), std::string::npos) << r.err;
}

// Recordings and manifests that are no regular files (a FIFO, a link to /dev/zero) are
// refused at once, neither waited on nor read without end.
TEST_F(TestRun, RecordingsAndManifestsThatAreNoFilesAreRefusedAtOnce) {
    write_file(dir + "/fifo.tvl", "LET V1 = 'A'\n");
    write_file(dir + "/zero.tvl", "LET V1 = 'A'\n");
    ASSERT_EQ(mkfifo((dir + "/fifo.rec").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.list").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.rec").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.list").c_str()), 0);
    auto start = std::chrono::steady_clock::now();
    ProcResult r = test({"--manifest", "fifo.list", "--manifest", "zero.list", "."}, 10000);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "0 passed, 2 failed") << r.out;
    const char* const said[] = {
        "FAIL  fifo.tvl (", "): the recording does not play: fifo.rec: is not a regular file\n",
        "FAIL  zero.tvl (", "): the recording does not play: /dev/zero: is not a regular file\n",
        "tvldebug: cannot read the manifest fifo.list: is not a regular file\n",
        "tvldebug: cannot read the manifest zero.list: is not a regular file\n",
    };
    for (const char* s : said) EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << "\n" << r.out << r.err;
}

// A timeout names the line that was running and what it was, in the script or in one it
// CALLed, whatever the line waits on: the runner's own knowledge, not the batch run's last word.
TEST_F(TestRun, ATimeoutNamesTheLineThatRan) {
    write(STUCK + 2, 4);   // shell and wait
    write_file(dir + "/caller.tvl", "LET V1 = 'A'\nCALL inner.tvl\n");
    write_file(dir + "/inner.tvl", "LET V2 = 'B'\nWAIT 1:0:0\n");
    write_file(dir + "/caller.rec", SILENT_REC);
    ProcResult r = test({"-j", "3", "--timeout", "1", "shell.tvl", "wait.tvl", "caller.tvl"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const char* const said[] = {
        "): timed out after 1 s at shell.tvl:2: SHELL sleep 1000\n",
        "): timed out after 1 s at wait.tvl:2: WAIT 1:0:0\n",
        "): timed out after 1 s at inner.tvl:2: WAIT 1:0:0\n",
    };
    for (const char* s : said) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

// Command lines that cannot start a run: status 2, the reason, no report left half made.
TEST_F(TestRun, RunsThatCannotStart) {
    write(SUITE, 2);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-j", "0", "."}, "-j takes a number"},
        {{"--shard", "3/2", "."}, "--shard takes K/N"},
        {{"--timeout", "soon", "."}, "--timeout takes seconds"},
        {{"--bogus", "."}, "unknown option --bogus"},
        {{}, "no path named"},
        {{"--junit", "pass.tvl/report.xml", "."}, "cannot create the JUnit report pass.tvl/report.xml: Not a directory"},
        {{"--coverage", "no/such/cov.info", "."}, "cannot create the coverage file no/such/cov.info: No such file"},
        {{"--watch-groups"}, "--watch-groups is started by tvldebug --test, not by hand"},
    };
    for (const auto& c : cases) {
        ProcResult r = test(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.error;
    }
    // A tvldebug with no emulator beside it nor on PATH.
    mkdir((dir + "/alone").c_str(), 0700);
    ASSERT_EQ(system(("cp '" + bin_path("tvldebug") + "' '" + dir + "/alone/'").c_str()), 0);
    ProcResult alone = run_program({dir + "/alone/tvldebug", "--test", "."}, {"PATH=" + dir + "/nowhere", "TMPDIR=" + tmp}, "", 10000, dir);
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "tvldebug: cannot find the emulator talvane beside tvldebug or on PATH\n");
    ProcResult batch = run_program({bin_path("tvldebug"), "--batch", "--profile", dir + "/pass.tvl/p.json", "pass.tvl"}, {}, "", 10000, dir);
    EXPECT_EQ(batch.status, 2);
    EXPECT_NE(batch.err.find("tvldebug: cannot create the profile "), std::string::npos) << batch.err;
}

// The demo is a test as it ships: its recording names its parameters; subdemo.tvl, which
// has no recording, is no test but is covered through the demo's CALL.
TEST_F(TestRun, TheDemoIsATest) {
    std::string cmd = "cp -r '" + std::string(TVL_SOURCE_DIR) + "/examples/.' '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ProcResult r = test({"--coverage", "cov.info", "."});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PASS  demo.tvl ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("100.0%  4/4 lines  subdemo.tvl\n"), std::string::npos) << r.out;
    EXPECT_EQ(last_line(r.out), "1 passed, 0 failed");
}

// A thousand tests in one run: all pass, and nothing is left behind.
TEST_F(TestRun, AThousandTests) {
    for (int i = 0; i < 1000; ++i) {
        std::string name = dir + "/s" + std::to_string(i);
        write_file(name + ".tvl", "LET V1 = 'A'\n");
        write_file(name + ".rec", SILENT_REC);
    }
    ProcResult r = test({"-j", "8", "--junit", "j.xml", "."}, 240000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.out), "1000 passed, 0 failed");
    EXPECT_EQ(junit_verdicts(read_junit(dir + "/j.xml")).size(), 1000u);
}

}  // namespace
