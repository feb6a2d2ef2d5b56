// tvl_host: the commands that talk to the host -- TRANSMIT, WTRANSMIT, PTRANSMIT, READHOST
// and the FOR form of WAIT -- and the responded flag that the API reports.
#include "talvane/tvl_host.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talvane/host.h"
#include "talvane/tvl_host_parse.h"

constexpr char HOST_PROMPT = 0x11;          // DC1: the host is ready for input
constexpr int PTRANSMIT_WAIT_SECONDS = 10;  // how long PTRANSMIT waits for the prompt

static std::atomic<bool> host_responded{false};

bool tvl_host_responded() { return host_responded.load(); }

bool tvlh_parse_variable(const std::string& word, int* number) {
    if (word.size() < 2 || word.size() > 4 || (word[0] != 'V' && word[0] != 'v')) return false;
    for (size_t i = 1; i < word.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(word[i]))) return false;
    *number = atoi(word.c_str() + 1);
    return true;
}

int16_t tvlh_take_variable(const char** rest, int* number) {
    std::string word;
    if (!tvl_take_word(rest, &word) || !tvlh_parse_variable(word, number)) return TVL_BAD_SYNTAX;
    if (*number >= tvl_variable_count()) return TVL_EXEC_FAILED;
    return TVL_OK;
}

bool tvlh_keyword_is(const std::string& word, const char* keyword) {
    return strcasecmp(word.c_str(), keyword) == 0;
}

bool tvlh_at_end(const char* rest) {
    return *tvl_skip_blanks(rest) == '\0';
}

// The text of a host command: $n first, then the caret notation.
static std::string host_text(const std::string& text) {
    return tvl_expand_carets(tvl_expand_dollars(text));
}

// Takes one literal to transmit and checks that nothing follows it.
static int16_t take_transmit_text(const char** rest, std::string* text) {
    if (tvlh_at_end(*rest) || !tvl_take_text(rest, text) || !tvlh_at_end(*rest))
        return TVL_BAD_SYNTAX;
    return TVL_OK;
}

// The code of a host command whose host did not answer: a lost link (1, no carrier) or a
// time-out (3).
static int16_t silent_host_code() { return host_is_open() ? TVL_TIMEOUT : TVL_NO_CARRIER; }

static int16_t send_text(const std::string& text) {
    if (!host_is_open() || !host_send(host_text(text))) return TVL_NO_CARRIER;
    return TVL_OK;
}

int16_t tvl_transmit(TvlContext& ctx) {
    const char* rest = ctx.args;
    std::string text;
    if (int16_t rc = take_transmit_text(&rest, &text)) return rc;
    return send_text(text);
}

// Waits for the host's prompt character, then sends.
static int16_t transmit_after_prompt(const std::string& text, int seconds) {
    if (!host_wait_for(std::string(1, HOST_PROMPT), seconds * 1000)) return silent_host_code();
    return send_text(text);
}

int16_t tvl_wtransmit(TvlContext& ctx) {
    const char* rest = ctx.args;
    std::string word, text;
    int seconds = 0;
    if (!tvl_take_word(&rest, &word) || !tvl_parse_duration(word, &seconds)) return TVL_BAD_SYNTAX;
    if (int16_t rc = take_transmit_text(&rest, &text)) return rc;
    return transmit_after_prompt(text, seconds);
}

int16_t tvl_ptransmit(TvlContext& ctx) {
    const char* rest = ctx.args;
    std::string text;
    if (int16_t rc = take_transmit_text(&rest, &text)) return rc;
    return transmit_after_prompt(text, PTRANSMIT_WAIT_SECONDS);
}

int16_t tvl_readhost(TvlContext& ctx) {
    const char* rest = ctx.args;
    std::string word, until;
    int seconds = 0, into = -1, terminator = -1;
    if (!tvl_take_word(&rest, &word) || !tvl_parse_duration(word, &seconds)) return TVL_BAD_SYNTAX;
    if (int16_t rc = tvlh_take_variable(&rest, &into)) return rc;
    bool have_until = false;
    while (tvl_take_word(&rest, &word)) {
        if (tvlh_keyword_is(word, "UNTIL") && !have_until) {
            if (!tvl_take_text(&rest, &until)) return TVL_BAD_SYNTAX;
            until = tvl_expand_carets(until);
            if (until.empty()) return TVL_BAD_SYNTAX;
            have_until = true;
        } else if (tvlh_keyword_is(word, "TERMINATOR") && terminator < 0) {
            if (int16_t rc = tvlh_take_variable(&rest, &terminator)) return rc;
        } else {
            return TVL_BAD_SYNTAX;
        }
    }
    std::string value;
    char ended = 0;
    if (!host_read(&value, have_until ? until : std::string("\r"), TVL_VALUE_MAX,
                   seconds * 1000, &ended)) {
        host_responded = false;
        return silent_host_code();
    }
    host_responded = true;
    tvl_set_variable(into, value);
    if (terminator >= 0) tvl_set_variable(terminator, ended ? std::string(1, ended) : "");
    return TVL_OK;
}

// WAIT has already expanded the text.
int16_t tvl_wait_for(TvlContext&, const std::string& text, int timeout_seconds) {
    if (text.empty()) return TVL_BAD_SYNTAX;
    if (!host_wait_for(text, timeout_seconds * 1000)) return silent_host_code();
    return TVL_OK;
}
