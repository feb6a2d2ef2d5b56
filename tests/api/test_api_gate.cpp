// The presence probe and the call gate: which interrupts are raised, with which registers,
// and how the answer becomes the result.
#include <gtest/gtest.h>

#include "api/api.h"
#include "platform/wire.h"
#include "tests/api/script_peer.h"

namespace {

// Checks the call gate against the scripted peer: a test sets which functions the peer answers and
// what it replies, makes API calls, then compares the logged interrupts with the results and
// api_state. The first call through the gate raises a probe, on 2Ah and then on DEh if that is
// refused, and the answer fixes the mode that later calls use. The fixture installs a fresh peer
// around each test, because that mode and the pending-probe flag outlive a call.
struct GateTest : ::testing::Test {
    void SetUp() override { peer_install(); }
    void TearDown() override { peer_uninstall(); }
    // Reduces the log to AX values in the order raised: AH is the function (2A or DE), AL is 57
    // for a probe and 52 for a call.
    std::vector<uint16_t> ax_log() const {
        std::vector<uint16_t> v;
        for (const auto& i : peer.log) v.push_back(i.in.ax);
        return v;
    }
};

using AxList = std::vector<uint16_t>;

TEST_F(GateTest, AbsentEmulatorProbesTwiceThenCallsOnTheAlternateFunction) {
    peer.primary = peer.alternate = false;
    uint8_t block[API_VERSION_BLOCK];
    EXPECT_EQ(api_get_version(block), -1);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0xDE57}));
    EXPECT_EQ(api_state.probe_pending, 0x00);
    EXPECT_EQ(api_state.mode, API_MODE_ALTERNATE);

    // The failed probe is already spent, so this second call goes straight out on DEh with no new
    // probe, and fails because the peer does not serve it.
    peer.log.clear();
    EXPECT_EQ(api_initialize(), -1);
    EXPECT_EQ(ax_log(), (AxList{0xDE52}));
}

TEST_F(GateTest, AlternateOnlyEmulatorGetsEveryCallOnDEh) {
    peer.primary = false;
    // Probes take no entry from the script: the 0 and the 7 go to the two calls, although two
    // probes come first.
    peer.replies = {PeerReply{true, 0}, PeerReply{true, 7}};
    EXPECT_EQ(api_enter_command_mode(), 0);
    EXPECT_EQ(api_queue_pending(), 7);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0xDE57, 0xDE52, 0xDE52}));
}

TEST_F(GateTest, PrimaryEmulatorIsCalledOnTwoAh) {
    EXPECT_EQ(api_initialize(), 0);
    EXPECT_EQ(api_terminate(), 0);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A52, 0x2A52}));
    EXPECT_EQ(api_state.mode, API_MODE_PRIMARY);
}

TEST_F(GateTest, PresentLeavesTheGateItsOwnProbe) {
    EXPECT_EQ(api_present(), 0);
    EXPECT_EQ(api_state.probe_pending, 0xFF);
    EXPECT_EQ(api_leave_command_mode(), 0);
    EXPECT_EQ(api_present(), 0);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A57, 0x2A52, 0x2A57}));

    // Presence is asked of the peer each time, so the earlier success does not carry over.
    peer.primary = peer.alternate = false;
    EXPECT_EQ(api_present(), -1);
}

// The gate's first call raises its probe and waits for the answer before the call goes
// out: an emulator that answered api_present but answers neither probe function now
// receives no call at all.
TEST_F(GateTest, TheGatesProbeIsAnsweredBeforeItsFirstCallGoesOut) {
    struct Case {
        const char* what;
        bool primary, alternate;   // what the peer answers after api_present
        int16_t result;
        AxList raised;             // after api_present's probe
        uint8_t mode;
        uint32_t unanswered;
    } cases[] = {
        {"still there", true, true, 5, {0x2A57, 0x2A52}, API_MODE_PRIMARY, 0},
        {"only the alternate function", false, true, 5, {0x2A57, 0xDE57, 0xDE52}, API_MODE_ALTERNATE, 0},
        {"gone", false, false, -1, {0x2A57, 0xDE57}, API_MODE_ALTERNATE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs the gate's probe pending again, since the row before has used it up.
        api_reset_state();
        peer.primary = peer.alternate = true;
        EXPECT_EQ(api_present(), 0);
        peer.primary = c.primary;
        peer.alternate = c.alternate;
        peer.log.clear();
        peer.replies = {PeerReply{true, 5}};
        // Compared as a difference, so the count need not start at zero.
        uint32_t unanswered = api_unanswered_count();
        EXPECT_EQ(api_queue_pending(), c.result);
        EXPECT_EQ(ax_log(), c.raised);
        EXPECT_EQ(api_state.mode, c.mode);
        EXPECT_EQ(api_unanswered_count() - unanswered, c.unanswered);
    }
}

TEST_F(GateTest, ProbeAndCallRegisters) {
    Regs r{};
    r.ax = 0x1111;
    // Both the probe and the call should carry CX as 0x0024, while SI passes through unchanged.
    r.cx = 0x7724;   // CH must be cleared, CL is the function code
    r.dx = 0x5555;
    r.bp = 0x1234;
    r.si = 0x0042;
    EXPECT_EQ(ApiGate(r, nullptr), 0);
    EXPECT_EQ(r.bp, 0x1234) << "caller's BP restored";

    ASSERT_EQ(peer.log.size(), 2u);
    for (const auto& i : peer.log) {
        EXPECT_EQ(i.in.dx, 0);
        EXPECT_EQ(i.in.bp, API_SIGNATURE);
        EXPECT_EQ(i.in.cx, 0x0024);
        EXPECT_EQ(i.in.si, 0x0042);
    }
    EXPECT_EQ(peer.log[0].in.ax, 0x2A57);
    EXPECT_EQ(peer.log[1].in.ax, 0x2A52);
}

TEST_F(GateTest, ResultIsAxUnlessAhStillNamesTheFunction) {
    struct Case {
        uint16_t ax;
        // AX is read as signed 16-bit, so 0xFFFE gives -2, but an AH of 2A or DE gives -1 whatever
        // AL holds.
        int16_t result;
    } cases[] = {
        {0x0000, 0}, {0x0100, 256}, {0x00A0, 160}, {0xFFFE, -2},
        {0x2A00, -1}, {0x2AFF, -1}, {0xDE00, -1}, {0xDE52, -1},
    };
    api_present();
    api_state.probe_pending = 0;  // the probe is not what this test is about
    for (const auto& c : cases) {
        peer.replies = {PeerReply{true, c.ax}};
        EXPECT_EQ(api_exchange_flag(1), c.result) << std::hex << c.ax;
    }
    // An unserved call leaves AX as it was sent, with the function still in AH, which the gate
    // reads as -1.
    peer.replies = {PeerReply{false}};
    EXPECT_EQ(api_exchange_flag(1), -1) << "not served";
}

TEST_F(GateTest, ProbeThatFailsOnPrimarySucceedsOnAlternate) {
    peer.primary = false;
    EXPECT_TRUE(ApiProbe());
    EXPECT_EQ(api_state.mode, API_MODE_ALTERNATE);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0xDE57}));
    peer.log.clear();
    // ApiProbe tries 2Ah first even when the mode is alternate, so a primary that starts answering
    // is picked up.
    peer.primary = true;
    EXPECT_TRUE(ApiProbe());
    EXPECT_EQ(api_state.mode, API_MODE_PRIMARY) << "every probe rewrites the mode";
    EXPECT_EQ(ax_log(), (AxList{0x2A57}));
}

}  // namespace
