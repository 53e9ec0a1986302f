/*
 * Holds the shared scenery state and the table of loader hooks, checks object names read from
 * track files, and resets everything when a track goes. Shapes are freed one by one through the
 * hook before the statue list is released, since each statue owns its own instance.
 */
#include "track/scenery.h"
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/model.h"
#include "track/statue_grid.h"
#include "track/track_file_util.h"

scenery_loader_hooks scenery_loaders = {track_manager_texture, model_get, nullptr, nullptr, nullptr};

track_scenery_state track_scenery = {
    {nullptr, 0, 0, (int)sizeof(billboard)},
    {nullptr, 0, 0, (int)(2 * sizeof(int))},
    {nullptr, 0, 0, (int)sizeof(int)},
    {nullptr, 0, 0, (int)sizeof(statue)},
    0,
    0,
    {{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0f, -1, {0, 0, 0, 0, 0}},
    {{0, 0, 0}, 0, 0, -1, {0, 0, 0, 0}},
    {nullptr, 0, 0, (int)sizeof(checkpoint_flagger)},
    0,
};

const char* track_object_name(const char* name, int texture, int* ok)
{
    *ok = 1;
    if (!name || strcmp(name, "null") == 0)
        return nullptr;
    // Only the check skips the "!": "!a.png" is tested as "a.png" but returned whole, so a save
    // can write it back unchanged.
    const char* data_name = texture && name[0] == '!' ? name + 1 : name;
    if (!fs_data_name_is_safe(data_name)) {
        *ok = 0;
        return nullptr;
    }
    return name;
}

void track_free_scenery(void)
{
    track_scenery_state& s = track_scenery;
    // The grid holds indices into the statue list, so it is emptied before the statues go.
    statuegrid_free();
    for (int i = 0; i < s.statues.count; i++) {
        statue* st = track_statue(i);
        if (st->shape && scenery_loaders.shape_free)
            scenery_loaders.shape_free(st->shape);
        st->shape = nullptr;
    }
    util_array_free(&s.statues);
    util_array_free(&s.billboards);
    util_array_free(&s.billboard_sides);
    util_array_free(&s.billboard_scratch);
    util_array_free(&s.checkpoint_marshals);
    s.first_file_billboard = 0;
    s.first_file_statue = 0;
    memset(&s.start_marshal, 0, sizeof s.start_marshal);
    s.start_marshal.walk_time = 1.0f;
    // Zero would be a valid billboard index, so absence must be put back as -1 after the memset.
    s.start_marshal.billboard = -1;
    memset(&s.finish_marshal, 0, sizeof s.finish_marshal);
    s.finish_marshal.billboard = -1;
    s.map_texture = 0;
    track_forget_probed_maps();
}
