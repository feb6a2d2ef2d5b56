// Diagnostics: the findings of --check on the open documents. The check runs in process on
// the editor's buffers: a script it follows is read from the buffer when the editor has it
// open and from disk otherwise; a document's diagnostics are the findings in that document
// of the checks that start at it and at the open documents that reach it, run from their
// folders. The due documents of a folder are checked together (each script read once, each
// document walked from on its own), and a message from the editor abandons the check.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"
#include "platform/dos.h"

namespace {

// Each finding's code, by what its text says (the first row that matches).
struct CodeRow {
    const char* text;
    const char* code;
};
constexpr CodeRow CODES[] = {
    {"cannot be read", "unreadable"},
    {"is invoked again", "invocation-cycle"},
    {"too many scripts", "too-many-scripts"},
    {"too many findings", "too-many-findings"},
    {"a control character", "no-script"},
    {"the file is empty", "empty-file"},
    {"without a time-out", "no-timeout"},
    {"time-out has colons", "timeout-with-colons"},
    {"the emulator refuses this", "refused-form"},
    {"a second ELSE", "second-else"},
    {"outside any IF block", "unpaired-block"},
    {"IF without ENDIF", "unclosed-if"},
    {"without a target label", "no-target"},
    {"no label of this script defines it", "undefined-label"},
    {"is defined again", "duplicate-label"},
    {"without a script name", "no-script-name"},
    {"takes no parameters", "extra-parameters"},
    {"is no command and no script", "bad-command"},
    {"no such script can be found", "script-not-found"},
    {"is beyond the emulator's", "variable-range"},
    {"the line is longer than", "long-line"},
    {"characters of a line are executed", "cut-line"},
};

const char* code_of(const std::string& text) {
    for (const CodeRow& row : CODES)
        if (text.find(row.text) != std::string::npos) return row.code;
    return "check";
}

// A path as the check or the editor names it, made absolute (from the check's folder), its
// letter case and links resolved where the file exists.
std::string canonical(const char* path) {
    char native[PATH_MAX];
    if (!dos_map_path(path, native, sizeof native)) snprintf(native, sizeof native, "%s", path);
    std::string absolute = native[0] == '/' ? std::string(native) : std::string(lsp.check.run_directory) + "/" + native;
    char real[PATH_MAX];
    if (realpath(absolute.c_str(), real)) return real;
    return absolute;
}

uint32_t id_of(const std::string& name) {
    return lsp.check.ids.emplace(name, static_cast<uint32_t>(lsp.check.ids.size())).first->second;
}

void index_documents() {
    lsp.check.by_path.clear();
    for (LspDocument* doc : lsp_documents())
        if (!doc->path.empty()) lsp.check.by_path.emplace(doc->path, doc);
}

LspDocument* open_document(const std::string& path) {
    auto it = lsp.check.by_path.find(path);
    return it == lsp.check.by_path.end() ? nullptr : it->second;
}

// The check's source of text: the buffer of a document the editor has open (one that is no
// file by its URI, under which it is checked).
FILE* buffer_of(void*, const char* path) {
    LspDocument* doc = lsp_document(path);
    if (doc && !doc->path.empty()) doc = nullptr;
    if (!doc) doc = open_document(path);   // named as the editor's document is: no search of the disk
    if (!doc) doc = open_document(canonical(path));
    if (!doc) return nullptr;
    if (doc->text.empty()) return fopen("/dev/null", "re");
    return fmemopen(doc->text.data(), doc->text.size(), "r");
}

// The canonical path of a script the check names, or the URI of a document that is no file.
std::string key_of(const char* file) {
    LspDocument* doc = lsp_document(file);
    return (doc && doc->path.empty()) || open_document(file) ? std::string(file) : canonical(file);
}

uint32_t name_id(const char* file) {
    auto it = lsp.check.name_ids.find(file);
    if (it == lsp.check.name_ids.end()) it = lsp.check.name_ids.emplace(file, id_of(key_of(file))).first;
    return it->second;
}

uint32_t table_id(const CheckRun& run, size_t index) {
    if (lsp.check.table_ids.size() <= index) lsp.check.table_ids.resize(index + 1, UINT32_MAX);
    uint32_t& id = lsp.check.table_ids[index];
    if (id == UINT32_MAX) id = name_id(check_script_path(run, index));
    return id;
}

void collect_line(void*, const char* file, int32_t line, int32_t col, CheckSeverity severity, const char* text) {
    uint32_t id = name_id(file);
    lsp.check.lines->by_script[id].push_back(LspFinding{id, line, col, severity, text});
}

// A cycle's finding names the script invoked again as the client opened it (else by its
// canonical path): walks from different roots find it under the names their invocations
// give it, and say it alike.
std::string named_as_opened(const char* text) {
    const char* again = strstr(text, " is invoked again");
    if (!again) return text;
    std::string key = key_of(std::string(text, again).c_str());
    LspDocument* doc = open_document(key);
    std::string opened = doc ? lsp_uri_path(doc->uri) : "";
    return (opened.empty() ? key : opened) + again;
}

void collect_walk(void*, const char* file, int32_t line, int32_t col, CheckSeverity severity, const char* text) {
    lsp.check.walk_found->push_back(LspFinding{name_id(file), line, col, severity, named_as_opened(text)});
}

// Whether the editor has sent something: looked at every few milliseconds of a check.
bool input_waiting(void*) {
    int64_t now = lsp_now_ms();
    if (now < lsp.check.next_look_ms) return false;
    lsp.check.next_look_ms = now + 5;
    return rpc_pending(lsp.channel);
}

Json diagnostic(const LspDocument& doc, const LspFinding& f) {
    int32_t line = f.line - 1 < lsp_line_count(doc) ? f.line - 1 : lsp_line_count(doc) - 1;
    std::string_view text = lsp_line(doc, line);
    int32_t start = std::min(f.col - 1, static_cast<int32_t>(text.size()));
    // The word there, within the piece of at most 199 characters that the check read; a
    // variable ends where its name does (V150 in V2+V150).
    const char* code = code_of(f.text);
    bool variable = strcmp(code, "variable-range") == 0;
    int32_t end = start, limit = std::min(static_cast<int32_t>(text.size()), start + LINE_READ_MAX);
    auto in_word = [&](char c) {
        return variable ? isalnum(static_cast<unsigned char>(c)) || c == '$' : c != ' ' && c != '\t';
    };
    while (end < limit && in_word(text[static_cast<size_t>(end)])) ++end;
    static const int severities[] = {1, 2, 3};
    return {{"range", lsp_range(doc, LspSpan{line, start, end})},
            {"severity", severities[f.severity]},
            {"code", code},
            {"source", "tvldebug --check"},
            {"message", f.text}};
}

std::string folder_of(const LspDocument& doc) {
    return doc.path.empty() ? "" : doc.path.substr(0, doc.path.rfind('/') + 1);
}

// The check's names resolve from the folder of the document (the server's own for one that
// is no file, or whose folder is gone), as `cd FOLDER && tvldebug --check NAME` would, while
// the process stays where it is.
CheckOptions options_for(const LspDocument& doc) {
    std::string dir = folder_of(doc);
    char* real = dir.empty() ? nullptr : realpath(dir.c_str(), lsp.check.run_directory);
    if (!real && !getcwd(lsp.check.run_directory, sizeof lsp.check.run_directory)) lsp.check.run_directory[0] = '\0';
    CheckOptions options;
    options.variables = lsp.variables;
    options.folder = lsp.check.run_directory;
    options.start_directory = lsp.check.run_directory;
    options.program_directory = program_directory;
    return options;
}

// What a check found from one document, kept apart until the whole check is done.
struct Checked {
    LspDocument* doc;
    std::vector<uint32_t> reaches;
    std::vector<LspFinding> walk_found;
    std::shared_ptr<LspLineFindings> lines;
};

// Checks the documents of one folder, each script's lines once for all of them, each
// document walked from on its own; false when the check was abandoned.
bool check_folder(const std::vector<LspDocument*>& docs, std::vector<Checked>& out) {
    CheckRun run{options_for(*docs[0]), nullptr};
    run.options.source = CheckSource{&lsp.check, buffer_of, collect_line, collect_walk, input_waiting};
    check_start(run);
    lsp.check.name_ids.clear();
    lsp.check.table_ids.clear();
    auto lines = std::make_shared<LspLineFindings>();
    lsp.check.lines = lines.get();
    std::vector<size_t> reached;
    for (LspDocument* doc : docs) {
        Checked c{doc, {}, {}, lines};
        lsp.check.walk_found = &c.walk_found;
        reached.clear();
        // A document that is no file is checked under its URI, its invocations found from
        // the server's folder.
        check_root(run, doc->key().c_str(), &reached);
        if (check_abandoned(run)) break;
        for (size_t i : reached) c.reaches.push_back(table_id(run, i));
        out.push_back(std::move(c));
    }
    bool done = !check_abandoned(run);
    lsp.check.lines = nullptr;
    lsp.check.walk_found = nullptr;
    return done;
}

bool reaches(const LspDocument& root, const LspDocument& doc, uint32_t id) {
    return &root == &doc || std::find(root.reaches.begin(), root.reaches.end(), id) != root.reaches.end();
}

// The findings in `doc` of every open document's check that reaches it, each once per place:
// the same finding from two walks (a cycle closed at one invocation, of another length) is
// one.
void publish(const LspDocument& doc, const std::vector<LspDocument*>& all) {
    uint32_t id = id_of(doc.key());
    Json list = Json::array();
    std::vector<std::pair<const LspFinding*, const char*>> seen;
    std::unordered_set<const LspLineFindings*> lines_seen;
    auto add = [&](const LspFinding& f) {
        const char* code = code_of(f.text);
        for (const auto& [s, s_code] : seen)
            if (s->line == f.line && s->col == f.col && s_code == code && (strcmp(code, "check") != 0 || s->text == f.text))
                return;
        seen.emplace_back(&f, code);
        list.push_back(diagnostic(doc, f));
    };
    // The documents checked together share their lines' findings: taken from the first of
    // them that reaches `doc`. A walk's own findings are in scripts it reached.
    for (const LspDocument* root : all) {
        if (root->lines && !lines_seen.count(root->lines.get()) && reaches(*root, doc, id)) {
            lines_seen.insert(root->lines.get());
            auto in = root->lines->by_script.find(id);
            if (in != root->lines->by_script.end())
                for (const LspFinding& f : in->second) add(f);
        }
        for (const LspFinding& f : root->walk_found)
            if (f.script == id) add(f);
    }
    lsp_notify("textDocument/publishDiagnostics",
               {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(list)}});
}

}  // namespace

