// A document's outline, found once for each version: its labels, the GOTO, GOSUB and ON
// words that name them, the scripts it invokes and its IF blocks. Lines are read as the
// debugger reads them: the first 199 characters of a line, the first 80 of them executed.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/engine/words.h"
#include "debugger/lsp/lsp.h"

namespace {

bool is_token_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

struct Words {
    char text[LINE_BUFFER_SIZE];
    // Word `index` as a name and its span in the line; false when there is none.
    bool get(int index, int32_t line, LspName* out) const {
        size_t length = 0;
        const char* at = word_at(text, index, &length);
        if (!at) return false;
        out->name.assign(at, length);
        int32_t start = static_cast<int32_t>(at - text);
        out->at = LspSpan{line, start, start + static_cast<int32_t>(length)};
        return true;
    }
};

void add_use(LspOutline& o, LspName word) {
    if (word.name.find('$') != std::string::npos) return;   // known only when it runs
    word.name = lsp_label_key(word.name);
    o.uses.push_back(std::move(word));
}

void add_script(LspOutline& o, LspName word) {
    if (word.name.find('$') != std::string::npos) return;
    o.scripts.push_back(std::move(word));
}

struct Block {
    int32_t if_line, else_line;
};

void fold(LspOutline& o, int32_t first, int32_t endif_line) {
    if (endif_line - 1 > first) o.folds.push_back(LspFold{first, endif_line - 1});
}

// The folds from the IF, ELSE and ENDIF lines, paired in file order.
void pair_blocks(LspOutline& o) {
    o.folds.clear();
    std::vector<Block> open;
    for (const LspBlockLine& b : o.blocks) {
        if (b.command_class == CLASS_IF) open.push_back(Block{b.line, -1});
        if (b.command_class == CLASS_ELSE && !open.empty()) open.back().else_line = b.line;
        if (b.command_class == CLASS_ENDIF && !open.empty()) {
            Block top = open.back();
            open.pop_back();
            fold(o, top.if_line, b.line);
            if (top.else_line >= 0) fold(o, top.else_line, b.line);
        }
    }
}

int32_t line_of(const LspName& n) { return n.at.line; }
int32_t line_of(const LspBlockLine& b) { return b.line; }
void move_line(LspName& n, int32_t by) { n.at.line += by; }
void move_line(LspBlockLine& b, int32_t by) { b.line += by; }

// The entries of lines [first, old_end) give way to `fresh`; those after move by `shift`.
template <typename T>
void splice(std::vector<T>& v, int32_t first, int32_t old_end, int32_t shift, std::vector<T>& fresh) {
    auto before = [](const T& x, int32_t line) { return line_of(x) < line; };
    auto lo = std::lower_bound(v.begin(), v.end(), first, before);
    auto hi = std::lower_bound(lo, v.end(), old_end, before);
    for (auto it = hi; it != v.end(); ++it) move_line(*it, shift);
    size_t at = static_cast<size_t>(lo - v.begin());
    v.erase(lo, hi);
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(fresh.begin()),
             std::make_move_iterator(fresh.end()));
}

void outline_line(LspOutline& o, std::string_view line, int32_t n) {
    Words w;
    size_t read = std::min(line.size(), static_cast<size_t>(LINE_READ_MAX));
    memcpy(w.text, line.data(), read);
    w.text[read] = '\0';
    LspName first;
    if (!w.get(0, n, &first)) return;
    if (first.name[0] == ':') {
        if (first.name.size() > 1) {
            first.at.start += 1;
            first.name = lsp_label_key(first.name.substr(1));
            o.labels.push_back(std::move(first));
        }
        return;
    }
    int16_t command_class = classify_text(w.text, strlen(w.text));
    if (command_class == CLASS_NONE) return;
    w.text[std::min(read, static_cast<size_t>(LINE_EXEC_MAX))] = '\0';   // what a run executes
    LspName word;
    const char* keyword = first.name.c_str();
    switch (command_class) {
    case CLASS_GOTO:
        if (w.get(1, n, &word)) add_use(o, word);
        break;
    case CLASS_DEBUGGER:
        if (strcasecmp(keyword, "GOSUB") == 0 && w.get(1, n, &word)) add_use(o, word);
        break;
    case CLASS_CALL:
        if (w.get(strcasecmp(keyword, "CALL") == 0 ? 1 : 0, n, &word)) add_script(o, word);
        break;
    case CLASS_INVOKE:
    case CLASS_CHAIN:
        if (w.get(1, n, &word)) add_script(o, word);
        break;
    case CLASS_IF:
    case CLASS_ELSE:
    case CLASS_ENDIF: o.blocks.push_back(LspBlockLine{n, command_class}); break;
    default: break;
    }
    // ON event GOTO label / ON event GOSUB label: the stored command's target.
    if (strcasecmp(keyword, "ON") == 0) {
        LspName jump;
        for (int i = 1; w.get(i, n, &jump); ++i)
            if ((strcasecmp(jump.name.c_str(), "GOTO") == 0 || strcasecmp(jump.name.c_str(), "GOSUB") == 0) &&
                w.get(i + 1, n, &word)) {
                add_use(o, word);
                break;
            }
    }
}

}  // namespace

std::string lsp_label_key(std::string_view word) {
    std::string key(word.substr(0, LABEL_NAME_MAX));
    for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return key;
}

namespace {

void outline_lines(const LspDocument& doc, LspOutline& o, int32_t first, int32_t end) {
    reset_load_warnings();   // classify_text counts toward them; nothing here reads them
    for (int32_t n = first; n < end; ++n) outline_line(o, lsp_line(doc, n), n);
    reset_load_warnings();
}

}  // namespace

const LspOutline& lsp_outline(LspDocument& doc) {
    if (doc.outline_valid) return doc.outline;
    LspOutline o;
    outline_lines(doc, o, 0, lsp_line_count(doc));
    pair_blocks(o);
    doc.outline = std::move(o);
    doc.outline_valid = true;
    return doc.outline;
}

void lsp_outline_edit(LspDocument& doc, int32_t first, int32_t old_end, int32_t new_end) {
    if (!doc.outline_valid) return;
    LspOutline fresh;
    outline_lines(doc, fresh, first, new_end);
    LspOutline& o = doc.outline;
    int32_t shift = new_end - old_end;
    splice(o.labels, first, old_end, shift, fresh.labels);
    splice(o.uses, first, old_end, shift, fresh.uses);
    splice(o.scripts, first, old_end, shift, fresh.scripts);
    splice(o.blocks, first, old_end, shift, fresh.blocks);
    pair_blocks(o);
    o.label_items.clear();   // names and lines may have moved
}

const LspName* lsp_find_label(const LspOutline& o, const std::string& name) {
    for (const LspName& label : o.labels)
        if (label.name == name) return &label;
    return nullptr;
}

LspSpan lsp_word_at(const LspDocument& doc, int32_t line, int32_t col, bool token) {
    std::string_view text = lsp_line(doc, line);
    auto inside = [&](char c) { return token ? is_token_char(c) : !is_word_separator(c); };
    int32_t start = std::min(col, static_cast<int32_t>(text.size()));
    int32_t end = start;
    while (start > 0 && inside(text[static_cast<size_t>(start) - 1])) --start;
    while (static_cast<size_t>(end) < text.size() && inside(text[static_cast<size_t>(end)])) ++end;
    return LspSpan{line, start, end};
}
