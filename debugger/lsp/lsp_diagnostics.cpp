// Diagnostics: the findings of --check on the open documents. The check runs in process on
// the editor's buffers: a script it follows is read from the buffer when the editor has it
// open and from disk otherwise; a document's diagnostics are the findings in that document
// of a check that starts at it, run from its folder.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"
#include "platform/dos.h"

namespace {

// The check in progress: what it found so far and the directory it runs in.
struct CheckRun {
    std::vector<LspFinding> findings;
    char run_directory[PATH_MAX] = {};
};

CheckRun current_run;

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
    std::string absolute = native[0] == '/' ? std::string(native) : std::string(current_run.run_directory) + "/" + native;
    char real[PATH_MAX];
    if (realpath(absolute.c_str(), real)) return real;
    return absolute;
}

LspDocument* open_document(const std::string& path) {
    for (LspDocument* doc : lsp_documents())
        if (!doc->path.empty() && doc->path == path) return doc;
    return nullptr;
}

// The check's source of text: the buffer of a document the editor has open (one that is no
// file by its URI, under which it is checked).
FILE* buffer_of(const char* path) {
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

void collect(const char* file, int32_t line, int32_t col, CheckSeverity severity, const char* text) {
    current_run.findings.push_back(LspFinding{key_of(file), line, col, severity, text});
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

// The check works in the folder of the document (the server's own for one that is no file),
// as `cd FOLDER && tvldebug --check NAME` would; `leave` goes back.
struct InFolder {
    char kept[PATH_MAX];
    bool moved;
};

void enter(InFolder& f, const LspDocument& doc) {
    std::string dir = doc.path.empty() ? "" : doc.path.substr(0, doc.path.rfind('/') + 1);
    f.moved = !dir.empty() && getcwd(f.kept, sizeof f.kept) && chdir(dir.c_str()) == 0;
    if (!getcwd(current_run.run_directory, sizeof current_run.run_directory)) current_run.run_directory[0] = '\0';
    snprintf(start_directory, sizeof start_directory, "%s", current_run.run_directory);
}

void leave(const InFolder& f) {
    if (f.moved && chdir(f.kept) != 0) lsp_report("cannot return to the folder " + std::string(f.kept));
}

// Runs the check that starts at `doc` and keeps what it walked and found.
void check_document(LspDocument& doc) {
    InFolder folder;
    enter(folder, doc);
    current_run.findings.clear();
    check_reset();
    check_variables = lsp.variables;
    check_source = CheckSource{buffer_of, collect};
    // A document that is no file is checked under its URI, its invocations found from the
    // server's folder.
    check_script(doc.key().c_str());
    doc.reaches.clear();
    for (size_t i = 0; i < check_script_count(); ++i) doc.reaches.push_back(key_of(check_script_path(i)));
    check_source = CheckSource{};
    check_reset();
    leave(folder);
    doc.found = std::move(current_run.findings);
    current_run.findings.clear();
}

bool reaches(const LspDocument& root, const LspDocument& doc) {
    if (&root == &doc) return true;
    for (const std::string& path : root.reaches)
        if (path == doc.key()) return true;
    return false;
}

// The findings in `doc` of every open document's check that reaches it, each once.
void publish(const LspDocument& doc) {
    Json list = Json::array();
    std::vector<const LspFinding*> seen;
    for (const LspDocument* root : lsp_documents()) {
        if (!reaches(*root, doc)) continue;
        for (const LspFinding& f : root->found) {
            if (f.path != doc.key()) continue;
            bool again = false;
            for (const LspFinding* s : seen) again |= s->line == f.line && s->col == f.col && s->text == f.text;
            if (again) continue;
            seen.push_back(&f);
            list.push_back(diagnostic(doc, f));
        }
    }
    lsp_notify("textDocument/publishDiagnostics",
               {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(list)}});
}

}  // namespace

void lsp_diagnostics_reset_state() { current_run = CheckRun{}; }

void lsp_mark_changed(LspDocument& changed) {
    int64_t now = lsp_now_ms();
    for (LspDocument* doc : lsp_documents()) {
        if (!reaches(*doc, changed)) continue;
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
    std::vector<LspDocument*> all = lsp_documents(), checked;
    for (LspDocument* doc : all) {
        if (!doc->check_due || (!now && doc->changed_ms + lsp.diagnostics_delay > at)) continue;
        doc->check_due = false;
        // What it reached before and after the check is published again.
        for (LspDocument* other : all)
            if (reaches(*doc, *other)) checked.push_back(other);
        check_document(*doc);
        for (LspDocument* other : all)
            if (reaches(*doc, *other)) checked.push_back(other);
    }
    for (LspDocument* doc : all)
        if (std::find(checked.begin(), checked.end(), doc) != checked.end()) publish(*doc);
}

void lsp_forget(LspDocument& closing) {
    for (LspDocument* doc : lsp_documents())
        if (doc != &closing && reaches(closing, *doc)) doc->check_due = true;
    closing.found.clear();
    closing.reaches.clear();
    closing.check_due = false;
    lsp_notify("textDocument/publishDiagnostics", {{"uri", closing.uri}, {"diagnostics", Json::array()}});
}

std::string lsp_find_script(const LspDocument& doc, const std::string& name) {
    InFolder folder;
    enter(folder, doc);
    char found[LINE_BUFFER_SIZE] = {};
    std::string path;
    if (FILE* f = check_find_script(name.c_str(), found)) {
        fclose(f);
        path = canonical(found);
    } else if (LspDocument* open = open_document(canonical(name.c_str()))) {
        path = open->path;   // a new script the editor has not saved yet
    }
    leave(folder);
    return path;
}
