// builtin_host: what the simulated HP3000's session and its file store share.
#pragma once
#include <string>

// The session's account and logon group, for LISTF.
struct BuiltinLogon {
    std::string user;
    std::string account;
    std::string group;
};

// LISTF's answer for `params` ("[fileset][,level]"), lines ending in CR LF.
std::string builtin_listf(const BuiltinLogon& logon, const std::string& params);
// Puts the file store back to its sample files (at every connection).
void builtin_files_reset();
// MPE wildcards: @ any run of characters, # one digit, ? one letter or digit; no case.
bool mpe_match(const char* pattern, const char* name);
// Upper case, as the HP3000 keeps names.
std::string mpe_upper(std::string s);
