// Tests of recording the host link and playing a recording back: sessions with the builtin
// host and a pty host recorded and replayed by the same script, a script changed in one
// TRANSMIT that diverges, both paces, connections after a reset, exact comparison, SET
// RECORD, and recordings that are cut short, hand-edited into nonsense or of another version.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "talvane/host_record.h"
#include "talvane/journal.h"
#include "talvane/tvl.h"
#include "talvane/tvl_host.h"
#include "tests/host/host_fixture.h"
#include "tests/support/proc.h"

// Runs the lines one by one; each result line holds the code, the responded flag and V1.
static std::vector<std::string> run_script(const std::vector<std::string>& lines) {
    std::vector<std::string> results;
    for (const std::string& line : lines) {
        // V1 is emptied before each line, so a line that stores nothing shows V1="" in its result
        // and not the text an earlier READHOST left there.
        tvl_set_variable(1, "");
        int16_t code = run(line);
        // The responded flag is added just for lines that start with READHOST in capitals: " +"
        // when the host answered, " -" when it did not. A TRANSMIT line goes straight from its
        // code to V1.
        std::string flag = line.rfind("READHOST", 0) == 0 ? tvl_host_responded() ? " +" : " -" : "";
        // Quoting keeps control characters visible in a failed comparison: a line feed before
        // "hello" shows as V1="\nhello" with a backslash and an n.
        results.push_back(line + " -> " + std::to_string(code) + flag + " V1=" + record_quote(var(1)));
    }
    return results;
}

// Fixture for a record-then-replay cycle: record() writes the file `rec` and replay() plays that
// same file, both through run_script, so their result lists can be compared with ==.
struct RecordTest : HostTest {
    std::string rec;
    void SetUp() override {
        HostTest::SetUp();
        rec = dir + "/session.rec";
        // The first argument is the replay speed, the second asks for exact comparison of what is
        // sent. Tests start at speed 0 with line ends normalised and set other values themselves.
        replay_configure(0, false);
    }
    // Recording, journal and replay settings are reached through free functions and would outlive
    // the test. Undoing them here also covers a test that an ASSERT ends early.
    void TearDown() override {
        record_stop();
        journal_close();
        replay_configure(1, false);
        HostTest::TearDown();
    }
    // Runs `lines` against `spec` while recording the link into `rec`.
    std::vector<std::string> record(const std::string& spec, const std::vector<std::string>& lines) {
        std::string error;
        // Recording starts before the link opens and stops after it closes, so the file covers the
        // connection from its open event to its end.
        EXPECT_TRUE(record_start(rec, &error)) << error;
        open(spec);
        std::vector<std::string> results = run_script(lines);
        host_close();
        record_stop();
        return results;
    }
    std::vector<std::string> replay(const std::vector<std::string>& lines) {
        open("replay:" + rec);
        std::vector<std::string> results = run_script(lines);
        host_close();
        return results;
    }
    // The number of the recording's line that holds `text`.
    int line_of(const std::string& text) {
        std::string all = read_file(rec);
        size_t at = all.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        // The line number is one more than the count of line ends before the match: a text on the
        // third line has two before it and gives 3.
        return 1 + static_cast<int>(std::count(all.begin(), all.begin() + at, '\n'));
    }
};

// Tests refer to these lines by index: 0 to 3 are the SHOWTIME exchange, 4 is the transmit that
// `listf` varies, 6 the read after it, and 9 the RECEIVE of a file the host does not have. A line
// inserted here shifts them. `dir` must hold notes.txt before the script runs, or the SEND has
// nothing to send.
static std::vector<std::string> builtin_script(const std::string& dir, const std::string& listf) {
    return {
        "TRANSMIT 'SHOWTIME^m'",
        "READHOST 0:0:5 V1",
        "READHOST 0:0:5 V1",
        "READHOST 0:0:5 V1 UNTIL '^q'",
        "TRANSMIT '" + listf + "^m'",
        "WAIT 0:0:5 FOR 'ACCOUNT='",
        "READHOST 0:0:5 V1",
        "SEND " + dir + "/notes.txt TO NOTES ASCII",
        "RECEIVE NOTES TO " + dir + "/back.txt ASCII",
        "RECEIVE NOSUCH TO " + dir + "/none.txt",
        "PTRANSMIT 'BYE^m'",
        "WAIT 0:0:5 FOR 'CPU='",
        "READHOST 0:0:5 V1",
    };
}

