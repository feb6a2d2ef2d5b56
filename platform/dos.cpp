// dos: drives, DOS path mapping, file search, the command interpreter and the Ctrl-Break
// switch, built on POSIX. The drive table is read from the environment on first use: C: is
// the root of the file system unless TVL_DRIVE_C moves it, and TVL_DRIVE_<LETTER> adds the
// others. Each drive remembers its own current directory, as DOS does; for the current drive
// that is the process's working directory.
#include "platform/dos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/child.h"
#include "platform/platform_state.h"

namespace {

constexpr size_t kPathMax = PATH_MAX;
constexpr DriveState& drive_state = platform_state.drives;

// Copies `src` into `dst`; false when it does not fit.
bool copy_text(char* dst, size_t size, const char* src) {
    if (size == 0) return false;
    size_t n = strlen(src);
    if (n >= size) return false;
    memcpy(dst, src, n + 1);
    return true;
}

void set_drive_root(int d, const char* dir) {
    Drive& drv = drive_state.drives[d];
    char resolved[kPathMax];
    const char* root = dir;
    if (realpath(dir, resolved)) root = resolved;
    if (!copy_text(drv.root, sizeof drv.root, root)) return;
    // No trailing separator except for the file system root itself.
    size_t n = strlen(drv.root);
    while (n > 1 && drv.root[n - 1] == '/') drv.root[--n] = '\0';
    drv.mapped = true;
    copy_text(drv.cwd, sizeof drv.cwd, drv.root);
}

void load_drives() {
    if (drive_state.loaded) return;
    drive_state.loaded = true;
    for (auto& d : drive_state.drives) {
        d.mapped = false;
        d.root[0] = d.cwd[0] = '\0';
    }
    set_drive_root(kDriveC, "/");
    for (int d = 0; d < kDrives; ++d) {
        char name[16];
        snprintf(name, sizeof name, "TVL_DRIVE_%c", 'A' + d);
        const char* dir = getenv(name);
        if (dir && *dir) set_drive_root(d, dir);
    }
    drive_state.current = kDriveC;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool exists_as_written(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case; the first in sorted order
// when there are several. False when there is none.
bool find_in_any_case(const char* dir, const char* name, char* out, size_t size) {
    DIR* d = opendir(*dir ? dir : ".");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        if (found && strcmp(e->d_name, out) >= 0) continue;
        if (copy_text(out, size, e->d_name)) found = true;
    }
    closedir(d);
    return found;
}

// Appends `text` at `len` in `out`; false when it does not fit.
bool append(char* out, size_t size, size_t& len, const char* text) {
    size_t n = strlen(text);
    if (len + n >= size) return false;
    memcpy(out + len, text, n + 1);
    len += n;
    return true;
}

int drive_letter(const char* path) {
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return toupper(static_cast<unsigned char>(path[0])) - 'A';
    return -1;
}

}  // namespace

// Re-reads the drive table from the environment and makes C: current again (for tests and
// for programs that change TVL_DRIVE_* at run time).
void dos_reset_drives() {
    drive_state.loaded = false;
    load_drives();
}

int dos_get_drive() {
    load_drives();
    return drive_state.current;
}

const char* dos_drive_root(int drive) {
    load_drives();
    if (drive < 0 || drive >= kDrives || !drive_state.drives[drive].mapped) return nullptr;
    return drive_state.drives[drive].root;
}

bool dos_set_drive(int drive) {
    load_drives();
    if (drive < 0 || drive >= kDrives || !drive_state.drives[drive].mapped) return false;
    if (drive == drive_state.current) return true;
    Drive& old = drive_state.drives[drive_state.current];
    char here[kPathMax];
    if (getcwd(here, sizeof here)) copy_text(old.cwd, sizeof old.cwd, here);
    Drive& target = drive_state.drives[drive];
    if (chdir(target.cwd) != 0) {
        if (chdir(target.root) != 0) return false;
        copy_text(target.cwd, sizeof target.cwd, target.root);
    }
    drive_state.current = drive;
    return true;
}

bool dos_getcwd(char* out, size_t size) {
    if (!out || size == 0) return false;
    if (!getcwd(out, size)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool dos_map_path(const char* path, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!path || !*path) return false;
    load_drives();

    char work[kPathMax];
    size_t len = 0;
    work[0] = '\0';
    const char* rest = path;
    int drive = drive_letter(path);
    if (drive >= 0) {
        if (!drive_state.drives[drive].mapped) return false;
        rest = path + 2;
        if (is_sep(*rest)) {
            if (!append(work, sizeof work, len, drive_state.drives[drive].root)) return false;
        } else if (drive != drive_state.current) {
            if (!append(work, sizeof work, len, drive_state.drives[drive].cwd)) return false;
        }
    } else if (*rest == '\\') {
        // A DOS path from the root of the current drive.
        if (!append(work, sizeof work, len, drive_state.drives[drive_state.current].root)) return false;
    } else if (*rest == '/') {
        if (!append(work, sizeof work, len, "/")) return false;
    }

    bool missing = false;  // once a component is missing, nothing below it can exist
    const char* p = rest;
    while (*p) {
        while (is_sep(*p)) ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && !is_sep(*end)) ++end;
        size_t clen = static_cast<size_t>(end - p);
        char comp[NAME_MAX + 1];
        if (clen >= sizeof comp) return false;
        memcpy(comp, p, clen);
        comp[clen] = '\0';
        p = end;

        size_t base_len = len;
        if (len > 0 && work[len - 1] != '/' && !append(work, sizeof work, len, "/")) return false;
        size_t dir_len = len;
        if (!append(work, sizeof work, len, comp)) return false;
        if (missing || strcmp(comp, ".") == 0 || strcmp(comp, "..") == 0) continue;
        if (exists_as_written(work)) continue;

        char dir[kPathMax];
        memcpy(dir, work, base_len);
        dir[base_len] = '\0';
        char match[NAME_MAX + 1];
        if (find_in_any_case(dir, comp, match, sizeof match)) {
            len = dir_len;
            work[len] = '\0';
            if (!append(work, sizeof work, len, match)) return false;
        } else {
            missing = true;
        }
    }
    if (len == 0 && !append(work, sizeof work, len, ".")) return false;
    return copy_text(out, size, work);
}

int dos_chdir(const char* path) {
    char native[kPathMax];
    if (!dos_map_path(path, native, sizeof native)) return -1;
    int drive = drive_letter(path);
    if (drive >= 0 && drive != drive_state.current) {
        // CD D:\X changes the remembered directory of D: and leaves the current drive alone.
        struct stat st;
        if (stat(native, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
        char resolved[kPathMax];
        if (!realpath(native, resolved)) return -1;
        return copy_text(drive_state.drives[drive].cwd, sizeof drive_state.drives[drive].cwd, resolved) ? 0 : -1;
    }
    return chdir(native) == 0 ? 0 : -1;
}

FILE* dos_fopen(const char* path, const char* mode) {
    char native[kPathMax];
    if (!dos_map_path(path, native, sizeof native)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // A directory is no file: fopen would open it for reading on Linux, where DOS refuses.
    struct stat st;
    if (stat(native, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return fopen(native, mode);
}

void dos_split_path(const char* path, char* dir, size_t dir_size, char* name, size_t name_size) {
    if (dir && dir_size) dir[0] = '\0';
    if (name && name_size) name[0] = '\0';
    if (!path) return;
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    size_t dlen = cut ? static_cast<size_t>(cut - path) : 0;
    if (dir && dir_size) snprintf(dir, dir_size, "%.*s", static_cast<int>(dlen), path);
    if (name && name_size) snprintf(name, name_size, "%s", path + dlen);
}

namespace {

// Case-insensitive match of * and ?, linear backtracking over the last star.
bool match_plain(const char* pat, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        unsigned char pc = static_cast<unsigned char>(*pat);
        unsigned char nc = static_cast<unsigned char>(*name);
        if (pc == '*') {
            star = pat++;
            resume = name;
        } else if (pc && (pc == '?' || tolower(pc) == tolower(nc))) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == '\0';
}

}  // namespace

bool dos_wildcard_match(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (match_plain(pattern, name)) return true;
    // A name without a dot has an empty extension: "X*.*" and "X*." both match it.
    if (strchr(name, '.')) return false;
    size_t n = strlen(pattern);
    std::string stem(pattern);
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*')
        stem.resize(n - 2);
    else if (n >= 1 && pattern[n - 1] == '.')
        stem.resize(n - 1);
    else
        return false;
    return match_plain(stem.c_str(), name);
}

int dos_find_files(const char* pattern, void (*found)(const char* name, void* ctx), void* ctx) {
    if (!pattern) return 0;
    char dir[kPathMax];
    char name[kPathMax];
    dos_split_path(pattern, dir, sizeof dir, name, sizeof name);
    if (!name[0]) return 0;
    char native[kPathMax];
    if (dir[0]) {
        if (!dos_map_path(dir, native, sizeof native)) return 0;
    } else {
        copy_text(native, sizeof native, ".");
    }
    DIR* d = opendir(native);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden, and . and ..
        if (!dos_wildcard_match(name, e->d_name)) continue;
        std::string full = std::string(native) + "/" + e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    if (found)
        for (const auto& n : names) found(n.c_str(), ctx);
    return static_cast<int>(names.size());
}

uint64_t dos_free_space() {
    struct statvfs fs;
    if (statvfs(".", &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

FILE* dos_tmpfile() { return tmpfile(); }

const char* dos_shell_path() {
    const char* shell = getenv("COMSPEC");
    if (!shell || !*shell) shell = getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    return shell;
}

int dos_run_shell(const char* command) {
    const char* shell = dos_shell_path();

    // The child reports a failed exec through this pipe; it closes on a successful one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    fflush(stdout);
    fflush(stderr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int, old_quit;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t pid = fork();
    if (pid == 0) {
        child_signal_defaults();
        close(report[0]);
        if (command && *command)
            execlp(shell, shell, "-c", command, static_cast<char*>(nullptr));
        else
            execlp(shell, shell, static_cast<char*>(nullptr));
        int err = errno;
        ssize_t w = write(report[1], &err, sizeof err);
        (void)w;
        _exit(127);
    }
    close(report[1]);
    int status = -1;
    if (pid > 0) {
        int err = 0;
        ssize_t r;
        do {
            r = read(report[0], &err, sizeof err);
        } while (r < 0 && errno == EINTR);
        int ws = 0;
        pid_t w;
        do {
            w = waitpid(pid, &ws, 0);
        } while (w < 0 && errno == EINTR);
        if (r > 0 || w < 0)
            status = -1;
        else if (WIFEXITED(ws))
            status = WEXITSTATUS(ws);
        else if (WIFSIGNALED(ws))
            status = 128 + WTERMSIG(ws);
    }
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

int dos_get_break_checking() {
    struct termios t;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t) == 0)
        return (t.c_lflag & ISIG) ? 1 : 0;
    return drive_state.break_without_tty;
}

void dos_set_break_checking(int on) {
    struct termios t;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t) == 0) {
        if (on)
            t.c_lflag |= ISIG;
        else
            t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        return;
    }
    drive_state.break_without_tty = on ? 1 : 0;
}

void dos_command_tail(int argc, char** argv, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    size_t len = 0;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        int n = snprintf(out + len, size - len, "%s%s", i > 1 ? " " : "", argv[i]);
        if (n < 0) break;
        if (static_cast<size_t>(n) >= size - len) {
            len = size - 1;
            break;
        }
        len += static_cast<size_t>(n);
    }
}
