/*
 * Reads the track's marshals: one record for the start, one for the finish, then checkpoint
 * marshals until no whole record is left. Numbers and names are both consumed before a record is
 * judged, so one with bad values can be skipped while the reading stays in step with the next. An
 * accepted marshal gets a billboard showing its first texture and stores the texture numbers of
 * the others. Checkpoint numbers are clamped against the timing gates, so the gates must be set up
 * before this runs.
 */
#include <cmath>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "track/scenery.h"
#include "track/timing_gates.h"

namespace {

// The scan stores up to 1023 characters and a terminator, so text needs at least 1024 bytes.
struct name_buf {
    char text[TRACK_NAME_MAX + 1];
};

// Reads `count` texture names; 0 when the file ends first.
int read_names(data_file* f, name_buf* names, int count)
{
    for (int i = 0; i < count; i++)
        if (fs_scanf(f, " %1023s ", names[i].text) != 1)
            return 0;
    return 1;
}

// 1 when every name is a data name or "null"; else a warning.
int names_usable(const name_buf* names, int count, const char* which)
{
    // Stops at the first bad name, as one is enough to drop the marshal and one warning says so.
    for (int i = 0; i < count; i++) {
        int ok;
        track_object_name(names[i].text, 1, &ok);
        if (!ok) {
            msg_printf("flaggers warning: '%.900s' is not a data name, %s skipped", names[i].text, which);
            return 0;
        }
    }
    return 1;
}

int finite_all(const float* v, int count)
{
    for (int i = 0; i < count; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

// Gives 0 when the name yields no object name or no texture loader is set.
unsigned texture_of(const char* name)
{
    int ok;
    const char* n = track_object_name(name, 1, &ok);
    return n && scenery_loaders.load_texture ? scenery_loaders.load_texture(n) : 0;
}

// The marshal's billboard: its first texture, "null" for none.
int marshal_billboard(const float* pos, float width, float height, const char* name)
{
    int ok;
    const char* n = track_object_name(name, 1, &ok);
    return track_add_billboard(pos[0], pos[1], pos[2], width, height, n);
}

// A negative index has no billboard to look up and gives texture 0.
unsigned billboard_texture(int i)
{
    return i >= 0 ? track_billboard(i)->texture : 0;
}

int clamp_checkpoint(int c)
{
    if (c < -1)
        return -1;
    // With 5 checkpoints the result lies in -1 to 4, so 9 becomes 4. With none, last is -1 and
    // every number becomes -1.
    const int last = track_gates.checkpoint_count - 1;
    return c < last ? c : last;
}

}  // namespace

void track_read_flaggers(const char* path)
{
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (!f)
        return;
    track_scenery_state& s = track_scenery;

    // The start marshal: its place, where it walks, its size and walk time.
    float v[9];
    // The finish and checkpoint records reuse this array, so TRACK_START_TEXTURES must not be
    // smaller than TRACK_FINISH_TEXTURES or 2.
    name_buf names[TRACK_START_TEXTURES];
    if (fs_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                 &v[6], &v[7], &v[8]) != 9 ||
        !read_names(f, names, TRACK_START_TEXTURES)) {
        // After an incomplete record there is no telling where the next one starts, so the whole
        // reading ends here.
        fs_close(f);
        return;
    }
    if (!finite_all(v, 9)) {
        msg_print("flaggers warning: bad numbers, start marshal skipped");
    } else if (names_usable(names, TRACK_START_TEXTURES, "start marshal")) {
        start_flagger& m = s.start_marshal;
        memcpy(m.position, v, sizeof m.position);
        memcpy(m.walk_to, v + 3, sizeof m.walk_to);
        m.width = v[6];
        m.height = v[7];
        m.walk_time = v[8];
        m.billboard = marshal_billboard(m.position, m.width, m.height, names[0].text);
        // The first texture comes from the billboard just made; only the remaining ones are loaded
        // by name.
        m.textures[0] = billboard_texture(m.billboard);
        for (int i = 1; i < TRACK_START_TEXTURES; i++)
            m.textures[i] = texture_of(names[i].text);
    }

    // The finish marshal.
    if (fs_scanf(f, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
        !read_names(f, names, TRACK_FINISH_TEXTURES)) {
        fs_close(f);
        return;
    }
    if (!finite_all(v, 5)) {
        msg_print("flaggers warning: bad numbers, finish marshal skipped");
    } else if (names_usable(names, TRACK_FINISH_TEXTURES, "finish marshal")) {
        finish_flagger& m = s.finish_marshal;
        memcpy(m.position, v, sizeof m.position);
        m.width = v[3];
        m.height = v[4];
        m.billboard = marshal_billboard(m.position, m.width, m.height, names[0].text);
        m.textures[0] = billboard_texture(m.billboard);
        for (int i = 1; i < TRACK_FINISH_TEXTURES; i++)
            m.textures[i] = texture_of(names[i].text);
    }

    // Checkpoint marshals until the file ends or a record fails.
    int c[TRACK_FLAGGER_CHECKPOINTS];
    // A last record cut short in its numbers or its names is dropped without a warning.
    while (fs_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &c[0],
                    &c[1], &c[2], &c[3]) == 9 &&
           read_names(f, names, 2)) {
        if (!finite_all(v, 5)) {
            msg_print("flaggers warning: bad numbers, checkpoint marshal skipped");
            continue;
        }
        if (!names_usable(names, 2, "checkpoint marshal"))
            continue;
        checkpoint_flagger m;
        memset(&m, 0, sizeof m);
        m.billboard = marshal_billboard(v, v[3], v[4], names[0].text);
        m.normal_texture = billboard_texture(m.billboard);
        m.alternative_texture = texture_of(names[1].text);
        for (int i = 0; i < TRACK_FLAGGER_CHECKPOINTS; i++)
            m.checkpoints[i] = clamp_checkpoint(c[i]);
        util_array_append(&s.checkpoint_marshals, &m);
    }
    fs_close(f);
}
