// fake_emulator: an in-process stand-in for the background emulator, for unit tests.
//
// fake_install() resets the state below and puts fake_int21 behind the interrupt gate
// (int21_set_routine); fake_uninstall() puts the socket routine back. Tests set the fields
// of `fake` before (or between) the calls of the code under test, and read `fake.log`.
//
// What it serves (function code: behaviour):
//   probe   answers with the presence reply (primary function; only DEh when
//           `alternate_only`); nothing at all when `absent`
//   00h     fills the 34-byte version block: bytes 1-2 = `product`, bytes 4-6 = `version`
//           (texts, copied as they are); result `version_result`
//   01h/02h initialize (result `initialize_result`) / terminate (0)
//   05h     enter command mode: 256 while `busy` > 0 (each refusal counts `busy` down),
//           else 0 and `command_mode` = true; 0Ah leaves it
//   06h     execute: the result is `result_for(line)` (the first entry of `results` whose
//           prefix starts the line, letter case ignored; 0 when none). Only with result 0
//           does the line take effect, and only these lines do anything:
//             SET <NAME> <VALUE>             settings[NAME] = VALUE
//             LET Vn=VALUE(<NAME>)           Vn = settings[NAME] (VARIABLES: the count)
//             LET Vn = ERROR-CODE            Vn = error_code
//             LET Vn = (<expression>)        Vn = expressions[expression] when scripted,
//                                            else a small built-in comparison
//                                            (a = b, a <> b, a < b, ... on numbers or texts,
//                                            $n and Vn replaced by the variables), else "0"
//             LET Vn = <text or 'text'>      Vn = the text
//   07h/08h get / set a variable; a number beyond vars.size() answers 1
//   09h     host responded: `host_responded`
//   0Fh     queue free space: queue_capacity minus the bytes queued
//   10h     queue a line (refused with 1 when `queue_refuse`); the queue then stays pending
//           for `queue_polls` polls of 1Bh (a queued BACKGROUND does not restart the count); when it empties, error_code = result_for(line)
//           of the last line queued (BACKGROUND aside)
//   1Bh     queue pending (see 10h)
//   14h/15h/25h  foreground for queue / hard reset / foreground: logged, result 0
//   24h     exchange flag: returns `flag_word` and stores the new value
//   other   the reserved codes of platform/api_list.h: logged, result API_NOT_CARRIED_OUT;
//           a code the list does not have, or CH not 0: not served (AX as it came)
//
// Every request served appends one readable line to `log`, for instance
//   probe, version, initialize, terminate, enter, leave, execute "SET HOT-KEY NONE",
//   get V9, set V0 "a  b", host_responded, queue "FGET X", queue_free, pending 1,
//   pending 0, foreground_for_queue, hard_reset, foreground, flag 1, function 0Bh
// and one FakeRequest (code, registers as they arrived, text, result) to `requests`.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/intcall.h"

struct FakeRequest {
    int code;            // function code, or -1 for a probe
    Regs regs;           // registers as they arrived
    std::string text;    // the text passed (commands, variable values)
    int16_t result;
};

struct FakeEmulator {
    bool absent = false;
    bool alternate_only = false;
    std::string version = "420";
    std::string product = "01";
    int16_t version_result = 0;
    int16_t initialize_result = 0;
    int busy = 0;                         // enter-command-mode refusals still to give
    bool command_mode = false;
    int outside_command_mode = 0;         // 06h/07h/08h received outside command mode
    std::vector<std::string> vars = std::vector<std::string>(10);
    std::vector<std::pair<std::string, std::string>> settings = {
        {"HOT-KEY", "ALT-T"}, {"EXITS-DISABLED", "NO"}, {"LITERAL-ESCAPE", "\\"}};
    std::vector<std::pair<std::string, int16_t>> results;           // prefix -> result
    std::vector<std::pair<std::string, std::string>> expressions;   // expression -> value
    int16_t error_code = 0;
    int queue_polls = 0;
    int pending_left = 0;
    bool queue_refuse = false;
    int queue_capacity = 1024;
    std::vector<std::string> queue;       // lines queued and not yet finished
    int16_t flag_word = 0;
    int16_t host_responded = 1;
    std::vector<std::string> log;
    std::vector<FakeRequest> requests;
};

extern FakeEmulator fake;

void fake_install();     // fresh state and the routine installed
void fake_uninstall();
void fake_int21(Regs& regs, IntBuffer* buffer);

// Small helpers for tests.
void fake_set_result(const std::string& prefix, int16_t result);
void fake_set_expression(const std::string& expression, const std::string& value);
std::string fake_setting(const std::string& name);
void fake_set_setting(const std::string& name, const std::string& value);
int16_t fake_result_for(const std::string& line);
// True when `line` appears in the log; index of its first appearance (or -1).
bool fake_logged(const std::string& line);
int fake_log_index(const std::string& line, int from = 0);
// The log lines that begin with `prefix`.
std::vector<std::string> fake_log_matching(const std::string& prefix);
