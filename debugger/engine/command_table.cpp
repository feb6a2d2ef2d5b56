// The command table: every keyword of the TVL language that a script line may begin with,
// its class and the handler that carries it out.
#include <cstdint>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"

const CommandEntry CommandTable[] = {
    // Ordinary commands, executed by the emulator.
    {"ALERT", CLASS_EMULATOR, run_api_command},
    {"BACKGROUND", CLASS_EMULATOR, run_api_command},
    {"BREAK", CLASS_EMULATOR, run_api_command},
    {"COLUMN", CLASS_EMULATOR, run_api_command},
    {"DISCONNECT", CLASS_EMULATOR, run_api_command},
    {"DISPLAY", CLASS_EMULATOR, run_api_command},
    {"ENTER", CLASS_EMULATOR, run_api_command},
    {"FCD", CLASS_EMULATOR, run_api_command},
    {"H", CLASS_EMULATOR, run_api_command},
    {"HELP", CLASS_EMULATOR, run_api_command},
    {"LET", CLASS_EMULATOR, run_api_command},
    {"LOG", CLASS_EMULATOR, run_api_command},
    {"LOGPLOT", CLASS_EMULATOR, run_api_command},
    {"LP", CLASS_EMULATOR, run_api_command},
    {"QUIET", CLASS_EMULATOR, run_api_command},
    {"Q", CLASS_EMULATOR, run_api_command},
    {"RECALL", CLASS_EMULATOR, run_api_command},
    {"RESETCOMM", CLASS_EMULATOR, run_api_command},
    {"ROW", CLASS_EMULATOR, run_api_command},
    {"SCOLUMN", CLASS_EMULATOR, run_api_command},
    {"SET", CLASS_EMULATOR, run_api_command},
    {"SROW", CLASS_EMULATOR, run_api_command},
    {"STORE", CLASS_EMULATOR, run_api_command},
    {"TRANSFER", CLASS_EMULATOR, run_api_command},
    {"V", CLASS_EMULATOR, run_api_command},
    {"VERIFY", CLASS_EMULATOR, run_api_command},
    {"CLOSE", CLASS_EMULATOR, run_api_command},
    {"COPY", CLASS_EMULATOR, run_api_command},
    {"DIR", CLASS_EMULATOR, run_api_command},
    {"ERASE", CLASS_EMULATOR, run_api_command},
    {"DEL", CLASS_EMULATOR, run_api_command},
    {"LOAD", CLASS_EMULATOR, run_api_command},
    {"MCLEAR", CLASS_EMULATOR, run_api_command},
    {"MSAVE", CLASS_EMULATOR, run_api_command},
    {"PS", CLASS_EMULATOR, run_api_command},
    {"OPEN", CLASS_EMULATOR, run_api_command},
    {"PLOT", CLASS_EMULATOR, run_api_command},
    {"PRINT", CLASS_EMULATOR, run_api_command},
    {"P", CLASS_EMULATOR, run_api_command},
    {"READ", CLASS_EMULATOR, run_api_command},
    {"RENAME", CLASS_EMULATOR, run_api_command},
    {"REN", CLASS_EMULATOR, run_api_command},
    {"SAVE", CLASS_EMULATOR, run_api_command},
    {"T", CLASS_EMULATOR, run_api_command},
    {"TYPE", CLASS_EMULATOR, run_api_command},
    {"WRITE", CLASS_EMULATOR, run_api_command},
    {"STLOAD", CLASS_EMULATOR, run_api_command},
    {"STSAVE", CLASS_EMULATOR, run_api_command},
    // Host traffic, executed by the emulator; some have their time-out checked at load.
    {"PTRANSMIT", CLASS_PTRANSMIT, run_api_command},
    {"READHOST", CLASS_READHOST, run_api_command},
    {"TRANSMIT", CLASS_TRANSMIT, run_api_command},
    {"WAIT", CLASS_WAIT, run_api_command},
    {"WTRANSMIT", CLASS_WTRANSMIT, run_api_command},
    {"ACCEPT", CLASS_ACCEPT, run_accept},
    // Background and file-transfer commands, through the emulator's queue.
    {"BACKUP", CLASS_QUEUED, run_queued_command},
    {"FGET", CLASS_QUEUED, run_queued_command},
    {"FDIR", CLASS_QUEUED, run_queued_command},
    {"FINISH", CLASS_QUEUED, run_queued_command},
    {"FLS", CLASS_QUEUED, run_queued_command},
    {"FMGET", CLASS_QUEUED, run_queued_command},
    {"FMPUT", CLASS_QUEUED, run_queued_command},
    {"FPUT", CLASS_QUEUED, run_queued_command},
    {"FRECEIVE", CLASS_QUEUED, run_queued_command},
    {"FSEND", CLASS_QUEUED, run_queued_command},
    {"HOLD", CLASS_QUEUED, run_queued_command},
    {"IRECEIVE", CLASS_QUEUED, run_queued_command},
    {"ISEND", CLASS_QUEUED, run_queued_command},
    {"KGET", CLASS_QUEUED, run_queued_command},
    {"KBYE", CLASS_QUEUED, run_queued_command},
    {"KFINISH", CLASS_QUEUED, run_queued_command},
    {"KRECEIVE", CLASS_QUEUED, run_queued_command},
    {"KR", CLASS_QUEUED, run_queued_command},
    {"KSEND", CLASS_QUEUED, run_queued_command},
    {"KS", CLASS_QUEUED, run_queued_command},
    {"RECEIVE", CLASS_QUEUED, run_queued_command},
    {"R", CLASS_QUEUED, run_queued_command},
    {"RESTORE", CLASS_QUEUED, run_queued_command},
    {"S", CLASS_QUEUED, run_queued_command},
    {"SEND", CLASS_QUEUED, run_queued_command},
    {"SERVER", CLASS_QUEUED, run_queued_command},
    {"XRECEIVE", CLASS_QUEUED, run_queued_command},
    {"XR", CLASS_QUEUED, run_queued_command},
    {"XSEND", CLASS_QUEUED, run_queued_command},
    {"XS", CLASS_QUEUED, run_queued_command},
    // Drive changes.
    {"A:", CLASS_DEBUGGER, run_drive}, {"B:", CLASS_DEBUGGER, run_drive},
    {"C:", CLASS_DEBUGGER, run_drive}, {"D:", CLASS_DEBUGGER, run_drive},
    {"E:", CLASS_DEBUGGER, run_drive}, {"F:", CLASS_DEBUGGER, run_drive},
    {"G:", CLASS_DEBUGGER, run_drive}, {"H:", CLASS_DEBUGGER, run_drive},
    {"I:", CLASS_DEBUGGER, run_drive}, {"J:", CLASS_DEBUGGER, run_drive},
    {"K:", CLASS_DEBUGGER, run_drive}, {"L:", CLASS_DEBUGGER, run_drive},
    {"M:", CLASS_DEBUGGER, run_drive}, {"N:", CLASS_DEBUGGER, run_drive},
    {"O:", CLASS_DEBUGGER, run_drive}, {"P:", CLASS_DEBUGGER, run_drive},
    {"Q:", CLASS_DEBUGGER, run_drive}, {"R:", CLASS_DEBUGGER, run_drive},
    {"S:", CLASS_DEBUGGER, run_drive}, {"T:", CLASS_DEBUGGER, run_drive},
    {"U:", CLASS_DEBUGGER, run_drive}, {"V:", CLASS_DEBUGGER, run_drive},
    {"W:", CLASS_DEBUGGER, run_drive}, {"X:", CLASS_DEBUGGER, run_drive},
    {"Y:", CLASS_DEBUGGER, run_drive}, {"Z:", CLASS_DEBUGGER, run_drive},
    // Carried out by the debugger itself.
    {"CHDIR", CLASS_DEBUGGER, run_chdir},
    {"CD", CLASS_DEBUGGER, run_chdir},
    {"CONTINUE", CLASS_DEBUGGER, run_continue},
    {"FOR", CLASS_DEBUGGER, run_for},
    {"ON", CLASS_DEBUGGER, run_on},
    {"GOSUB", CLASS_DEBUGGER, run_gosub},
    {"STOP", CLASS_DEBUGGER, run_stop},
    {"RETURN", CLASS_DEBUGGER, run_return},
    {"SHELL", CLASS_DEBUGGER, run_shell},
    {"FOREGROUND", CLASS_DEBUGGER, run_foreground},
    {"EXIT", CLASS_DEBUGGER, run_exit},
    {"STEXIT", CLASS_DEBUGGER, run_exit},
    {"HARDEXIT", CLASS_DEBUGGER, run_exit},
    // Block conditionals.
    {"ELSE", CLASS_ELSE, run_else},
    {"ENDIF", CLASS_ENDIF, run_endif},
    {"IF", CLASS_IF, run_if},
    // Entering other scripts, and jumps.
    {"CALL", CLASS_CALL, run_call},
    {"INVOKE", CLASS_INVOKE, run_invoke},
    {"X", CLASS_INVOKE, run_invoke},
    {"C", CLASS_CHAIN, run_chain},
    {"CHAIN", CLASS_CHAIN, run_chain},
    {"GOTO", CLASS_GOTO, run_goto},
};

