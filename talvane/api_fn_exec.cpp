// API functions that run commands and read or write variables.
#include <cstring>

#include "talvane/api_fn.h"
#include "talvane/journal.h"
#include "talvane/tvl.h"
#include "talvane/tvl_host.h"

// Carries out a client's command lines and its reads and writes of variables. The three handlers
// that do so refuse with TVL_BUSY while another client holds command mode; asking whether the host
// responded is not held back. Each returns the word that api_serve puts in AX.
uint16_t api_fn_execute(ApiCall& call) {
    std::string line;
    if (!api_request_line(call, &line)) return static_cast<uint16_t>(TVL_BAD_SYNTAX);
    if (api_mode_taken_by_other(call.client)) return static_cast<uint16_t>(TVL_BUSY);
    return static_cast<uint16_t>(tvl_execute(line.c_str(), call.client, false));
}

uint16_t api_fn_get_variable(ApiCall& call) {
    int number = call.request.regs.si;
    if (journal_enabled()) call.journal_args = " V" + std::to_string(number);
    // The answer starts as a copy of the request's registers, so without this a refusal would
    // return the variable number in SI as if it were a length.
    call.answer.regs.si = 0;
    if (api_mode_taken_by_other(call.client)) return static_cast<uint16_t>(TVL_BUSY);
    std::string value;
    if (!tvl_get_variable(number, &value)) return static_cast<uint16_t>(TVL_EXEC_FAILED);
    size_t n = value.size() < call.request.capacity ? value.size() : call.request.capacity;
    memcpy(call.answer.data, value.data(), n);
    call.answer.length = static_cast<uint16_t>(n);
    call.answer.regs.si = static_cast<uint16_t>(n);
    if (journal_enabled()) call.journal_tail = " " + journal_quote(value.substr(0, n));
    return 0;
}

uint16_t api_fn_set_variable(ApiCall& call) {
    int number = call.request.regs.si;
    size_t length = call.request.regs.di;
    // DI is the length the client claims; a claim of 10 with 4 bytes sent journals those 4 and the
    // claimed 10, then fails the check below.
    size_t shown = length < call.request.length ? length : call.request.length;
    std::string value(reinterpret_cast<const char*>(call.request.data), shown);
    if (journal_enabled())
        call.journal_args = " V" + std::to_string(number) + " " + journal_quote(value) + " " +
                            std::to_string(length);
    if (length > call.request.length) return static_cast<uint16_t>(TVL_BAD_SYNTAX);
    if (api_mode_taken_by_other(call.client)) return static_cast<uint16_t>(TVL_BUSY);
    if (!tvl_set_variable(number, value)) return static_cast<uint16_t>(TVL_EXEC_FAILED);
    return 0;
}

uint16_t api_fn_host_responded(ApiCall&) { return tvl_host_responded() ? 1 : 0; }
