// The command table: every keyword of the TVL language that a script line may begin with,
// its class and the handler that carries it out, derived at compile time from the language
// table (language/tvl_words.h): the words and classes are the language's, the handlers the
// debugger's, chosen by class and, for the debugger's own commands, by the word's family.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"
#include "debugger/engine/words.h"
#include "language/tvl_words.h"

namespace {

static_assert(+TVL_CLASS_EMULATOR == +CLASS_EMULATOR && +TVL_CLASS_QUEUED == +CLASS_QUEUED &&
              +TVL_CLASS_DEBUGGER == +CLASS_DEBUGGER && +TVL_CLASS_ELSE == +CLASS_ELSE &&
              +TVL_CLASS_ENDIF == +CLASS_ENDIF && +TVL_CLASS_IF == +CLASS_IF && +TVL_CLASS_CALL == +CLASS_CALL &&
              +TVL_CLASS_INVOKE == +CLASS_INVOKE && +TVL_CLASS_CHAIN == +CLASS_CHAIN &&
              +TVL_CLASS_PTRANSMIT == +CLASS_PTRANSMIT && +TVL_CLASS_READHOST == +CLASS_READHOST &&
              +TVL_CLASS_TRANSMIT == +CLASS_TRANSMIT && +TVL_CLASS_WAIT == +CLASS_WAIT &&
              +TVL_CLASS_WTRANSMIT == +CLASS_WTRANSMIT && +TVL_CLASS_GOTO == +CLASS_GOTO &&
              +TVL_CLASS_ACCEPT == +CLASS_ACCEPT);

// The handlers of the debugger's own commands (class 3), one a family of words.
struct FamilyHandler {
    std::string_view family;
    CommandHandler handler;
};
constexpr FamilyHandler OWN_HANDLERS[] = {
    {"A:", run_drive},         {"CHDIR", run_chdir}, {"CONTINUE", run_continue}, {"FOR", run_for},
    {"ON", run_on},            {"GOSUB", run_gosub}, {"STOP", run_stop},         {"RETURN", run_return},
    {"SHELL", run_shell},      {"FOREGROUND", run_foreground}, {"EXIT", run_exit},
};

// Not a constant expression when a word has no handler: the build stops.
constexpr CommandHandler handler_of(const TvlWord& w) {
    switch (w.command_class) {
    case TVL_CLASS_EMULATOR:
    case TVL_CLASS_PTRANSMIT:
    case TVL_CLASS_READHOST:
    case TVL_CLASS_TRANSMIT:
    case TVL_CLASS_WAIT:
    case TVL_CLASS_WTRANSMIT: return run_api_command;
    case TVL_CLASS_QUEUED: return run_queued_command;
    case TVL_CLASS_ACCEPT: return run_accept;
    case TVL_CLASS_ELSE: return run_else;
    case TVL_CLASS_ENDIF: return run_endif;
    case TVL_CLASS_IF: return run_if;
    case TVL_CLASS_CALL: return run_call;
    case TVL_CLASS_INVOKE: return run_invoke;
    case TVL_CLASS_CHAIN: return run_chain;
    case TVL_CLASS_GOTO: return run_goto;
    case TVL_CLASS_DEBUGGER:
        for (const FamilyHandler& h : OWN_HANDLERS)
            if (h.family == tvl_family(w)) return h.handler;
        break;
    }
    throw "a word of the language without a handler in the debugger";
}

// Every family handler serves a word of class 3.
constexpr bool handlers_used() {
    for (const FamilyHandler& h : OWN_HANDLERS) {
        bool used = false;
        for (const TvlWord& w : TVL_WORDS) used |= w.command_class == TVL_CLASS_DEBUGGER && tvl_family(w) == h.family;
        if (!used) return false;
    }
    return true;
}
static_assert(handlers_used(), "a handler for a word that the language table lacks");

template <size_t... I>
constexpr std::array<CommandEntry, sizeof...(I)> derive(std::index_sequence<I...>) {
    return {CommandEntry{TVL_WORDS[I].keyword.data(), TVL_WORDS[I].command_class, handler_of(TVL_WORDS[I])}...};
}
constexpr std::array<CommandEntry, TVL_WORD_COUNT> DERIVED = derive(std::make_index_sequence<TVL_WORD_COUNT>{});

}  // namespace

