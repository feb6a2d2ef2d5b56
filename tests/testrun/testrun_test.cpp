// tvldebug --test against folders of small scripts with hand-written recordings: the verdicts
// and the summary, the JUnit report read back by a JUnit reader (junit2json), the coverage
// read by genhtml, the profile's counts, -j 1 against -j 8, shards, --strict, --record,
// Ctrl-C, SIGTERM and SIGKILL of the runner, the line a timeout names, bad input (FIFOs and
// devices as recordings and manifests), report paths that are refused, reports written whole,
// and script names of any bytes; every run leaves its temporary folder (TMPDIR) empty.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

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
    // The tests' folders under TMPDIR (the two halves of each worker's private folder) that
    // hold, for each of `ends`, a file whose name ends so: {"batch.err", ".sock"} for a test
    // whose session has started and whose emulator serves.
    size_t test_folders(const std::vector<std::string>& ends) {
        size_t n = 0;
        for (const std::string& worker : entries(tmp))
            for (const std::string& half : entries(tmp + "/" + worker)) {
                std::vector<std::string> files = entries(tmp + "/" + worker + "/" + half);
                n += std::all_of(ends.begin(), ends.end(), [&](const std::string& end) {
                    return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
                        return f.size() >= end.size() && f.compare(f.size() - end.size(), end.size(), end) == 0;
                    });
                });
            }
        return n;
    }
    // Waits up to 5 s for `n` tests to have their batch runs beside their emulators.
    bool batches_started(size_t n) {
        auto started = [&] { return test_folders({"batch.err", ".sock"}) == n; };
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
// A test's DISPLAY output in its <system-out>, its first 64 KiB and a note of the rest.
TEST_F(TestRun, ALongOutputIsCutWithANote) {
    // Lines the debugger passes on whole (80 characters at most): four copies of V3 a DISPLAY.
    std::string part(60, 'x'), line = part + part + part + part;
    std::string script = "LET V2 = 0\nLET V3 = '" + part + "'\n:TOP\nDISPLAY '$3$3$3$3'\nLET V2 = V2 + 1\n"
                         "IF V2 < 280\n  GOTO TOP\nENDIF\n";
    write_file(dir + "/long.tvl", script);
    write_file(dir + "/long.rec", SILENT_REC);
    ProcResult r = test({"--junit", "report.xml", "long.tvl"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string xml = read_file(dir + "/report.xml");
    size_t from = xml.find("<system-out>"), to = xml.find("</system-out>");
    ASSERT_NE(from, std::string::npos) << xml.substr(0, 2000);
    std::string kept = xml.substr(from + 12, to - from - 12);
    std::string note = "[... " + std::to_string(280 * 241 - 65536) + " bytes more not kept]\n";
    ASSERT_GT(kept.size(), note.size());
    EXPECT_EQ(kept.substr(kept.size() - note.size()), note);
    std::string whole;
    for (int i = 0; i < 280; ++i) whole += line + "\n";
    EXPECT_EQ(kept.substr(0, kept.size() - note.size()), whole.substr(0, 65536));
}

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
    EXPECT_NE(record.out.find("): recorded fresh.rec and fresh.out\n"), std::string::npos) << record.out;
    std::string made = read_file(dir + "/logon.rec");
    EXPECT_EQ(made.rfind("talvane-recording 1\n# parameters: USER.DEMO\n", 0), 0u) << made;
    EXPECT_NE(made.find(" send \"HELLO USER.DEMO\\r\"\n"), std::string::npos) << made;
    EXPECT_NE(read_file(dir + "/fresh.rec").find(" send \"SHOWTIME\\r\"\n"), std::string::npos);
    ProcResult again = test({"."});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(last_line(again.out), "2 passed, 0 failed");
}

// A recording's `# skip: REASON` skips its test (it never runs: its script would fail), in
// the test's line, the summary and JUnit; --filter runs the tests whose names, as the
// summary prints them (a manifest's recording included), match one of its patterns.
TEST_F(TestRun, SkipAndFilterChooseTheTests) {
    write_file(dir + "/alpha.tvl", "LET V1 = 'A'\n");
    write_file(dir + "/alpha.rec", SILENT_REC);
    write_file(dir + "/alpha-two.rec", SILENT_REC);
    write_file(dir + "/beta.tvl", "GOTO NOWHERE\n");
    write_file(dir + "/beta.rec", std::string("talvane-recording 1\n# skip: the host's LISTF is being fixed\n") + (SILENT_REC + 20));
    write_file(dir + "/gamma.tvl", "LET V1 = 'G'\n");
    write_file(dir + "/gamma.rec", SILENT_REC);
    write_file(dir + "/all.list", "alpha.tvl\nalpha.tvl alpha-two.rec\nbeta.tvl\ngamma.tvl\n");

    ProcResult all = test({"--manifest", "all.list", "--junit", "j.xml"});
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_TRUE(std::regex_search(all.out, std::regex(R"((^|\n)SKIP  beta\.tvl \([0-9.]+ s\): the host's LISTF is being fixed\n)")))
        << all.out;
    EXPECT_EQ(last_line(all.out), "3 passed, 0 failed, 1 skipped") << all.out;
    json doc = read_junit(dir + "/j.xml");
    EXPECT_EQ(doc["testsuite"][0]["skipped"], 1) << doc;
    EXPECT_EQ(doc["testsuite"][0]["failures"], 0) << doc;
    for (const json& c : doc["testsuite"][0]["testcase"])
        EXPECT_EQ(c.contains("skipped"), c["name"] == "beta.tvl") << c;
    EXPECT_NE(read_file(dir + "/j.xml").find("<skipped message=\"the host&apos;s LISTF is being fixed\"/>"), std::string::npos);

    const struct {
        std::vector<std::string> filters;
        std::vector<std::string> ran;   // in name order
    } cases[] = {
        {{"^alpha"}, {"alpha.tvl", "alpha.tvl [alpha-two.rec]"}},
        {{"two\\.rec\\]$"}, {"alpha.tvl [alpha-two.rec]"}},
        {{"^g", "^b"}, {"beta.tvl", "gamma.tvl"}},
        {{"A"}, {}},   // letter case counts
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--manifest", "all.list", "--junit", "j.xml"};
        for (const std::string& f : c.filters) args.insert(args.end(), {"--filter", f});
        ProcResult r = test(args);
        SCOPED_TRACE(c.filters[0]);
        std::vector<std::string> ran;
        if (!c.ran.empty()) {
            json report = read_junit(dir + "/j.xml");
            for (const json& t : report["testsuite"][0]["testcase"]) ran.push_back(t["file"]);
        }
        EXPECT_EQ(ran, c.ran) << r.out;
        EXPECT_EQ(r.status, c.ran.empty() ? 1 : 0) << r.out << r.err;
        if (c.ran.empty()) {
            EXPECT_EQ(r.err, "tvldebug: no test's name matches --filter\n");
        }
    }
}

// A test's DISPLAY output is compared with STEM.out beside its recording (or the file its
// manifest line names): a match passes, a difference fails with its unified diff in the
// test's line, the summary and the JUnit failure; no .out, or `# output: not compared`,
// compares nothing; an expected output that cannot be read fails.
TEST_F(TestRun, TheOutputIsComparedWithTheExpectedOne) {
    const char* const shows = "DISPLAY 'one'\nDISPLAY 'two'\nDISPLAY 'three'\n";
    const std::string not_compared = std::string("talvane-recording 1\n# output: not compared\n") + (SILENT_REC + 20);
    const FixtureFile files[] = {
        {"match.tvl", shows}, {"match.rec", SILENT_REC}, {"match.out", "one\ntwo\nthree\n"},
        {"differ.tvl", shows}, {"differ.rec", SILENT_REC}, {"differ.out", "one\nTWO\nthree\n"},
        {"none.tvl", shows}, {"none.rec", SILENT_REC},
        {"loose.tvl", shows}, {"loose.rec", not_compared.c_str()}, {"loose.out", "something else\n"},
        {"named.tvl", shows}, {"named.rec", SILENT_REC}, {"named.out", "not this one\n"}, {"named-again.rec", SILENT_REC},
        {"expected.txt", "one\ntwo\nthree\n"},
        {"bad.tvl", shows}, {"bad.rec", "talvane-recording 1\n# output: sometimes\n0.000 open \"builtin\"\n0.001 end\n"},
        {"tests.list", "match.tvl\ndiffer.tvl\nnone.tvl\nloose.tvl\nnamed.tvl named.rec expected.txt\n"
                       "named.tvl named-again.rec missing.txt\nbad.tvl\n"},
    };
    write(files);
    ProcResult r = test({"--manifest", "tests.list", "--junit", "j.xml"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "4 passed, 3 failed") << r.out;
    const std::string diff = "--- differ.out\n+++ the output\n@@ -1,3 +1,3 @@\n one\n-TWO\n+two\n three\n";
    auto indented = [&](const std::string& indent) {
        std::string out;
        for (size_t at = 0, end; at < diff.size(); at = end + 1) out += indent + diff.substr(at, (end = diff.find('\n', at)) - at + 1);
        return out;
    };
    const char* const said[] = {
        "PASS  match.tvl (", "PASS  none.tvl (", "PASS  loose.tvl (", "PASS  named.tvl (",
        "): cannot read the expected output missing.txt: does not exist\n",
        "FAIL  bad.tvl (", "): the recording does not play: bad.rec:2: \"# output:\" takes \"not compared\", not \"sometimes\"\n",
    };
    for (const char* s : said) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    EXPECT_NE(r.out.find("): the output differs from differ.out\n" + indented("    ")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndiffer.tvl: the output differs from differ.out\n" + indented("  ") + "4 passed"),
              std::string::npos) << r.out;
    std::string xml = read_file(dir + "/j.xml");
    EXPECT_NE(xml.find("<failure message=\"the output differs from differ.out\" type=\"output\">the output differs from "
                       "differ.out\n" + diff + "</failure>"), std::string::npos) << xml;
}

// --record writes STEM.out beside each recording it writes, from the same run, and keeps the
// old recording's header comments; the old .out stays when the recording is not made, and
// none is written under `# output: not compared`; a skipped test is not recorded at all.
// Replayed, the new snapshots pass.
TEST_F(TestRun, RecordWritesTheOutputBesideTheRecording) {
    // The comments a recording's header may hold, the emulator's own among them (not kept
    // twice: the new recording has its own).
    const std::string header = "talvane-recording 1\n# parameters: USER.DEMO\n# output: not compared\n# made by hand\n";
    const std::string quiet_rec = header + "# host link recording started 2026-12-01 10:00:00 +0000\n" + (SILENT_REC + 20);
    const std::string skipped = "talvane-recording 1\n# skip: not today\n" + std::string(SILENT_REC + 20);
    const FixtureFile files[] = {
        {"greet.tvl", "DISPLAY 'hello $1'\nTRANSMIT 'SHOWTIME^m'\nREADHOST 0:0:5 V6\nDISPLAY 'bye'\n"},
        {"greet.rec", SILENT_REC}, {"greet.out", "stale\n"},
        {"quiet.tvl", "DISPLAY 'x $1'\n"}, {"quiet.rec", quiet_rec.c_str()},
        {"broken.tvl", "DISPLAY 'new'\nGOTO NOWHERE\n"}, {"broken.rec", SILENT_REC}, {"broken.out", "old\n"},
        {"later.tvl", "DISPLAY 'x'\n"}, {"later.rec", skipped.c_str()},
    };
    write(files);
    ProcResult r = test({"--record", "."});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "2 passed, 1 failed, 1 skipped") << r.out;
    EXPECT_NE(r.out.find("): recorded greet.rec and greet.out\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("): recorded quiet.rec\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/greet.out"), "hello \nbye\n");
    std::string quiet = read_file(dir + "/quiet.rec");
    EXPECT_EQ(quiet.rfind(header + "# host link recording started ", 0), 0u) << quiet;
    EXPECT_EQ(quiet.find("2026-12-01"), std::string::npos) << quiet;
    EXPECT_EQ(access((dir + "/quiet.out").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(dir + "/broken.out"), "old\n");
    EXPECT_EQ(read_file(dir + "/broken.rec"), SILENT_REC);
    EXPECT_EQ(read_file(dir + "/later.rec"), skipped);
    EXPECT_EQ(access((dir + "/later.out").c_str(), F_OK), -1);
    ProcResult again = test({"greet.tvl", "quiet.tvl"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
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
    write_file(dir + "/bad.list", "greet.tvl greet.rec greet.out more\n");
    ProcResult bad = test({"--manifest", "bad.list", "greet.tvl"});
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.err.find("tvldebug: bad.list:1: a line names a script and at most its recording and its expected output\n"),
              std::string::npos)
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
    // The three endless tests have their emulators and sessions by now.
    EXPECT_TRUE(batches_started(3));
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

// The live processes (zombies left out) whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t paren = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (paren != std::string::npos && sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z')
            found.push_back(atoi(e->d_name));
    }
    if (d) closedir(d);
    return found;
}

bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
}

// A runner killed outright (SIGKILL: no handler runs) takes everything of its tests with it:
// its workers (forked, so found as the runner's children that run tvldebug --test too, and
// theirs), a SHELL command's children and the private folders too.
TEST_F(TestRun, AKilledRunnerTakesItsTestsWithIt) {
    write(STUCK);
    pid_t pid = start_runner({"-j", "3", "."});
    ASSERT_TRUE(batches_started(3));
    EXPECT_TRUE(process_with(tmp));
    std::vector<pid_t> workers;
    for (pid_t keeper : children_of(pid)) {
        std::string cmdline = read_file("/proc/" + std::to_string(keeper) + "/cmdline");
        // Not an emulator, nor the watcher (started, not forked).
        if (cmdline.find("--test") == std::string::npos || cmdline.find("--watch-groups") != std::string::npos)
            continue;
        workers.push_back(keeper);
        for (pid_t child : children_of(keeper)) workers.push_back(child);
    }
    EXPECT_EQ(workers.size(), 6u) << "a keeper and its child for each of 3 jobs";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    auto any_alive = [&] { return std::any_of(workers.begin(), workers.end(), alive); };
    for (int i = 0; i < 300 && (process_with(tmp) || any_alive() || !entries(tmp).empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(any_alive()) << "a worker outlived the runner by 3 s";
    EXPECT_FALSE(process_with(tmp)) << "a test's process outlived the runner by 3 s";
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// The testcase of `name` in a JUnit report, its times left out.
std::string junit_case(const std::string& xml, const std::string& name) {
    size_t from = xml.find("<testcase name=\"" + name + "\"");
    size_t to = xml.find("</testcase>", from);
    return from == std::string::npos || to == std::string::npos ? "" : without_times(xml.substr(from, to - from));
}

// A session that ends badly in a worker leaves nothing for the worker's next one: after a
// failed line deep in a CALL and a GOSUB, after a session stopped at its timeout (a stop
// signal caught by the session), the next test's verdict and trace are those it has alone.
TEST_F(TestRun, ASessionLeavesItsWorkerAsFresh) {
    write_file(dir + "/inner.tvl", "GOSUB DEEP\n:DEEP\nLET V5 = 'deep'\nGOTO NOWHERE\n");
    const FixtureFile files[] = {
        {"a-fail.tvl", "LET V1 = 'A'\nCALL inner.tvl\n"},
        {"b-after.tvl", PASS_TVL},
        {"c-wait.tvl", "LET V1 = 'A'\nWAIT 1:0:0\n"},
        {"d-after.tvl", "LET V3 = 'd'\nTRANSMIT 'HELLO^m'\nREADHOST 0:0:2 V1\n"},
    };
    write(files);
    write(SUITE + 2, 1);   // helper.tvl, which b-after.tvl CALLs
    for (const char* rec : {"a-fail.rec", "c-wait.rec"}) write_file(dir + "/" + rec, SILENT_REC);
    for (const char* rec : {"b-after.rec", "d-after.rec"}) write_file(dir + "/" + rec, HELLO_REC);
    ProcResult all = test({"-j", "1", "--timeout", "1", "--junit", "all.xml", "."});
    EXPECT_EQ(all.status, 1) << all.out << all.err;
    EXPECT_EQ(last_line(all.out), "2 passed, 2 failed") << all.out;
    std::string together = read_file(dir + "/all.xml");
    for (const char* name : {"b-after.tvl", "d-after.tvl"}) {
        ProcResult alone = test({"--junit", "alone.xml", name});
        EXPECT_EQ(alone.status, 0) << name << alone.out << alone.err;
        std::string fresh = junit_case(read_file(dir + "/alone.xml"), name);
        EXPECT_NE(fresh, "") << name;
        EXPECT_EQ(junit_case(together, name), fresh) << name;
    }
}

// A session that does not end when stopped (its SHELL command ignores SIGTERM) is killed
// with its worker's child; the keeper's new child runs the next test, and nothing is left.
TEST_F(TestRun, AStuckSessionIsKilledAndItsWorkerGoesOn) {
    write_file(dir + "/a-stuck.tvl", "SHELL sh -c 'trap \"\" TERM; sleep 1000'\n");
    write_file(dir + "/b-next.tvl", "LET V1 = 'b'\n");
    for (const char* rec : {"a-stuck.rec", "b-next.rec"}) write_file(dir + "/" + rec, SILENT_REC);
    ProcResult r = test({"-j", "1", "--timeout", "1", "."});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("TIME  a-stuck.tvl ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS  b-next.tvl ("), std::string::npos) << r.out;
    EXPECT_FALSE(process_with(tmp));
}

// The tests of one worker (-j 1) one after another: each runs from its own folder, whatever
// the one before it moved to (CD, a drive command); the move itself is seen by the test
// that makes it.
TEST_F(TestRun, EachTestRunsFromItsOwnFolderWhateverTheLastOneMovedTo) {
    mkdir((dir + "/dee").c_str(), 0700);
    struct {
        const char* folder;
        const char* script;
        std::string expect;   // where its SHELL runs
    } cases[] = {
        {"1", "CD ..\nSHELL pwd > moved.txt\n", dir},
        {"2", "SHELL pwd > where.txt\n", dir + "/2"},
        {"3", "D:\nSHELL pwd > moved.txt\n", dir + "/dee"},
        {"4", "SHELL pwd > where.txt\n", dir + "/4"},
    };
    for (auto& c : cases) {
        mkdir((dir + "/" + c.folder).c_str(), 0700);
        write_file(dir + "/" + c.folder + "/t.tvl", c.script);
        write_file(dir + "/" + c.folder + "/t.rec", SILENT_REC);
    }
    ProcResult r = run_program({bin_path("tvldebug"), "--test", "-j", "1", "1", "2", "3", "4"},
                               {"TMPDIR=" + tmp, "TVL_DRIVE_D=" + dir + "/dee"}, "", 30000, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "4 passed, 0 failed") << r.out;
    for (auto& c : cases) {
        std::string file = c.expect + (c.expect == dir + "/" + c.folder ? "/where.txt" : "/moved.txt");
        EXPECT_EQ(read_file(file), c.expect + "\n") << c.folder;
    }
}

// SIGTERM ends a run at once whatever its tests wait on (a SHELL command, a long WAIT in the
// emulator) and whatever it reads (a recording that is a FIFO is refused, not waited on).
TEST_F(TestRun, SigtermEndsTheRunAtOnce) {
    write(STUCK);
    // A SHELL command whose process takes the stop only after the first look at the group
    // (it ignores SIGTERM for two seconds, then becomes a plain sleep).
    write_file(dir + "/late.tvl", "LET V1 = 'A'\nSHELL sh -c \"trap '' TERM; sleep 2; trap - TERM; exec sleep 1000\"\n");
    write_file(dir + "/late.rec", SILENT_REC);
    write_file(dir + "/fifo.tvl", "LET V1 = 'A'\n");
    ASSERT_EQ(mkfifo((dir + "/fifo.rec").c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start_runner({"-j", "5", "."}, out[1]);
    close(out[1]);
    ASSERT_TRUE(batches_started(4));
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
// parent already gone (another process id) ends the program at once with a line that says
// so, anything else is passed over.
TEST(TestRunChild, EndWithParentGoesOnOnlyUnderTheParentNamed) {
    struct Case {
        std::string value;
        int status;
        std::string says;
    } cases[] = {{std::to_string(getpid()), 0, ""},
                 {"2", 125, "TALVANE_END_WITH_PARENT names process 2, which is not this process's parent ("},
                 {"", 0, ""},
                 {"12x", 0, ""}};
    for (const char* program : {"tvldebug", "talvane"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.value);
            ProcResult r = run_program({bin_path(program), "--version"}, {"TALVANE_END_WITH_PARENT=" + c.value});
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.says.empty()) EXPECT_EQ(r.err, "");
            else EXPECT_EQ(r.err.rfind(std::string(program) + ": " + c.says, 0), 0u) << r.err;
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

// A command line that is refused, and the words of its reason.
struct RefusedCommand {
    std::vector<std::string> args;
    const char* error;
};

// Command lines that cannot start a run: status 2, the reason, no report left half made.
TEST_F(TestRun, RunsThatCannotStart) {
    write(SUITE, 2);
    const RefusedCommand cases[] = {
        {{"-j", "0", "."}, "-j takes a number"},
        {{"--shard", "3/2", "."}, "--shard takes K/N"},
        {{"--shard", "4294967297/4294967298", "."}, "--shard takes K/N"},   // would wrap to 1/2
        {{"--shard", "1/99999999999999999999", "."}, "--shard takes K/N"},
        {{"--shard", "+1/2", "."}, "--shard takes K/N"},
        {{"--shard", "1/2x", "."}, "--shard takes K/N"},
        {{"--timeout", "soon", "."}, "--timeout takes seconds"},
        {{"--bogus", "."}, "unknown option --bogus"},
        {{}, "no path named"},
        {{"--junit", "pass.tvl/report.xml", "."}, "cannot create the JUnit report pass.tvl/report.xml: Not a directory"},
        {{"--coverage", "no/such/cov.info", "."}, "cannot create the coverage file no/such/cov.info: No such file"},
        {{"--watch-groups"}, "--watch-groups is started by tvldebug --test, not by hand"},
        {{"--filter", "pass(", "."}, "--filter pass(: not a regular expression the runner takes: "},
        {{"--filter", "(a)\\1", "."}, "--filter (a)\\1: not a regular expression the runner takes: back-references"},
        {{"--filter", std::string(1001, 'a'), "."}, "it is longer than 1000 characters"},
        {{"--filter"}, "--filter needs a regular expression"},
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

// Every file of a folder (not its hidden ones' contents) with its text or its link's target,
// so that a run can be seen to have changed nothing and left no temporary file.
std::map<std::string, std::string> folder_state(const std::string& dir) {
    std::map<std::string, std::string> state;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name, path = dir + "/" + name;
            struct stat st;
            if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0) continue;
            char target[4096] = {};
            if (S_ISLNK(st.st_mode)) state[name] = "-> " + std::string(target, static_cast<size_t>(std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target - 1))));
            else if (S_ISREG(st.st_mode)) state[name] = read_file(path);
            else state[name] = "(not a file)";
        }
        closedir(d);
    }
    return state;
}

// Report paths that would overwrite an input, another report, or what a link points to:
// refused before anything runs (status 2), every file as it was, nothing left beside them.
TEST_F(TestRun, ReportPathsThatWouldOverwriteSomethingAreRefused) {
    write(SUITE, 3);   // pass.tvl, pass.rec, helper.tvl
    write_file(dir + "/second.tvl", "LET V1 = 'A'\n");
    write_file(dir + "/second.rec", SILENT_REC);
    write_file(dir + "/script.txt", "LET V1 = 'A'\n");           // a script named on its own
    write_file(dir + "/params.data", SILENT_REC);                // a recording a manifest names
    write_file(dir + "/list.txt", "pass.tvl params.data\n");
    write_file(dir + "/pass.out", "yes\n");
    write_file(dir + "/target.xml", "the file a link points to\n");
    ASSERT_EQ(symlink("target.xml", (dir + "/link.xml").c_str()), 0);
    ASSERT_EQ(symlink("nothing.xml", (dir + "/dangling.xml").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.xml").c_str(), 0600), 0);
    const RefusedCommand cases[] = {
        // A shell glob after the option: the first script becomes the report's name.
        {{"--coverage", "pass.tvl", "second.tvl"}, "cannot create the coverage file pass.tvl: a report may not be named like a script"},
        {{"--junit", "second.REC", "."}, "cannot create the JUnit report second.REC: a report may not be named like a script"},
        {{"--profile", "script.txt", "script.txt"},
         "profile script.txt: it is one of the run's scripts, recordings, expected outputs or manifests"},
        {{"--junit", "pass.out", "."}, "JUnit report pass.out: it is one of the run's"},   // pass.rec's expected output
        {{"--junit", "list.txt", "--manifest", "list.txt"}, "report list.txt: it is one of the run's"},
        {{"--coverage", "./params.data", "--manifest", "list.txt"}, "file ./params.data: it is one of the run's"},
        {{"--junit", "same.out", "--coverage", "same.out", "--profile", "same.out", "."}, "coverage file same.out: --junit names it too"},
        {{"--junit", "same.out", "--profile", "./same.out", "."}, "profile ./same.out: --junit names it too"},
        {{"--junit", "-", "--coverage", "-", "."}, "coverage file -: --junit names it too"},
        {{"--junit", "link.xml", "."}, "JUnit report link.xml: it is a symbolic link"},
        {{"--junit", "dangling.xml", "."}, "JUnit report dangling.xml: it is a symbolic link"},
        {{"--coverage", "fifo.xml", "."}, "coverage file fifo.xml: it is not a regular file"},
        {{"--profile", ".", "."}, "profile .: it is not a regular file"},
    };
    const auto before = folder_state(dir);
    for (const auto& c : cases) {
        ProcResult r = test(c.args, 10000);
        EXPECT_EQ(r.status, 2) << c.error << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.error;
        EXPECT_EQ(folder_state(dir), before) << c.error;
    }
    // A batch run's profile by the same rules, against the words of its command line.
    const RefusedCommand batch_cases[] = {
        {{"link.xml", "pass.tvl"}, "cannot create the profile link.xml: it is a symbolic link"},
        {{"pass.tvl", "pass.tvl"}, "cannot create the profile pass.tvl: a report may not be named like a script"},
        {{"script.txt", "script.txt"}, "cannot create the profile script.txt: it is named on the command line too"},
        {{"-", "pass.tvl"}, "cannot create the profile -: the profile of --batch goes to a file"},
    };
    for (const auto& c : batch_cases) {
        std::vector<std::string> args = {bin_path("tvldebug"), "--batch", "--profile"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcResult r = run_program(args, {"TMPDIR=" + tmp}, "", 10000, dir);
        EXPECT_EQ(r.status, 2) << c.error << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(folder_state(dir), before) << c.error;
    }
}

// A report is made at the end, whole: a runner killed part-way leaves the old report as it
// was (and no new one, no temporary file); a run that ends replaces it, keeping its
// permissions; "-" puts a report alone on standard output, the test lines on standard error.
TEST_F(TestRun, AReportIsWrittenWholeAtTheEnd) {
    write(SUITE, 2);
    write(FOREVER);
    write_file(dir + "/helper.tvl", "LET V4 = 'called'\n");
    write_file(dir + "/j.xml", "the old report\n");
    ASSERT_EQ(chmod((dir + "/j.xml").c_str(), 0640), 0);
    const auto before = folder_state(dir);
    int lines[2];
    ASSERT_EQ(pipe2(lines, O_CLOEXEC), 0);
    pid_t pid = start_runner({"-j", "2", "--junit", "j.xml", "--coverage", "c.info", "."}, lines[1]);
    close(lines[1]);
    // pass.tvl has passed while forever.tvl runs on.
    std::string printed;
    char buf[512];
    for (ssize_t n = 1; n > 0 && printed.find("PASS  pass.tvl") == std::string::npos;)
        if ((n = read(lines[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
    close(lines[0]);
    EXPECT_NE(printed.find("PASS  pass.tvl"), std::string::npos) << printed;
    EXPECT_TRUE(batches_started(1));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(folder_state(dir), before);
    for (int i = 0; i < 500 && process_with(tmp); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string cmd = "rm -rf '" + tmp + "'/*";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();

    ProcResult r = test({"--junit", "j.xml", "pass.tvl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(junit_verdicts(read_junit(dir + "/j.xml")), (std::map<std::string, std::string>{{"pass.tvl", ""}}));
    struct stat st;
    ASSERT_EQ(stat((dir + "/j.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder_state(dir).size(), before.size()) << "a temporary file was left";

    ProcResult out = test({"--coverage", "-", "pass.tvl"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.rfind("TN:\nSF:", 0), 0u) << out.out;
    EXPECT_EQ(out.out.size() - out.out.rfind("end_of_record\n"), 14u) << out.out;
    EXPECT_NE(out.err.find("PASS  pass.tvl ("), std::string::npos) << out.err;
    EXPECT_EQ(last_line(out.err), "1 passed, 0 failed") << out.err;
}

// A script in a folder is known by its real path: a link by its target's, which it runs
// from (its CALLs found beside the target), a script reached through a link to its folder
// too, so it runs once; the others by the folder's real path.
TEST_F(TestRun, LinkedScriptsAreKnownByTheirTargets) {
    for (const char* folder : {"/suite", "/elsewhere"}) mkdir((dir + folder).c_str(), 0700);
    write_file(dir + "/suite/a.tvl", "LET V1 = 'a'\n");
    write_file(dir + "/elsewhere/real.tvl", "CALL helper.tvl\n");
    write_file(dir + "/elsewhere/helper.tvl", "LET V1 = 'helped'\n");
    ASSERT_EQ(symlink("../elsewhere/real.tvl", (dir + "/suite/b.tvl").c_str()), 0);
    ASSERT_EQ(symlink("suite", (dir + "/via").c_str()), 0);
    for (const char* rec : {"/suite/a.rec", "/suite/b.rec"}) write_file(dir + rec, SILENT_REC);
    ProcResult r = test({"--coverage", "-", "suite", "via"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.err), "2 passed, 0 failed") << r.err;
    char* real = realpath(dir.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string root = real;
    free(real);
    for (const std::string& path : {root + "/suite/a.tvl", root + "/elsewhere/real.tvl", root + "/elsewhere/helper.tvl"})
        EXPECT_NE(r.out.find("SF:" + path + "\n"), std::string::npos) << path << "\n" << r.out;
}

// Scripts named with control characters, with bytes that are not UTF-8 and with a line end:
// every name printed escaped, every report with every script it can carry under its name
// as it is on disk (lcov takes bytes; the profile gives the bytes beside a display form),
// the name with a line end left out of the tracefile with a warning, and genhtml renders it.
TEST_F(TestRun, ScriptNamesKeepTheirBytesAndArePrintedEscaped) {
    const struct {
        std::string name;       // the script, NAME.rec beside it
        std::string printed;    // on its test line
        bool utf8;              // else the profile gives its bytes
    } names[] = {
        {"esc\x1b[31m", "esc\\x1B[31m", true},
        {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J", true},    // a C1 control in UTF-8
        {"caf\xc3\xa9", "caf\xc3\xa9", true},
        {"bad\xff", "bad\\xFF", false},
        {"overlong\xc0\xaf", "overlong\\xC0\\xAF", false},
        {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80", false},
        {"line\nend", "line\\x0Aend", true},
    };
    for (const auto& n : names) {
        write_file(dir + "/" + n.name + ".tvl", "LET V1 = 'A'\n");
        write_file(dir + "/" + n.name + ".rec", SILENT_REC);
    }
    ProcResult r = test({"--junit", "j.xml", "--coverage", "c.info", "--profile", "p.json", "."});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "7 passed, 0 failed") << r.out;
    for (const std::string& text : {r.out, r.err})
        for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << text;
    char* real = realpath(dir.c_str(), nullptr);
    std::string abs = real;
    free(real);
    EXPECT_NE(r.err.find("tvldebug: warning: " + abs + "/line\\x0Aend.tvl is left out of the coverage file"),
              std::string::npos) << r.err;

    std::string cov = read_file(dir + "/c.info");
    json profile = json::parse(read_file(dir + "/p.json"));
    std::map<std::string, json> scripts;   // by the name the profile gives
    for (const json& s : profile["scripts"]) {
        std::string name = s["path"].get<std::string>();
        if (s.contains("path_bytes")) {
            name.clear();
            for (const json& b : s["path_bytes"]) name += static_cast<char>(b.get<int>());
        }
        scripts[name] = s;
    }
    for (const auto& n : names) {
        SCOPED_TRACE(n.printed);
        std::string path = abs + "/" + n.name + ".tvl";
        EXPECT_NE(r.out.find("PASS  " + n.printed + ".tvl ("), std::string::npos) << r.out;
        bool in_lcov = cov.find("SF:" + path + "\nDA:1,1\n") != std::string::npos;
        EXPECT_EQ(in_lcov, n.name.find('\n') == std::string::npos) << cov;
        ASSERT_TRUE(scripts.count(path)) << profile.dump(1);
        EXPECT_EQ(scripts[path].contains("path_bytes"), !n.utf8);
    }
    // The JUnit reader takes every name; genhtml renders the tracefile.
    EXPECT_EQ(junit_verdicts(read_junit(dir + "/j.xml")).size(), 7u);
    ProcResult html = run_program({"/usr/bin/env", "genhtml", "-q", "-o", dir + "/html", dir + "/c.info"});
    if (html.status == 127) GTEST_SKIP() << "genhtml is not installed (Debian's lcov)";
    EXPECT_EQ(html.status, 0) << html.out << html.err;
    EXPECT_EQ(access((dir + "/html/index.html").c_str(), F_OK), 0);
}

// The demo is a test as it ships: its recording names its parameters, demo.out its output
// (a change to what it displays fails it); subdemo.tvl, which has no recording, is no test
// but is covered through the demo's CALL.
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
