#pragma once
// Replacing a file so that a reader finds either the old file or the whole
// new one, never a cut-off one, whatever happens on the way (a full disk, a
// read-only folder, the program killed): the new bytes go to a temporary
// file beside it, which is synced, renamed over the old one, and the
// folder synced after it. A failing step removes the temporary, keeps the
// old file and says so once, naming the file.
#include <sys/types.h>

#include <string>

struct data_file;

// The system calls every written data file and every replacement go
// through. Tests put failures in; the program's own test hook (below) too.
struct file_replace_calls {
    ssize_t (*write)(int fd, const void* bytes, size_t count);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
extern file_replace_calls file_replace_os;
// Where the one message about a failure goes: the message ring (and the
// log) unless the program says otherwise.
extern void (*file_replace_report)(const char* text);

// For tests of the real program, RV_TEST_FILE_FAULT read at start-up:
// "kill-at-rename=N" kills the program at its Nth rename through
// file_replace_os (before it is made); "nospace-after=N" makes every
// written data file fail with "No space left on device" once N bytes of it
// were written; "kill-at-record" kills it before a set of files commits
// (file_set.h), which looks at this:
extern int file_replace_kill_at_record;

// A file being replaced.
struct file_replace {
    std::string path;   // the file replaced (a real path)
    std::string temp;   // the temporary beside it
    data_file* f = nullptr;
};

// Opens the temporary path + suffix for writing, its folders made. name is
// a data name (taken in the user's data folder, as fs_rename does) or a
// real path. Null, with the message, when it cannot be made (naming the
// folder that could not be made, if that was the cause).
data_file* file_replace_open(file_replace* r, const char* name, const char* suffix = ".tmp");
// Ends the file: ok is the writer's own verdict (0: something it wrote did
// not go through). Flushes and syncs the temporary, renames it over the
// file and syncs the folder; 1 when the new file is in place, also when
// only the folder sync after the rename failed (then a warning names it).
// On failure the temporary is gone, the old file is kept and one message
// names it.
int file_replace_close(file_replace* r, int ok);
// Abandons the new file without a word; the old one stays.
void file_replace_drop(file_replace* r);
// The whole replacement for bytes at hand.
int file_replace_write(const char* name, const void* bytes, size_t count);

// The steps on their own, for a set of files replaced together (the track
// save). Each gives 1 on success and leaves errno on failure.
int file_sync_folder_of(const char* path);     // the folder holding path
// "Can't write '<shown>': <reason of errno>", once.
void file_replace_say_failed(const char* shown, int error);
// "Can't write '<shown>': can't make the folder '<folder>': <reason>", once.
void file_replace_say_folder_failed(const char* shown, const char* folder, int error);
// The real path a data name is written at ("@" names in the user's data
// folder, or data folder 0 when there is none); empty when none.
std::string file_replace_real_path(const char* name);
