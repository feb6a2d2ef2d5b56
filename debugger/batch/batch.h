// batch: the batch row of the front-end table (tvldebug --batch), a run with no terminal.
#pragma once
#include <string>
#include <vector>

#include "debugger/engine/front_end.h"

extern const FrontEnd FRONT_END_BATCH;
// --batch --profile FILE: the run's line figures go to FILE when it ends; "" or why FILE
// cannot take them (stats_begin).
std::string batch_profile_begin(const char* path, const std::vector<std::string>& words);
