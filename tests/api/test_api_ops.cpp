// The operations: the registers and buffer each one hands to the gate, and what comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>

#include "api/api.h"
#include "api/api_internal.h"
#include "platform/api_list.h"
#include "platform/wire.h"
#include "talvane/api_fn.h"
#include "talvane/api_serve.h"
#include "tests/api/script_peer.h"
#include "tests/support/fake_emulator.h"

namespace {

struct OpsTest : ::testing::Test {
    void SetUp() override {
        peer_install();
        ASSERT_EQ(api_present(), 0);
        api_state.probe_pending = 0;  // probed already: each operation raises just its call
        // The presence check may itself have raised calls, and the tests count log entries from
        // zero.
        peer.log.clear();
    }
    // The walk over the API list has already uninstalled the peer when this runs, so uninstalling
    // twice must stay harmless.
    void TearDown() override { peer_uninstall(); }
};

// These buffers live at namespace scope because the calls in op_cases capture nothing and outlive
// the function that builds them.
uint8_t buf[64];
// Function 20h takes these two by pointer and may change them, so the table test sets them again
// before each row: 0x55 and 0x66 go out as BX = 0x6655.
uint8_t bl_value, bh_value;
int16_t var_length;
char var_buffer[82];

// One row holds a call and everything the peer must record for it. The call's own result is not in
// the row, since it depends on the scripted reply.
struct OpCase {
    const char* name;
    std::function<int16_t()> call;
    uint8_t code;
    // Expected values are unsigned 16-bit, so a negative argument appears in two's complement: -4
    // to function 04h is SI = 0xFFFC.
    uint16_t bx, si, di;
    // Also true for the two terminal rows, although they send no bytes and have capacity 0.
    bool has_buffer;
    std::string bytes;     // sent
    // Room offered for bytes coming back. It is 0 where the buffer only goes out, as with a
    // command line.
    uint16_t capacity;
    bool terminal;
};

// What an 8-byte buffer sends once the test has filled buf with 'b'; the fill and this constant
// must change together.
const std::string B8(8, 'b');

// The rows must have distinct codes, because the walk over the API list looks an operation up by
// its code. Command lines are built with an explicit length to take in the closing NUL: "LET V1 =
// 1" has 10 characters and sends 11 bytes.
std::vector<OpCase> op_cases() {
    const uint16_t O = API_BUFFER_OFFSET;
    // The buffer's offset normally travels in BX. Where BX carries two byte arguments the offset
    // moves to DI: 0Bh with 0x11 and 0x22 gives BX = 0x2211, the first argument in the low byte.
    // For set_variable DI is the length instead, so 4 sends just "abcd" of "abcdef".
    return {
        {"get_version", [] { return api_get_version(buf); }, 0x00, O, 0, 0, true, "", 34, false},
        {"initialize", [] { return api_initialize(); }, 0x01, 0, 0, 0, false, "", 0, false},
        {"terminate", [] { return api_terminate(); }, 0x02, 0, 0, 0, false, "", 0, false},
        {"03h", [] { return api_function_03h(buf, 8, 3); }, 0x03, O, 3, 0, true, B8, 8, false},
        {"04h", [] { return api_function_04h(buf, 8, -4); }, 0x04, O, 0xFFFC, 0, true, B8, 8, false},
        {"enter", [] { return api_enter_command_mode(); }, 0x05, 0, 0, 0, false, "", 0, false},
        {"execute", [] { return api_execute("LET V1 = 1"); }, 0x06, O, 0, 0, true,
         std::string("LET V1 = 1", 11), 0, false},
        {"get_variable", [] { return api_get_variable(var_buffer, 9, &var_length, 82); }, 0x07, O,
         9, 0, true, "", 82, false},
        {"set_variable", [] { return api_set_variable("abcdef", 2, 4); }, 0x08, O, 2, 4, true,
         "abcd", 0, false},
        {"host_responded", [] { return api_host_responded(); }, 0x09, 0, 0, 0, false, "", 0, false},
        {"leave", [] { return api_leave_command_mode(); }, 0x0A, 0, 0, 0, false, "", 0, false},
        {"0Bh", [] { return api_function_0Bh(buf, 8, 0x11, 0x22, 5); }, 0x0B, 0x2211, 5, O, true,
         B8, 8, false},
        {"0Ch", [] { return api_function_0Ch(); }, 0x0C, 0, 0, 0, false, "", 0, false},
        {"0Dh", [] { return api_function_0Dh(buf, 8); }, 0x0D, O, 0, 0, true, B8, 8, false},
        {"0Eh", [] { return api_function_0Eh(); }, 0x0E, 0, 0, 0, false, "", 0, false},
        {"queue_free", [] { return api_queue_free_space(); }, 0x0F, 0, 0, 0, false, "", 0, false},
        {"queue_command", [] { return api_queue_command("FGET X"); }, 0x10, O, 0, 0, true,
         std::string("FGET X", 7), 0, false},
        {"11h", [] { return api_function_11h(); }, 0x11, 0, 0, 0, false, "", 0, false},
        {"12h", [] { return api_function_12h(); }, 0x12, 0, 0, 0, false, "", 0, false},
        {"13h", [] { return api_function_13h(); }, 0x13, 0, 0, 0, false, "", 0, false},
        {"foreground_for_queue", [] { return api_foreground_for_queue(); }, 0x14, 0, 0, 0, true,
         "", 0, true},
        {"hard_reset", [] { return api_hard_reset(); }, 0x15, 0, 0, 0, false, "", 0, false},
        {"16h", [] { return api_function_16h(buf, 8, 6); }, 0x16, O, 6, 0, true, B8, 8, false},
        {"17h", [] { return api_function_17h(buf, 8, 7); }, 0x17, O, 7, 0, true, B8, 8, false},
        {"18h", [] { return api_function_18h(buf, 8, 1, 2); }, 0x18, O, 1, 2, true, B8, 8, false},
        {"19h", [] { return api_function_19h(); }, 0x19, 0, 0, 0, false, "", 0, false},
        {"1Ah", [] { return api_function_1Ah(); }, 0x1A, 0, 0, 0, false, "", 0, false},
        {"queue_pending", [] { return api_queue_pending(); }, 0x1B, 0, 0, 0, false, "", 0, false},
        {"1Fh", [] { return api_function_1Fh(buf, 8, 0x33, 0x44, 9); }, 0x1F, 0x4433, 9, O, true,
         B8, 8, false},
        {"20h", [] { return api_function_20h(buf, 8, &bl_value, &bh_value); }, 0x20, 0x6655, 0, O,
         true, B8, 8, false},
        {"21h", [] { return api_function_21h(buf, 8); }, 0x21, O, 0, 0, true, B8, 8, false},
        {"22h", [] { return api_function_22h(0x0102); }, 0x22, 0, 0x0102, 0, false, "", 0, false},
        {"23h", [] { return api_function_23h(); }, 0x23, 0, 0, 0, false, "", 0, false},
        {"exchange_flag", [] { return api_exchange_flag(1); }, 0x24, 0, 1, 0, false, "", 0, false},
        {"foreground", [] { return api_foreground(); }, 0x25, 0, 0, 0, true, "", 0, true},
    };
}

TEST_F(OpsTest, EveryOperationLoadsItsRegistersAndBuffer) {
    for (const auto& c : op_cases()) {
        SCOPED_TRACE(c.name);
        // Refilled for each row, since an earlier operation may have been handed the same buffer
        // to write into.
        memset(buf, 'b', sizeof buf);
        bl_value = 0x55;
        bh_value = 0x66;
        peer.log.clear();
        // The result 3 is neither success nor the -1 of an unserved call, so getting it back shows
        // that it came from the reply.
        peer.replies = {PeerReply{true, 0x0003}};
        EXPECT_EQ(c.call(), 3);
        // Exactly one entry also proves that no probe was raised beside the call. It is an
        // assertion because log[0] is read next.
        ASSERT_EQ(peer.log.size(), 1u);
        const PeerInterrupt& i = peer.log[0];
        // Written as a number, so that a change to the constants that build AX shows up here.
        EXPECT_EQ(i.in.ax, 0x2A52);
        EXPECT_EQ(i.in.cx, c.code) << "CH = 0, CL = code";
        EXPECT_EQ(i.in.dx, 0);
        EXPECT_EQ(i.in.bp, API_SIGNATURE);
        EXPECT_EQ(i.in.es, API_DATA_SEGMENT);
        EXPECT_EQ(i.in.bx, c.bx);
        EXPECT_EQ(i.in.si, c.si);
        EXPECT_EQ(i.in.di, c.di);
        EXPECT_EQ(i.has_buffer, c.has_buffer);
        EXPECT_EQ(i.bytes, c.bytes);
        EXPECT_EQ(i.capacity, c.capacity);
        EXPECT_EQ(i.pass_terminal, c.terminal);
    }
}

TEST_F(OpsTest, OperationsWithoutEmulatorAnswerMinusOne) {
    // With both off nothing answers, although the presence check in SetUp succeeded; the
    // operations must find this out from the call itself.
    peer.primary = peer.alternate = false;
    for (const auto& c : op_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -1);
    }
}