const int command_table_size = static_cast<int>(sizeof CommandTable / sizeof CommandTable[0]);
static_assert(sizeof CommandTable / sizeof CommandTable[0] == 132);

// Every line of a script is looked up when it is loaded, so the lookup is a hash of the first
// word packed into two machine words (keywords have at most 16 characters), ASCII letters in
// upper case: no string compare, no case folding beyond ASCII letters, as the keywords are
// ASCII. The word's end is found in the same two words. The table is built on first use; the
// keywords are all different, so the order of CommandTable does not matter.
namespace {

constexpr size_t KEYWORD_PACKED_MAX = 16;
constexpr int KEYWORD_SLOTS = 512;   // a power of two, about four times the keywords
constexpr uint64_t ONES = UINT64_C(0x0101010101010101), HIGH = ONES * 0x80;

struct PackedWord {
    uint64_t lo, hi;
};

struct KeywordSlot {
    PackedWord key;
    const CommandEntry* entry;   // null: empty slot
};

KeywordSlot keyword_slots[KEYWORD_SLOTS];

// Bit 7 of every byte of `x` that is a word separator (words.h); the lowest one is exact.
// (the three of words.h, spelt out so that the compiler keeps them in registers).
uint64_t byte_hits(uint64_t x, unsigned char c) {
    uint64_t v = x ^ (ONES * c);
    return (v - ONES) & ~v & HIGH;
}
uint64_t separator_bytes(uint64_t x) { return byte_hits(x, ' ') | byte_hits(x, '\t') | byte_hits(x, '\n'); }

// A byte from 'a' to 'z' loses its 20h bit, eight bytes at a time.
uint64_t upper_ascii(uint64_t x) {
    uint64_t low7 = x & ~HIGH;
    uint64_t from_a = low7 + ONES * (0x80 - 'a');       // bit 7: byte >= 'a'
    uint64_t past_z = low7 + ONES * (0x80 - 'z' - 1);   // bit 7: byte > 'z'
    uint64_t lower = from_a & ~past_z & ~x & HIGH;
    return x - (lower >> 2);
}

// The bytes below `n` (0 to 8) of `x`.
uint64_t keep_bytes(uint64_t x, size_t n) { return n >= 8 ? x : x & ((UINT64_C(1) << (8 * n)) - 1); }

// The first `n` (at most 8) bytes at `p` in one machine word, the others zero: overlapping
// loads of fixed size, so that nothing past `p + n` is read.
[[gnu::always_inline]] inline uint64_t load_bytes(const char* p, size_t n) {
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        memcpy(&a, p, 8);
        return a;
    }
    if (n >= 4) {
        uint32_t x, y;
        memcpy(&x, p, 4);
        memcpy(&y, p + n - 4, 4);
        return x | (uint64_t{y} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    a = static_cast<unsigned char>(p[0]) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)));
    b = uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
    return a | b;
}

