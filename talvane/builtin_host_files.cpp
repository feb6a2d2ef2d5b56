// builtin_host_files: the simulated HP3000's small file store (names FILE.GROUP, in the
// session's account) and LISTF over it. Transfers read and write the same store.
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "talvane/builtin_host.h"
#include "talvane/host.h"
#include "talvane/host_record.h"

// Keeps the simulated host's files in one in-memory map, moves them in and out for transfers and
// prints LISTF tables of them. host_file_read and host_file_write go to the replay when one is
// active and to the store otherwise, and report the outcome to the recorder either way. Both store
// paths build the map key with store_key, so different spellings of a name meet in one entry.
// builtin_listf matches its patterns against the keys and does not ask whether the link is up.
// Every access to the map holds files_mu.
static std::mutex files_mu;
static std::map<std::string, std::string> files;   // "FILE.GROUP" -> contents

// Clearing first drops whatever transfers have written since the last reset. The lock is held
// until the last sample is in, so a transfer cannot meet a half-filled store.
void builtin_files_reset() {
    std::lock_guard<std::mutex> lock(files_mu);
    files.clear();
    files["ALPHA.DOC"] = "FIRST DOCUMENT\nOF THE SAMPLE STORE\n";
    files["ACCOUNTS.DOC"] = "NAME     BALANCE\nSMITH      120.00\nJONES       75.50\n";
    files["BETA.DOC"] = "SECOND DOCUMENT\n";
    files["DATA1.PUB"] = "1 2 3\n4 5 6\n";
    files["DATA2.PUB"] = "7 8 9\n";
    // One record without a line feed, which count_records still counts as 1.
    files["REPORT.PUB"] = std::string(2000, 'R');
    files["LOGON.PUB"] = "SHOWTIME\n";
}

bool mpe_match(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        unsigned char pc = static_cast<unsigned char>(toupper(static_cast<unsigned char>(*p)));
        unsigned char nc = static_cast<unsigned char>(toupper(static_cast<unsigned char>(*n)));
        if (pc == '@') {
            // The rest of the pattern is tried at every later position, the terminating null
            // included, so DATA@ also matches DATA. A@A against ALPHA fails at LPHA, PHA and HA,
            // then matches at the final A.
            for (const char* k = n;; ++k) {
                if (mpe_match(p + 1, k)) return true;
                if (!*k) return false;
            }
        }
        // The name ended before the pattern did. Returning here also keeps n from stepping past
        // the terminator.
        if (!nc) return false;
        if (pc == '#' ? !isdigit(nc) : pc == '?' ? !isalnum(nc) : pc != nc) return false;
    }
    return *n == '\0';
}

std::string mpe_upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Host file names as users write them: FILE, FILE.GROUP or FILE.GROUP.ACCT, any case.
static std::string store_key(const std::string& name) {
    std::string n = mpe_upper(name);
    size_t dot = n.find('.');
    if (dot == std::string::npos) return n + ".PUB";
    // The account part is cut off: beta.doc.sys and Beta.Doc both give BETA.DOC, while a bare beta
    // gives BETA.PUB.
    size_t dot2 = n.find('.', dot + 1);
    return dot2 == std::string::npos ? n : n.substr(0, dot2);
}

// Expects a key from store_key: file and group of 1 to 8 characters each, letters and digits only,
// the file part starting with a letter.
static bool valid_key(const std::string& key) {
    size_t dot = key.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 8 || key.size() - dot - 1 > 8 ||
        key.size() - dot - 1 == 0)
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (i != dot && !isalnum(static_cast<unsigned char>(key[i]))) return false;
    return isalpha(static_cast<unsigned char>(key[0])) != 0;
}

static bool store_read(const std::string& name, std::string* data) {
    // The link is asked before files_mu is taken, so its mutex and this one are never held
    // together here.
    if (!host_can_transfer()) return false;
    std::lock_guard<std::mutex> lock(files_mu);
    auto it = files.find(store_key(name));
    if (it == files.end()) return false;
    *data = it->second;
    return true;
}

static bool store_write(const std::string& name, const std::string& data) {
    std::string key = store_key(name);
    // Only writes check the form of the name; a malformed name in a read simply finds no entry.
    if (!host_can_transfer() || !valid_key(key)) return false;
    std::lock_guard<std::mutex> lock(files_mu);
    files[key] = data;
    return true;
}

// A replayed host answers transfers as the recording says; a recording keeps them.
bool host_file_read(const std::string& name, std::string* data) {
    bool ok = replay_active() ? replay_file_read(name, data) : store_read(name, data);
    // A null pointer tells the recorder that the read failed, which keeps it distinct from an
    // empty file.
    record_file_get(name, ok ? data : nullptr);
    return ok;
}

bool host_file_write(const std::string& name, const std::string& data) {
    bool ok = replay_active() ? replay_file_write(name, data) : store_write(name, data);
    record_file_put(name, data, ok);
    return ok;
}

static size_t count_records(const std::string& data) {
    size_t n = 0;
    for (char c : data)
        if (c == '\n') ++n;
    // Unterminated text at the end counts as a record: "A\nB" gives 2, "A\n" gives 1 and empty
    // data 0.
    return n + (!data.empty() && data.back() != '\n' ? 1 : 0);
}

