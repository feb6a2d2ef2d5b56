// Reading a request's arguments: each reader names the argument that is missing or of the
// wrong type, and the text becomes the error response.
#include "debugger/dap/dap.h"

// Turns a request's JSON arguments into C++ values or ends the request with a DapError. Each
// reader begins with this lookup, arg_range by way of arg_int, and checks the JSON type before it
// converts. Arguments that are no object, an absent name and an explicit JSON null all give
// nullptr here, so a null counts as missing. The pointer goes into `args` itself, and what
// arg_object and arg_array return lasts no longer than that.
static const Json* find(const Json& args, const char* name) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] static void wrong(const char* name, const char* kind) {
    throw DapError{std::string("argument '") + name + "' must be " + kind};
}

[[noreturn]] static void missing(const char* name) {
    throw DapError{std::string("argument '") + name + "' is missing"};
}

int64_t arg_int(const Json& args, const char* name, int64_t fallback, bool required) {
    const Json* v = find(args, name);
    if (!v) {
        if (required) missing(name);
        return fallback;
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > INT64_MAX ? INT64_MAX : static_cast<int64_t>(u);
    }
    // A number sent as 3.0 is parsed as floating point and ends here, though its value is whole.
    wrong(name, "an integer");
}

int64_t arg_range(const Json& args, const char* name, int64_t fallback, int64_t low, int64_t high,
                  bool required) {
    int64_t v = arg_int(args, name, fallback, required);
    // Both ends are allowed, and the fallback is checked too: with 1 to 10, a fallback of 0 throws
    // when the argument is absent.
    if (v < low || v > high)
        throw DapError{std::string("argument '") + name + "' must be from " + std::to_string(low) +
                       " to " + std::to_string(high)};
    return v;
}

bool arg_bool(const Json& args, const char* name, bool fallback) {
    const Json* v = find(args, name);
    if (!v) return fallback;
    if (!v->is_boolean()) wrong(name, "true or false");
    return v->get<bool>();
}

std::string arg_string(const Json& args, const char* name, const char* fallback, bool required) {
    const Json* v = find(args, name);
    if (!v) {
        // An empty string that was sent counts as present, even when required.
        if (required) missing(name);
        return fallback;
    }
    if (!v->is_string()) wrong(name, "a string");
    return v->get<std::string>();
}

const Json& arg_object(const Json& args, const char* name) {
    const Json* v = find(args, name);
    if (!v) missing(name);
    if (!v->is_object()) wrong(name, "an object");
    return *v;
}

const Json* arg_array(const Json& args, const char* name) {
    const Json* v = find(args, name);
    // Null means absent; an empty array gives a pointer.
    if (!v) return nullptr;
    if (!v->is_array()) wrong(name, "an array");
    return v;
}