TEST_F(RecordTest, BuiltinSessionReplaysWithTheSameScriptAtBothPaces) {
    write_file(dir + "/notes.txt", "first line\r\nsecond line\r\n");
    std::vector<std::string> script = builtin_script(dir, "LISTF @,1");
    std::vector<std::string> recorded = record("builtin", script);
    EXPECT_EQ(recorded[1], "READHOST 0:0:5 V1 -> 0 + V1=\"SHOWTIME\"");
    // The line itself contains the test directory, so the comparison starts at the arrow.
    EXPECT_EQ(recorded[9].substr(recorded[9].find("->")), "-> 9 V1=\"\"");   // no such host file
    std::vector<RecordEvent> events;
    std::string error;
    ASSERT_TRUE(record_load(rec, &events, &error)) << error;
    EXPECT_EQ(events.front().kind, REC_OPEN);
    EXPECT_EQ(events.back().kind, REC_END);
    for (double speed : {0.0, 1.0}) {
        // The recording holds a single connection, and replay_configure comes before each pass
        // over it. Opening a recording again without that call moves on to its next connection, as
        // the reset test below shows.
        replay_configure(speed, false);
        // The recording run, and then the first pass, leave back.txt behind. RECEIVE without
        // REPLACE refuses an existing file, so its code would differ from the recorded 0.
        unlink((dir + "/back.txt").c_str());
        // Codes, flags and V1 must all match, including the date and time line that answers
        // SHOWTIME: it has to come from the recording, since the clock has moved on.
        EXPECT_EQ(replay(script), recorded) << "speed " << speed;
        EXPECT_EQ(read_file(dir + "/back.txt"), "first line\nsecond line\n");
        EXPECT_EQ(replay_first_divergence(), "");
    }
}

TEST_F(RecordTest, ChangedTransmitDivergesWithBothTextsAndDropsTheLink) {
    write_file(dir + "/notes.txt", "notes\n");
    std::vector<std::string> recorded = record("builtin", builtin_script(dir, "LISTF @,1"));
    std::string error;
    // The journal is opened after the recording is made, so it holds what the replay writes and
    // nothing of the first session.
    ASSERT_TRUE(journal_open((dir + "/journal.log").c_str(), &error)) << error;
    std::vector<std::string> replayed = replay(builtin_script(dir, "LISTF @,2"));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(replayed[i], recorded[i]);
    // The host hung up on the changed line: the reads find no response, as with a real host.
    EXPECT_EQ(replayed[6], "READHOST 0:0:5 V1 -> 1 - V1=\"\"");
    // The message names the recording's line with the expected send, and quotes both texts with
    // the escapes of the file format, so the carriage return appears as \r.
    std::string divergence = "replay diverged at " + rec + ":" +
                             std::to_string(line_of("send \"LISTF @,1\\r\"")) +
                             ": expected \"LISTF @,1\\r\", sent \"LISTF @,2\\r\"";
    EXPECT_EQ(replay_first_divergence(), divergence);
    journal_flush();  // the journal is written in batches
    EXPECT_NE(read_file(dir + "/journal.log").find(divergence + "; host link dropped"), std::string::npos);
}

