// journal: the record of what clients asked of the emulator.
#include "talvane/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

static std::mutex g_journal_mutex;
static FILE* g_journal = nullptr;

bool journal_open(const char* path, std::string* error) {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    FILE* f = fopen(path, "ae");
    if (!f) {
        *error = std::string("cannot open journal ") + path + ": " + strerror(errno);
        return false;
    }
    g_journal = f;
    return true;
}

void journal_close() {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (g_journal) fclose(g_journal);
    g_journal = nullptr;
}

void journal_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (!g_journal) return;
    fwrite(line.data(), 1, line.size(), g_journal);
    fputc('\n', g_journal);
    fflush(g_journal);
}

std::string journal_quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}