TEST_F(OpsTest, GetVariableStoresTheCountWhateverTheResult) {
    // A reply gives, in order, whether the call is served, the result, the count, the value left
    // in BX and the bytes. Here the count is 5, BX is left unscripted and the bytes are "hello".
    peer.replies = {PeerReply{true, 0, 5, std::nullopt, "hello"}};
    memset(var_buffer, 0, sizeof var_buffer);
    // No expected count is -7, so each check below proves that the count was really written.
    var_length = -7;
    EXPECT_EQ(api_get_variable(var_buffer, 3, &var_length, sizeof var_buffer), 0);
    EXPECT_EQ(var_length, 5);
    EXPECT_EQ(std::string(var_buffer), "hello");

    peer.replies = {PeerReply{true, 1, 0}};
    var_length = -7;
    EXPECT_EQ(api_get_variable(var_buffer, 999, &var_length, sizeof var_buffer), 1);
    EXPECT_EQ(var_length, 0) << "a refused number still stores the count";

    peer.replies = {PeerReply{false}};
    var_length = -7;
    EXPECT_EQ(api_get_variable(var_buffer, 4, &var_length, sizeof var_buffer), -1);
    EXPECT_EQ(var_length, 4) << "not served: SI as it went, the variable number";
}

// A burst of reads gives each variable what a lone call gives it: result, count and bytes,
// whether its answer came, was refused or never came; a burst longer than one batch too.
TEST_F(OpsTest, GetVariablesGiveEachWhatALoneCallGives) {
    // The three outcomes come first: answered, refused, not served. Plain answers then fill the
    // script to three more than one batch holds, so the burst has to be split.
    std::vector<PeerReply> script = {PeerReply{true, 0, 5, std::nullopt, "hello"}, PeerReply{true, 1, 0},
                                     PeerReply{false}};
    while (script.size() < INT21_BATCH_MAX + 3) script.push_back(PeerReply{true, 0, 2, std::nullopt, "ok"});
    std::vector<ApiVariableRead> lone, burst;
    std::vector<std::string> lone_text, burst_text(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        // Each lone call gets only its own reply, which makes its outcome independent of the calls
        // before it.
        peer.replies = {script[i]};
        char value[16] = {};
        ApiVariableRead v{static_cast<int16_t>(i), value, 8, 0, 0, 0};
        v.result = api_get_variable(value, v.number, &v.length, v.capacity, &v.received);
        lone.push_back(v);
        // The text is copied now because value ends with this pass; the buffer pointer kept in
        // lone must not be followed afterwards.
        lone_text.emplace_back(value, v.received);
    }
    // The burst gets the same replies in the same order, so read i must take reply i, across the
    // batch boundary too.
    peer.replies.assign(script.begin(), script.end());
    // Each read owns a slice of 8 bytes, equal to its capacity: read 2 starts at byte 16.
    std::vector<char> values(script.size() * 8);
    // Length, result and received start at values that differ from the lone calls' starting zeros,
    // so a field the burst fails to fill is noticed.
    for (size_t i = 0; i < script.size(); ++i)
        burst.push_back({static_cast<int16_t>(i), values.data() + i * 8, 8, -9, -9, 99});
    api_get_variables(burst.data(), burst.size());
    for (size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(burst[i].result, lone[i].result);
        EXPECT_EQ(burst[i].length, lone[i].length);
        EXPECT_EQ(burst[i].received, lone[i].received);
        // Compared by the received count, not up to a NUL, because a full slice has no room for
        // one.
        EXPECT_EQ(std::string(burst[i].buffer, burst[i].received), lone_text[i]);
    }
    // Fixed values for two lone calls; without them both ways of reading could be wrong alike and
    // still agree.
    EXPECT_EQ(lone[0].received, 5);
    EXPECT_EQ(lone[2].result, -1);
}

// The line and the leaving of command mode: the two requests as their lone calls raise
// them, each result where it belongs, the leaving made whatever the line's result.
TEST_F(OpsTest, ExecuteAndLeaveRaiseBothCallsWithTheirOwnResults) {
    // Different results for the two calls, so that swapping them would fail.
    peer.replies = {PeerReply{true, 3}, PeerReply{true, 0}};
    int16_t left = -9;
    EXPECT_EQ(api_execute_and_leave("LET V1 = 1", &left), 3);
    EXPECT_EQ(left, 0);
    // The order matters as well as the number: the line must be entry 0 and the leaving entry 1.
    ASSERT_EQ(peer.log.size(), 2u);
    EXPECT_EQ(reg_lo(peer.log[0].in.cx), 0x06);
    EXPECT_EQ(peer.log[0].bytes, std::string("LET V1 = 1", 11));
    EXPECT_EQ(reg_lo(peer.log[1].in.cx), 0x0A);
    EXPECT_FALSE(peer.log[1].has_buffer);

    // When neither call is served, left must change from the 0 of the first round to -1.
    peer.replies = {PeerReply{false}, PeerReply{false}};
    EXPECT_EQ(api_execute_and_leave("LET V1 = 1", &left), -1);
    EXPECT_EQ(left, -1);
}