// REPLAY-DIVERGENCE tells a client the divergence of the connection that plays: empty
// before, the whole text after (cut to what a variable holds), read-only, and empty again
// for the next connection.
TEST_F(RecordTest, ReplayDivergenceSettingNamesTheDivergence) {
    const std::string a200(200, 'A');
    const struct {
        std::string expected, sent;   // the recording's send, the client's
        std::string value;            // of REPLAY-DIVERGENCE after it
    } cases[] = {
        {"HELLO", "HELLO", ""},
        {"HELLO", "GOODBYE", "replay diverged at " + rec + ":3: expected \"HELLO\\r\", sent \"GOODBY\""},
        {a200, a200.substr(1) + "B", ("replay diverged at " + rec + ":3: expected \"" + a200 + "\\r\", sent \"" +
                                      a200.substr(1)).substr(0, 252) + "..."},
    };
    auto divergence = [&] {
        tvl_set_variable(2, "?");
        EXPECT_EQ(run("LET V2 = VALUE(REPLAY-DIVERGENCE)"), 0);
        return var(2);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 10));
        std::string send = " send \"" + c.expected + "\\r\"\n";
        write_file(rec, "talvane-recording 1\n0.000 open \"builtin\"\n0.001" + send + "0.002 close\n" +
                        "0.003 open \"builtin\"\n0.004" + send + "0.005 end\n");
        replay_configure(0, false);
        open("replay:" + rec);
        EXPECT_EQ(divergence(), "");
        run("TRANSMIT '" + c.sent + "^m'");
        for (int i = 0; i < 200 && !c.value.empty() && replay_divergence().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(divergence(), c.value);
        EXPECT_EQ(run("SET REPLAY-DIVERGENCE 'x'"), TVL_EXEC_FAILED);
        open("replay:" + rec);   // a reset: the next connection, no divergence yet
        EXPECT_EQ(divergence(), "");
        host_close();
    }
}

TEST_F(RecordTest, PtyHostSessionReplaysIncludingItsHangup) {
    // The first wait takes the shell's prompt, which PS1 ends with DC1 (^q), so nothing is sent
    // before the shell is ready. The reads after 'exit' use up what is left until the last one
    // finds the link down.
    std::vector<std::string> script = {
        "WAIT 0:0:5 FOR '^q'",
        "TRANSMIT 'echo hello^m'",
        "READHOST 0:0:5 V1",
        "READHOST 0:0:5 V1",
        "WTRANSMIT 0:0:5 'exit^m'",
        "READHOST 0:0:5 V1",
        "READHOST 0:0:5 V1",
        "READHOST 0:0:1 V1",
    };
    std::vector<std::string> recorded = record("exec:env PS1=\"$(printf ':\\021')\" sh -i", script);
    EXPECT_EQ(recorded[2], "READHOST 0:0:5 V1 -> 0 + V1=\"echo hello\"");   // the pty's echo
    // The pty ends lines with CR LF and a read stops at the CR, so the LF stays buffered and
    // begins the next value.
    EXPECT_EQ(recorded[3], "READHOST 0:0:5 V1 -> 0 + V1=\"\\nhello\"");
    EXPECT_EQ(recorded[7], "READHOST 0:0:1 V1 -> 1 - V1=\"\"");            // the shell has gone
    // The shell's exit has to be in the file as an event of its own; the replay then drops the
    // link at the same point and the last read gives 1 again.
    EXPECT_NE(read_file(rec).find(" hangup\n"), std::string::npos);
    EXPECT_EQ(replay(script), recorded);
    EXPECT_EQ(replay_first_divergence(), "");
}

TEST_F(RecordTest, ResetPlaysTheNextConnectionAndTheEndClosesTheLink) {
    write_file(rec, "talvane-recording 1\n"
                    "0.000 open \"builtin\"\n"
                    "0.010 recv \"one\\r\"\n"
                    "0.020 close\n"
                    "# a hard reset opened the link again\n"
                    "0.030 open \"builtin\"\n"
                    "0.040 recv \"two\\r\"\n"
                    "0.050 end\n");
    // The second read in each connection must give 1, a dropped link, and not 3, a time-out: the
    // first connection ends at its close event, the second at the end event.
    std::vector<std::string> script = {"READHOST 0:0:2 V1", "READHOST 0:0:2 V1"};
    open("replay:" + rec);
    EXPECT_EQ(run_script(script), (std::vector<std::string>{
        "READHOST 0:0:2 V1 -> 0 + V1=\"one\"", "READHOST 0:0:2 V1 -> 1 - V1=\"\""}));
    // Opening the same recording again stands for the reset: it goes on to the second open event,
    // so the read gives "two" and not "one" again.
    open("replay:" + rec);
    EXPECT_EQ(run_script(script), (std::vector<std::string>{
        "READHOST 0:0:2 V1 -> 0 + V1=\"two\"", "READHOST 0:0:2 V1 -> 1 - V1=\"\""}));
    std::string error;   // no third connection
    EXPECT_FALSE(host_open(("replay:" + rec).c_str(), &error));
    EXPECT_EQ(error, rec + ": the recording holds no further connection (it has 2)");
}

