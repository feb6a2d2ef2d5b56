// The shared rule for files a program reads: regular files only, an open that never waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/regular_file.h"

namespace {

// Reads a small file, missing paths, a directory, a FIFO and a device through regular_file_read,
// expecting content only from the regular file within its size limit and a distinct error for each
// kind of refusal.
TEST(RegularFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    char dir_template[] = "/tmp/tvl-regular-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    std::string file = dir + "/a.txt", pipe = dir + "/pipe";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("hello\n", f);
    fclose(f);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // nobody writes: a blocking open would hang
    struct Case {
        std::string path;
        // The file holds six bytes, so a limit of 100 admits it and 3 does not.
        size_t max;
        // A path below a regular file fails with ENOTDIR rather than ENOENT, yet it counts as
        // missing too.
        RegularFileError expected;
    } cases[] = {
        {file, 100, REGULAR_FILE_OK},
        {file, 3, REGULAR_FILE_TOO_LARGE},
        {dir + "/missing", 100, REGULAR_FILE_MISSING},
        {file + "/below", 100, REGULAR_FILE_MISSING},
        {dir, 100, REGULAR_FILE_NOT_REGULAR},
        {pipe, 100, REGULAR_FILE_NOT_REGULAR},
        {"/dev/zero", 100, REGULAR_FILE_NOT_REGULAR},
    };
    for (const auto& c : cases) {
        // Old content, to show that a successful read replaces the string instead of appending to
        // it.
        std::string data = "stale";
        EXPECT_EQ(regular_file_read(c.path.c_str(), &data, c.max), c.expected) << c.path;
        if (c.expected == REGULAR_FILE_OK) {
            EXPECT_EQ(data, "hello\n");
        }
    }
    EXPECT_EQ(regular_file_message(pipe.c_str(), REGULAR_FILE_NOT_REGULAR),
              pipe + ": is not a regular file");
    unlink(pipe.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace
