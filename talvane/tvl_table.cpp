// tvl_table: the interpreter's command table, derived at compile time from the language table
// (language/tvl_words.h): every word the language says the emulator runs, with the handler of
// its family. A keyword that is not here answers 160 (bad command).
#include <array>
#include <utility>

#include "language/tvl_words.h"
#include "talvane/tvl_cmds.h"
#include "talvane/tvl_host.h"

namespace {

struct FamilyHandler {
    std::string_view family;
    TvlHandler handler;
};
constexpr FamilyHandler HANDLERS[] = {
    {"LET", tvl_let},
    {"SET", tvl_set},
    {"DISPLAY", tvl_display},
    {"WAIT", tvl_wait},
    {"BACKGROUND", tvl_background},
    {"CONTINUE", tvl_continue},
    {"ON", tvl_on},
    {"CHDIR", tvl_chdir},
    {"A:", tvl_drive},
    // host link
    {"TRANSMIT", tvl_transmit},
    {"WTRANSMIT", tvl_wtransmit},
    {"PTRANSMIT", tvl_ptransmit},
    {"READHOST", tvl_readhost},
    {"ACCEPT", tvl_accept},
    // transfers
    {"SEND", tvl_send},
    {"RECEIVE", tvl_receive},
};

// Not a constant expression when a word of the emulator has no handler: the build stops.
constexpr TvlHandler handler_of(const TvlWord& w) {
    for (const FamilyHandler& h : HANDLERS)
        if (h.family == tvl_family(w)) return h.handler;
    throw "a word the emulator runs without a handler";
}

// Every handler serves a word that the language says the emulator runs.
constexpr bool handlers_used() {
    for (const FamilyHandler& h : HANDLERS) {
        bool used = false;
        for (const TvlWord& w : TVL_WORDS) used |= w.in_emulator && tvl_family(w) == h.family;
        if (!used) return false;
    }
    return true;
}
static_assert(handlers_used(), "a handler for a word that the language table does not give the emulator");

constexpr size_t emulator_words() {
    size_t n = 0;
    for (const TvlWord& w : TVL_WORDS) n += w.in_emulator;
    return n;
}

// The emulator's rows, ended by an entry with a null name.
constexpr std::array<TvlCommand, emulator_words() + 1> derive() {
    std::array<TvlCommand, emulator_words() + 1> out{};
    size_t n = 0;
    for (const TvlWord& w : TVL_WORDS)
        if (w.in_emulator) out[n++] = {w.keyword.data(), handler_of(w)};
    out[n] = {nullptr, nullptr};
    return out;
}
constexpr auto COMMANDS = derive();

}  // namespace

const TvlCommand* tvl_command_table() { return COMMANDS.data(); }
