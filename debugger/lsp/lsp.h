// lsp: TVLDEBUG as a Language Server Protocol server (tvldebug --lsp) -- the open documents
// and their edits, the findings of --check on them as diagnostics, and the requests on a
// script's words (hover, completion, labels, invoked scripts, IF blocks).
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "debugger/jsonrpc/jsonrpc.h"

// A message (and so a document) larger than this is refused.
constexpr size_t LSP_MESSAGE_MAX = size_t{64} << 20;
// Open documents at once; a didOpen beyond them is refused.
constexpr size_t LSP_DOCUMENTS_MAX = 1024;

// Thrown by request handlers; becomes the error response (`code`: the protocol's number).
struct LspError {
    int code;
    std::string text;
};
constexpr int LSP_INVALID_PARAMS = -32602;
constexpr int LSP_INVALID_REQUEST = -32600;
constexpr int LSP_METHOD_NOT_FOUND = -32601;
constexpr int LSP_NOT_INITIALIZED = -32002;

// --- the server (lsp_main.cpp) -------------------------------------------------------------
// A message refused for its nesting: an Invalid Request error for its id (null when it has
// none that is a number or a string).
void lsp_answer_too_deep(const Json& top, const std::string& why);
struct LspDocument;
struct LspWorkspace;
struct LspFinding;
struct LspLineFindings;
// The numbers of the names that checks give scripts, and the check in progress: the
// folder its names resolve from, the open documents by path, the numbers of the names it gave (by
// name, and by index of its script table), where its findings go (lsp_diagnostics.cpp).
struct LspCheck {
    std::unordered_map<std::string, uint32_t> ids;
    char run_directory[PATH_MAX] = {};
    std::unordered_map<std::string, LspDocument*> by_path;
    std::unordered_map<std::string, uint32_t> name_ids;
    std::vector<uint32_t> table_ids;
    LspLineFindings* lines = nullptr;
    std::vector<LspFinding>* walk_found = nullptr;
    int64_t next_look_ms = 0;   // when the channel is next looked at
};
struct LspServer {
    RpcChannel channel{"tvldebug --lsp", LSP_MESSAGE_MAX, nullptr, nullptr, lsp_answer_too_deep};
    bool initialized = false;
    bool shut_down = false;
    bool utf8 = false;           // positions count UTF-8 bytes (else UTF-16 code units)
    bool snippets = false;       // the client takes snippets in completions
    int diagnostics_delay = 200; // ms without a change before a changed document is checked
    int variables = 100;         // the emulator's number of variables the check assumes
    int keyword_case = 0;        // formatting's letter case of keywords (engine's KeywordCase)
    std::map<std::string, std::unique_ptr<LspDocument>> documents;   // the open ones, by URI (lsp_documents.cpp)
    std::shared_ptr<LspWorkspace> workspace;                         // its scripts (lsp_workspace.cpp)
    LspCheck check;              // the diagnostics' names and check in progress
};
extern LspServer lsp;
// The language server's state back to its start, the channel closed: the server's, the open
// documents and the diagnostics' names and check in progress (lsp_main starts with it).
void lsp_reset_state();

[[noreturn]] void lsp_main(int argc, char** argv);
// Serves one message (a request is answered, a notification acted on; `exit` ends the
// program).
void lsp_handle(const Json& message);
void lsp_send(const Json& message);
void lsp_notify(const char* method, Json params);
// One line on standard error.
void lsp_report(const std::string& text);

// --- documents (lsp_documents.cpp) ---------------------------------------------------------
// A label, a word that uses one, an invoked script's name or an IF block, by line and byte
// columns [start, end) of the line.
struct LspSpan {
    int32_t line;
    int32_t start, end;
};
struct LspName {
    std::string name;   // labels: upper case, their first 16 characters
    LspSpan at;
};
struct LspFold {
    int32_t first, last;   // lines
};
struct LspBlockLine {
    int32_t line;
    int16_t command_class;   // CLASS_IF, CLASS_ELSE or CLASS_ENDIF
};
// What the lines of a document hold, found once for each version.
struct LspOutline {
    std::vector<LspName> labels;        // definitions, in line order
    std::vector<LspName> uses;          // GOTO, GOSUB and ON targets
    std::vector<LspName> scripts;       // the names of CALL, INVOKE, CHAIN, implicit invocations
    std::vector<LspBlockLine> blocks;   // the IF, ELSE and ENDIF lines
    std::vector<LspFold> folds;         // IF..ENDIF blocks and ELSE branches, paired from `blocks`
    std::string label_items;            // the labels as completion items, JSON text; "" until asked
};