TEST_F(OpsTest, Function20hWritesBackWhatTheEmulatorLeftInBlAndBh) {
    uint8_t bl = 0x12, bh = 0x34;
    // The low byte of 0xBEEF belongs in bl and the high byte in bh, the reverse of how 0x12 and
    // 0x34 were joined into 0x3412.
    peer.replies = {PeerReply{true, 0, std::nullopt, uint16_t{0xBEEF}}};
    EXPECT_EQ(api_function_20h(buf, sizeof buf, &bl, &bh), 0);
    EXPECT_EQ(peer.log.back().in.bx, 0x3412);
    EXPECT_EQ(bl, 0xEF);
    EXPECT_EQ(bh, 0xBE);

    // This call sends BX = 0xBEEF, so whether BX comes back as it went or nothing is stored, both
    // bytes must keep their values.
    peer.replies = {PeerReply{false}};
    EXPECT_EQ(api_function_20h(buf, sizeof buf, &bl, &bh), -1);
    EXPECT_EQ(bl, 0xEF);
    EXPECT_EQ(bh, 0xBE);
}

TEST_F(OpsTest, BuffersComeBackAndLinesGoOutWhole) {
    // The literal is split so that the hex escapes do not swallow the digits after them, and the
    // length 7 is given because the fourth byte is NUL.
    peer.replies = {PeerReply{true, 0, std::nullopt, std::nullopt, std::string("\x01" "01\x00" "450", 7)}};
    // Four guard bytes follow the block, and the 0xAA fill shows whether the copy ran past its
    // end.
    uint8_t block[API_VERSION_BLOCK + 4];
    memset(block, 0xAA, sizeof block);
    EXPECT_EQ(api_get_version(block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 4, 3), "450");
    EXPECT_EQ(block[API_VERSION_BLOCK], 0xAA);

    // A line of any length is handed on as it is; refusing it is the emulator's business.
    std::string longline(300, 'x');
    EXPECT_EQ(api_execute(longline.c_str()), 0);
    EXPECT_EQ(peer.log.back().bytes, longline + '\0');

    // A negative length sends nothing but still travels in DI.
    EXPECT_EQ(api_set_variable("abc", 1, -1), 0);
    EXPECT_EQ(peer.log.back().bytes, "");
    EXPECT_EQ(peer.log.back().in.di, 0xFFFF);
}

