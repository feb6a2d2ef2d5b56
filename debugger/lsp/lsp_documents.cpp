// The documents the editor has open: their text as the editor's edits make it, file URIs,
// and positions of the protocol (UTF-16 code units, or UTF-8 bytes where negotiated) as
// lines and byte columns.
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "debugger/lsp/lsp.h"

namespace {

size_t high_bytes(const char* p, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += static_cast<unsigned char>(p[i]) >> 7;
    return count;
}

// Appends the line starts s of `text` with from < s < limit, `from` being a line start: a
// line ends at LF, CR LF or a lone CR.
void scan_starts(const std::string& text, size_t from, size_t limit, std::vector<uint32_t>& starts) {
    const char* p = text.data();
    size_t n = text.size(), end = std::min(limit, n);
    bool has_cr = from < end && memchr(p + from, '\r', end - from) != nullptr;
    for (size_t i = from; i < end;) {
        size_t j = i;
        if (!has_cr) {
            const void* q = memchr(p + i, '\n', end - i);
            if (!q) break;
            j = static_cast<size_t>(static_cast<const char*>(q) - p);
        } else {
            while (j < end && p[j] != '\n' && p[j] != '\r') ++j;
            if (j == end) break;
        }
        i = j + (p[j] == '\r' && j + 1 < n && p[j + 1] == '\n' ? 2 : 1);
        if (i < limit) starts.push_back(static_cast<uint32_t>(i));
    }
}

void index_lines(LspDocument& doc) {
    doc.line_starts.assign(1, 0);
    scan_starts(doc.text, 0, doc.text.size() + 1, doc.line_starts);
    doc.high_bytes = high_bytes(doc.text.data(), doc.text.size());
    doc.outline_valid = false;
}

// The text from `from` to `to` (offsets; `from_line` the line that holds `from`) replaced by
// `inserted`: only the lines around the change are looked at again (in the line index and
// a valid outline), the starts after it move by the change in length. A start two bytes or more past the old end cannot be
// touched by the change (a CR and an LF that meet across it are within those two).
void replace_range(LspDocument& doc, size_t from, size_t to, int32_t from_line, const std::string& inserted) {
    std::vector<uint32_t>& starts = doc.line_starts;
    int64_t delta = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(to - from);
    doc.high_bytes += high_bytes(inserted.data(), inserted.size());
    doc.high_bytes -= high_bytes(doc.text.data() + from, to - from);
    doc.text.replace(from, to - from, inserted);
    auto kept = std::lower_bound(starts.begin(), starts.end(), static_cast<uint32_t>(std::min<size_t>(to + 2, UINT32_MAX)));
    auto old_end = static_cast<int32_t>(kept - starts.begin());   // the lines looked at again end here
    for (auto t = kept; t != starts.end(); ++t) *t = static_cast<uint32_t>(*t + delta);
    // From the line before the change's (a CR before it may meet an LF it inserts); the
    // starts found replace those between in place, the tail moved only when their count
    // changes.
    size_t first = from_line > 0 ? static_cast<size_t>(from_line) - 1 : 0;
    std::vector<uint32_t> fresh;
    scan_starts(doc.text, starts[first], kept == starts.end() ? doc.text.size() + 1 : *kept, fresh);
    auto between = starts.begin() + static_cast<ptrdiff_t>(first) + 1;
    size_t replaced = static_cast<size_t>(kept - between);
    if (fresh.size() == replaced) {
        std::copy(fresh.begin(), fresh.end(), between);
    } else {
        between = starts.erase(between, kept);
        starts.insert(between, fresh.begin(), fresh.end());
    }
    auto new_end = static_cast<int32_t>(first + 1 + fresh.size());
    lsp_outline_edit(doc, static_cast<int32_t>(first), old_end, new_end);
}

// A member of `object`: nullptr when it has none, or is no object (or is itself absent).
const Json* field(const Json* object, const char* name) {
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}
const Json* field(const Json& object, const char* name) { return field(&object, name); }

bool is_integer(const Json* v) { return v && v->is_number_integer(); }
bool is_string(const Json* v) { return v && v->is_string(); }

std::string string_field(const Json* object, const char* name) {
    const Json* v = field(object, name);
    if (!is_string(v)) throw LspError{LSP_INVALID_PARAMS, std::string("'") + name + "' must be a string"};
    return v->get<std::string>();
}

LspSpan position_of(const LspDocument& doc, const Json* position);

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence that starts with `b` (1 for a byte that starts none).
int sequence_length(unsigned char b) {
    if (b >= 0xf0 && b < 0xf8) return 4;
    if (b >= 0xe0) return b < 0xf0 ? 3 : 1;
    if (b >= 0xc0) return 2;
    return 1;
}

// The byte column of `units` code units into `line` (the line's length when it is shorter).
int32_t byte_column(const LspDocument& doc, std::string_view line, int64_t units) {
    if (lsp.utf8 || doc.high_bytes == 0) return static_cast<int32_t>(std::min<int64_t>(units, static_cast<int64_t>(line.size())));
    size_t i = 0;
    while (i < line.size() && units > 0) {
        int n = sequence_length(static_cast<unsigned char>(line[i]));
        if (i + static_cast<size_t>(n) > line.size()) n = 1;
        units -= n == 4 ? 2 : 1;
        if (units < 0) break;   // inside a surrogate pair: the character's start
        i += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(i);
}

int64_t unit_column(const LspDocument& doc, std::string_view line, int32_t byte_col) {
    if (lsp.utf8 || doc.high_bytes == 0) return byte_col;
    int64_t units = 0;
    size_t end = std::min(static_cast<size_t>(byte_col), line.size());
    for (size_t i = 0; i < end;) {
        int n = sequence_length(static_cast<unsigned char>(line[i]));
        if (i + static_cast<size_t>(n) > line.size()) n = 1;
        units += n == 4 ? 2 : 1;
        i += static_cast<size_t>(n);
    }
    return units;
}

// One change of a didChange: a range replaced, or the whole text without a range.
void apply_change(LspDocument& doc, const Json& change) {
    const Json* text = field(change, "text");
    if (!is_string(text)) throw LspError{LSP_INVALID_PARAMS, "a change of " + doc.uri + " without its text"};
    const Json* range = field(change, "range");
    if (!range || range->is_null()) {
        doc.text = text->get<std::string>();
    } else {
        LspSpan start = position_of(doc, field(range, "start"));
        LspSpan end = position_of(doc, field(range, "end"));
        if (end.line < start.line || (end.line == start.line && end.start < start.start)) std::swap(start, end);
        size_t from = doc.line_starts[static_cast<size_t>(start.line)] + static_cast<size_t>(start.start);
        size_t to = doc.line_starts[static_cast<size_t>(end.line)] + static_cast<size_t>(end.start);
        const std::string& inserted = text->get_ref<const std::string&>();
        if (doc.text.size() - (to - from) + inserted.size() > LSP_MESSAGE_MAX)
            throw LspError{LSP_INVALID_PARAMS, "the change makes " + doc.uri + " larger than " +
                                                   std::to_string(LSP_MESSAGE_MAX) + " bytes: ignored"};
        replace_range(doc, from, to, start.line, inserted);
        return;
    }
    index_lines(doc);
}

}  // namespace

int64_t lsp_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

LspDocument* lsp_document(const std::string& uri) {
    auto it = lsp.documents.find(uri);
    return it == lsp.documents.end() ? nullptr : it->second.get();
}

std::vector<LspDocument*> lsp_documents() {
    std::vector<LspDocument*> all;
    for (auto& [uri, doc] : lsp.documents) all.push_back(doc.get());
    return all;
}

std::string lsp_uri_path(const std::string& uri) {
    static const char SCHEME[] = "file://";
    if (uri.compare(0, sizeof SCHEME - 1, SCHEME) != 0) return "";
    size_t at = sizeof SCHEME - 1;
    if (uri.compare(at, 9, "localhost") == 0) at += 9;
    if (at >= uri.size() || uri[at] != '/') return "";
    std::string path;
    for (size_t i = at; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '?' || c == '#') break;
        if (c == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            c = static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        }
        if (c == '\0') return "";
        path += c;
    }
    return path;
}

