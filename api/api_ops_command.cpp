// api_ops_command: running a command line and reading and writing the emulator's variables.
#include "api/api.h"
#include "api/api_internal.h"

// The line goes out with its terminator, so "DIR" travels as 4 bytes; a null line sends none.
int16_t api_execute(const char* line) { return api_call_bx(API_FN_EXECUTE, api_buffer_line(line)); }

// If the first probe is still pending, ApiGateBatch sends the line alone through ApiGate and the
// leaving follows in a burst of its own.
int16_t api_execute_and_leave(const char* line, int16_t* leave_result) {
    Regs regs[2] = {api_regs(API_FN_EXECUTE), api_regs(API_FN_LEAVE_COMMAND_MODE)};
    regs[0].bx = API_BUFFER_OFFSET;
    IntBuffer text = api_buffer_line(line);
    IntBuffer* buffers[2] = {&text, nullptr};
    int16_t results[2];
    ApiGateBatch(regs, buffers, results, 2);
    if (leave_result) *leave_result = results[1];
    return results[0];
}

// Shared by the single and the batched read, so both load the same registers. SI carries the
// number out and the count back.
static Regs get_variable_regs(int16_t number) {
    Regs r = api_regs(API_FN_GET_VARIABLE);
    r.bx = API_BUFFER_OFFSET;
    r.si = static_cast<uint16_t>(number);
    return r;
}

int16_t api_get_variable(char* buffer, int16_t number, int16_t* length, uint16_t capacity, uint16_t* received) {
    Regs r = get_variable_regs(number);
    IntBuffer out = api_buffer_out(reinterpret_cast<uint8_t*>(buffer), capacity);
    int16_t result = ApiGate(r, &out);
    // The count comes back in SI; when the call was not served SI still holds the number.
    if (length) *length = static_cast<int16_t>(r.si);
    // The gate clears out_len before each request, so an unserved one reports 0 bytes here.
    if (received) *received = out.out_len;
    return result;
}

void api_get_variables(ApiVariableRead* reads, size_t count) {
    Regs regs[INT21_BATCH_MAX];
    IntBuffer buffers[INT21_BATCH_MAX];
    IntBuffer* pointers[INT21_BATCH_MAX];
    int16_t results[INT21_BATCH_MAX];
    // Fixed arrays bound the work of one pass: with INT21_BATCH_MAX + 3 reads, the second pass has
    // n = 3.
    for (size_t done = 0; done < count; done += INT21_BATCH_MAX) {
        size_t n = count - done < INT21_BATCH_MAX ? count - done : INT21_BATCH_MAX;
        for (size_t i = 0; i < n; ++i) {
            ApiVariableRead& v = reads[done + i];
            regs[i] = get_variable_regs(v.number);
            buffers[i] = api_buffer_out(reinterpret_cast<uint8_t*>(v.buffer), v.capacity);
            // The gate reports through these pointers, so each descriptor must stay in place until
            // its out_len is copied below.
            pointers[i] = &buffers[i];
        }
        ApiGateBatch(regs, pointers, results, n);
        for (size_t i = 0; i < n; ++i) {
            ApiVariableRead& v = reads[done + i];
            v.result = results[i];
            v.length = static_cast<int16_t>(regs[i].si);
            v.received = buffers[i].out_len;
        }
    }
}

// The length alone says how many bytes of `text` are sent, so no terminator is needed. A length of
// -1 puts FFFFh in DI.
int16_t api_set_variable(const char* text, int16_t number, int16_t length) {
    Regs r = api_regs(API_FN_SET_VARIABLE);
    r.bx = API_BUFFER_OFFSET;
    r.si = static_cast<uint16_t>(number);
    r.di = static_cast<uint16_t>(length);
    // A negative length sends no bytes; DI still carries it, for the emulator to refuse.
    IntBuffer in = api_buffer_in(text, length > 0 ? static_cast<uint16_t>(length) : uint16_t{0});
    return ApiGate(r, &in);
}

int16_t api_host_responded() { return api_call_plain(API_FN_HOST_RESPONDED); }
