// The workspace's scripts: the `*.tvl` files of the client's folders, read once and looked at
// again only where a file or a folder changed on disk, with the open documents as edited in
// their place; the names they invoke resolved as the check resolves them, remembered; and
// workspace/symbol, the labels of all of them.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "debugger/engine/engine.h"
#include "debugger/lsp/lsp.h"
#include "platform/regular_file.h"

namespace {

// Bounds of the index, whatever the folders hold: scripts kept, their bytes, the entries a
// listing looks at, how deep it goes; the names remembered; the symbols of one answer.
constexpr size_t SCRIPTS_MAX = 10000;
constexpr size_t BYTES_MAX = size_t{256} << 20;
constexpr size_t ENTRIES_MAX = 50000;
constexpr size_t FOLDERS_MAX = 4096;
constexpr int DEPTH_MAX = 16;
constexpr size_t TARGETS_MAX = 100000;
constexpr size_t OTHERS_MAX = 256;   // scripts outside the folders kept at once
constexpr size_t SYMBOLS_MAX = 1000;

int64_t modified_ns(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A time of change as it is kept: one within the clock's last few ticks may be followed by a
// change with the same time, so it is kept as none, and the file or folder is read again
// next time.
int64_t kept_time(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t at = modified_ns(st), now_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return now_ns - at < 50000000 ? -1 : at;
}

struct Indexed {
    std::unique_ptr<LspDocument> doc;
    int64_t modified = 0;
    int64_t size = 0;
};

struct Listed {
    int64_t modified = 0;
    int depth = 0;
};

}  // namespace

struct LspWorkspace {
    std::vector<std::string> given;              // the client's folders, canonical
    bool renames_files = false;                  // WorkspaceEdit takes a RenameFile
    std::vector<std::string> roots;              // the folders listed (given, or the open documents')
    std::map<std::string, Indexed> scripts;      // the files, by path
    std::map<std::string, Listed> folders;       // the folders listed, by path
    std::map<std::string, Indexed> others;       // scripts outside the folders, read when asked for
    std::unordered_map<std::string, std::string> targets;   // folder '\n' name -> path
    uint64_t documents_sign = 0;                 // the open documents the targets were found with
    size_t bytes = 0, entries = 0;
    bool limit_noted = false;
};

namespace {

LspWorkspace& space() {
    if (!lsp.workspace) lsp.workspace = std::make_shared<LspWorkspace>();
    return *lsp.workspace;
}

std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    return !path.empty() && realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string folder_of_uri(const Json& uri) {
    return uri.is_string() ? real_path(lsp_uri_path(uri.get<std::string>())) : std::string();
}

bool is_script_file(const char* name) {
    size_t n = strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".tvl") == 0;
}

void note_limit(LspWorkspace& w, const std::string& why) {
    if (w.limit_noted) return;
    w.limit_noted = true;
    lsp_report("the workspace index is full (" + why + "): further scripts are not indexed");
}

// The file read into `entry`; false when it is no regular file, cannot be read or does not fit.
bool read_script(LspWorkspace& w, const std::string& path, const struct stat& st, Indexed& entry) {
    auto size = static_cast<size_t>(st.st_size);
    size_t kept = entry.doc ? entry.doc->text.size() : 0;
    if (size > LSP_MESSAGE_MAX || w.bytes - kept + size > BYTES_MAX) {
        note_limit(w, "more than " + std::to_string(BYTES_MAX >> 20) + " MiB of scripts");
        return false;
    }
    std::string text;
    if (regular_file_read(path.c_str(), &text, LSP_MESSAGE_MAX) != REGULAR_FILE_OK) return false;
    if (!entry.doc) entry.doc = std::make_unique<LspDocument>();
    w.bytes = w.bytes - kept + text.size();
    entry.doc->path = path;
    entry.doc->uri = lsp_path_uri(path);
    lsp_set_text(*entry.doc, std::move(text));
    entry.modified = kept_time(st);
    entry.size = static_cast<int64_t>(st.st_size);
    return true;
}

void drop(LspWorkspace& w, std::map<std::string, Indexed>::iterator it) {
    w.bytes -= it->second.doc ? it->second.doc->text.size() : 0;
    w.scripts.erase(it);
}

// A folder's path with its final '/' (only / has one already).
std::string with_slash(const std::string& dir) { return dir == "/" ? dir : dir + "/"; }

bool directly_in(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

// Lists `dir`: its new scripts read, those gone dropped, its new folders listed in turn.
// Links are not followed (a link to a folder could make a loop, one to a file a second name).
// True when a script came or went.
bool list(LspWorkspace& w, const std::string& dir, int depth) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    w.folders[dir] = Listed{kept_time(st), depth};
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool changed = false;
    std::unordered_set<std::string> seen;
    std::vector<std::string> below;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (++w.entries > ENTRIES_MAX) {
            note_limit(w, "more than " + std::to_string(ENTRIES_MAX) + " names in its folders");
            break;
        }
        std::string path = with_slash(dir) + e->d_name;
        struct stat entry;
        if (lstat(path.c_str(), &entry) != 0) continue;
        if (S_ISDIR(entry.st_mode)) {
            // The open documents' folders stand in for the client's without their subfolders:
            // a document in / or a home folder must not have them all read.
            if (depth >= (w.given.empty() ? 0 : DEPTH_MAX) || w.folders.count(path)) continue;
            if (w.folders.size() + below.size() < FOLDERS_MAX) below.push_back(path);
            else note_limit(w, "more than " + std::to_string(FOLDERS_MAX) + " folders");
        } else if (S_ISREG(entry.st_mode) && is_script_file(e->d_name)) {
            seen.insert(path);
            if (w.scripts.count(path)) continue;
            if (w.scripts.size() >= SCRIPTS_MAX) {
                note_limit(w, "more than " + std::to_string(SCRIPTS_MAX) + " scripts");
                continue;
            }
            Indexed fresh;
            if (read_script(w, path, entry, fresh)) {
                w.scripts.emplace(path, std::move(fresh));
                changed = true;
            }
        }
    }
    closedir(d);
    std::string prefix = with_slash(dir);
    for (auto it = w.scripts.lower_bound(prefix); it != w.scripts.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        auto next = std::next(it);
        if (directly_in(it->first, prefix) && !seen.count(it->first)) {
            drop(w, it);
            changed = true;
        }
        it = next;
    }
    for (const std::string& sub : below) changed |= list(w, sub, depth + 1);
    return changed;
}

