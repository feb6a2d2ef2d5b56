// Tests of the host commands through the interpreter: REMRUN's conversation, READHOST's
// forms and errors, the prompt-waiting transmits, a dropped link, and the file transfers.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "talvane/host_screen_accept.h"
#include "talvane/transfer.h"
#include "talvane/tvl.h"
#include "talvane/tvl_host.h"
#include "tests/host/host_fixture.h"
#include "tests/support/proc.h"

TEST_F(HostTest, RemrunConversationThroughTheInterpreter) {
    open();
    ASSERT_TRUE(tvl_set_variable(0, "SHOWTIME ^m"));
    EXPECT_EQ(run("set literal-escape '~~'"), 0);
    EXPECT_EQ(run("transmit '$0'"), 0);
    EXPECT_EQ(run("readhost 0:0:5 v2"), 0);
    EXPECT_TRUE(tvl_host_responded());
    EXPECT_EQ(var(2), "SHOWTIME ");   // the echo, up to the carriage return
    EXPECT_EQ(run("let v7=''"), 0);
    EXPECT_EQ(run("readhost 0:0:10 v2 until '^m^q' terminator v7"), 0);
    EXPECT_EQ(var(2).substr(0, 1), "\n");
    EXPECT_EQ(var(7), "\r");
    EXPECT_EQ(run("readhost 0:0:10 v2 until '^m^q' terminator v7"), 0);
    EXPECT_EQ(var(2), "\n:");
    EXPECT_EQ(var(7), "\x11");
    // Nothing more comes: a time-out, and the responded flag drops.
    EXPECT_EQ(run("readhost 0:0:1 v2 until '^m^q' terminator v7"), TVL_TIMEOUT);
    EXPECT_FALSE(tvl_host_responded());
    EXPECT_EQ(read_file(dir + "/host.log"), "SHOWTIME \n");
}

TEST_F(HostTest, ReadhostSplitsLongLinesAndLeavesTheRestBuffered) {
    open("exec:printf '%0300d\\r'; sleep 30");
    EXPECT_EQ(run("readhost 0:0:5 v2"), 0);   // cut at the value bound
    EXPECT_EQ(var(2), std::string(TVL_VALUE_MAX, '0'));
    EXPECT_EQ(run("readhost 0:0:5 v2 terminator v7"), 0);
    EXPECT_EQ(var(2), std::string(300 - TVL_VALUE_MAX, '0'));
    EXPECT_EQ(var(7), "\r");
}