// A finding of a check, in the script `script`: the number of its name (its canonical path; a
// document's URI when it is no file; see lsp_name_id).
struct LspFinding {
    uint32_t script;
    int32_t line, col;   // 1-based, the column in bytes
    int16_t severity;    // CheckSeverity
    std::string text;
};

// The findings in the scripts' lines of one check, by script.
struct LspLineFindings {
    std::unordered_map<uint32_t, std::vector<LspFinding>> by_script;
};

struct LspDocument {
    std::string uri;
    std::string path;          // the file's absolute path; "" when the URI is no file URI
    std::string text;
    int64_t version = 0;
    std::vector<uint32_t> line_starts;   // byte offset of each line
    size_t high_bytes = 0;     // bytes above 127 (none: every encoding counts bytes)
    bool outline_valid = false;
    LspOutline outline;
    bool check_due = false;    // changed since its diagnostics were published
    int64_t changed_ms = 0;    // when it last changed (monotonic milliseconds)
    // The last check that started at it: the scripts it walked (the numbers of their names),
    // the findings in their lines (shared by the documents of one folder checked together)
    // and the findings of its own walk (the cycles that close from it).
    std::vector<uint32_t> reaches;
    std::shared_ptr<const LspLineFindings> lines;
    std::vector<LspFinding> walk_found;
    // The name its findings go by: its path, or its URI when it is no file.
    const std::string& key() const { return path.empty() ? uri : path; }
};

// The open document of `uri`, or null.
LspDocument* lsp_document(const std::string& uri);
std::vector<LspDocument*> lsp_documents();
// The file path of a file:// URI ("" when it is none); and the way back.
std::string lsp_uri_path(const std::string& uri);
std::string lsp_path_uri(const std::string& path);
void lsp_did_open(const Json& params);
void lsp_did_change(const Json& params);
void lsp_did_close(const Json& params);
void lsp_did_save(const Json& params);
// `doc` holds `text` as a document read from disk holds it (lines indexed, no outline yet).
void lsp_set_text(LspDocument& doc, std::string text);
// The document that a request's textDocument names (LspError when none is open).
LspDocument& lsp_request_document(const Json& params);
// A position of the protocol (line, character in the negotiated encoding) as a line and a
// byte column, both clamped into the document.
LspSpan lsp_position_of(const LspDocument& doc, const Json& position);
// The protocol's position and range of a line and byte column / span.
Json lsp_position(const LspDocument& doc, int32_t line, int32_t byte_col);
Json lsp_range(const LspDocument& doc, const LspSpan& span);
// The text of line `line` (without its line end).
std::string_view lsp_line(const LspDocument& doc, int32_t line);
int32_t lsp_line_count(const LspDocument& doc);
// Milliseconds of a monotonic clock.
int64_t lsp_now_ms();

// --- the outline (lsp_outline.cpp) ---------------------------------------------------------
const LspOutline& lsp_outline(LspDocument& doc);
// Lines [first, old_end) of the document were replaced by [first, new_end) (the line index
// already the new one): a valid outline takes them in, the entries after them moved.
void lsp_outline_edit(LspDocument& doc, int32_t first, int32_t old_end, int32_t new_end);
// The word of the line around byte column `col` ([start, end), empty when none): up to the
// blanks, or with `token` only letters, digits, '_' and '$'.
LspSpan lsp_word_at(const LspDocument& doc, int32_t line, int32_t col, bool token);
// The name of `names` (in line order) whose span holds the position `at`, or null.
const LspName* lsp_name_at(const std::vector<LspName>& names, const LspSpan& at);
// The label defined or used at `at` (its key), or "".
std::string lsp_label_under(LspDocument& doc, const LspSpan& at);
// The label definition of `name` (upper case, at most 16 characters), or null.
const LspName* lsp_find_label(const LspOutline& o, const std::string& name);
// A label's name as lines name it: upper case, its first 16 characters.
std::string lsp_label_key(std::string_view word);