std::vector<std::string> wanted_roots(const LspWorkspace& w) {
    if (!w.given.empty()) return w.given;
    std::vector<std::string> roots;
    for (LspDocument* doc : lsp_documents())
        if (!doc->path.empty()) roots.push_back(doc->path.substr(0, std::max<size_t>(doc->path.rfind('/'), 1)));
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

uint64_t documents_sign() {
    uint64_t sign = lsp.documents.size();
    for (const auto& [uri, doc] : lsp.documents) sign = sign * 1099511628211u ^ std::hash<std::string>{}(doc->path);
    return sign;
}

// The index brought up to date with the disk: a stat of each folder and script, a folder
// listed again when it changed, a script read again when it did.
void refresh(LspWorkspace& w) {
    std::vector<std::string> roots = wanted_roots(w);
    bool changed = false;
    if (roots != w.roots) {
        w.roots = roots;
        w.scripts.clear();
        w.folders.clear();
        w.bytes = 0;
        w.limit_noted = false;
        changed = true;
    }
    w.entries = 0;
    for (const std::string& root : w.roots)
        if (!w.folders.count(root)) changed |= list(w, root, 0);
    std::vector<std::pair<std::string, int>> relist;
    for (auto it = w.folders.begin(); it != w.folders.end();) {
        struct stat st;
        if (stat(it->first.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            it = w.folders.erase(it);   // its scripts' stat below drops them
            continue;
        }
        if (modified_ns(st) != it->second.modified) relist.emplace_back(it->first, it->second.depth);
        ++it;
    }
    for (const auto& [dir, depth] : relist) changed |= list(w, dir, depth);
    for (auto it = w.scripts.begin(); it != w.scripts.end();) {
        auto next = std::next(it);
        struct stat st;
        if (stat(it->first.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            drop(w, it);
            changed = true;
        } else if (modified_ns(st) != it->second.modified || st.st_size != it->second.size) {
            if (!read_script(w, it->first, st, it->second)) drop(w, it);
            changed = true;
        }
        it = next;
    }
    uint64_t sign = documents_sign();
    if (changed || sign != w.documents_sign || w.targets.size() > TARGETS_MAX) {
        w.targets.clear();
        w.others.clear();
        w.documents_sign = sign;
    }
    if (w.others.size() >= OTHERS_MAX) w.others.clear();
}

}  // namespace

void lsp_workspace_start(const Json& params) {
    LspWorkspace& w = space();
    w = LspWorkspace();
    if (!params.is_object()) return;
    const Json folders = params.value("workspaceFolders", Json());
    if (folders.is_array()) {
        for (const Json& f : folders)
            if (f.is_object()) {
                std::string dir = folder_of_uri(f.value("uri", Json()));
                if (!dir.empty()) w.given.push_back(dir);
            }
    } else if (std::string dir = folder_of_uri(params.value("rootUri", Json())); !dir.empty()) {
        w.given.push_back(dir);
    }
    std::sort(w.given.begin(), w.given.end());
    w.given.erase(std::unique(w.given.begin(), w.given.end()), w.given.end());
    const Json ops = params.value("/capabilities/workspace/workspaceEdit/resourceOperations"_json_pointer, Json());
    if (ops.is_array())
        for (const Json& op : ops) w.renames_files |= op.is_string() && op.get<std::string>() == "rename";
}

void lsp_workspace_folders_changed(const Json& params) {
    LspWorkspace& w = space();
    const Json event = params.is_object() ? params.value("event", Json()) : Json();
    if (!event.is_object()) throw LspError{LSP_INVALID_PARAMS, "didChangeWorkspaceFolders without its event"};
    auto each = [&](const char* key, auto act) {
        const Json list = event.value(key, Json::array());
        if (list.is_array())
            for (const Json& f : list)
                if (f.is_object())
                    if (std::string dir = folder_of_uri(f.value("uri", Json())); !dir.empty()) act(dir);
    };
    each("removed", [&](const std::string& dir) { std::erase(w.given, dir); });
    each("added", [&](const std::string& dir) {
        if (std::find(w.given.begin(), w.given.end(), dir) == w.given.end()) w.given.push_back(dir);
    });
    std::sort(w.given.begin(), w.given.end());
}

bool lsp_renames_files() { return space().renames_files; }

std::vector<LspDocument*> lsp_workspace_scripts() {
    LspWorkspace& w = space();
    refresh(w);
    std::vector<LspDocument*> all = lsp_documents();
    std::unordered_set<std::string> open;
    for (LspDocument* doc : all)
        if (!doc->path.empty()) open.insert(doc->path);
    for (auto& [path, entry] : w.scripts)
        if (!open.count(path)) all.push_back(entry.doc.get());
    std::sort(all.begin(), all.end(), [](const LspDocument* a, const LspDocument* b) { return a->key() < b->key(); });
    return all;
}

LspDocument* lsp_workspace_document(const std::string& path) {
    if (path.empty()) return nullptr;
    for (LspDocument* doc : lsp_documents())
        if (doc->path == path) return doc;
    LspWorkspace& w = space();
    for (auto* in : {&w.scripts, &w.others}) {
        auto it = in->find(path);
        if (it != in->end()) return it->second.doc.get();
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (w.others.size() >= OTHERS_MAX) return nullptr;   // until the next request's refresh
    Indexed entry;
    if (!read_script(w, path, st, entry)) return nullptr;
    w.bytes -= entry.doc->text.size();   // counted with the workspace's only while indexed
    return w.others.emplace(path, std::move(entry)).first->second.doc.get();
}

const std::string& lsp_workspace_target(const LspDocument& doc, const std::string& name) {
    LspWorkspace& w = space();
    std::string key = doc.path.substr(0, doc.path.rfind('/') + 1) + '\n' + name;
    auto it = w.targets.find(key);
    if (it != w.targets.end()) return it->second;
    return w.targets.emplace(std::move(key), lsp_find_script(doc, name)).first->second;
}

namespace {

// 0 when `query` (upper case) starts `name`, 1 when its letters are in `name` in order, -1
// otherwise.
int match(const std::string& query, const std::string& name) {
    if (name.compare(0, query.size(), query) == 0) return 0;
    size_t at = 0;
    for (char c : name)
        if (at < query.size() && c == query[at]) ++at;
    return at == query.size() ? 1 : -1;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Json lsp_workspace_symbols(const Json& params) {
    const Json query = params.is_object() ? params.value("query", Json("")) : Json("");
    if (!query.is_string()) throw LspError{LSP_INVALID_PARAMS, "workspace/symbol needs a query text"};
    std::string q = query.get<std::string>();
    Json list = Json::array();
    if (q.size() > LABEL_NAME_MAX) return list;   // no label is compared beyond its first 16
    for (char& c : q) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct Found {
        int rank;
        const LspName* label;
        LspDocument* doc;
    };
    std::vector<Found> found;
    for (LspDocument* doc : lsp_workspace_scripts())
        for (const LspName& label : lsp_outline(*doc).labels)
            if (int rank = match(q, label.name); rank >= 0) found.push_back(Found{rank, &label, doc});
    // Prefix matches first; then by name, script and line.
    auto order = [](const Found& a, const Found& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.label->name != b.label->name) return a.label->name < b.label->name;
        if (a.doc != b.doc) return a.doc->key() < b.doc->key();
        return a.label->at.line < b.label->at.line;
    };
    size_t shown = std::min(found.size(), SYMBOLS_MAX);
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(shown), found.end(), order);
    for (size_t i = 0; i < shown; ++i) {
        const Found& f = found[i];
        list.push_back({{"name", f.label->name},
                        {"kind", 12},
                        {"location", {{"uri", f.doc->uri}, {"range", lsp_range(*f.doc, f.label->at)}}},
                        {"containerName", base_name(f.doc->key())}});
    }
    return list;
}
