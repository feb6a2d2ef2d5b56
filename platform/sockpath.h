// sockpath: where the emulator's API socket lives.
//
// $TALVANE_SOCKET when set, else $XDG_RUNTIME_DIR/talvane/api.sock, else
// /tmp/talvane-<uid>/api.sock. The directory is created with mode 0700.
#pragma once
#include <cstddef>
#include <string>

// Writes the path into `out` (NUL-terminated); false when it does not fit.
bool sockpath_resolve(char* out, size_t size);

// Creates the directory that holds `path` (mode 0700) if it is missing, and checks it: a
// symbolic link, a directory of another user, or one that others may enter is refused.
// False with the reason (naming the path, and the owner or the fix) in `*error`.
bool sockpath_make_dir(const char* path, std::string* error);
// "NAME (uid N)", or "uid N" when the user database has no name for it: for messages about
// a file of another user.
std::string sockpath_owner(unsigned uid);
