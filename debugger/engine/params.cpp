// params: how an invocation's parameters reach the emulator's variables V0, V1, ...
#include <cstring>

#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"

void store_parameters(const char* text) {
    // V0 keeps the text as written, with the blank it begins with.
    set_variable_literal(0, text);
    int16_t number = 1;
    char word[LINE_BUFFER_SIZE];
    // The emulator refuses numbers beyond its count and the setter reports each refusal;
    // the int16 bound only keeps the counter from wrapping.
    while (number < INT16_MAX && flow_word(text, number - 1, word, sizeof word)) {
        set_variable_literal(number, word);
        ++number;
    }
    set_variable_literal(number, "");
}
