// dos: the DOS services the programs use, mapped onto Linux.
//
// Drives: a letter maps to a host directory. By default only C: exists and is the root of
// the file system; TVL_DRIVE_<LETTER>=<directory> in the environment adds or moves one
// (documented in docs/dos-paths.md). Paths may be DOS paths (C:\DATA\X.TXT, ..\X.TVL) or
// native ones: backslashes become slashes, a drive prefix becomes its directory, and a
// component that does not exist as written is looked up without regard to letter case, as
// DOS would. The same rules serve the debugger and the emulator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Drive letters: 0 = A, 2 = C.
int dos_get_drive();
// Makes `drive` current (when it is mapped) and changes to its directory; false when the
// drive is not mapped.
bool dos_set_drive(int drive);
// The host directory of a drive, or null when the letter is not mapped.
const char* dos_drive_root(int drive);
// Reads the drive table from the environment again and makes C: current (the table is
// otherwise read once, on first use).
void dos_reset_drives();

// Current directory (native path). False when it does not fit.
bool dos_getcwd(char* out, size_t size);
// Change directory; accepts DOS or native paths. 0 on success, -1 on failure.
int dos_chdir(const char* path);

// DOS or native path to the native path that exists (or would be created). Case-insensitive
// lookup of every component that does not exist as written. False when it does not fit.
bool dos_map_path(const char* path, char* out, size_t size);

// Open a file given by a DOS or native path (fopen modes).
FILE* dos_fopen(const char* path, const char* mode);

// Split a path at its last separator ('\\', '/' or ':') into the directory part (with the
// separator and any drive) and the name part.
void dos_split_path(const char* path, char* dir, size_t dir_size, char* name, size_t name_size);

// DOS wildcard match (* and ?), without regard to case.
bool dos_wildcard_match(const char* pattern, const char* name);

// File search by pattern: normal files only (no directories, no hidden files). Calls
// `found` for every match, in directory order sorted by name; returns the number found.
int dos_find_files(const char* pattern, void (*found)(const char* name, void* ctx), void* ctx);

// Free bytes on the file system that holds the current directory.
uint64_t dos_free_space();

// Temporary file that disappears when closed.
FILE* dos_tmpfile();

// The command interpreter's path: COMSPEC, else SHELL, else /bin/sh (the first that is set
// and not empty).
const char* dos_shell_path();
// Runs the command interpreter (dos_shell_path). With a command, it runs
// "<shell> -c <command>"; with null or "", an interactive shell. Returns the exit status,
// or -1 when it could not be started.
int dos_run_shell(const char* command);

// Ctrl-Break checking: the terminal's interrupt handling (ISIG). Get returns 1 or 0.
int dos_get_break_checking();
void dos_set_break_checking(int on);

// The DOS command tail: the arguments after argv[0] joined by single blanks.
void dos_command_tail(int argc, char** argv, char* out, size_t size);
