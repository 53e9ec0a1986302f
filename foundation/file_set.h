#pragma once
// Replacing several files of one folder as one commit (the track save, the
// lines files): a reader of the folder finds the old set or the new one,
// whatever happens on the way.
//
// Every new file goes to a temporary of its own beside it, made anew (never
// through a link) and synced. Then one record, "save_record", is written
// and synced: it names each file with the size and checksum of its new and
// of its old bytes, and ends with a checksum of itself. That whole, valid
// record on the disk is the commit point. Before it nothing of the old set
// is touched; after it the temporaries are only ever renamed over their
// files (a rename replaces a file in one step), each placed file is checked
// against the record, and the record goes last.
//
// Recovery (a save cut short, found at the next start or load) does the
// same from whatever it finds: a valid record is rolled forward; no record,
// or one cut short or damaged, means "not committed" and only the save's own
// temporaries are removed. Run again after a kill at any step it reaches the
// same folder. It touches nothing but what a valid record or the save's own
// temporaries name. Save and recovery hold an advisory lock on the folder.
#include <string>
#include <vector>

struct data_file;

// The calls a set makes that file_replace_os does not cover. Tests put
// failures in.
struct file_set_calls {
    int (*unlink)(const char* path);
};
extern file_set_calls file_set_os;

extern const char file_set_record_name[];  // "save_record"

struct file_set_file {
    std::string name;  // inside the folder
    std::string temp;  // its temporary, inside the folder
};

struct file_set {
    std::string folder;  // a real path ending in "/"
    std::vector<file_set_file> files;
    int failed = 0;      // a failure was reported; the set is not committed
    int lock = -1;       // the folder, locked while the set is open
    int committed = 0;   // the record is on the disk: the set lands, now or at the next recovery
};

// What recovery found and did.
enum file_set_repair {
    FILE_SET_CLEAN,     // nothing was cut short
    FILE_SET_FINISHED,  // a committed set was put in place
    FILE_SET_UNDONE,    // an uncommitted set's temporaries are gone; the old files stay
    FILE_SET_PARTIAL,   // committed, but a new file of it was lost: the rest is in place
    FILE_SET_FAILED,    // a step of the repair failed (said); tried again next time
    FILE_SET_BUSY,      // another save or recovery holds the folder: left alone
};

// Makes the folder when missing, locks it (waiting for another save) and
// repairs what an earlier set left (*repair, when given, says what). 0 with
// the message when the set cannot be written.
int file_set_begin(file_set* s, const std::string& folder, file_set_repair* repair = nullptr,
                   std::vector<std::string>* lost = nullptr);
// A new file of the set opened for writing, or null: then the set has
// failed, said once ("Can't write '<path>': <reason>").
data_file* file_set_open(file_set* s, const char* name);
// Ends a file opened with file_set_open: ok is the writer's own verdict.
// Flushes and syncs it; any write of it that failed (a sink error, a short
// write, the flush, the sync) fails the set, said once. 1 when whole.
int file_set_close(file_set* s, const char* name, data_file* f, int ok);
// Commits the set when nothing failed and puts it in place (1); otherwise
// removes its temporaries (0). A failure after the commit point leaves the
// record for the next recovery, which finishes the set. Unlocks the folder.
int file_set_commit(file_set* s);

// Repairs the folder (a real path ending in "/"). Leaves a folder that
// another save holds alone (FILE_SET_BUSY). *lost, when given, gets the
// names of the new files a FILE_SET_PARTIAL repair could not place.
file_set_repair file_set_recover(const std::string& folder, std::vector<std::string>* lost = nullptr);
// The same for a folder the caller has locked already (file_set_lock).
file_set_repair file_set_recover_held(const std::string& folder, std::vector<std::string>* lost = nullptr);
// The folder's advisory lock: a descriptor to give file_set_unlock, or -1
// (errno EWOULDBLOCK: another holds it and wait was 0).
int file_set_lock(const std::string& folder, int wait);
void file_set_unlock(int lock);
// 1 when name is a temporary a set makes: "<file>.<16 hex digits>.tmp".
int file_set_is_temp(const std::string& name);
