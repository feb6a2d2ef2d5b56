// The encoding of the values the adapter shows and takes (the launch's `encoding`): the
// emulator's variables hold bytes, which the editor sees decoded (UTF-8 by default, as the
// language server reads scripts, or code page 437) and which what the editor sends becomes
// again, as a script's bytes in that encoding would hold it.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "debugger/dap/dap.h"
#include "platform/console.h"

namespace {

struct EncodingName {
    const char* name;
    DapEncoding encoding;
};
constexpr EncodingName ENCODINGS[] = {
    {"utf-8", DapEncoding::UTF8},
    {"cp437", DapEncoding::CP437},
};

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void put_hex(std::string& out, uint8_t byte) {
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes) and its code
// point; 0 when the bytes there are no such sequence (a stray continuation byte, an overlong
// form, a surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence(const uint8_t* p, size_t left, uint32_t* cp) {
    uint8_t c = p[0];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < SMALLEST[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

// Control characters in caret notation (`^M`), which setVariable reads back.
bool put_control(std::string& out, uint8_t c) {
    if (c >= 0x20) return false;
    out += '^';
    out += static_cast<char>(c + '@');
    return true;
}

int hex_digit(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    return -1;
}

}  // namespace

bool dap_encoding_named(const std::string& name, DapEncoding* encoding) {
    for (const EncodingName& e : ENCODINGS)
        if (strcasecmp(name.c_str(), e.name) == 0) {
            *encoding = e.encoding;
            return true;
        }
    return false;
}

std::string dap_display_text(const char* bytes, size_t length) {
    std::string out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length;) {
        uint8_t c = p[i];
        if (put_control(out, c)) {
            ++i;
        } else if (dap.encoding == DapEncoding::CP437) {
            if (c < 0x7F) out += static_cast<char>(c);
            else put_utf8(out, cp437_to_unicode(c));
            ++i;
        } else {
            uint32_t cp = 0;
            size_t n = c == 0x7F ? 0 : utf8_sequence(p + i, length - i, &cp);
            if (n == 0) {   // not valid UTF-8 (and DEL, which no editor shows): its byte in hex
                put_hex(out, c);
                ++i;
            } else {
                out.append(bytes + i, n);
                i += n;
            }
        }
    }
    return out;
}

bool dap_encode(const std::string& utf8, std::string* bytes, std::string* why) {
    bytes->clear();
    if (dap.encoding == DapEncoding::UTF8) {   // the editor's texts are UTF-8 already
        *bytes = utf8;
        return true;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        size_t n = utf8_sequence(p + i, utf8.size() - i, &cp);
        // Control characters are their own bytes; the others are looked up in the code page.
        int ch = n == 0 ? -1 : cp < 0x20 || cp == 0x7F ? static_cast<int>(cp) : unicode_to_cp437(cp);
        if (ch < 0) {
            std::string shown = n == 0 ? "a byte that is not UTF-8" : "'" + utf8.substr(i, n) + "'";
            char code[16];
            snprintf(code, sizeof code, " (U+%04X)", cp);
            *why = "the text holds " + shown + (n == 0 ? "" : code) + ", which code page 437 has not";
            return false;
        }
        *bytes += static_cast<char>(ch);
        i += n;
    }
    return true;
}

std::string dap_emulator_text(const std::string& utf8) {
    std::string bytes, why;
    if (!dap_encode(utf8, &bytes, &why)) throw DapError{why};
    return bytes;
}

std::string dap_emulator_value(const std::string& utf8) {
    std::string bytes = dap_emulator_text(utf8);
    // \xHH of a byte that is shown so (7F to FF) stands for that byte again.
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool room = i + 3 < bytes.size();
        int high = room ? hex_digit(bytes[i + 2]) : -1;
        int low = room ? hex_digit(bytes[i + 3]) : -1;
        bool escaped = room && bytes[i] == '\\' && (bytes[i + 1] == 'x' || bytes[i + 1] == 'X') && high >= 0 &&
                       low >= 0 && high * 16 + low >= 0x7F;
        out += escaped ? static_cast<char>(high * 16 + low) : bytes[i];
        if (escaped) i += 3;
    }
    return out;
}
