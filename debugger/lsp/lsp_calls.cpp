// Scripts that invoke scripts, across the workspace: the call hierarchy (who invokes a script,
// what it invokes), the references of an invoked script's name and its rename (the file
// renamed, every invocation's name changed). Every way of invoking counts: CALL, INVOKE and
// X, CHAIN and C, and a line whose first word names a script; a name resolves as a run finds
// it from the invoking script's folder.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "debugger/lsp/lsp.h"

namespace {

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Json top_range() {
    Json start = {{"line", 0}, {"character", 0}};
    return {{"start", start}, {"end", start}};
}

// A script as a call hierarchy item; `data` keeps its path for the calls asked of it.
Json item_of(const std::string& path, const std::string& uri) {
    std::string shown = path.empty() ? uri : path;
    return {{"name", base_name(shown)},
            {"kind", 1},
            {"detail", shown.substr(0, shown.rfind('/') + 1)},
            {"uri", uri},
            {"range", top_range()},
            {"selectionRange", top_range()},
            {"data", {{"path", path}}}};
}

Json item_of(const LspDocument& doc) { return item_of(doc.path, doc.uri); }

// A script's URI: the client's when it has the script open.
std::string uri_of(const std::string& path) {
    for (LspDocument* doc : lsp_documents())
        if (doc->path == path) return doc->uri;
    return lsp_path_uri(path);
}

// The script of a call hierarchy item: by the path it keeps, else by its URI.
LspDocument* item_document(const Json& params) {
    const Json item = params.is_object() ? params.value("item", Json()) : Json();
    if (!item.is_object()) throw LspError{LSP_INVALID_PARAMS, "a call hierarchy request without its item"};
    const Json path = item.value("/data/path"_json_pointer, Json());
    if (path.is_string() && !path.get<std::string>().empty()) return lsp_workspace_document(path.get<std::string>());
    const Json uri = item.value("uri", Json());
    if (!uri.is_string()) throw LspError{LSP_INVALID_PARAMS, "a call hierarchy item without its uri"};
    if (LspDocument* doc = lsp_document(uri.get<std::string>())) return doc;
    char real[PATH_MAX];
    std::string file = lsp_uri_path(uri.get<std::string>());
    return !file.empty() && realpath(file.c_str(), real) ? lsp_workspace_document(real) : nullptr;
}

// Names of one script found nowhere after which its other names are not looked for, as the
// check stops reading a script after so many findings (each one may be a search of the disk).
constexpr int UNFOUND_MAX = 100;

// `each(name, path)` for each invoked name of `doc` that names a script.
template <typename Each>
void each_target(LspDocument& doc, Each each) {
    int unfound = 0;
    for (const LspName& n : lsp_outline(doc).scripts) {
        const std::string& path = lsp_workspace_target(doc, n.name);
        if (!path.empty()) each(n, path);
        else if (++unfound == UNFOUND_MAX) return;
    }
}

// `each(doc, name)` for every invocation among `scripts` of the script at `target`.
template <typename Each>
void each_invocation(const std::vector<LspDocument*>& scripts, const std::string& target, Each each) {
    if (target.empty()) return;
    for (LspDocument* doc : scripts)
        each_target(*doc, [&](const LspName& n, const std::string& path) {
            if (path == target) each(*doc, n);
        });
}

// The invoked script's name at `at`, or null.
const LspName* script_at(LspDocument& doc, const LspSpan& at) { return lsp_name_at(lsp_outline(doc).scripts, at); }

// The last part of an invoked name (the file's own name, after any folders).
LspSpan file_part(const LspName& n) {
    size_t slash = n.name.find_last_of("/\\");
    LspSpan at = n.at;
    if (slash != std::string::npos) at.start += static_cast<int32_t>(slash + 1);
    return at;
}

}  // namespace

Json lsp_prepare_calls(const Json& params) {
    LspDocument& doc = lsp_request_document(params);
    if (!params.contains("position")) throw LspError{LSP_INVALID_PARAMS, "a request without a position"};
    LspSpan at = lsp_position_of(doc, params["position"]);
    const LspName* n = script_at(doc, at);
    if (!n) return Json::array({item_of(doc)});   // anywhere else: the script itself
    lsp_workspace_scripts();   // the index and its names up to date
    std::string target = lsp_workspace_target(doc, n->name);
    if (target.empty()) return nullptr;
    return Json::array({item_of(target, uri_of(target))});
}

// The index is brought up to date first, once a request: the documents it gives stay as they
// are until the next one.
Json lsp_incoming_calls(const Json& params) {
    std::vector<LspDocument*> scripts = lsp_workspace_scripts();
    LspDocument* of = item_document(params);
    Json list = Json::array();
    if (!of) return list;
    const LspDocument* last = nullptr;
    each_invocation(scripts, of->path, [&](LspDocument& doc, const LspName& n) {
        if (&doc != last) list.push_back({{"from", item_of(doc)}, {"fromRanges", Json::array()}});
        last = &doc;
        list.back()["fromRanges"].push_back(lsp_range(doc, n.at));
    });
    return list;
}

