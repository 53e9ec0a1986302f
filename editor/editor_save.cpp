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
        // The writers run in this order; a failure anywhere (said once)
        // keeps every old file.
        data_file* f = track_save_open(&set, "billboards");
        if (f)
            track_save_close(&set, "billboards", f, track_write_billboards_into(f));
        if ((f = track_save_open(&set, "timing_gates")))
            track_save_close(&set, "timing_gates", f, track_write_timing_gates_into(f));
        ground_save_into(ed.g, &set);
        if ((f = track_save_open(&set, "statues")))
            track_save_close(&set, "statues", f, track_write_statues_into(f));
        if ((f = track_save_open(&set, "edinfo")))
            track_save_close(&set, "edinfo", f, ed_edinfo_write_into(f));
        ok = track_save_commit(&set);
    }
    if (ok) {
        ed.status = "Saved!";
    } else if (set.set.committed) {
        ed.status = "Not saved!";
        msg_printf("The track '%.100s' is saved but not yet all in place; the next start finishes it",
                   track_dir ? track_dir : "");
    } else {
        ed.status = "Not saved!";
        msg_printf("The track '%.100s' was not saved; its files are unchanged", track_dir ? track_dir : "");
    }
    return ok;
}