TEST_F(RecordTest, LineEndsCompareNormalisedUnlessExact) {
    struct Case {
        bool exact;
        const char* sent;
        int16_t code;     // of the READHOST that follows: 0 answered, 1 dropped, 3 still waiting
        bool diverges;
    };
    // The recording expects "ECHO A\r\n". With exact comparison "ECHO A\r" is a correct beginning,
    // so nothing diverges and the read times out with 3. With ^m^j^j the first two characters
    // complete the expected line and bring the answer; the last ^j is then a further empty line,
    // compared with "ECHO C\r".
    const Case cases[] = {
        {false, "ECHO A^m", 0, false},   {false, "ECHO A^j", 0, false},
        {false, "ECHO A^m^j", 0, false}, {false, "ECHO B^m", 1, true},
        {true, "ECHO A^m^j", 0, false},  {true, "ECHO A^m", 3, false},   // waits for the LF
        {false, "ECHO A^m^j^j", 0, true},   // answered; the extra empty line is no ECHO C
    };
    write_file(rec, "talvane-recording 1\n0.000 open \"builtin\"\n0.001 send \"ECHO A\\r\\n\"\n"
                    "0.002 recv \"A\\r\"\n0.003 send \"ECHO C\\r\"\n");
    for (const Case& c : cases) {
        replay_configure(0, c.exact);
        open("replay:" + rec);
        EXPECT_EQ(run(std::string("TRANSMIT '") + c.sent + "'"), 0);
        // Without this a read that fails would leave the "A" of an earlier case in V1, and the
        // check for an empty value would fail.
        tvl_set_variable(1, "");
        EXPECT_EQ(run("READHOST 0:0:1 V1"), c.code) << c.sent << " exact " << c.exact;
        EXPECT_EQ(var(1), c.code == 0 ? "A" : "") << c.sent;
        // The divergence may be noted a little after the read returns, so cases that expect one
        // poll for up to 200 times 10 ms, 2 seconds in total.
        for (int i = 0; i < 200 && c.diverges && replay_first_divergence().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(replay_first_divergence().empty(), !c.diverges) << c.sent;
        host_close();
    }
}

TEST_F(RecordTest, SetRecordStartsSwitchesAndStops) {
    open();
    EXPECT_EQ(run("SET RECORD '" + dir + "/a.rec'"), 0);
    std::string value;
    EXPECT_TRUE(tvl_get_setting("RECORD", &value));
    EXPECT_EQ(value, dir + "/a.rec");
    EXPECT_EQ(run("TRANSMIT 'SHOWTIME^m'"), 0);
    EXPECT_EQ(run("SET RECORD '" + dir + "/no/such/dir/b.rec'"), TVL_EXEC_FAILED);
    EXPECT_EQ(record_path(), dir + "/a.rec");   // a refused file leaves the recording running
    // Naming a new file while one is being written ends the first recording properly: a.rec must
    // load, close with its end event and hold nothing of the LISTF sent next.
    EXPECT_EQ(run("SET RECORD '" + dir + "/b.rec'"), 0);
    EXPECT_EQ(run("TRANSMIT 'LISTF^m'"), 0);
    EXPECT_EQ(run("SET RECORD off"), 0);
    EXPECT_TRUE(tvl_get_setting("RECORD", &value));
    EXPECT_EQ(value, "OFF");
    std::string a = read_file(dir + "/a.rec"), b = read_file(dir + "/b.rec");
    EXPECT_NE(a.find(" send \"SHOWTIME\\r\"\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("LISTF"), std::string::npos) << a;
    // The second recording starts with the link as it is, then what was sent since.
    EXPECT_NE(b.find("0.000 open \"builtin\"\n"), std::string::npos) << b;
    EXPECT_NE(b.find(" send \"LISTF\\r\"\n"), std::string::npos) << b;
    std::vector<RecordEvent> events;
    std::string error;
    for (const std::string& f : {dir + "/a.rec", dir + "/b.rec"}) {
        EXPECT_TRUE(record_load(f, &events, &error)) << error;
        EXPECT_EQ(events.back().kind, REC_END);
    }
}

TEST(RecordFormat, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // The 256 values include those the format itself uses: the quote, the backslash, the line feed
    // and NUL, which must be escaped to stay inside one quoted text.
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    std::string text = "talvane-recording 1\n0.000 open \"builtin\"\n1.5 recv " + record_quote(all) + "\n";
    std::vector<RecordEvent> events;
    std::string error;
    ASSERT_TRUE(record_parse(text, "r", &events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].text, all);
    // The fraction may have fewer than three digits and still counts as part of a second: 1.5 is
    // 1500 ms.
    EXPECT_EQ(events[1].ms, 1500);
    EXPECT_EQ(record_quote("LISTF\r\n\x11\"\\"), "\"LISTF\\r\\n\\x11\\\"\\\\\"");   // printable as text
}

TEST(RecordFormat, BrokenRecordingsNameTheLine) {
    // The head takes two lines, so a fault in the line appended to it is reported as r:3, and one
    // in a second appended line as r:4.
    const std::string head = "talvane-recording 1\n0.000 open \"builtin\"\n";
    struct Case {
        std::string text, error;
    };
    // The NUL case gives its length, 17 bytes, because a string built from the bare literal would
    // stop at the NUL.
    const Case cases[] = {
        {"", "r:1: empty file"},
        {"\x7f" "ELF\x02\x01\x01\n\x00\x00", "r:1: not a talvane recording"},
        {"talvane-recording 2\n", "r:1: recording format version 2; this talvane reads version 1"},
        {head + "0.010 recv \"abc", "r:3: the line has no line end"},
        {head + "0.010 recv \"abc\n", "r:3: the text has no closing quote"},
        {head + "x.010 recv \"a\"\n", "r:3: expected a time offset"},
        {head + "0.0100 recv \"a\"\n", "r:3: expected a time offset"},
        {head + "0.010 frob \"a\"\n", "r:3: unknown event \"frob\""},
        {head + "0.010 recv\n", "r:3: \"recv\" needs a text"},
        {head + "0.010 put \"A\"\n", "r:3: \"put\" needs two texts"},
        {head + "0.010 recv \"a\" trailing\n", "r:3: unexpected text after the recv event"},
        {head + "0.010 recv \"\\q\"\n", "r:3: unknown escape \\q"},
        {head + "0.010 recv \"\\x4\"\n", "r:3: \\x must be followed by two hex digits"},
        {head + "0.500 recv \"a\"\n0.400 recv \"b\"\n", "r:4: the time offset goes back"},
        {head + "0.500 end\n0.600 recv \"b\"\n", "r:4: an event after the end line 3"},
        {"talvane-recording 1\n0.000 recv \"a\"\n", "r:2: the first event must be an open"},
        {head + std::string("0.010 recv \"a\0b\"\n", 17), "r:3: a NUL byte"},
        {head + "0.010 recv \"" + std::string(RECORD_TEXT_MAX + 1, 'a') + "\"\n",
         "r:3: a text longer than 8 MiB"},
    };
    for (const Case& c : cases) {
        std::vector<RecordEvent> events;
        std::string error;
        EXPECT_FALSE(record_parse(c.text, "r", &events, &error)) << c.error;
        // Just the start of the message is compared, since some go on with an explanation after
        // the part given here.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        // A refused recording hands back no events, not even the valid open that came before the
        // broken line.
        EXPECT_TRUE(events.empty());
    }
    // Comments, blank lines and DOS line ends are fine.
    std::vector<RecordEvent> events;
    std::string error;
    EXPECT_TRUE(record_parse("talvane-recording 1\r\n# note\r\n\r\n0.0 open \"builtin\"\r\n", "r",
                             &events, &error)) << error;
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(RecordTest, BrokenRecordingIsRefusedAsAHost) {
    write_file(rec, "talvane-recording 1\n0.000 open \"builtin\"\n0.010 recv \"abc");
    std::string error;
    EXPECT_FALSE(host_open(("replay:" + rec).c_str(), &error));
    EXPECT_EQ(error, rec + ":3: the line has no line end: the recording is cut short");
    EXPECT_FALSE(host_is_open());
    EXPECT_FALSE(host_open(("replay:" + dir + "/none.rec").c_str(), &error));
    EXPECT_NE(error.find("cannot open the recording"), std::string::npos) << error;
}

// A recording with one event of 2.1 MB (a screen, a recv) crashed the emulator in its
// terminal model: both play. A recording too large, or a named pipe, is refused at once with
// the place named.
TEST_F(RecordTest, RecordingsOfAnySizePlayOrAreRefusedWithTheirLine) {
    // LAST stands at the very end of the recv event, after 2.1 million other bytes, so the wait
    // succeeds once the event has been played to its end.
    std::string big(2100000, 'x');
    write_file(rec, "talvane-recording 1\n0.000 open \"builtin\"\n0.001 screen \"" + big +
                        "\"\n0.002 recv \"" + big + "LAST\"\n0.003 hangup\n");
    open("replay:" + rec);
    EXPECT_EQ(run("WAIT 0:0:20 FOR 'LAST'"), TVL_OK);
    host_close();

    // Each event line is 1037 bytes, far below the limit for one text, so it is the size of the
    // file that gets it refused.
    std::string line(1023, 'y');
    std::string huge = "talvane-recording 1\n0.000 open \"builtin\"\n";
    while (huge.size() <= RECORD_FILE_MAX) huge += "0.001 recv \"" + line + "\"\n";
    write_file(rec, huge);
    // The expected line is the one that holds the first byte past the limit: the line ends within
    // the first RECORD_FILE_MAX bytes, plus one.
    int past = 1 + static_cast<int>(std::count(huge.begin(), huge.begin() + RECORD_FILE_MAX, '\n'));
    std::string error;
    EXPECT_FALSE(host_open(("replay:" + rec).c_str(), &error));
    EXPECT_EQ(error.substr(0, error.find(" past")),
              rec + ":" + std::to_string(past) + ": the recording goes on");

    std::string fifo = dir + "/fifo.rec";
    // No writer ever opens this pipe, so a plain blocking open for reading would hang the test;
    // the refusal has to come from the file's type.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(host_open(("replay:" + fifo).c_str(), &error));
    EXPECT_EQ(error, "cannot open the recording " + fifo + ": is not a regular file");
    EXPECT_FALSE(host_is_open());
}

// The demo's recording in examples/ reads, and replays the demo's host conversation (the
// lines TVLDEBUG hands to the emulator when it runs demo.tvl and subdemo.tvl).
TEST_F(RecordTest, TheDemoRecordingReplaysTheDemo) {
    std::string demo = std::string(TVL_SOURCE_DIR) + "/examples";
    // `rec` now names a file in the source tree, so this test must not call record(), which would
    // write over it. The script sends notes.txt but receives nothing, so it creates no file there
    // either.
    rec = demo + "/demo.rec";
    std::vector<std::string> results = replay({
        "TRANSMIT 'HELLO USER.DEMO^m'",
        "TRANSMIT 'SHOWTIME^m'",
        "READHOST 0:0:5 V1",
        "TRANSMIT 'LISTF D@,1^m'",
        "SEND " + demo + "/notes.txt TO NOTES.DOC ASCII",
        "TRANSMIT 'LISTF @,1^m'",
        "TRANSMIT 'BYE^m'",
        "WAIT 0:0:5 FOR 'CPU='",
    });
    for (const std::string& r : results) EXPECT_NE(r.find("-> 0"), std::string::npos) << r;
    EXPECT_EQ(replay_first_divergence(), "");
}
