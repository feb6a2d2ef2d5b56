// Where the API socket is looked for, and its private directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sockpath.h"
#include "tests/support/proc.h"

namespace {

void set_or_clear(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(Sockpath, ResolvesFromTheEnvironmentInOrder) {
    std::string uid_path = "/tmp/talvane-" + std::to_string(getuid()) + "/api.sock";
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
    ASSERT_TRUE(sockpath_make_dir(sock.c_str()));
    for (const std::string& d : {base + "/a", base + "/a/b"}) {
        struct stat st;
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    EXPECT_TRUE(sockpath_make_dir(sock.c_str())) << "existing directory";

    // A file where the directory should be.
    std::string file = base + "/f";
    write_file(file, "x");
    EXPECT_FALSE(sockpath_make_dir((file + "/api.sock").c_str()));
    unlink(file.c_str());
    rmdir((base + "/a/b").c_str());
    rmdir((base + "/a").c_str());
    rmdir(base.c_str());
}

}  // namespace
