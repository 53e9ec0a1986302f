#pragma once
#include <string>
// The operating-system services the data layer needs: the user's data base
// folder, the program's folder, folder creation, case-insensitive lookup of
// names inside a folder, renaming that never replaces, and starting the
// desktop's folder opener.

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is usable.
std::string os_user_data_base(void);
// The folder of the running executable with a trailing "/"; empty when unknown.
std::string os_program_folder(void);

// Creates every folder along path: the text before each "/" (existing
// folders are no error). 1 when they all exist; else 0 with errno, the
// first folder that could not be made in *failed when given (ENOTDIR for
// a file in its place).
int os_make_folders_along(const char* path, std::string* failed = nullptr);

// Resolves rel ("/"-separated, no leading "/") under the existing folder dir
// (which ends in "/") ignoring the case of letters, one component at a time;
// a component that matches exactly wins. Reading: every component must
// exist, the last one a file; when no file of that name exists, the name
// with ".gz" added is looked for the same way and *gz is set. Writing: the
// components that exist (in any case) are used as found and the rest are
// kept as given. Returns false when nothing is found for reading.
bool os_resolve_nocase(const std::string& dir, const std::string& rel, bool for_write, std::string* out, bool* gz);

// Renames old_path to new_path only when new_path does not exist; true on success.
bool os_rename_noreplace(const char* old_path, const char* new_path);

// Starts the desktop's opener for the folder without a shell and without
// waiting; a missing opener is not reported.
void os_open_folder(const char* folder);
