// report_file: where a report may go and how it gets there whole -- a path checked before the
// run (no link, no device, no script's name), written at the end into a temporary file beside
// it and renamed over it, so that the old report stays until the new one is complete.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "debugger/testrun/testrun.h"

namespace {

struct SplitPath {
    std::string folder;   // "." for a bare name
    std::string base;
};

SplitPath split(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    free(real);
    return out;
}

bool named_like_an_input(const std::string& base) {
    static constexpr char extensions[][5] = {".tvl", ".rec"};
    for (const char* e : extensions)
        if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, e) == 0) return true;
    return false;
}

}  // namespace

FileIdentity file_identity(const std::string& path) {
    FileIdentity id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.canonical = canonical(path);
    } else {
        SplitPath p = split(path);
        std::string folder = canonical(p.folder);
        id.canonical = folder.empty() ? path : folder + (folder == "/" ? "" : "/") + p.base;
    }
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return !a.canonical.empty() && a.canonical == b.canonical;
}

std::string report_path_problem(const std::string& path) {
    SplitPath p = split(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return "it is a symbolic link (name the file itself)";
        if (!S_ISREG(st.st_mode)) return "it is not a regular file";
        // Replacing it needs only the folder; a file its owner made read-only stays as it is.
        if (access(path.c_str(), W_OK) != 0) return strerror(errno);
    } else if (errno != ENOENT) {
        return strerror(errno);
    }
    if (named_like_an_input(p.base)) return "a report may not be named like a script or a recording (.tvl, .rec)";
    if (stat(p.folder.c_str(), &st) != 0) return strerror(errno);
    if (!S_ISDIR(st.st_mode)) return strerror(ENOTDIR);
    if (access(p.folder.c_str(), W_OK | X_OK) != 0) return strerror(errno);
    return "";
}

bool write_report_file(const std::string& path, const std::function<void(FILE*)>& write) {
    if (path == "-") {
        write(stdout);
        return fflush(stdout) == 0 && !ferror(stdout);
    }
    // The temporary file: hidden (no test is found in it), in the report's folder (the rename
    // stays on one file system), made anew (O_EXCL: never a file someone put there).
    SplitPath p = split(path);
    std::string prefix = p.folder + "/." + p.base.substr(0, 200) + "." + std::to_string(getpid()) + ".";
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0 && n < 100; ++n) {
        temp = prefix + std::to_string(n) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat old;
    if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)fchmod(fd, old.st_mode & 07777);
    FILE* out = fdopen(fd, "w");
    if (!out) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        errno = err;
        return false;
    }
    write(out);
    bool whole = fflush(out) == 0 && !ferror(out) && fsync(fd) == 0;
    int err = errno;
    if (fclose(out) != 0 && whole) {
        whole = false;
        err = errno;
    }
    if (whole && rename(temp.c_str(), path.c_str()) == 0) return true;
    if (whole) err = errno;
    unlink(temp.c_str());
    errno = err;
    return false;
}
