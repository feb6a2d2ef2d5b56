// The DOS-side commands: SHELL and the shell-out key F10, the drive and directory commands.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"
#include "platform/dos.h"

// SHELL command and the shell-out key F10. The debugger's screen is saved, the
// terminal handed to the command interpreter, and everything put back afterwards.
namespace {

// The whole screen and the text-mode state, for the duration of one command.
struct ScreenSave {
    Cell* cells;
    TextInfo info;
};

ScreenSave save_screen() {
    ScreenSave save = {};
    save.cells = static_cast<Cell*>(malloc(sizeof(Cell) * SCREEN_COLS * SCREEN_ROWS));
    if (!save.cells) exit_debugger("Unable To Allocate Memory To Save Screen Text!");
    if (!con_gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, save.cells)) {
        free(save.cells);
        exit_debugger("Failure In Gettext!");
    }
    con_gettextinfo(&save.info);
    return save;
}

void restore_screen(ScreenSave& save) {
    con_window(save.info.left, save.info.top, save.info.right, save.info.bottom);
    con_textattr(save.info.attr);
    if (!con_puttext(1, 1, SCREEN_COLS, SCREEN_ROWS, save.cells)) {
        free(save.cells);
        save.cells = nullptr;
        exit_debugger("Failure In Puttext!");
    }
    con_gotoxy(save.info.cur_x, save.info.cur_y);
    con_set_cursor_shape(CURSOR_BLOCK);
    free(save.cells);
    save.cells = nullptr;
}

// Runs the interpreter with the terminal given to it.
int run_on_terminal(const char* command) {
    console_suspend();
    int status = dos_run_shell(command);
    console_resume();
    return status;
}

// An environment variable and whether it was set, to be given back later.
struct SavedEnv {
    const char* name;
    bool present;
    std::string value;
};

SavedEnv remember(const char* name) {
    const char* v = getenv(name);
    return {name, v != nullptr, v ? v : ""};
}

void give_back(const SavedEnv& saved) {
    if (saved.present)
        setenv(saved.name, saved.value.c_str(), 1);
    else
        unsetenv(saved.name);
}

constexpr const char* SHELL_MARKER = "<TVLDEBUG Shell>";

// Is the command interpreter a bash?
bool shell_is_bash() {
    const char* shell = dos_shell_path();
    const char* name = strrchr(shell, '/');
    return strstr(name ? name + 1 : shell, "bash") != nullptr;
}

}  // namespace

int16_t run_shell() {
    notice_box_text("Shell Command Emulated! TVLDEBUG Results May Not Match Actual Production!");
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    // The command begins six characters after the first word's start: "SHELL" and one
    // separator.
    const char* start = line;
    while (*start && is_word_separator(*start)) ++start;
    const char* command = strlen(start) > 6 ? start + 6 : "";
    if (only_separators(command) && person_needed("SHELL Without A Command")) return RESULT_REPORTED;

    ScreenSave save = save_screen();
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_clrscr();
    con_set_cursor_scanlines(cursor_shape_start, cursor_shape_end);
    int status = run_on_terminal(command);
    restore_screen(save);
    // A command's status is its outcome; an interactive interpreter answers with the status
    // of the last command typed, so leaving it is success unless it could not be started.
    bool failed = *command ? status != 0 : status < 0;
    if (failed) {
        error_box_text("Attempt To Run Shelled Command Failed!");
        return RESULT_REPORTED;
    }
    return RESULT_OK;
}

void shell_out() {
    ScreenSave save = save_screen();
    con_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    con_clrscr();
    notice_box_text("Type EXIT At The DOS Prompt To Return To TVLDEBUG!");
    con_set_cursor_scanlines(cursor_shape_start, cursor_shape_end);

    // PROMPT for a DOS-style interpreter, PS1 for a POSIX shell: both show the marker. An
    // interactive bash sets PS1 from its start-up files, so it prints the marker before
    // every prompt through PROMPT_COMMAND instead.
    SavedEnv prompt = remember("PROMPT");
    SavedEnv ps1 = remember("PS1");
    SavedEnv prompt_command = remember("PROMPT_COMMAND");
    std::string marked = SHELL_MARKER;
    if (prompt.present) marked += " " + prompt.value;
    setenv("PROMPT", marked.c_str(), 1);
    if (shell_is_bash()) {
        std::string command = std::string("printf '%s ' '") + SHELL_MARKER + "'";
        if (prompt_command.present && !prompt_command.value.empty())
            command += "; " + prompt_command.value;
        setenv("PROMPT_COMMAND", command.c_str(), 1);
    } else {
        std::string marked_ps1 =
            std::string(SHELL_MARKER) + " " + (ps1.present ? ps1.value : "$ ");
        setenv("PS1", marked_ps1.c_str(), 1);
    }

    run_on_terminal(nullptr);

    give_back(prompt);
    give_back(ps1);
    give_back(prompt_command);
    restore_screen(save);
}

// The drive and directory commands. The emulator gets the line as written (it
// expands its own references); when it accepts it, the debugger follows for itself.
int16_t run_drive() {
    char word[LINE_BUFFER_SIZE];
    copy_word(line_buffer, 0, word, sizeof word);
    int letter = toupper(static_cast<unsigned char>(word[0]));
    int16_t result = run_api_command();
    // A drive the debugger has not mapped stays unchanged, as a failed CD does.
    if (result == RESULT_OK && letter >= 'A' && letter <= 'Z') dos_set_drive(letter - 'A');
    return result;
}

int16_t run_chdir() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    // The directory: the rest of the line after the keyword and its blanks, without the
    // separators that end the line.
    char* dir = const_cast<char*>(after_word(line, 0));
    while (*dir && is_word_separator(*dir)) ++dir;
    size_t len = strlen(dir);
    while (len > 0 && is_word_separator(dir[len - 1])) dir[--len] = '\0';
    int16_t result = run_api_command();
    if (result == RESULT_OK && *dir) dos_chdir(dir);
    return result;
}