std::string lsp_path_uri(const std::string& path) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~!$&'()*+,;=:@", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += DIGITS[c >> 4];
            uri += DIGITS[c & 15];
        }
    }
    return uri;
}

namespace {

// A position that may be absent (an error then, as one that is no position).
LspSpan position_of(const LspDocument& doc, const Json* position) {
    const Json* line = field(position, "line");
    const Json* character = field(position, "character");
    if (!is_integer(line) || !is_integer(character) || line->get<int64_t>() < 0 || character->get<int64_t>() < 0)
        throw LspError{LSP_INVALID_PARAMS, "a position needs a line and a character, numbers from 0"};
    int64_t n = line->get<int64_t>();
    int32_t count = lsp_line_count(doc);
    if (n >= count) {   // beyond the last line: the end of the document
        std::string_view last = lsp_line(doc, count - 1);
        return LspSpan{count - 1, static_cast<int32_t>(last.size()), static_cast<int32_t>(last.size())};
    }
    int32_t at = byte_column(doc, lsp_line(doc, static_cast<int32_t>(n)), character->get<int64_t>());
    return LspSpan{static_cast<int32_t>(n), at, at};
}

}  // namespace

LspSpan lsp_position_of(const LspDocument& doc, const Json& position) { return position_of(doc, &position); }

int32_t lsp_line_count(const LspDocument& doc) { return static_cast<int32_t>(doc.line_starts.size()); }

