// Saving the track folder: every file the editor changes, written as one
// set into the user's copy of the folder (see track_save.h).
#include "editor/editor.h"

#include "foundation/msg_ring.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_save.h"

int ed_save(void)
{
    if (!ed.g)
        return 0;
    track_save_set set;
    int ok = track_save_begin(&set, track_dir);
    if (ok) {
        // The writers run in this order, each reporting its own failure; a
        // failure anywhere keeps every old file.
        track_save_result(&set, "billboards",
                          track_write_billboards_to(track_save_tmp_path(&set, "billboards").c_str()));
        track_save_result(&set, "timing_gates",
                          track_write_timing_gates_to(track_save_tmp_path(&set, "timing_gates").c_str()));
        ground_save_into(ed.g, &set);
        track_save_result(&set, "statues", track_write_statues_to(track_save_tmp_path(&set, "statues").c_str()));
        track_save_result(&set, "edinfo", ed_edinfo_write_to(track_save_tmp_path(&set, "edinfo").c_str()));
        ok = track_save_commit(&set);
    }
    if (ok) {
        ed.status = "Saved!";
    } else {
        ed.status = "Not saved!";
        msg_print("The track was not saved; its files are unchanged");
    }
    return ok;
}
