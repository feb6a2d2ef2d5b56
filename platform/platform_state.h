// platform_state: the platform library's state, one record: the connection to the emulator
// and its hooks (intcall.cpp), the drive table and the Ctrl-Break switch (dos.cpp). A fresh
// value is a new session (platform_reset_state).
#pragma once
#include <climits>
#include <cstdint>

#include "platform/intcall.h"
#include "platform/wire.h"

// The connection: how "interrupt 21h" is raised and the socket it goes through.
struct LinkState {
    IntRoutine routine = int21_socket;
    TerminalHook suspend = nullptr;
    TerminalHook resume = nullptr;
    WaitHook wait = nullptr;
    int sock = -1;
    WireReader reader;   // the answer is read whole in one receive when it is there
    // The frames of the requests under way, encoded one after the other, and the answer on
    // its way through: one set for every call, so that a short program touches few pages.
    uint8_t out[2 * WIRE_MAX_FRAME];
    WireFrame answer;
    bool busy = false;   // the last attempt was refused: too many connections
};

constexpr int kDrives = 26;
constexpr int kDriveC = 2;

struct Drive {
    bool mapped;
    char root[PATH_MAX];   // host directory of the drive's root
    char cwd[PATH_MAX];    // remembered current directory while another drive is current
};

// The drive table, read from the environment on first use.
struct DriveState {
    Drive drives[kDrives];
    bool loaded = false;
    int current = kDriveC;
    int break_without_tty = 1;
};

struct PlatformState {
    LinkState link;
    DriveState drives;
};
extern PlatformState platform_state;