// One walk over the API list: the client's operation of each code sends it in the registers
// and with the buffer the list gives, the emulator's table has the same row, and the tests'
// stand-in emulator answers it as the emulator does. Codes the list lacks: nobody serves them.
TEST_F(OpsTest, ClientEmulatorAndFakeAgreeOnEveryFunctionOfTheList) {
    const uint16_t O = API_BUFFER_OFFSET;
    auto cases = op_cases();
    // Equal counts, together with the lookup of each listed code below, leave no client operation
    // outside the list, provided the list names no code twice.
    ASSERT_EQ(cases.size(), std::size(API_FUNCTIONS)) << "one client operation a listed code";
    // This switch is global, hence the reset at the end of the test.
    g_api_config.serve = true;
    for (const ApiFunctionInfo& f : API_FUNCTIONS) {
        SCOPED_TRACE(f.name);
        auto op = std::find_if(cases.begin(), cases.end(), [&](const OpCase& c) { return c.code == f.code; });
        ASSERT_NE(op, cases.end()) << "no client operation";

        // The client, against the recording peer.
        peer_install();
        api_state.probe_pending = 0;
        // The mode is set by hand because no presence check follows the reinstall, and the AX
        // expected below is the primary one.
        api_state.mode = API_MODE_PRIMARY;
        op->call();
        ASSERT_EQ(peer.log.size(), 1u);
        const PeerInterrupt& i = peer.log[0];
        EXPECT_EQ(i.in.ax, api_ax(API_AH_PRIMARY, API_AL_CALL));
        EXPECT_EQ(i.in.cx, f.code);
        bool bx_buffer = f.regs == API_REGS_BX || f.regs == API_REGS_BX_SI || f.regs == API_REGS_BX_SI_DI;
        bool di_buffer = f.regs == API_REGS_DI_BX || f.regs == API_REGS_DI_BX_SI;
        if (bx_buffer) { EXPECT_EQ(i.in.bx, O); }
        if (di_buffer) { EXPECT_EQ(i.in.di, O); }
        // The OR is zero only if both registers are. SI is left out because an operation without a
        // buffer may still use it, as exchange_flag does.
        if (!bx_buffer && !di_buffer) { EXPECT_EQ(i.in.bx | i.in.di, 0); }
        if (f.regs == API_REGS_NONE || f.regs == API_REGS_TERMINAL) { EXPECT_EQ(i.in.si, 0); }
        EXPECT_EQ(i.pass_terminal, f.regs == API_REGS_TERMINAL);
        // Terminal functions count as having a buffer even where the list gives them none.
        EXPECT_EQ(i.has_buffer, f.buffer != API_BUFFER_NONE || f.regs == API_REGS_TERMINAL);
        EXPECT_EQ(i.capacity > 0, f.buffer == API_BUFFER_OUT || f.buffer == API_BUFFER_BOTH);
        EXPECT_EQ(!i.bytes.empty(), f.buffer == API_BUFFER_LINE || f.buffer == API_BUFFER_IN ||
                                        f.buffer == API_BUFFER_BOTH);
        if (f.buffer == API_BUFFER_LINE) { EXPECT_EQ(i.bytes.back(), '\0'); }
        peer_uninstall();

        // The emulator's table.
        const char* served_name = api_serve_function_name(f.code);
        ASSERT_NE(served_name, nullptr) << "no row in the emulator's table";
        EXPECT_STREQ(served_name, f.name);
        // Having a row is not enough: only functions with the served role may be reported as
        // carried out.
        EXPECT_EQ(api_serve_carries_out(f.code), f.role == API_SERVED);

        // The stand-in emulator.
        fake_install();
        fake.command_mode = true;
        api_state.mode = API_MODE_PRIMARY;
        api_state.probe_pending = 0;
        int16_t result = op->call();
        ASSERT_EQ(fake.requests.size(), 1u);
        EXPECT_EQ(fake.requests[0].code, f.code);
        bool generic = fake.log[0].rfind("function ", 0) == 0;
        EXPECT_EQ(generic, f.role == API_RESERVED) << fake.log[0];
        if (f.role == API_RESERVED) { EXPECT_EQ(result, API_NOT_CARRIED_OUT); }
        fake_uninstall();
    }

    // Codes beyond the list: not in the emulator's table, and neither the emulator nor the
    // stand-in serves them (AX comes back as it went).
    fake_install();
    fake.command_mode = true;
    // An int, because a uint8_t would wrap from 255 to 0 and the loop would never end. If the list
    // holds the codes of op_cases, 0x1C to 0x1E and 0x26 to 0xFF remain to be tried.
    for (int code = 0; code < 256; ++code) {
        if (api_function_info(static_cast<uint8_t>(code))) continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(api_serve_function_name(static_cast<uint8_t>(code)), nullptr);
        // Built by hand, since no client operation sends such a code.
        WireFrame request{};
        request.regs.ax = api_ax(API_AH_PRIMARY, API_AL_CALL);
        request.regs.cx = static_cast<uint16_t>(code);
        request.regs.bp = API_SIGNATURE;
        WireFrame answer{};
        api_serve(1, request, -1, &answer);
        // AX unchanged is how a caller recognises a call that nobody served.
        EXPECT_EQ(answer.regs.ax, request.regs.ax);
        api_state.probe_pending = 0;
        api_state.mode = API_MODE_PRIMARY;
        Regs r = api_regs(static_cast<ApiCode>(code));
        EXPECT_EQ(ApiGate(r, nullptr), -1);
    }
    EXPECT_TRUE(fake.requests.empty());
    fake_uninstall();
    g_api_config.serve = false;
}

}  // namespace
