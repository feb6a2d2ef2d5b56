// Tests of the journal's order under many writing threads: lines handed from thread to
// thread come out in the order they were added, none lost or doubled, while the flusher
// collects batches as they are written, and from threads that have ended.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "talvane/journal.h"

TEST(Journal, LinesOfManyThreadsKeepTheOrderTheyWereAddedIn) {
    char dir[] = "/tmp/tvljournal-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/journal.log";
    std::string error;
    ASSERT_TRUE(journal_open(path.c_str(), &error)) << error;
    // Each line takes the next number under a lock that its thread holds while it adds the
    // line: the journal must hold 0, 1, 2, ... whichever thread wrote each.
    constexpr int THREADS = 16, LINES = 3000;
    std::mutex turn;
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < LINES; ++i) {
                std::lock_guard<std::mutex> lock(turn);
                journal_line(std::to_string(next++));
            }
        });
    for (auto& t : threads) t.join();   // their lines are collected after they ended
    journal_close();
    std::ifstream in(path);
    std::string line;
    int expected = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line, std::to_string(expected)) << "line " << expected + 1;
        ++expected;
    }
    EXPECT_EQ(expected, THREADS * LINES);
    unlink(path.c_str());
    rmdir(dir);
}