// --- diagnostics (lsp_diagnostics.cpp) -----------------------------------------------------
// Checks the documents that are due (and those whose checks walk through a changed one) and
// publishes their diagnostics; `now`: without waiting for the pause after a change. The due
// documents of one folder are checked together, each script read once. A message waiting on
// the channel abandons the check: nothing is published, and the documents are due again
// after the pause.
void lsp_check_due(bool now);
// The milliseconds until the next due check, -1 when none is due.
int lsp_check_wait();
// A document changed, opened or saved: it is due, with every open document whose last check
// walked through it.
void lsp_mark_changed(LspDocument& doc);
// A document is about to close: its diagnostics are cleared, and the documents its check
// reached are published again without its findings.
void lsp_forget(LspDocument& doc);

// --- requests on words (lsp_navigate.cpp, lsp_hover.cpp) -----------------------------------
Json lsp_definition(const Json& params);
Json lsp_references(const Json& params);
Json lsp_document_symbols(const Json& params);
Json lsp_rename(const Json& params);
Json lsp_prepare_rename(const Json& params);
Json lsp_folding_ranges(const Json& params);
Json lsp_highlights(const Json& params);
Json lsp_hover(const Json& params);
// The completion items' JSON text (the labels' kept with the outline).
std::string lsp_completion(const Json& params);
// --- formatting, quick fixes, signature help (lsp_format.cpp, lsp_codeaction.cpp, lsp_signature.cpp)
Json lsp_formatting(const Json& params);
Json lsp_range_formatting(const Json& params);
Json lsp_code_actions(const Json& params);
Json lsp_signature_help(const Json& params);
// The absolute path of the script that `name` invokes from `doc` ("" when none is found).
std::string lsp_find_script(const LspDocument& doc, const std::string& name);

// --- the workspace (lsp_workspace.cpp) ------------------------------------------------------
// The folders of initialize's workspaceFolders (else its rootUri; none given: the folders of
// the open documents) and whether the client renames files in a WorkspaceEdit.
void lsp_workspace_start(const Json& initialize_params);
void lsp_workspace_folders_changed(const Json& params);
bool lsp_renames_files();
// Every script of the workspace, each once: the open documents as edited, the other `*.tvl`
// files of its folders as on disk (files changed, added or removed since the last call are
// read again, dropped or added), in path order.
std::vector<LspDocument*> lsp_workspace_scripts();
// The script of `path` (canonical): its open document, its indexed file, or the file read
// now (kept until the index changes; 256 such at most); null when there is none. What it
// gives stays until the next lsp_workspace_scripts.
LspDocument* lsp_workspace_document(const std::string& path);
// The canonical path of the script that `name` invokes from `doc`, remembered until a folder
// of the workspace or the set of open documents changes ("" when none is found).
const std::string& lsp_workspace_target(const LspDocument& doc, const std::string& name);
Json lsp_workspace_symbols(const Json& params);

// --- scripts that invoke scripts (lsp_calls.cpp) --------------------------------------------
Json lsp_prepare_calls(const Json& params);
Json lsp_incoming_calls(const Json& params);
Json lsp_outgoing_calls(const Json& params);
// On an invoked script's name at `at`: its invocations in the workspace (with `declaration`
// its file's top too), its rename with every invocation (LspError when the client renames
// no files or the name is bad), the range of its name; null when `at` holds no script name.
Json lsp_script_references(LspDocument& doc, const LspSpan& at, bool declaration);
Json lsp_script_rename(LspDocument& doc, const LspSpan& at, const std::string& new_name);
Json lsp_script_prepare_rename(LspDocument& doc, const LspSpan& at);

// --- semantic tokens (lsp_tokens.cpp) -------------------------------------------------------
Json lsp_token_legend();
std::string lsp_semantic_tokens(const Json& params);
std::string lsp_semantic_tokens_range(const Json& params);