std::string builtin_listf(const BuiltinLogon& logon, const std::string& params) {
    std::string fileset = params, level_text;
    size_t comma = params.find(',');
    if (comma != std::string::npos) {
        fileset = params.substr(0, comma);
        level_text = params.substr(comma + 1);
    }
    while (!fileset.empty() && fileset.back() == ' ') fileset.pop_back();
    while (!level_text.empty() && level_text.front() == ' ') level_text.erase(0, 1);
    while (!level_text.empty() && level_text.back() == ' ') level_text.pop_back();
    int level = 0;
    if (!level_text.empty()) {
        // Anything but a single digit from 0 to 2 is refused, so "@,3" and "@,01" both fail; "@,"
        // leaves the level at 0.
        if (level_text.size() != 1 || level_text[0] < '0' || level_text[0] > '2')
            return "LISTF LEVEL MUST BE 0, 1 OR 2. (CIERR 562)\r\n";
        level = level_text[0] - '0';
    }
    std::string f = mpe_upper(fileset.empty() ? "@" : fileset);
    // Parts left out come from the logon: "A@" looks only in the logon group, "A@.@" in every
    // group. A part that is present but empty, as in "A.", is refused below.
    std::string fpat = f, gpat = logon.group, apat = logon.account;
    size_t d1 = f.find('.');
    if (d1 != std::string::npos) {
        fpat = f.substr(0, d1);
        size_t d2 = f.find('.', d1 + 1);
        gpat = f.substr(d1 + 1, d2 == std::string::npos ? std::string::npos : d2 - d1 - 1);
        if (d2 != std::string::npos) apat = f.substr(d2 + 1);
    }
    if (fpat.empty() || gpat.empty() || apat.empty() || fpat.size() > 8 || gpat.size() > 8 ||
        apat.size() > 8)
        return "INVALID FILE-SET. (CIERR 583)\r\n";

    // Matches, grouped by group, in name order.
    std::map<std::string, std::vector<std::pair<std::string, size_t>>> by_group;
    // The store holds a single account, so a pattern that does not match the session's account
    // leaves by_group empty and ends in the "no files" warning.
    if (mpe_match(apat.c_str(), logon.account.c_str())) {
        std::lock_guard<std::mutex> lock(files_mu);
        // The map yields its keys sorted, so each group's list is in name order without a sort of
        // its own.
        for (const auto& [key, data] : files) {
            size_t dot = key.find('.');
            std::string file = key.substr(0, dot), group = key.substr(dot + 1);
            if (mpe_match(fpat.c_str(), file.c_str()) && mpe_match(gpat.c_str(), group.c_str()))
                by_group[group].push_back({file, data.size()});
        }
    }
    if (by_group.empty()) return "NO FILES FOUND IN FILE-SET (CIWARN 431)\r\n";

    std::string out;
    char buf[160];
    for (const auto& [group, list] : by_group) {
        if (level == 0) {
            // The heading is left out only when the logon group is the sole group listed.
            if (by_group.size() > 1 || group != logon.group) {
                snprintf(buf, sizeof buf, "GROUP= %s\r\n", group.c_str());
                out += buf;
            }
            out += "FILENAME\r\n\r\n";
            std::string row;
            for (size_t i = 0; i < list.size(); ++i) {
                snprintf(buf, sizeof buf, "%-10s", list[i].first.c_str());
                row += buf;
                // A row ends after eight names or at the last one, so nine names print as eight
                // and one.
                if (i % 8 == 7 || i + 1 == list.size()) {
                    while (!row.empty() && row.back() == ' ') row.pop_back();
                    out += row + "\r\n";
                    row.clear();
                }
            }
            out += "\r\n";
            continue;
        }
        snprintf(buf, sizeof buf, "ACCOUNT=  %-8s    GROUP=  %-8s\r\n\r\n",
                 logon.account.c_str(), group.c_str());
        out += buf;
        out += level == 1 ? "FILENAME  CODE  ---------LOGICAL RECORD---------\r\n"
                            "                  SIZE  TYP        EOF      BYTES\r\n\r\n"
                          : "FILENAME  CODE  ---------LOGICAL RECORD---------  ----SPACE----\r\n"
                            "                  SIZE  TYP        EOF      BYTES  SECTORS #X MX\r\n"
                            "\r\n";
        std::lock_guard<std::mutex> lock(files_mu);
        for (const auto& [file, size] : list) {
            size_t records = count_records(files[file + "." + group]);
            // Level 2 adds a sector count: the size in 256-byte units, rounded up, times 2, plus
            // 16. The 2000 bytes of REPORT.PUB make 8 units and so 32.
            if (level == 1)
                snprintf(buf, sizeof buf, "%-8s          80B  VA  %9zu  %9zu\r\n", file.c_str(),
                         records, size);
            else
                snprintf(buf, sizeof buf, "%-8s          80B  VA  %9zu  %9zu  %7zu  1  8\r\n",
                         file.c_str(), records, size, (size + 255) / 256 * 2 + 16);
            out += buf;
        }
        out += "\r\n";
    }
    return out;
}