TEST_F(HostTest, HostCommandSyntaxAndRangeErrors) {
    open();
    const std::pair<const char*, int16_t> cases[] = {
        {"readhost", TVL_BAD_SYNTAX},
        {"readhost soon v2", TVL_BAD_SYNTAX},
        {"readhost 0:0:1", TVL_BAD_SYNTAX},
        {"readhost 0:0:1 x2", TVL_BAD_SYNTAX},
        {"readhost 0:0:1 v999", TVL_EXEC_FAILED},
        {"readhost 0:0:1 v2 until", TVL_BAD_SYNTAX},
        {"readhost 0:0:1 v2 until ''", TVL_BAD_SYNTAX},
        {"readhost 0:0:1 v2 terminator v999", TVL_EXEC_FAILED},
        {"readhost 0:0:1 v2 sideways", TVL_BAD_SYNTAX},
        {"transmit", TVL_BAD_SYNTAX},
        {"transmit 'open", TVL_BAD_SYNTAX},
        {"transmit 'a' 'b'", TVL_BAD_SYNTAX},
        {"wtransmit 'x'", TVL_BAD_SYNTAX},
        {"accept", TVL_BAD_SYNTAX},
        {"accept v999", TVL_EXEC_FAILED},
        {"send", TVL_BAD_SYNTAX},
        {"send a.txt", TVL_BAD_SYNTAX},
        {"receive x to y sideways", TVL_BAD_SYNTAX},
        {"send x to y replace", TVL_BAD_SYNTAX},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(run(line), code) << line;
}

TEST_F(HostTest, WaitForAndPromptTransmits) {
    open();
    EXPECT_EQ(run("transmit 'FROB^m'"), 0);
    EXPECT_EQ(run("wait 0:0:5 for 'CIERR 975'"), 0);
    EXPECT_EQ(run("wait 0:0:1 for 'NEVER'"), TVL_TIMEOUT);
    // The prompt was consumed by the failed wait; an empty line brings the next one.
    EXPECT_EQ(run("transmit '^m'"), 0);
    EXPECT_EQ(run("wtransmit 0:0:5 'LISTF^m'"), 0);
    EXPECT_EQ(run("wait 0:0:5 for 'DATA1'"), 0);
    EXPECT_EQ(run("ptransmit 'SHOWME^m'"), 0);
    EXPECT_EQ(run("wait 0:0:5 for 'LOGON:'"), 0);
}

TEST_F(HostTest, ALostLinkAnswersNoCarrierAtOnce) {
    open("exec:true");
    std::string out;
    char ended;
    while (host_read(&out, "", 255, 30000, &ended)) {
    }
    EXPECT_EQ(run("transmit 'x'"), 1);
    EXPECT_EQ(run("readhost 0:0:30 v2"), 1);
    EXPECT_FALSE(tvl_host_responded());
    EXPECT_EQ(run("wait 0:0:30 for 'x'"), 1);
    EXPECT_EQ(run("send a to b"), TVL_HOST_NO_TRANSFER);
}

struct TransferTest : HostTest {
    void SetUp() override {
        HostTest::SetUp();
        open();
    }
    std::string local(const char* name) { return dir + "/" + name; }
};

TEST_F(TransferTest, SendAndReceiveRoundTrip) {
    write_file(local("notes.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(run("SEND " + local("notes.txt") + " TO NOTES.DOC"), 0);
    std::string stored;
    ASSERT_TRUE(host_file_read("notes.doc", &stored));
    EXPECT_EQ(stored, "one\ntwo\n");   // ASCII: DOS line ends become records
    EXPECT_EQ(run("S " + local("notes.txt") + " RAW BINARY"), 0);
    ASSERT_TRUE(host_file_read("RAW.PUB", &stored));
    EXPECT_EQ(stored, "one\r\ntwo\r\n");
    host_send("LISTF @.DOC\r");
    EXPECT_NE(read_to_prompt().find("NOTES"), std::string::npos);

    EXPECT_EQ(run("RECEIVE NOTES.DOC TO " + local("back.txt")), 0);
    EXPECT_EQ(read_file(local("back.txt")), "one\ntwo\n");
    EXPECT_EQ(run("RECEIVE DATA2 " + local("back.txt")), TVL_LOCAL_EXISTS);
    EXPECT_EQ(read_file(local("back.txt")), "one\ntwo\n");
    EXPECT_EQ(run("R DATA2 " + local("back.txt") + " REPLACE"), 0);
    EXPECT_EQ(read_file(local("back.txt")), "7 8 9\n");
}

TEST_F(TransferTest, FailuresAnswerTheirCodesAndLeaveNoFile) {
    const std::pair<std::string, int16_t> cases[] = {
        {"SEND " + local("missing.txt") + " TO X", TVL_NO_LOCAL_FILE},
        {"SEND " + dir + " TO X", TVL_NO_LOCAL_FILE},   // a directory is no file
        {"RECEIVE NOSUCH " + local("a.txt"), 9},
        {"RECEIVE DATA1 " + local("no/such/dir/a.txt"), TVL_CANNOT_CREATE},
        {"RECEIVE DATA1 " + dir + " REPLACE", TVL_CANNOT_CREATE},
    };
    write_file(local("ok.txt"), "x");
    for (const auto& [line, code] : cases) EXPECT_EQ(run(line), code) << line;
    EXPECT_EQ(run("SEND " + local("ok.txt") + " BAD!NAME"), 9);
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A '" + dir + "'"}).out, "host.log\nok.txt\n");
    // A host without a file store.
    open("exec:sleep 30");
    EXPECT_EQ(run("SEND " + local("ok.txt") + " TO X"), TVL_HOST_NO_TRANSFER);
    EXPECT_EQ(run("RECEIVE DATA1 " + local("b.txt")), TVL_HOST_NO_TRANSFER);
}

// Local files that are no regular file: a named pipe would block the open for good (and
// the queue and command mode with it); each is refused with the local-file code at once.
TEST_F(TransferTest, SendRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(local("pipe").c_str(), 0600), 0);
    for (const std::string& name : {local("pipe"), std::string("/dev/zero"), std::string("/dev/tty")}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run("SEND " + name + " TO X"), TVL_NO_LOCAL_FILE) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    }
    unlink(local("pipe").c_str());
}

// A received file gets the mode the user's umask gives; REPLACE keeps the old file's mode.
TEST_F(TransferTest, ReceivedFilesHonourTheUmaskAndReplaceKeepsTheMode) {
    auto mode_of = [](const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    mode_t old = umask(027);
    EXPECT_EQ(run("RECEIVE DATA1 " + local("u.txt")), 0);
    umask(old);
    EXPECT_EQ(mode_of(local("u.txt")), 0640u);
    write_file(local("kept.txt"), "old");
    chmod(local("kept.txt").c_str(), 0751);
    EXPECT_EQ(run("RECEIVE DATA1 " + local("kept.txt") + " REPLACE"), 0);
    EXPECT_NE(read_file(local("kept.txt")), "old");
    EXPECT_EQ(mode_of(local("kept.txt")), 0751u);
    // The host's content never gets setuid, setgid or sticky bits: replacing one's own
    // 6755 file kept them.
    for (mode_t special : {06755, 01755}) {
        chmod(local("kept.txt").c_str(), special);
        ASSERT_EQ(mode_of(local("kept.txt")), special);
        EXPECT_EQ(run("RECEIVE DATA1 " + local("kept.txt") + " REPLACE"), 0);
        EXPECT_EQ(mode_of(local("kept.txt")), 0755u) << std::oct << special;
    }
}

// A symbolic link planted where the file goes, pointing at a setuid program, made a setuid
// file with the host's content (the old mode was read through the link). A link is neither
// replaced nor written through, with REPLACE or without; what it points at stays as it was.
TEST_F(TransferTest, ReceiveNeverFollowsALinkNorReplacesIt) {
    write_file(local("prog"), "program");
    chmod(local("prog").c_str(), 06755);
    ASSERT_EQ(symlink(local("prog").c_str(), local("planted").c_str()), 0);
    ASSERT_EQ(symlink(local("nowhere").c_str(), local("dangling").c_str()), 0);
    for (const char* name : {"planted", "dangling"})
        for (const char* replace : {"", " REPLACE"})
            EXPECT_EQ(run("RECEIVE DATA1 " + local(name) + replace), TVL_CANNOT_CREATE) << name << replace;
    EXPECT_EQ(read_file(local("prog")), "program");
    struct stat st {};
    ASSERT_EQ(lstat(local("planted").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(local("prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
    EXPECT_NE(access(local("nowhere").c_str(), F_OK), 0);
}

// A legal name of 243 characters or more failed: its temporary name was longer than
// NAME_MAX. The longest a command line carries here is 251 ("R X " and the name), 243
// with REPLACE.
TEST_F(TransferTest, ReceiveOntoTheLongestNames) {
    write_file(local("x.txt"), "long");
    ASSERT_EQ(run("SEND " + local("x.txt") + " TO X"), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (size_t length : {242, 243, 251}) {
        std::string name(length, 'n');
        EXPECT_EQ(run("R X " + name), 0) << length;
        EXPECT_EQ(read_file(local(name.c_str())), "long") << length;
        if (length + 12 <= TVL_LINE_MAX) {
            EXPECT_EQ(run("R X " + name + " REPLACE"), 0) << length;
        }
        unlink(local(name.c_str()).c_str());
    }
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A '" + dir + "'"}).out, "host.log\nx.txt\n");
}

TEST_F(TransferTest, ALongTransferTakesItsTimeAndAResetAbortsIt) {
    ASSERT_TRUE(tvl_set_setting("TRANSFER-RATE", "1000"));   // REPORT has 2000 bytes: 2 s
    int16_t code = -1;
    std::thread t([&] { code = tvl_execute(("RECEIVE REPORT " + local("r.txt")).c_str(), 0, true); });
    t.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(local("r.txt")), std::string(2000, 'R'));

    ASSERT_TRUE(tvl_set_setting("TRANSFER-RATE", "10"));      // 200 s unless aborted
    std::thread slow([&] { code = tvl_execute(("RECEIVE REPORT " + local("s.txt")).c_str(), 0, true); });
    for (int i = 0; i < 1000 && !transfer_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(transfer_running());
    host_close();   // what a hard reset does first
    std::string error;
    ASSERT_TRUE(host_open("builtin", &error));
    slow.join();
    EXPECT_EQ(code, TVL_ABORTED);
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A '" + dir + "'"}).out, "host.log\nr.txt\n");
}

TEST_F(HostTest, AcceptWithoutAScreenTimesOut) {
    std::string line;
    EXPECT_EQ(screen_accept_line("Name? ", &line, 100), TVL_TIMEOUT);
}