const CommandEntry* const CommandTable = DERIVED.data();
const int command_table_size = static_cast<int>(DERIVED.size());

// The keyword table of keywords.h, built at compile time: the keywords packed as the lookup
// packs a word, and a multiplier under which every keyword has a slot of its own. The first
// candidate is one found for the present keywords; should the table change, the next
// candidates are tried (a perfect hash for 132 keys in 1024 slots turns up within a few
// thousand).
namespace keywords {

static_assert(std::endian::native == std::endian::little, "the lookup packs words little-endian");

// The bytes of `k` from `from` on, up to 8, in one machine word as load_bytes reads them.
constexpr uint64_t pack(std::string_view k, size_t from) {
    uint64_t v = 0;
    for (size_t i = from; i < k.size() && i < from + 8; ++i) v |= uint64_t{static_cast<unsigned char>(k[i])} << (8 * (i - from));
    return v;
}

constexpr bool fill_slots(Table& t, uint64_t multiplier) {
    for (uint8_t& slot : t.key_of_slot) slot = 0;
    for (int i = 0; i < COUNT; ++i) {
        const Key& key = t.keys[i + 1];
        unsigned s = slot_of(key.lo, key.hi, multiplier);
        if (t.key_of_slot[s]) return false;
        t.key_of_slot[s] = static_cast<uint8_t>(i + 1);
    }
    t.multiplier = multiplier;
    return true;
}

// What keywords.h takes of a keyword: fewer than 16 characters, the first a letter (the
// lead table sends no other to the lookup), each a letter or from 21h to 3Fh (the bytes that
// fold_case maps to no other character above 20h).
constexpr bool fits_lookup(std::string_view keyword) {
    if (keyword.empty() || keyword.size() >= PACKED_MAX || LEAD.of[static_cast<unsigned char>(keyword[0])] != LEAD_LETTER)
        return false;
    for (char ch : keyword) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (LEAD.of[c] != LEAD_LETTER && (c < 0x21 || c > 0x3F)) return false;
    }
    return true;
}

constexpr Table make_table() {
    static_assert(TVL_WORD_COUNT == COUNT && COUNT < 255);
    Table t{};
    t.keys[0] = {0, 0, 0, CLASS_NONE};
    for (int i = 0; i < COUNT; ++i) {
        std::string_view keyword = TVL_WORDS[i].keyword;
        if (!fits_lookup(keyword)) throw "a keyword that the lookup cannot take";
        long n = static_cast<long>(keyword.size());
        t.keys[i + 1] = {fold_case(pack(keyword, 0), low_bytes(n)), fold_case(pack(keyword, 8), low_bytes(n - 8)),
                         static_cast<uint8_t>(i + 1), DERIVED[static_cast<size_t>(i)].command_class};
    }
    uint64_t candidate = UINT64_C(0xfe977c5604a65651);
    while (!fill_slots(t, candidate)) candidate += UINT64_C(0x9E3779B97F4A7C16);   // stays odd
    return t;
}

constexpr Table table = make_table();

}  // namespace keywords

const CommandEntry* find_leading_command(const char* text, size_t length, size_t* word_length) {
    size_t n = keywords::word_length(text, length);
    *word_length = n > keywords::PACKED_MAX ? keywords::PACKED_MAX + 1 : n;
    return keywords::entry_of(keywords::leading_key<false>(text, length));
}

const CommandEntry* find_command(const char* word) {
    size_t n;
    const CommandEntry* entry = find_leading_command(word, strnlen(word, keywords::PACKED_MAX + 1), &n);
    return entry && word[n] == '\0' ? entry : nullptr;
}
