// standin: starting and stopping the stand-in emulator, and reading what it recorded.
#include "tests/support/standin.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/proc.h"

bool StandIn::start(const std::vector<std::string>& mode) {
    dir = make_temp_dir();
    if (dir.empty()) return false;
    socket = dir + "/api.sock";
    record = dir + "/frames.txt";
    std::vector<std::string> argv = {std::string(TVL_TEST_BIN_DIR) + "/standin_emulator", record};
    argv.insert(argv.end(), mode.begin(), mode.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        setenv("TALVANE_SOCKET", socket.c_str(), 1);
        execv(argp[0], argp.data());
        _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
        if (socket_accepts(socket)) return true;
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void StandIn::stop() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (!dir.empty()) {
        int r = system(("rm -rf '" + dir + "'").c_str());
        (void)r;
        dir.clear();
    }
}

std::vector<std::string> StandIn::frames() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(record));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
