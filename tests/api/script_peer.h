// script_peer: an in-process emulator behind the interrupt gate that records every
// interrupt (registers and buffer as they arrived) and answers from a script.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/intcall.h"

struct PeerInterrupt {
    Regs in;
    std::string bytes;       // the in_len bytes sent
    uint16_t capacity;
    bool has_buffer;
    bool pass_terminal;
};

struct PeerReply {
    bool served = true;               // false: registers left as they came
    uint16_t ax = 0;
    std::optional<uint16_t> si;       // also returned in SI (07h)
    std::optional<uint16_t> bx;       // also returned in BX (20h)
    std::string bytes;                // written into the buffer, bounded by its capacity
};

struct ScriptPeer {
    bool primary = true;     // answers requests on function 2Ah
    bool alternate = true;   // answers requests on function DEh
    std::deque<PeerReply> replies;   // one per call; an empty script answers AX = 0
    std::vector<PeerInterrupt> log;
};

extern ScriptPeer peer;

// Fresh peer and library state, the peer installed behind the gate.
void peer_install();
void peer_uninstall();
