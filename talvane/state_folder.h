// state_folder: the emulator's state folder (the queues' files, the resident emulator's log)
// and the rule for every file in it. Another user who could write there could plant queued
// lines that the emulator runs, or a link that makes it append to one of the user's files; so
// the folder and each of its files must belong to the user and be writable by nobody else,
// and no symbolic link is followed: the folder is opened O_DIRECTORY|O_NOFOLLOW, its files
// with openat relative to it and O_NOFOLLOW, and each is checked on the opened descriptor.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

struct StateFolder {
    int fd = -1;          // the folder, open for openat
    std::string path;     // its name, for messages
};

// The socket's absolute, canonical path: the real path of its folder and its file name (the
// path as written when its folder does not exist).
std::string state_socket_path(const std::string& socket);
// Where the state of `socket` lives: $XDG_STATE_HOME/talvane (an absolute XDG_STATE_HOME),
// else $HOME/.local/state/talvane (a HOME that names an existing folder), else the socket's
// own folder, whose rules the socket's checks already hold, never a shared path.
std::string state_folder_path(const std::string& socket);

// Makes the folder when missing (mode 0700, missing parents 0755), opens it and checks it,
// then checks those of `names` that are there. False with what is wrong and how to mend it.
bool state_folder_open(const std::string& socket, const std::vector<std::string>& names,
                       StateFolder* folder, std::string* error);
void state_folder_close(StateFolder* folder);

// What is wrong with `name` in the folder, as `st` (not following links) describes it, or "".
std::string state_file_problem(const StateFolder& folder, const std::string& name, const struct stat& st);
// Opens `name` in the folder with `flags` (O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK added; mode
// 0600 when created) and checks the descriptor. -1 with errno when it could not be opened
// (ENOENT: missing), or -1 with `*unsafe` set and `*error` saying why when it breaks the rule.
int state_file_open(const StateFolder& folder, const std::string& name, int flags, bool* unsafe,
                    std::string* error);