void lsp_mark_changed(LspDocument& changed) {
    int64_t now = lsp_now_ms();
    uint32_t id = id_of(changed.key());
    for (LspDocument* doc : lsp_documents()) {
        if (!reaches(*doc, changed, id)) continue;
        doc->check_due = true;
        doc->changed_ms = now;
    }
}

int lsp_check_wait() {
    int64_t now = lsp_now_ms(), wait = -1;
    for (LspDocument* doc : lsp_documents()) {
        if (!doc->check_due) continue;
        int64_t left = doc->changed_ms + lsp.diagnostics_delay - now;
        if (left < 0) left = 0;
        if (wait < 0 || left < wait) wait = left;
    }
    return static_cast<int>(wait);
}

void lsp_check_due(bool now) {
    int64_t at = lsp_now_ms();
    std::vector<LspDocument*> all = lsp_documents();
    std::map<std::string, std::vector<LspDocument*>> folders;
    for (LspDocument* doc : all)
        if (doc->check_due && (now || doc->changed_ms + lsp.diagnostics_delay <= at)) folders[folder_of(*doc)].push_back(doc);
    if (folders.empty()) return;
    index_documents();
    lsp.check.next_look_ms = 0;
    std::vector<Checked> checked;
    for (const auto& [folder, docs] : folders) {
        if (check_folder(docs, checked)) continue;
        // Abandoned: the editor's message is served first, and the check made again after
        // the pause.
        int64_t later = lsp_now_ms();
        for (const auto& [f, due] : folders)
            for (LspDocument* doc : due) doc->changed_ms = later;
        return;
    }
    // What each one reached before and after its check is published again: marked by the
    // number of its name.
    std::vector<char> changed(lsp.check.ids.size());
    auto reached = [&](const std::vector<uint32_t>& ids) {
        for (uint32_t id : ids) changed[id] = 1;
    };
    for (Checked& c : checked) {
        changed[id_of(c.doc->key())] = 1;
        reached(c.doc->reaches);
        reached(c.reaches);
        c.doc->check_due = false;
        c.doc->reaches = std::move(c.reaches);
        c.doc->walk_found = std::move(c.walk_found);
        c.doc->lines = std::move(c.lines);
    }
    for (LspDocument* doc : all)
        if (changed[id_of(doc->key())]) publish(*doc, all);
}

void lsp_forget(LspDocument& closing) {
    for (LspDocument* doc : lsp_documents())
        if (doc != &closing && reaches(closing, *doc, id_of(doc->key()))) doc->check_due = true;
    closing.lines.reset();
    closing.walk_found.clear();
    closing.reaches.clear();
    closing.check_due = false;
    lsp_notify("textDocument/publishDiagnostics", {{"uri", closing.uri}, {"diagnostics", Json::array()}});
}

std::string lsp_find_script(const LspDocument& doc, const std::string& name) {
    index_documents();
    CheckOptions options = options_for(doc);
    std::string found, refusal, path;
    if (FILE* f = check_find_script(options, name.c_str(), &found, &refusal)) {
        fclose(f);
        path = canonical(found.c_str());
    } else if (LspDocument* open = open_document(canonical(name.c_str()))) {
        path = open->path;   // a new script the editor has not saved yet
    }
    return path;
}
