// api_ops_queue: the emulator's background command queue (works outside command mode).
#include "api/api.h"
#include "api/api_internal.h"

int16_t api_queue_free_space() { return api_call_plain(API_FN_QUEUE_FREE_SPACE); }
int16_t api_queue_command(const char* line) { return api_call_bx(API_FN_QUEUE_COMMAND, api_buffer_line(line)); }
int16_t api_queue_pending() { return api_call_plain(API_FN_QUEUE_PENDING); }
