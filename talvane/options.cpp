// options: parsing and checking talvane's command line, and its --help, from the one list
// of options in options.h.
#include "talvane/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- the further checks of a value's text ----------------------------------------------

static bool check_digits(std::string* value) {
    for (char c : *value)
        if (c < '0' || c > '9') return false;
    return true;
}

static bool check_printable(std::string* value) {
    // Space is refused too. A byte above 127 fails one side or the other, whether char is signed
    // or not.
    for (char c : *value)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// The terminal type is told to the host in capitals.
static bool check_terminal_type(std::string* value) {
    if (!tvl_terminal_type_ok(*value)) return false;
    // Changes the text in place before apply stores it: vt220 becomes VT220. toupper needs the
    // unsigned char cast, since a negative char is outside its domain.
    for (char& c : *value) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return true;
}

// --- the rows ------------------------------------------------------------------------------

#define OPTION_CHECK_none nullptr
// The check column of a row is a bare word pasted onto OPTION_CHECK_, so a new check needs a macro
// of its own here.
#define OPTION_CHECK_digits check_digits
#define OPTION_CHECK_printable check_printable
#define OPTION_CHECK_terminal_type check_terminal_type
#define OPTION_DEFAULT_FLAG(value) nullptr
#define OPTION_DEFAULT_INT(value) #value
#define OPTION_DEFAULT_REAL(value) #value
#define OPTION_DEFAULT_TEXT(value) value
#define OPTION_DEFAULT_CHARS(value) value
// Builds one table row. The lambda captures nothing and so converts to the plain function pointer
// of TalvaneOption. It returns void* because the fields differ in type, and apply casts back
// according to kind.
#define OPTION_ROW(field_, kind, name, alias, argument, low, high, value, check, error, help)        \
    {name, alias, argument, OPTION_##kind, low, high, OPTION_DEFAULT_##kind(value),                 \
     OPTION_CHECK_##check, error, help, [](TalvaneOptions* o) -> void* { return &o->field_; }},
static const TalvaneOption OPTIONS[] = {TALVANE_OPTION_LIST(OPTION_ROW)};
#undef OPTION_ROW

std::span<const TalvaneOption> talvane_options() { return OPTIONS; }

// A row's text with its placeholders filled in.
static std::string fill(const TalvaneOption& row, const char* text, const std::string& value) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // A brace without a partner, or an unknown name, is copied as it stands. Inserted text is
        // not scanned again, so a value such as {low} shows up literally.
        const char* close = *p == '{' ? strchr(p, '}') : nullptr;
        if (!close) {
            out += *p;
            continue;
        }
        std::string key(p + 1, close);
        if (key == "name") out += row.name;
        else if (key == "low") out += std::to_string(row.low);
        else if (key == "high") out += std::to_string(row.high);
        else if (key == "default") out += row.default_text ? row.default_text : "";
        else if (key == "value") out += value;
        else out.append(p, close + 1);
        p = close;
    }
    return out;
}

// Stores `value` into the row's field, or says why not.
static bool apply(const TalvaneOption& row, TalvaneOptions* o, std::string value, std::string* error) {
    void* field = row.field(o);
    bool ok = false;
    char* end = nullptr;
    switch (row.kind) {
    case OPTION_FLAG:
        *static_cast<bool*>(field) = true;
        return true;
    case OPTION_INT: {
        // For 100x end stops at the x and the value is refused. A number too large for long long
        // is clamped by strtoll and then fails the range test. The empty test has to come before
        // *end is read, because end stays null for empty text.
        long long v = value.empty() ? 0 : strtoll(value.c_str(), &end, 10);
        ok = !value.empty() && !*end && v >= row.low && v <= row.high;
        if (ok) *static_cast<int*>(field) = static_cast<int>(v);
        break;
    }
    case OPTION_REAL: {
        double v = value.empty() ? 0 : strtod(value.c_str(), &end);
        // NaN fails both comparisons and is refused.
        ok = !value.empty() && !*end && v >= static_cast<double>(row.low) && v <= static_cast<double>(row.high);
        if (ok) *static_cast<double*>(field) = v;
        break;
    }
    case OPTION_TEXT:
    case OPTION_CHARS: {
        long long n = static_cast<long long>(value.size());
        // The length is tested before the check may rewrite the text, so a check has to keep the
        // length: the memcpy below relies on it.
        ok = n >= row.low && n <= row.high && (!row.check || row.check(&value));
        if (!ok) break;
        if (row.kind == OPTION_TEXT) *static_cast<std::string*>(field) = value;
        else memcpy(field, value.c_str(), value.size() + 1);  // the field holds high + 1 bytes
        break;
    }
    }
    // Flags have returned above, which matters because their error text is null.
    if (!ok) *error = fill(row, row.error, value);
    return ok;
}

std::string options_usage() {
    std::string out =
        "Usage: talvane [/W] [options]\n"
        "       talvane --stop [--socket PATH]\n"
        "       talvane --status [--socket PATH]\n"
        "\n"
        "The terminal emulator of the Talvane utilities: it keeps the host link, the\n"
        "variables and settings of the TVL language (man 7 tvl), and serves tvldebug,\n"
        "remrun and qsubmit over a Unix socket.\n"
        "\n";
    for (const TalvaneOption& row : OPTIONS) {
        std::string left = std::string("  ") + row.name + (row.argument ? std::string(" ") + row.argument : "");
        std::string help = fill(row, row.help, "");
        for (size_t from = 0, line = 0;; ++line) {
            size_t end = help.find('\n', from);
            std::string part = help.substr(from, end == std::string::npos ? std::string::npos : end - from);
            std::string lead = line == 0 ? left : "";
            // Help text starts after 21 characters: "  --socket PATH" has 15 and gets 6 spaces.
            // Continuation lines have an empty lead and are padded in full.
            if (lead.size() < 21) lead.resize(21, ' ');
            else lead += " ";
            out += lead + part + "\n";
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    return out;
}

bool options_parse(int argc, char** argv, TalvaneOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline = false;
        size_t eq = arg.find('=');
        // The first = splits, and later ones belong to the value: --socket=/a=b gives /a=b.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        const TalvaneOption* row = nullptr;
        for (const TalvaneOption& r : OPTIONS)
            if (arg == r.name || (r.alias && arg == r.alias)) row = &r;
        if (!row || (has_inline && arg[0] == '/')) {
            *error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
        if (!row->argument && has_inline) {
            *error = "option '" + arg + "' takes no value";
            return false;
        }
        if (row->argument && !has_inline) {
            if (i + 1 >= argc) {
                *error = "option '" + arg + "' needs a value";
                return false;
            }
            // Taken whatever it looks like, even when it starts with --.
            value = argv[++i];
        }
        // Stored at once, so a later repeat of an option replaces the earlier value, and fields
        // set before a bad argument stay set.
        if (!apply(*row, o, value, error)) return false;
    }
    return true;
}
