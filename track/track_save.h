#pragma once
#include <string>
#include <vector>
// Saving several files of a track folder as one: each file is written under
// "<name>.tmp" in the user's own copy of the track folder, and only when
// every one was written completely (and synced) are they renamed over the
// old ones; otherwise the temporary files go and the old files stay as they
// were. The old files are set aside under "<name>.old" while the new ones
// move in and come back if any rename fails. Before the first rename a
// journal ("save_journal") names the set, so that a save cut short (the
// program killed, the machine down) is finished or undone at the next load
// of the folder: the folder then holds one whole set, old or new.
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

// Puts right a save of the track folder that was cut short: finishes it
// when every new file is whole, else brings the old set back; says which,
// naming the track. Nothing when no save was cut short.
void track_save_recover(const char* track_folder);
// The same for every folder of the track list (start-up).
void track_save_recover_all(void);
