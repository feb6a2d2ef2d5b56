// api_fn: the handlers of the API function codes, one entry each in api_serve.cpp's table.
#pragma once
#include <cstdint>
#include <string>

#include "platform/wire.h"

struct ApiCall {
    int client;
    const WireFrame& request;
    WireFrame& answer;
    int terminal_fd;
    int connection_fd;         // the client's socket, -1 when unknown
    const char* name;          // the function's name in the journal
    // Built only while a journal is open (journal_enabled()).
    std::string journal_args;  // after the name, e.g. ` V9`
    std::string journal_tail;  // after the result, e.g. ` "CTRL-]"`
    bool journalled;           // the handler has written the line itself (api_journal)
};

// Settings of the running emulator that the handlers read.
struct ApiConfig {
    bool serve = false;
    bool alternate_only = false;
    char version[4] = "450";
    char product[3] = "01";
    std::string host_spec = "builtin";
};
extern ApiConfig g_api_config;

uint16_t api_fn_get_version(ApiCall& call);       // 00h
uint16_t api_fn_initialize(ApiCall& call);        // 01h
uint16_t api_fn_terminate(ApiCall& call);         // 02h
uint16_t api_fn_enter_command_mode(ApiCall& call);  // 05h
uint16_t api_fn_execute(ApiCall& call);           // 06h
uint16_t api_fn_get_variable(ApiCall& call);      // 07h
uint16_t api_fn_set_variable(ApiCall& call);      // 08h
uint16_t api_fn_host_responded(ApiCall& call);    // 09h
uint16_t api_fn_leave_command_mode(ApiCall& call);  // 0Ah
uint16_t api_fn_queue_free_space(ApiCall& call);  // 0Fh
uint16_t api_fn_queue_command(ApiCall& call);     // 10h
uint16_t api_fn_foreground_for_queue(ApiCall& call);  // 14h
uint16_t api_fn_hard_reset(ApiCall& call);        // 15h
uint16_t api_fn_queue_pending(ApiCall& call);     // 1Bh
uint16_t api_fn_exchange_flag(ApiCall& call);     // 24h
uint16_t api_fn_foreground(ApiCall& call);        // 25h
uint16_t api_fn_not_carried_out(ApiCall& call);   // the codes without a role here

// The result as the answer carries it. A handler whose call takes effect before it returns
// (a queued line the worker may start at once) writes its journal line at that moment with
// api_journal, so that the journal keeps the order in which things took effect.
uint16_t api_result(uint16_t result);
void api_journal(ApiCall& call, uint16_t result);

// The NUL-terminated line at the start of the request's bytes, also noted for the journal;
// false when no NUL lies within the bytes sent.
bool api_request_line(ApiCall& call, std::string* line);
// True when another client holds command mode (the request then gets 256).
bool api_mode_taken_by_other(int client);
