// The command table: every keyword of the TVL language that a script line may begin with,
// its class and the handler that carries it out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/keywords.h"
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

// The keyword table of keywords.h: a multiplier under which every keyword has a slot of its
// own. The first candidate is one found for the present keywords; should the table change,
// the next candidates are tried (a perfect hash for 132 keys in 1024 slots turns up within a
// few thousand).
namespace keywords {

Table table;

static bool fill_slots(uint64_t multiplier) {
    memset(table.key_of_slot, 0, sizeof table.key_of_slot);
    for (int i = 0; i < COUNT; ++i) {
        const Key& key = table.keys[i + 1];
        unsigned s = slot_of(key.lo, key.hi, multiplier);
        if (table.key_of_slot[s]) return false;
        table.key_of_slot[s] = static_cast<uint8_t>(i + 1);
    }
    table.multiplier = multiplier;
    return true;
}

// What keywords.h takes of a keyword: fewer than 16 characters, the first a letter (the
// lead table sends no other to the lookup), each a letter or from 21h to 3Fh (the bytes that
// fold_case maps to no other character above 20h).
static bool fits_lookup(const char* keyword, size_t n) {
    if (n == 0 || n >= PACKED_MAX || LEAD.of[static_cast<unsigned char>(keyword[0])] != LEAD_LETTER) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(keyword[i]);
        if (LEAD.of[c] != LEAD_LETTER && (c < 0x21 || c > 0x3F)) return false;
    }
    return true;
}

static bool build_once() {
    static_assert(sizeof CommandTable / sizeof CommandTable[0] == COUNT && COUNT < 255);
    table.keys[0] = {0, 0, nullptr, CLASS_NONE};
    for (int i = 0; i < COUNT; ++i) {
        const char* keyword = CommandTable[i].keyword;
        size_t n = strlen(keyword);
        if (!fits_lookup(keyword, n)) abort();
        uint64_t lo = fold_case(load_bytes(keyword, n < 8 ? n : 8), low_bytes(static_cast<long>(n)));
        uint64_t hi = fold_case(n > 8 ? load_bytes(keyword + 8, n - 8) : 0, low_bytes(static_cast<long>(n) - 8));
        table.keys[i + 1] = {lo, hi, &CommandTable[i], CommandTable[i].command_class};
    }
    uint64_t candidate = UINT64_C(0xfe977c5604a65651);
    while (!fill_slots(candidate)) candidate += UINT64_C(0x9E3779B97F4A7C16);   // stays odd
    return true;
}

void build_table() {
    static const bool built = build_once();
    (void)built;
}

}  // namespace keywords

const CommandEntry* find_leading_command(const char* text, size_t length, size_t* word_length) {
    keywords::build_table();
    size_t n = keywords::word_length(text, length);
    *word_length = n > keywords::PACKED_MAX ? keywords::PACKED_MAX + 1 : n;
    return keywords::leading_key<false>(text, length).entry;
}

const CommandEntry* find_command(const char* word) {
    size_t n;
    const CommandEntry* entry = find_leading_command(word, strnlen(word, keywords::PACKED_MAX + 1), &n);
    return entry && word[n] == '\0' ? entry : nullptr;
}