// The word at the start of `text` (`length` characters): its first 16 characters packed and
// in upper case, and its length in *word_length (17 for 16 characters or more that the text
// goes on after).
[[gnu::always_inline]] inline PackedWord pack_word(const char* text, size_t length, size_t* word_length) {
    size_t have = length < KEYWORD_PACKED_MAX ? length : KEYWORD_PACKED_MAX;
    PackedWord w{load_bytes(text, have < 8 ? have : 8), have > 8 ? load_bytes(text + 8, have - 8) : 0};
    size_t n = length <= KEYWORD_PACKED_MAX ? length : KEYWORD_PACKED_MAX + 1;
    if (uint64_t s = separator_bytes(w.lo)) {
        size_t at = static_cast<size_t>(__builtin_ctzll(s)) / 8;
        if (at < n) n = at;
    } else if (uint64_t t = separator_bytes(w.hi)) {
        size_t at = 8 + static_cast<size_t>(__builtin_ctzll(t)) / 8;
        if (at < n) n = at;
    }
    *word_length = n;
    return {upper_ascii(keep_bytes(w.lo, n)), upper_ascii(n > 8 ? keep_bytes(w.hi, n - 8) : 0)};
}

unsigned slot_of(const PackedWord& w) {
    uint64_t h = (w.lo ^ (w.hi * UINT64_C(0xC2B2AE3D27D4EB4F))) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<unsigned>(h >> 55) & (KEYWORD_SLOTS - 1);
}

bool build_keyword_slots() {
    for (int i = 0; i < command_table_size; ++i) {
        const char* keyword = CommandTable[i].keyword;
        size_t n;
        PackedWord key = pack_word(keyword, strlen(keyword), &n);
        unsigned s = slot_of(key);
        while (keyword_slots[s].entry) s = (s + 1) & (KEYWORD_SLOTS - 1);
        keyword_slots[s] = {key, &CommandTable[i]};
    }
    return true;
}

}  // namespace

const CommandEntry* find_leading_command(const char* text, size_t length, size_t* word_length) {
    static const bool built = build_keyword_slots();
    (void)built;
    PackedWord key = pack_word(text, length, word_length);
    if (*word_length == 0 || *word_length > KEYWORD_PACKED_MAX) return nullptr;
    for (unsigned s = slot_of(key);; s = (s + 1) & (KEYWORD_SLOTS - 1)) {
        const KeywordSlot& slot = keyword_slots[s];
        if (!slot.entry) return nullptr;
        if (slot.key.lo == key.lo && slot.key.hi == key.hi) return slot.entry;
    }
}

const CommandEntry* find_command(const char* word) {
    size_t n;
    const CommandEntry* entry = find_leading_command(word, strnlen(word, KEYWORD_PACKED_MAX + 1), &n);
    return entry && word[n] == '\0' ? entry : nullptr;
}