std::string_view lsp_line(const LspDocument& doc, int32_t line) {
    if (line < 0 || line >= lsp_line_count(doc)) return {};
    size_t start = doc.line_starts[static_cast<size_t>(line)];
    size_t end = static_cast<size_t>(line) + 1 < doc.line_starts.size() ? doc.line_starts[static_cast<size_t>(line) + 1]
                                                                        : doc.text.size();
    while (end > start && (doc.text[end - 1] == '\n' || doc.text[end - 1] == '\r')) --end;
    return std::string_view(doc.text).substr(start, end - start);
}

Json lsp_position(const LspDocument& doc, int32_t line, int32_t byte_col) {
    return {{"line", line}, {"character", unit_column(doc, lsp_line(doc, line), byte_col)}};
}

Json lsp_range(const LspDocument& doc, const LspSpan& span) {
    return {{"start", lsp_position(doc, span.line, span.start)}, {"end", lsp_position(doc, span.line, span.end)}};
}

void lsp_set_text(LspDocument& doc, std::string text) {
    doc.text = std::move(text);
    index_lines(doc);
}

LspDocument& lsp_request_document(const Json& params) {
    std::string uri = string_field(field(params, "textDocument"), "uri");
    LspDocument* doc = lsp_document(uri);
    if (!doc) throw LspError{LSP_INVALID_PARAMS, "the document " + uri + " is not open"};
    return *doc;
}

void lsp_did_open(const Json& params) {
    const Json* item = field(params, "textDocument");
    std::string uri = string_field(item, "uri");
    const Json* text = field(item, "text");
    if (!is_string(text)) throw LspError{LSP_INVALID_PARAMS, "didOpen of " + uri + " without its text"};
    if (!lsp_document(uri) && lsp.documents.size() >= LSP_DOCUMENTS_MAX)
        throw LspError{LSP_INVALID_PARAMS, "too many open documents: " + uri + " is not served"};
    auto doc = std::make_unique<LspDocument>();
    doc->uri = uri;
    doc->path = lsp_uri_path(uri);
    if (doc->path.empty()) lsp_report("the URI " + uri + " names no file: it is checked alone");
    char real[PATH_MAX];
    if (!doc->path.empty() && realpath(doc->path.c_str(), real)) doc->path = real;   // as the check names it
    doc->text = text->get<std::string>();
    const Json* version = field(item, "version");
    doc->version = is_integer(version) ? version->get<int64_t>() : 0;
    index_lines(*doc);
    LspDocument& kept = *(lsp.documents[uri] = std::move(doc));
    lsp_mark_changed(kept);
    kept.changed_ms = 0;   // an opened document is checked at once
}

void lsp_did_change(const Json& params) {
    const Json* id = field(params, "textDocument");
    std::string uri = string_field(id, "uri");
    LspDocument* doc = lsp_document(uri);
    if (!doc) throw LspError{LSP_INVALID_PARAMS, "didChange of " + uri + ", which is not open: ignored"};
    const Json* version = field(id, "version");
    if (is_integer(version) && version->get<int64_t>() <= doc->version)
        throw LspError{LSP_INVALID_PARAMS, "didChange of " + uri + " to version " +
                                               std::to_string(version->get<int64_t>()) + " after version " +
                                               std::to_string(doc->version) + ": out of order, ignored"};
    const Json* found = field(params, "contentChanges");
    if (!found || !found->is_array()) throw LspError{LSP_INVALID_PARAMS, "didChange without contentChanges"};
    // All or nothing: a change that cannot be made leaves the text as it was. One change is
    // checked before it is made; several are made on a copy of the text.
    std::string kept_text;
    std::vector<uint32_t> kept_lines;
    size_t kept_high = doc->high_bytes;
    const Json& changes = *found;
    if (changes.size() > 1) {
        kept_text = doc->text;
        kept_lines = doc->line_starts;
    }
    try {
        for (const Json& change : changes) apply_change(*doc, change);
    } catch (...) {
        if (changes.size() > 1) {
            doc->text = std::move(kept_text);
            doc->line_starts = std::move(kept_lines);
            doc->high_bytes = kept_high;
            doc->outline_valid = false;
        }
        throw;
    }
    if (is_integer(version)) doc->version = version->get<int64_t>();
    lsp_mark_changed(*doc);
}

void lsp_did_close(const Json& params) {
    std::string uri = string_field(field(params, "textDocument"), "uri");
    auto it = lsp.documents.find(uri);
    if (it == lsp.documents.end()) throw LspError{LSP_INVALID_PARAMS, "didClose of " + uri + ", which is not open"};
    lsp_mark_changed(*it->second);   // those that invoke it now read the file
    lsp_forget(*it->second);
    lsp.documents.erase(it);
}

void lsp_did_save(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    const Json* text = field(params, "text");
    if (is_string(text)) {
        doc.text = text->get<std::string>();
        index_lines(doc);
    }
    lsp_mark_changed(doc);
    doc.changed_ms = 0;   // a save is checked at once
}
