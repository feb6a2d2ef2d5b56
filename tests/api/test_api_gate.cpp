// The presence probe and the call gate: which interrupts are raised, with which registers,
// and how the answer becomes the result.
#include <gtest/gtest.h>

#include "api/api.h"
#include "platform/wire.h"
#include "tests/api/script_peer.h"

namespace {

struct GateTest : ::testing::Test {
    void SetUp() override { peer_install(); }
    void TearDown() override { peer_uninstall(); }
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
    EXPECT_EQ(probe_pending, 0x00);
    EXPECT_EQ(api_mode, API_MODE_ALTERNATE);

    peer.log.clear();
    EXPECT_EQ(api_initialize(), -1);
    EXPECT_EQ(ax_log(), (AxList{0xDE52}));
}

TEST_F(GateTest, AlternateOnlyEmulatorGetsEveryCallOnDEh) {
    peer.primary = false;
    peer.replies = {PeerReply{true, 0}, PeerReply{true, 7}};
    EXPECT_EQ(api_enter_command_mode(), 0);
    EXPECT_EQ(api_queue_pending(), 7);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0xDE57, 0xDE52, 0xDE52}));
}

TEST_F(GateTest, PrimaryEmulatorIsCalledOnTwoAh) {
    EXPECT_EQ(api_initialize(), 0);
    EXPECT_EQ(api_terminate(), 0);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A52, 0x2A52}));
    EXPECT_EQ(api_mode, API_MODE_PRIMARY);
}

TEST_F(GateTest, PresentLeavesTheGateItsOwnProbe) {
    EXPECT_EQ(api_present(), 0);
    EXPECT_EQ(probe_pending, 0xFF);
    EXPECT_EQ(api_leave_command_mode(), 0);
    EXPECT_EQ(api_present(), 0);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A57, 0x2A52, 0x2A57}));

    peer.primary = peer.alternate = false;
    EXPECT_EQ(api_present(), -1);
}

// After a probe found the primary function, the gate's own probe and its first call go out
// together; should the primary function be gone by then, the probe goes on to the alternate
// one and the call is made there, with that call's result and nothing counted unanswered.
TEST_F(GateTest, FirstCallAfterAPrimaryProbeGoesWithTheGatesProbe) {
    EXPECT_EQ(api_present(), 0);
    peer.replies = {PeerReply{true, 5}};
    EXPECT_EQ(api_queue_pending(), 5);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A57, 0x2A52}));

    api_reset_state();
    EXPECT_EQ(api_present(), 0);
    peer.primary = false;
    peer.log.clear();
    uint32_t unanswered = api_unanswered_count();
    peer.replies = {PeerReply{true, 9}};
    EXPECT_EQ(api_queue_pending(), 9);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0x2A52, 0xDE57, 0xDE52}));
    EXPECT_EQ(api_mode, API_MODE_ALTERNATE);
    EXPECT_EQ(api_unanswered_count(), unanswered);
}

TEST_F(GateTest, ProbeAndCallRegisters) {
    Regs r{};
    r.ax = 0x1111;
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
        int16_t result;
    } cases[] = {
        {0x0000, 0}, {0x0100, 256}, {0x00A0, 160}, {0xFFFE, -2},
        {0x2A00, -1}, {0x2AFF, -1}, {0xDE00, -1}, {0xDE52, -1},
    };
    api_present();
    probe_pending = 0;  // the probe is not what this test is about
    for (const auto& c : cases) {
        peer.replies = {PeerReply{true, c.ax}};
        EXPECT_EQ(api_exchange_flag(1), c.result) << std::hex << c.ax;
    }
    peer.replies = {PeerReply{false}};
    EXPECT_EQ(api_exchange_flag(1), -1) << "not served";
}

TEST_F(GateTest, ProbeThatFailsOnPrimarySucceedsOnAlternate) {
    peer.primary = false;
    EXPECT_TRUE(ApiProbe());
    EXPECT_EQ(api_mode, API_MODE_ALTERNATE);
    EXPECT_EQ(ax_log(), (AxList{0x2A57, 0xDE57}));
    peer.log.clear();
    peer.primary = true;
    EXPECT_TRUE(ApiProbe());
    EXPECT_EQ(api_mode, API_MODE_PRIMARY) << "every probe rewrites the mode";
    EXPECT_EQ(ax_log(), (AxList{0x2A57}));
}

}  // namespace