Json lsp_outgoing_calls(const Json& params) {
    lsp_workspace_scripts();
    LspDocument* doc = item_document(params);
    Json list = Json::array();
    if (!doc) return list;
    std::vector<std::string> targets;   // in the order of their first invocation
    each_target(*doc, [&](const LspName& n, const std::string& target) {
        auto at = std::find(targets.begin(), targets.end(), target);
        if (at == targets.end()) {
            targets.push_back(target);
            list.push_back({{"to", item_of(target, uri_of(target))}, {"fromRanges", Json::array()}});
            at = targets.end() - 1;
        }
        list[static_cast<size_t>(at - targets.begin())]["fromRanges"].push_back(lsp_range(*doc, n.at));
    });
    return list;
}

Json lsp_script_references(LspDocument& doc, const LspSpan& at, bool declaration) {
    const LspName* n = script_at(doc, at);
    if (!n) return nullptr;
    std::vector<LspDocument*> scripts = lsp_workspace_scripts();
    std::string target = lsp_workspace_target(doc, n->name);
    Json list = Json::array();
    if (target.empty()) return list;
    if (declaration) list.push_back({{"uri", uri_of(target)}, {"range", top_range()}});
    each_invocation(scripts, target, [&](LspDocument& from, const LspName& use) {
        list.push_back({{"uri", from.uri}, {"range", lsp_range(from, use.at)}});
    });
    return list;
}

namespace {

// The script to rename from its invoked name at `at` (the index brought up to date): its
// path, or LspError with the reason.
std::string rename_target(LspDocument& doc, const LspName& n) {
    if (!lsp_renames_files())
        throw LspError{LSP_INVALID_PARAMS, "this client does not rename files (its workspaceEdit.resourceOperations "
                                           "has no \"rename\"): the script " + n.name + " cannot be renamed here"};
    lsp_workspace_scripts();
    std::string target = lsp_workspace_target(doc, n.name);
    if (target.empty()) throw LspError{LSP_INVALID_PARAMS, n.name + ": no such script can be found, nothing to rename"};
    return target;
}

// The file name `name` taken in the folder `dir` by another file than `self`, letter case
// ignored (a run finds a script whatever its letter case), or by an open document.
bool name_taken(const std::string& dir, const std::string& name, const std::string& self) {
    bool taken = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0 && dir + e->d_name != self) taken = true;
        closedir(d);
    }
    for (LspDocument* open : lsp_documents())
        if (open->path != self && strcasecmp(open->path.c_str(), (dir + name).c_str()) == 0) taken = true;
    return taken;
}

}  // namespace

Json lsp_script_prepare_rename(LspDocument& doc, const LspSpan& at) {
    const LspName* n = script_at(doc, at);
    if (!n) return nullptr;
    rename_target(doc, *n);
    LspSpan part = file_part(*n);
    std::string_view line = lsp_line(doc, part.line);
    return {{"range", lsp_range(doc, part)},
            {"placeholder", std::string(line.substr(static_cast<size_t>(part.start), static_cast<size_t>(part.end - part.start)))}};
}

Json lsp_script_rename(LspDocument& doc, const LspSpan& at, const std::string& new_name) {
    const LspName* n = script_at(doc, at);
    if (!n) return nullptr;
    std::string target = rename_target(doc, *n);
    bool plain = !new_name.empty() && new_name != "." && new_name != ".." && new_name[0] != '$' && new_name.size() <= 255;
    for (char c : new_name)
        if (c == '/' || c == '\\' || c == ' ' || c == '\t' || c == '$' || static_cast<unsigned char>(c) < 0x20) plain = false;
    if (!plain)
        throw LspError{LSP_INVALID_PARAMS, "a script's new name is a file name in its folder: no blanks, '$', '/' or '\\'"};
    std::string dir = target.substr(0, target.rfind('/') + 1);
    if (name_taken(dir, new_name, target))
        throw LspError{LSP_INVALID_PARAMS, dir + new_name + " exists already: the invocations could not tell them apart"};
    Json changes = Json::array();
    const LspDocument* last = nullptr;
    each_invocation(lsp_workspace_scripts(), target, [&](LspDocument& from, const LspName& use) {
        if (&from != last) {
            bool open = lsp_document(from.uri) == &from;
            changes.push_back({{"textDocument", {{"uri", from.uri}, {"version", open ? Json(from.version) : Json()}}},
                               {"edits", Json::array()}});
        }
        last = &from;
        changes.back()["edits"].push_back({{"range", lsp_range(from, file_part(use))}, {"newText", new_name}});
    });
    // The invocations first, under the names they have now; then the file.
    std::string old_uri = uri_of(target);
    std::string new_uri = old_uri.substr(0, old_uri.rfind('/') + 1) + lsp_path_uri(new_name).substr(7);
    changes.push_back({{"kind", "rename"}, {"oldUri", old_uri}, {"newUri", new_uri}});
    return {{"documentChanges", changes}};
}
