#pragma once
#include <string>

#include "foundation/file_set.h"
// Saving several files of a track folder as one commit (foundation/
// file_set.h): the new files go to temporaries in the user's own copy of
// the track folder, a record naming them is the commit point, and a save
// cut short (the program killed, the machine down) is finished or undone at
// the next start or load of the folder: it then holds one whole set, old or
// new. Saving never writes into the program's folder, where the shipped
// tracks live.

struct data_file;

struct track_save_set {
    file_set set;
    std::string track;  // the track folder's name, for the messages
};

// 1 when the set can be written: the track folder name is a safe data name,
// there is a user data folder and what an earlier save left is put right;
// else 0 with the reason on the message ring.
int track_save_begin(track_save_set* s, const char* track_folder);
// One file of the set opened for writing, or null once the set has failed
// (said once: "Can't write '<path>': <reason>").
data_file* track_save_open(track_save_set* s, const char* file);
// Ends a file of the set; ok is the writer's verdict on its own writes.
// Every failed write, flush or sync fails the set. 1 when whole.
int track_save_close(track_save_set* s, const char* file, data_file* f, int ok);
// Commits and puts the set in place when nothing failed (1); otherwise the
// old files stay and the new ones go (0).
int track_save_commit(track_save_set* s);

// Puts right a save of the track folder that was cut short: finishes it
// when it was committed, else removes what it wrote; says which, naming the
// track. Nothing when no save was cut short, or one is still going on.
void track_save_recover(const char* track_folder);
// The same for every folder of the track list (start-up).
void track_save_recover_all(void);
