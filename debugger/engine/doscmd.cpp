// doscmd: the drive and directory commands. The emulator gets the line as written (it
// expands its own references); when it accepts it, the debugger follows for itself.
#include <cctype>
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"
#include "platform/dos.h"

int16_t run_drive() {
    char word[LINE_BUFFER_SIZE];
    flow_word(line_buffer, 0, word, sizeof word);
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
    char* dir = const_cast<char*>(flow_after_word(line, 0));
    while (*dir && flow_is_blank(*dir)) ++dir;
    size_t len = strlen(dir);
    while (len > 0 && flow_is_blank(dir[len - 1])) dir[--len] = '\0';
    int16_t result = run_api_command();
    if (result == RESULT_OK && *dir) dos_chdir(dir);
    return result;
}
