// script_peer: the scripted stand-in emulator of the API client tests.
#include "tests/api/script_peer.h"

#include <cstring>

#include "api/api.h"
#include "platform/wire.h"

// Plays the emulator's side of the interrupt interface from a script: calls are logged, and those
// on a hooked entry with the right signature get a presence reply or the next queued PeerReply.
// Tests fill this shared object after peer_install, which resets it.
ScriptPeer peer;

static void peer_int21(Regs& regs, IntBuffer* buffer) {
    PeerInterrupt rec{regs, "", 0, buffer != nullptr, buffer && buffer->pass_terminal};
    if (buffer) {
        // Copied before any reply, because the answer is written into the same buffer.
        if (buffer->data) rec.bytes.assign(reinterpret_cast<char*>(buffer->data), buffer->in_len);
        rec.capacity = buffer->capacity;
        buffer->out_len = 0;
    }
    peer.log.push_back(rec);

    uint8_t ah = reg_hi(regs.ax);
    bool hooked = (ah == 0x2A && peer.primary) || (ah == 0xDE && peer.alternate);
    if (regs.bp != API_SIGNATURE || !hooked) return;
    if (reg_lo(regs.ax) == 0x57) {
        regs.ax = API_PRESENCE_REPLY;
        return;
    }
    if (reg_lo(regs.ax) != 0x52) return;
    PeerReply reply;
    if (!peer.replies.empty()) {
        reply = peer.replies.front();
        peer.replies.pop_front();
    }
    // An empty queue leaves the default PeerReply to decide whether the call is answered.
    if (!reply.served) return;
    regs.ax = reply.ax;
    if (reply.si) regs.si = *reply.si;
    if (reply.bx) regs.bx = *reply.bx;
    if (buffer && buffer->data) {
        // A reply longer than the buffer is cut: 10 bytes into a capacity of 4 copies 4.
        size_t n = reply.bytes.size() < buffer->capacity ? reply.bytes.size() : buffer->capacity;
        memcpy(buffer->data, reply.bytes.data(), n);
        buffer->out_len = static_cast<uint16_t>(n);
    }
}

void peer_install() {
    peer = ScriptPeer{};
    api_reset_state();
    int21_set_routine(peer_int21);
}

void peer_uninstall() {
    int21_set_routine(nullptr);
    api_reset_state();
}
