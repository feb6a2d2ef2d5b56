// Commands the emulator carries out: at once, through its background queue, one typed by the
// user (Shift-F6), and the texts of its error codes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"

// The handlers of the commands that the emulator carries out at once, and FOREGROUND,
// which the debugger carries out itself by showing the emulator's terminal.
int16_t run_api_command() {
    ensure_command_mode();
    int16_t r = api_execute(line_buffer);
    // A DISPLAY the emulator carried out: its text for a front end that shows it itself.
    std::string shown;
    if (r == 0 && front_end->display_shown && tvl_display_line_text(line_buffer, emulator_text_values(), &shown))
        front_end->display_shown(shown.data(), shown.size());
    return r;
}

int16_t run_foreground() {
    if (person_needed("FOREGROUND")) return RESULT_REPORTED;
    switch_to_terminal();
    return 0;
}

// The file-transfer commands and ACCEPT: handed to the emulator's background queue, polled,
// and their outcome read back through ERROR-CODE (V1 borrowed and given back at once).

constexpr int QUEUE_POLLS = 101;

// Decimal value of a text: leading blanks, an optional sign, digits; 0 without digits.
static int16_t decimal_value(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    int sign = 1;
    if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1 : 1;
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*text)) && n < 100000) n = n * 10 + (*text++ - '0');
    return static_cast<int16_t>(sign * n);
}

// The queue empties when every queued line has run; -1 means the emulator is gone, which
// also ends the wait.
static bool queue_busy() {
    int16_t r = api_queue_pending();
    return r != 0 && r != -1;
}

int16_t run_queued_command() {
    if (command_mode_on == 1) {
        command_mode_on = 0;
        api_leave_command_mode();
    }
    api_queue_command(line_buffer);
    bool busy = true;
    for (int i = 0; i < QUEUE_POLLS && busy; ++i) busy = queue_busy();
    if (busy) {
        api_queue_command("BACKGROUND");
        // Without a terminal the transfer is only waited for.
        if (front_end->has_person) queue_hand_over();
        while (queue_busy()) check_pending_signal();
        return 0;
    }
    command_mode_on = 1;
    api_enter_command_mode();
    SavedVariable* kept = static_cast<SavedVariable*>(malloc(sizeof(SavedVariable)));
    if (!kept) exit_debugger("Unable To Allocate Memory For A Variable Value!");
    save_variable(1, kept);
    api_execute("LET V1 = ERROR-CODE");
    char value[PATH_MAX_DOS + 1];
    read_variable_text(1, value, sizeof value, nullptr);
    restore_variable(1, kept);
    free(kept);
    return decimal_value(value);
}

int16_t run_accept() {
    if (person_needed("ACCEPT")) return RESULT_REPORTED;
    queue_hand_over = api_foreground;
    int16_t r = run_queued_command();
    queue_hand_over = api_foreground_for_queue;
    return r;
}

// Shift-F6: one command typed by the user, executed in the emulator outside the script.
void run_single_command() {
    char text[LINE_BUFFER_SIZE] = {};
    if (prompt_box(text, text, 1, "Enter The Talvane Command To Be Executed",
                   "Press ENTER To Complete Or ESCAPE To Cancel Command Execution") != 0 ||
        text[0] == '\0')
        return;
    execute_single_command(text);
}

void execute_single_command(const char* text) {
    memset(line_buffer, 0, sizeof line_buffer);
    snprintf(line_buffer, sizeof line_buffer, "%s", text);
    int16_t r;
    switch (execute_line(1)) {
    case CLASS_NONE:
    case CLASS_DEBUGGER:
    case CLASS_ELSE:
    case CLASS_ENDIF:
    case CLASS_IF:
    case CLASS_CALL:
    case CLASS_INVOKE:
    case CLASS_CHAIN:
    case CLASS_GOTO:
        error_box_text("Command Cannot Be Processed Via This Function. Sorry!");
        return;
    case CLASS_QUEUED: r = run_queued_command(); break;
    case CLASS_ACCEPT: r = run_accept(); break;
    default: r = run_api_command(); break;
    }
    if (r != 0) {
        char message[80];
        api_error_text(r, message, sizeof message);
        error_box(message);
    }
}

// The texts that the user sees for the emulator's error codes (held in the table itself, so
// that it is read-only data with nothing for the loader to fill in).
struct ErrorText {
    int16_t code;
    char text[80];
};

static constexpr ErrorText error_texts[] = {
    {1, "Transmit Error. CTS or DSR Required; If Modem Connection, No DCD Present."},
    {2, "Error -- EOF On File Read."},
    {3, "Error -- Timeout While Waiting For Expected Or Specified Data."},
    {4, "Error -- Received Unexpected Data From Host."},
    {5, "Error -- File Transfer Aborted By User."},
    {6, "Fatal Block Number Sequence Error On A File Transfer."},
    {7, "Error -- Received A Nonprocessable Message During File Transfer."},
    {8, "Error -- Data Message Received In File Transfer Was Not Correct Packet Type."},
    {9, "Error -- File Transfer Aborted By Host Program."},
    {10, "Error -- Local File Does Not Exist."},
    {12, "Error -- PC File Transfer Software Incompatible With Host Transfer Software."},
    {13, "DOS Disk Error Detected."},
    {14, "Error -- Too Many Consecutive NAKs Received Or Sent During File Transfer."},
    {15, "Error -- Could Not Create Local File."},
    {16, "Error -- Could Not Execute Host File Transfer Program."},
    {17, "Error -- User Requested Termination Of Command"},
    {18, "Error -- Local Filename Already Exists."},
    {19, "Unexpected Error Detected."},
    {160, "Error -- Bad Command."},
    {161, "Error -- Bad Syntax."},
    {162, "Error Detected While Executing Command."},
    {256, "Talvane Is Busy -- Command Line Or A Screen Is Up!"},
};

bool host_link_code(int16_t code) {
    static constexpr int16_t link_codes[] = {1, 9, 16};   // the link is down, the host ended a transfer
    for (int16_t c : link_codes)
        if (c == code) return true;
    return false;
}

bool replay_divergence(char* out, size_t size) {
    return read_setting("REPLAY-DIVERGENCE", out, size, nullptr) && out[0] != '\0';
}

void api_error_text(int16_t code, char* out, size_t size) {
    if (size == 0) return;
    for (const ErrorText& e : error_texts)
        if (e.code == code) {
            snprintf(out, size, "%s", e.text);
            return;
        }
    snprintf(out, size, "Unknown Error Number %d Detected.", code);
}
