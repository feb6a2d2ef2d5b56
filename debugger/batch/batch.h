// batch: the batch row of the front-end table (tvldebug --batch), a run with no terminal.
#pragma once

#include "debugger/engine/front_end.h"

extern const FrontEnd FRONT_END_BATCH;
