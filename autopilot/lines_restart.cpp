// What a race restart and the program's exit do with the line store.
#include <cstdlib>
#include <string>
#include "autopilot/autopilot_hooks.h"
#include "autopilot/lines_file.h"
#include "autopilot/lines_store.h"
#include "foundation/data_file.h"
#include "platform/volp_log.h"
#include "track/track_folder.h"

bool lines_keep_aside_on_save[LINES_SKILLS];

namespace {

// The track folder and row count the set in memory was loaded for: a save
// goes only back to that folder, and only while the table is that table.
std::string loaded_dir;
int loaded_rows = 0;

bool set_in_memory_is_current(void)
{
    return lines_file_names.in_memory >= 0 && lines_file_names.in_memory < LINES_SKILLS && track_dir &&
           loaded_dir == track_dir && loaded_rows > 0 && loaded_rows == autopilot_segment_rows();
}

void save_set_in_memory(void)
{
    if (set_in_memory_is_current())
        lines_write_file(lines_file_names.names[lines_file_names.in_memory]);
}

}  // namespace

void lines_save_and_clear(void)
{
    save_set_in_memory();
    const int slots = autopilot_segment_rows() * TRACK_LINES_PER_SEGMENT;
    for (int i = 0; i < slots; i++)
        track_line_reset(&track_gates.lines[i]);
    // The table is empty now: nothing of the old set is left to save.
    lines_file_names.in_memory = -1;
    loaded_dir.clear();
    loaded_rows = 0;
}

int lines_load_count = 0;

void lines_load(int skill)
{
    lines_load_count++;
    lines_file_names.in_memory = -1;
    loaded_dir.clear();
    loaded_rows = 0;
    if (skill < 0 || skill >= LINES_SKILLS || !track_dir || !autopilot_segment_rows())
        return;
    lines_file_names.in_memory = skill;
    loaded_dir = track_dir;
    loaded_rows = autopilot_segment_rows();
    lines_keep_aside_on_save[skill] = false;
    const std::string path = std::string("@") + track_dir + "/" + lines_file_names.names[skill];
    data_file* f = fs_open(path.c_str(), "rb");
    if (!f)
        return;
    const lines_read_result r = lines_read_table(f);
    fs_close(f);
    if (r != LINES_READ_OK) {
        // Someone's file, perhaps for another version of the track: a save
        // must not destroy it.
        lines_keep_aside_on_save[skill] = true;
        if (autopilot_debug_level >= 1)
            volp_log("'%s' does not fit this track; ignored\n", path.c_str());
    }
}

void lines_save_at_exit(void)
{
    save_set_in_memory();
}
