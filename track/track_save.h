#pragma once
#include <string>
#include <vector>
// Saving several files of a track folder as one: each file is written under
// "<name>.tmp" in the user's own copy of the track folder, and only when
// every one was written completely are they renamed over the old ones;
// otherwise the temporary files go and the old files stay as they were.
// The old files are set aside under "<name>.old" while the new ones move in
// and come back if any rename fails.
// Saving never writes into the program's folder, where the shipped tracks
// live.

struct track_save_set {
    std::string folder_path;         // the user's copy of the track folder, ending in "/"
    std::vector<std::string> files;  // file names in the order they were begun
    int failed = 0;
};

// 1 when the set can be written: the track folder name is a safe data name
// and there is a user data folder; else 0 with the reason on the message ring.
int track_save_begin(track_save_set* s, const char* track_folder);
// The real path of the temporary file for one file of the folder; the file
// becomes part of the set.
std::string track_save_tmp_path(track_save_set* s, const char* file);
// A writer's result for the file: 0 says "Can't write '<file>'" and fails
// the set.
void track_save_result(track_save_set* s, const char* file, int ok);
// Renames every temporary file over its file when nothing failed (1), else
// removes them (0). The set is empty afterwards.
int track_save_commit(track_save_set* s);
// The rename the commit uses (rename(2) unless a test puts another in).
extern int (*track_save_rename)(const char* from, const char* to);
