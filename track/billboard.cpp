/*
 * Moves billboards between a text file and the shared track_scenery lists. Reading checks each
 * record and hands it to track_add_billboard, which splits off the tint, loads the texture and
 * sets the height above ground. Writing turns the stored fields back into the same record form,
 * leaving out entries before first_file_billboard.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "track/track_file_util.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_folder.h"

// Splits "#rrggbb#name": "#ff8000#tree" gives 255, 128, 0 and leaves rest at "tree". On a 0 return
// rgb and rest are untouched, so callers set their defaults first. rest may point at the caller's
// own name variable, since it is written last.
int track_parse_tint(const char* name, uint8_t rgb[3], const char** rest)
{
    if (!name || strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return 0;
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i]))
            return 0;
    const unsigned long v = strtoul(name + 1, nullptr, 16);
    rgb[0] = (uint8_t)(v >> 16);
    rgb[1] = (uint8_t)(v >> 8);
    rgb[2] = (uint8_t)v;
    *rest = name + 8;
    return 1;
}

static float ground_height(float x, float z)
{
    return current_ground->heights ? terrain_height_at(current_ground, x, z) : 0.0f;
}

int track_add_billboard(float x, float height_offset, float z, float size, float second_size,
                        const char* texture_name)
{
    billboard b;
    memset(&b, 0, sizeof b);
    b.r = b.g = b.b = b.a = 255;
    const char* name = texture_name;
    uint8_t rgb[3];
    if (name && track_parse_tint(name, rgb, &name)) {
        b.r = rgb[0];
        b.g = rgb[1];
        b.b = rgb[2];
    }
    // "null" stands for no texture (a tint may still come with it).
    if (name && strcmp(name, "null") == 0)
        name = nullptr;
    if (name) {
        b.texture_name = strpool_intern(name);
        b.texture = scenery_loaders.load_texture ? scenery_loaders.load_texture(name) : 0;
    }
    b.x = x;
    b.z = z;
    b.height_offset = height_offset;
    // y is worked out once, from the ground present at this call; without heights it is just the
    // offset.
    b.y = ground_height(x, z) + height_offset;
    b.size = size;
    b.second_size = second_size;

    track_scenery_state& s = track_scenery;
    const int sides[2] = {0, 0};
    if (!util_array_append(&s.billboards, &b))
        return s.billboards.count - 1;
    // billboard_sides runs parallel to billboards by index, so a failed second append takes back
    // the first to keep the counts equal.
    if (!util_array_append(&s.billboard_sides, sides)) {
        s.billboards.count--;
        return s.billboards.count - 1;
    }
    return s.billboards.count - 1;
}

// A billboard record's name: "null" is none; the tint stays on the name.
static int usable_billboard_name(const char* name)
{
    uint8_t rgb[3];
    const char* rest = name;
    track_parse_tint(name, rgb, &rest);
    int ok;
    track_object_name(rest, 1, &ok);
    return ok;
}

void track_read_billboards(const char* path)
{
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (!f)
        return;
    float x, yoff, z, size, second;
    char name[TRACK_NAME_MAX + 1];
    // The first record that does not yield all six fields ends the loop, and those after it are
    // not read. The width 1023 must fit the name buffer.
    while (fs_scanf(f, "[ %f %f %f ] %f %f %1023s ", &x, &yoff, &z, &size, &second, name) == 6) {
        // %f also accepts "nan" and "inf", so a full match does not prove usable numbers.
        if (!std::isfinite(x) || !std::isfinite(yoff) || !std::isfinite(z) || !std::isfinite(size) ||
            !std::isfinite(second)) {
            msg_printf("billboards warning: bad numbers, '%.900s' skipped", name);
            continue;
        }
        if (!usable_billboard_name(name)) {
            msg_printf("billboards warning: '%.900s' is not a data name, billboard skipped", name);
            continue;
        }
        track_add_billboard(x, yoff, z, size, second, name);
    }
    fs_close(f);
}

int track_write_billboards_into(data_file* f)
{
    int ok = 1;
    const track_scenery_state& s = track_scenery;
    for (int i = s.first_file_billboard; i < s.billboards.count && ok; i++) {
        const billboard* b = track_billboard(i);
        // Writes the offset rather than y, because reading adds the ground height again.
        ok = fs_printf(f, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->size, b->second_size) >= 0;
        const char* name = b->texture_name ? b->texture_name : "null";
        // White means untinted, so "#ffffff#tree" comes back out as plain "tree".
        if (b->r != 255 || b->g != 255 || b->b != 255)
            ok = ok && fs_printf(f, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, name) >= 0;
        else
            ok = ok && fs_printf(f, "%s\n", name) >= 0;
    }
    return ok;
}
