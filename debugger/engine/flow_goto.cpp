// flow_goto: GOTO label -- a jump to the first label of the script with that name.
#include "debugger/engine/engine.h"
#include "debugger/engine/flow_words.h"

int16_t run_goto() {
    char line[LINE_BUFFER_SIZE];
    flow_substituted_line(line);
    int label = flow_target_label(line, "Goto");
    if (label < 0) return RESULT_REPORTED;
    // The step's own advance moves on to the first executable line after the label.
    current_window().exec_line = current_window().label_array[label].line;
    return RESULT_OK;
}
