// Where the API socket is looked for, and its private directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sockpath.h"
#include "tests/support/proc.h"

namespace {

// Checks how the socket's path is chosen from the environment and which directories are accepted
// to hold it. The path tests set the two variables through this helper, where null means unset,
// and put the old values back at the end. The directory tests build their trees in temporary
// directories and compare both the verdict and the wording of the error.
void set_or_clear(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(Sockpath, ResolvesFromTheEnvironmentInOrder) {
    // The fallback when neither variable supplies a value; the uid keeps users apart in the shared
    // /tmp.
    std::string uid_path = "/tmp/talvane-" + std::to_string(getuid()) + "/api.sock";
    // Null stands for an unset variable and "" for one set but empty; both must lead to the next
    // choice.
    struct Case {
        const char* socket;
        const char* runtime;
        std::string expected;
    } cases[] = {
        {"/x/my.sock", "/run/user/1", "/x/my.sock"},
        {nullptr, "/run/user/1", "/run/user/1/talvane/api.sock"},
        {"", "/run/user/1", "/run/user/1/talvane/api.sock"},
        {nullptr, nullptr, uid_path},
        {nullptr, "", uid_path},
    };
    const char* old_socket = getenv("TALVANE_SOCKET");
    const char* old_runtime = getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate what getenv returned; the old pointers serve later only
    // to tell unset from empty.
    std::string saved_socket = old_socket ? old_socket : "";
    std::string saved_runtime = old_runtime ? old_runtime : "";
    for (const auto& c : cases) {
        set_or_clear("TALVANE_SOCKET", c.socket);
        set_or_clear("XDG_RUNTIME_DIR", c.runtime);
        char out[256];
        ASSERT_TRUE(sockpath_resolve(out, sizeof out));
        EXPECT_EQ(out, c.expected);
    }
    // A path that does not fit is refused, never cut short.
    set_or_clear("TALVANE_SOCKET", "/a/rather/long/path.sock");
    char small[8];
    EXPECT_FALSE(sockpath_resolve(small, sizeof small));
    EXPECT_STREQ(small, "");
    set_or_clear("TALVANE_SOCKET", old_socket ? saved_socket.c_str() : nullptr);
    set_or_clear("XDG_RUNTIME_DIR", old_runtime ? saved_runtime.c_str() : nullptr);
}

TEST(Sockpath, MakesMissingDirectoriesPrivate) {
    std::string base = make_temp_dir();
    std::string sock = base + "/a/b/api.sock";
    std::string error;
    // Plain mkdir with mode 0700 would give 0500 under this umask, and the owner could then not
    // create b inside a.
    mode_t old = umask(0277);  // a umask that would take the owner's write away
    bool made = sockpath_make_dir(sock.c_str(), &error);
    umask(old);
    ASSERT_TRUE(made) << error;
    struct stat st;
    ASSERT_EQ(stat((base + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the directory made for the socket is tightened to 0700";
    EXPECT_TRUE(sockpath_make_dir(sock.c_str(), &error)) << "existing directory: " << error;
    // Only the innermost directory's mode is asserted above, so the owner's write is ensured here
    // before the tree is removed.
    chmod((base + "/a").c_str(), 0700);
    int rc = system(("rm -rf '" + base + "'").c_str());
    (void)rc;
}

// Directories another user could have planted or could reach are refused, with a message
// that names the path and says what is wrong.
TEST(Sockpath, RefusesDirectoriesOthersCouldReach) {
    std::string base = make_temp_dir();
    std::string real = base + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    // The target is itself acceptable, as the last check shows, so the link alone is the reason
    // for refusal.
    ASSERT_EQ(symlink(real.c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((base + "/open").c_str(), 0700), 0);
    // Set by chmod because the umask could take bits away from a mode given to mkdir.
    chmod((base + "/open").c_str(), 0755);
    write_file(base + "/file", "x");
    struct Case {
        const char* dir;
        const char* says;
    } cases[] = {
        {"/link", "is a symbolic link"},
        {"/open", "has mode 0755; others must not reach the socket's directory (chmod 700 "},
        {"/file", "is not a directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sockpath_make_dir((base + c.dir + "/api.sock").c_str(), &error)) << c.dir;
        // Searches for the path and the reason together, leaving the rest of the message free.
        EXPECT_NE(error.find(base + c.dir + " " + c.says), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(sockpath_make_dir((real + "/api.sock").c_str(), &error)) << error;
    int rc = system(("rm -rf '" + base + "'").c_str());
    (void)rc;
}

TEST(Sockpath, RefusesADirectoryOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to a second uid";
    std::string base = make_temp_dir();
    std::string dir = base + "/talvane-0";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the only thing wrong with the directory.
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(sockpath_make_dir((dir + "/api.sock").c_str(), &error));
    EXPECT_NE(error.find(dir + " belongs to "), std::string::npos) << error;
    EXPECT_NE(error.find("(uid 65534)"), std::string::npos) << error;
    rmdir(dir.c_str());
    rmdir(base.c_str());
}

}  // namespace
