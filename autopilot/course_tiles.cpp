/*
 * Marks the ground types under the gate centres in a 256-entry table, then answers point and
 * straight-line queries from it. The table must be filled before either query, and again when the
 * ground or gates change, since point lookups read the current ground.
 */
#include "autopilot/course_tiles.h"

#include <cmath>
#include <cstring>

#include "track/ground.h"
#include "track/timing_gates.h"

void autopilot_course_types(course_tile_types* c)
{
    const ground* g = current_ground;
    const track_gates_state& t = track_gates;
    memset(c->on, 0, sizeof c->on);
    c->any_gate = g->tile_map && t.checkpoints && t.checkpoint_count > 0;
    if (!c->any_gate)
        return;
    const int types = g->tile_type_count < 256 ? g->tile_type_count : 256;
    for (int k = 0; k < t.checkpoint_count; k++) {
        const int at = ground_tile_at(g, t.checkpoints[k].centre[0], t.checkpoints[k].centre[2]);
        c->on[at & 255] = 1;
        const int mat = g->tile_match[at & 255] >> 16;
        // A code of 0x030300 names material 3 in both fields and joins a gate standing on 3;
        // 0x030400 does not.
        for (int i = 0; i < types; i++)
            if ((g->tile_match[i] >> 16) == mat && ((g->tile_match[i] >> 8) & 255) == mat)
                c->on[i] = 1;
    }
}

bool autopilot_on_course(const course_tile_types& c, float x, float z)
{
    return !c.any_gate || c.on[ground_tile_at(current_ground, x, z) & 255];
}

bool autopilot_course_way_clear(const course_tile_types& c, float x0, float z0, float x1, float z1, float rejoin)
{
    if (!c.any_gate)
        return true;
    const float dx = x1 - x0, dz = z1 - z0, l = std::hypot(dx, dz);
    // Converting an infinite or NaN length to the int step count would be undefined.
    if (!std::isfinite(l))
        return false;
    // Half a foot a step: a way clipping the corner of a tile of grass
    // counts as leaving the course.
    const int steps = (int)std::ceil(l / 0.5f);
    bool joined = false;
    for (int k = 0; k <= steps; k++) {
        const float u = steps ? (float)k / (float)steps : 0.0f;
        const bool on = autopilot_on_course(c, x0 + dx * u, z0 + dz * u);
        if (on)
            joined = true;
        else if (joined || l * u > rejoin)
            return false;
    }
    // Still false when a way no longer than rejoin ends before reaching a course tile.
    return joined;
}
