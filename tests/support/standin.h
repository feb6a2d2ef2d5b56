// standin: the tests' stand-in emulator (standin_emulator.cpp) started on a private socket,
// and the frames it recorded.
#pragma once
#include <string>
#include <vector>

struct StandIn {
    std::string dir;      // private directory
    std::string socket;   // its socket path
    std::string record;   // one line a frame received
    int pid = -1;

    // Starts `standin_emulator RECORD <mode>` (mode: none, {"--first-probe-only"},
    // {"--unserved", "06"}, {"--drop-after", "4"}, {"--busy"}) and waits until it accepts.
    bool start(const std::vector<std::string>& mode = {});
    void stop();
    ~StandIn() { stop(); }
    std::vector<std::string> env() const { return {"TALVANE_SOCKET=" + socket}; }
    // The frames received so far, in order: "2A57" a probe, "2A52 05" a call.
    std::vector<std::string> frames() const;
};
