// The object tools: timing gates, billboards, statues, the tile map and the
// ground decals, each with its press, its per-tick drag and its keys.
#include "editor/editor_objects.h"

#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_pov.h"
#include "foundation/crt_rand.h"
#include "foundation/util_array.h"
#include "presentation/widget_input.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/shading.h"
#include "track/statue_grid.h"
#include "track/timing_gates.h"

namespace {

constexpr float two_pi = 6.28318530717958647692f;
constexpr float pi = 3.14159265358979323846f;
// A gate narrower than a bike cannot be passed; a lap-closing one would end
// every race.
constexpr float gate_min_radius = 2.0f;
// "%f" keeps six decimals: an upright yaw must read back at or below -2*pi.
constexpr float upright_limit = -6.2831955f;

// The values are compared with the index of the orientation widget, so their order must match its
// choices.
enum { ORIENT_COPY = 0, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };

void cursor(float p[2])
{
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
}

// One hundredth of the visible span, but at least one world unit, which keeps picking about the
// same size on screen. Extent 1000 at scale 2 shows 500 and gives 5: a pick radius of 2.5 and a
// handle distance of 20. Zoomed in to a span of 50 it stays at 1.
float visible_unit(void)
{
    const float V = ed.g->extent / ed_view_scale();
    return std::fmax(1.0f, 0.01f * V);
}

float pick_radius(void)
{
    return 0.5f * visible_unit();
}

float handle_distance(void)
{
    return 4.0f * visible_unit();
}

// Compares squares to avoid a root. The test is strict, so a radius of zero finds nothing.
bool near_xz(float x, float z, const float p[2], float r)
{
    const float dx = x - p[0], dz = z - p[1];
    return dx * dx + dz * dz < r * r;
}

// --- Timing gates ----------------------------------------------------------------

void gate_handle(const checkpoint* c, float out[2])
{
    // The handle sits on the gate's rim in its direction. The direction is normalised here because
    // gate_tick stores it at whatever length the drag had.
    const float dx = c->direction[0], dz = c->direction[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    out[0] = c->centre[0];
    out[1] = c->centre[2];
    // With no direction the handle falls on the centre, which avoids dividing by zero.
    if (len > 0) {
        out[0] += dx / len * c->radius;
        out[1] += dz / len * c->radius;
    }
}

// Picks the first gate in list order whose centre or handle is under the cursor. Within one gate
// the centre wins, but an earlier gate's handle beats a later gate's centre. A miss clears the
// selection, so gate_tick then does nothing.
void gate_press(void)
{
    float p[2];
    cursor(p);
    const float r = pick_radius();
    for (int j = 0; j < track_gates.checkpoint_count; j++) {
        const checkpoint* c = &track_gates.checkpoints[j];
        if (near_xz(c->centre[0], c->centre[2], p, r)) {
            ed.drag_mode = 1;
            ed.selected_gate = j;
            return;
        }
        float h[2];
        gate_handle(c, h);
        if (near_xz(h[0], h[1], p, r)) {
            ed.drag_mode = 2;
            ed.selected_gate = j;
            return;
        }
    }
    ed.drag_mode = 0;
    ed.selected_gate = -1;
}

void gate_tick(void)
{
    const int j = ed.selected_gate;
    if (ed.g->locked || j < 0 || j >= track_gates.checkpoint_count)
        return;
    float p[2];
    cursor(p);
    checkpoint* c = &track_gates.checkpoints[j];
    if (ed.drag_mode == 1) {
        c->centre[0] = p[0];
        c->centre[1] = 0;
        c->centre[2] = p[1];
        ed.g->modified = 1;
    } else if (ed.drag_mode == 2) {
        // One drag sets both direction and radius. With the centre at (10, 0) and the cursor at
        // (13, 4), the direction is (3, 0, 4) and the radius 5; a cursor 1 unit away gives the
        // minimum of 2.
        const float dx = p[0] - c->centre[0], dz = p[1] - c->centre[2];
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0) { // on the centre the gate keeps its direction
            c->direction[0] = dx;
            c->direction[1] = 0;
            c->direction[2] = dz;
        }
        c->radius = std::fmax(len, gate_min_radius);
        ed.g->modified = 1;
    }
}

// --- Billboards --------------------------------------------------------------------

int billboard_count(void)
{
    return track_scenery.billboards.count;
}

// The first billboard closer than r to p, searched round from the one after
// the selection; -1 for none.
int billboard_search(const float p[2], float r)
{
    const int n = billboard_count();
    if (n <= 0)
        return -1;
    // With five billboards and number 3 selected the order is 4, 0, 1, 2, 3, so repeated clicks
    // walk through overlapping ones. The clamps keep a selection of -1, or one past the end, from
    // giving a bad start.
    int from = ed.selected_billboard;
    if (from < 0)
        from = 0;
    if (from > n - 1)
        from = n - 1;
    from = (from + 1) % n;
    for (int k = 0; k < n; k++) {
        const int i = (from + k) % n;
        const billboard* b = track_billboard(i);
        if (near_xz(b->x, b->z, p, r))
            return i;
    }
    return -1;
}

bool billboard_valid(int i)
{
    return i >= 0 && i < billboard_count();
}

// Needs a valid selection, which both callers check. The source is copied by value so that nothing
// here depends on where the list lies once it has grown. The colour is not an argument of the add,
// so it is written afterwards.
void billboard_copy_at(const float p[2])
{
    const billboard src = *track_billboard(ed.selected_billboard);
    const int k = track_add_billboard(p[0], src.height_offset, p[1], src.size, src.second_size, src.texture_name);
    ed.last_placed_billboard = k;
    billboard* b = track_billboard(k);
    b->r = src.r;
    b->g = src.g;
    b->b = src.b;
}

void billboard_press(void)
{
    float p[2];
    cursor(p);
    const int hit = billboard_search(p, pick_radius());
    if (hit >= 0) {
        ed.selected_billboard = hit;
        // With no last placed billboard billboard_tick does nothing, so dragging after picking one
        // does not lay copies.
        ed.last_placed_billboard = -1;
        editor_widgets.height.value = track_billboard(hit)->height_offset;
        return;
    }
    // A press on open ground lays a copy and records it as last placed, which starts the stroke
    // that billboard_tick continues.
    if (billboard_valid(ed.selected_billboard))
        billboard_copy_at(p);
}

void billboard_tick(void)
{
    if (!billboard_valid(ed.selected_billboard) || !billboard_valid(ed.last_placed_billboard))
        return;
    float p[2];
    cursor(p);
    const billboard* last = track_billboard(ed.last_placed_billboard);
    // The spacing scales with the billboard: size 2, second size 3 and spacing 1.5 keep the copies
    // 9 units apart.
    const float D = last->size * last->second_size * (float)editor_widgets.spacing.value;
    if (near_xz(last->x, last->z, p, D))
        return;
    // The test above covers just the last copy; this one keeps the new copy clear of the other
    // billboards too.
    if (billboard_search(p, D) >= 0)
        return;
    billboard_copy_at(p);
}

// Index i removed: an index above it moves down, one on it is gone.
int shifted_after_removal(int index, int removed)
{
    if (index == removed)
        return -1;
    return index > removed ? index - 1 : index;
}

int billboard_key(unsigned int code)
{
    if (code != 127 && code != 'x')
        return 0;
    float p[2];
    cursor(p);
    const int hit = billboard_search(p, pick_radius());
    // Billboards before first_file_billboard cannot be deleted here. The key still counts as
    // taken, whether or not something was removed.
    if (hit >= 0 && hit >= track_scenery.first_file_billboard) {
        util_array_remove(&track_scenery.billboards, hit);
        // The race view's side list runs parallel to the billboards.
        if (hit < track_scenery.billboard_sides.count)
            util_array_remove(&track_scenery.billboard_sides, hit);
        // Removing number 2 turns a selection of 5 into 4 and of 2 into -1, while 1 stays. Both
        // stored indices need this or they would point at a neighbour.
        ed.selected_billboard = shifted_after_removal(ed.selected_billboard, hit);
        ed.last_placed_billboard = shifted_after_removal(ed.last_placed_billboard, hit);
    }
    return 1;
}

// --- Statues -------------------------------------------------------------------------

int statue_count(void)
{
    return track_scenery.statues.count;
}

bool statue_valid(int i)
{
    return i >= 0 && i < statue_count();
}

// Tries the centres of all statues before the handles, so a handle lying over another statue does
// not hide it. The mode set here, 1 to move and 2 to turn, is what statue_tick follows.
void statue_press(void)
{
    float p[2];
    cursor(p);
    const float r = pick_radius(), h = handle_distance();
    for (int i = 0; i < statue_count(); i++) {
        const statue* s = track_statue(i);
        if (near_xz(s->x, s->z, p, r)) {
            ed.selected_statue = i;
            ed.drag_mode = 1;
            return;
        }
    }
    for (int i = 0; i < statue_count(); i++) {
        const statue* s = track_statue(i);
        // The handle lies opposite the way the angle points. At angle 0 and distance 20, a statue
        // at (50, 50) has its handle at (50, 30).
        if (near_xz(s->x - std::sin(s->angle) * h, s->z - std::cos(s->angle) * h, p, r)) {
            ed.selected_statue = i;
            ed.drag_mode = 2;
            return;
        }
    }
    ed.drag_mode = 0;
    ed.selected_statue = -1;
}

void statue_tick(void)
{
    if (ed.g->locked || !statue_valid(ed.selected_statue))
        return;
    float p[2];
    cursor(p);
    statue* s = track_statue(ed.selected_statue);
    if (ed.drag_mode == 1) {
        s->x = p[0];
        s->y = 0;
        s->z = p[1];
        // The pose has to be brought up to date after each change of position or angle.
        track_update_statue_pose(s);
        ed.g->modified = 1;
        // A move changes where the statue belongs in the grid. Turning leaves x and z alone, so
        // the branch below does not rebuild it.
        statuegrid_rebuild();
    } else if (ed.drag_mode == 2) {
        // The inverse of the handle's position: it gives the angle that puts the handle under the
        // cursor, so grabbing it causes no jump beyond the picking error.
        const float theta = std::atan2(s->x - p[0], s->z - p[1]);
        // Angles from this value up are not plain yaws, and turning one would overwrite that
        // meaning.
        if (s->angle >= TRACK_FACING_ANGLE)
            return;
        if (s->angle > -two_pi)
            s->angle = theta;
        else
            s->angle = std::fmin(theta - 2 * two_pi, upright_limit);
        track_update_statue_pose(s);
        ed.g->modified = 1;
    }
}

// Places a copy at the cursor and leaves the selection on the original, so pressing the key again
// copies the same statue.
void statue_duplicate(void)
{
    if (ed.g->locked || !statue_valid(ed.selected_statue))
        return;
    float p[2];
    cursor(p);
    const statue s = *track_statue(ed.selected_statue);
    track_add_statue(p[0], s.height_offset, p[1], s.angle, s.model_name, s.texture_name, s.shape_name);
    statuegrid_rebuild();
    ed.g->modified = 1;
}

// Deleting acts on the statue under the cursor, while duplicating acts on the selected one.
int statue_key(unsigned int code)
{
    if (code == 127 || code == 'x') {
        ed_statue_delete();
        return 1;
    }
    if (code == 'd') {
        statue_duplicate();
        return 1;
    }
    return 0;
}

// --- Decals ----------------------------------------------------------------------------

bool has_decals(void)
{
    return ed.g->decals.data != nullptr;
}

int decal_count(void)
{
    return ed.g->decals.count;
}

// The pointer leads into the list and must not be kept across an append or a removal.
decal* decal_at(int i)
{
    return (decal*)util_array_at(&ed.g->decals, i);
}

bool decal_valid(int i)
{
    return has_decals() && i >= 0 && i < decal_count();
}

bool same_kind(const decal* a, const decal* b)
{
    return a->image == b->image && a->texture == b->texture;
}

bool hide_different(void)
{
    return editor_widgets.hide_different.index == 1;
}

// Whether "Hide different" lets decal i be found, against the kind of `ref`
// (null: no valid selection).
bool decal_visible(int i, const decal* ref)
{
    if (!hide_different())
        return true;
    return ref && same_kind(decal_at(i), ref);
}

const decal* selected_decal_or_null(void)
{
    return decal_valid(ed.selected_decal) ? decal_at(ed.selected_decal) : nullptr;
}

float random_angle(void)
{
    // Maps a draw of 0 to -pi and one of 32767 to pi.
    return (float)crt_rand() / 32767.0f * two_pi - pi;
}

// Keeps the stored sine and cosine in step with the angle. Handle picking and the second flow mode
// read those instead of the angle, so a new angle has to be set through here.
void set_angle(decal* d, float a)
{
    d->angle = a;
    d->sin_a = std::sin(a);
    d->cos_a = std::cos(a);
}

float decal_spacing(void)
{
    return (float)editor_widgets.decal_spacing.value;
}

// Follows the mode left by ed_decal_click: 1 moves the selected decal, 2 turns it, and 0 goes on
// laying a stroke from it.
void decal_tick(void)
{
    if (!decal_valid(ed.selected_decal))
        return;
    float p[2];
    cursor(p);
    const int i = ed.selected_decal;
    decal* d = decal_at(i);
    if (ed.drag_mode == 1) {
        // A cursor that has barely moved skips the grid work.
        if (std::fabs(d->x - p[0]) >= 0.001f || std::fabs(d->z - p[1]) >= 0.001f) {
            // The decal is taken out of the grid while it still has its old position and put back
            // with the new one. Changing x or z first would leave the grid out of step with the
            // decal.
            decal_grid_remove(ed.g, i);
            d->x = p[0];
            d->z = p[1];
            decal_grid_insert(ed.g, i);
        }
    } else if (ed.drag_mode == 2) {
        const float theta = std::atan2(d->x - p[0], d->z - p[1]);
        if (std::fabs(d->angle - theta) >= 0.001f) {
            decal_grid_remove(ed.g, i);
            set_angle(d, theta);
            decal_grid_insert(ed.g, i);
        }
    } else {
        // The stroke lays another decal once the cursor is more than one spacing away.
        // ed_decal_add selects what it adds, so the next tick measures from the new decal.
        const float S = decal_spacing();
        float g = std::hypot(p[0] - d->x, p[1] - d->z);
        // This mode also measures from the decal's leading end, half a spacing on. With size 2 and
        // spacing 1.5 that end is 1.5 ahead, so on a straight line the cursor must get 4.5 past
        // the centre. ed_decal_add then sets the new one back by 1.5, which leaves the centres 3
        // apart.
        if (editor_widgets.orientation.index == ORIENT_FLOW2) {
            const float bx = d->x - 0.5f * S * d->size * d->sin_a;
            const float bz = d->z - 0.5f * S * d->size * d->cos_a;
            g = std::fmin(g, std::hypot(p[0] - bx, p[1] - bz));
        }
        if (g > S * d->size)
            ed_decal_add(0);
    }
}

int decal_key(unsigned int code)
{
    switch (code) {
    case 127:
    // Zero stands for the pick radius; the capital clears a fixed 50 world units round the cursor.
    case 'x': ed_decal_erase(0); return 1;
    case 'X': ed_decal_erase(50); return 1;
    case 'd': ed_decal_add(1); return 1;
    default: return 0;
    }
}

// --- Dispatch --------------------------------------------------------------------------

void objects_press(int tool)
{
    // The handlers read through ed.g without testing it themselves, so the dispatchers have to
    // stop here when no ground is loaded.
    if (!ed.g)
        return;
    switch (tool) {
    case ED_TOOL_TIMING_GATE: gate_press(); break;
    case ED_TOOL_BILLBOARDS: billboard_press(); break;
    case ED_TOOL_STATUES: statue_press(); break;
    case ED_TOOL_DECALS: ed_decal_click(); break;
    default: break;
    }
}

void objects_tick(int tool)
{
    if (!ed.g)
        return;
    switch (tool) {
    case ED_TOOL_TIMING_GATE: gate_tick(); break;
    case ED_TOOL_BILLBOARDS: billboard_tick(); break;
    case ED_TOOL_STATUES: statue_tick(); break;
    case ED_TOOL_TILEMAP: ed_tile_tick(); break;
    case ED_TOOL_DECALS: decal_tick(); break;
    default: break;
    }
}

int objects_key(int tool, unsigned int code)
{
    if (!ed.g)
        return 0;
    switch (tool) {
    case ED_TOOL_BILLBOARDS: return billboard_key(code);
    case ED_TOOL_STATUES: return statue_key(code);
    case ED_TOOL_DECALS: return decal_key(code);
    default: return 0;
    }
}

} // namespace

// --- Statues: delete, interpolate -----------------------------------------------------

void ed_statue_delete(void)
{
    if (!ed.g || ed.g->locked)
        return;
    float p[2];
    cursor(p);
    const float r = pick_radius();
    // Starting here keeps the statues before first_file_statue from being deleted. Just the first
    // one under the cursor goes.
    for (int i = track_scenery.first_file_statue; i < statue_count(); i++) {
        statue* s = track_statue(i);
        if (!near_xz(s->x, s->z, p, r))
            continue;
        // The shape must be freed before the entry holding its pointer is removed.
        if (s->shape && scenery_loaders.shape_free)
            scenery_loaders.shape_free(s->shape);
        util_array_remove(&track_scenery.statues, i);
        // As with billboards, the selection stays on its own statue.
        ed.selected_statue = shifted_after_removal(ed.selected_statue, i);
        statuegrid_rebuild();
        ed.g->modified = 1;
        // After the removal s and i no longer refer to the deleted statue, so the loop cannot
        // simply carry on.
        return;
    }
}

// Spaces the statues between the selected one and the last in the list evenly along the line
// joining those two. Their angles are not blended.
void ed_statue_interpolate(void)
{
    if (!ed.g || ed.g->locked)
        return;
    const int s = ed.selected_statue, count = statue_count();
    // At least one statue must lie between the ends: with ten statues, 7 is the last selection
    // that works and moves just number 8.
    if (s < 0 || s > count - 3)
        return;
    const statue* first = track_statue(s);
    // The whole run is compared before anything moves, so a mismatch leaves each statue in its
    // place.
    for (int k = s + 1; k < count; k++) {
        const statue* o = track_statue(k);
        // The shape by the cached name it was copied from.
        if (o->mesh != first->mesh || o->model_name != first->model_name || o->shape_name != first->shape_name ||
            o->texture != first->texture || o->texture_name != first->texture_name) {
            ed.status = "Bad match for interpolate!";
            return;
        }
    }
    const statue* last = track_statue(count - 1);
    const float x0 = first->x, z0 = first->z, x1 = last->x, z1 = last->z;
    for (int k = s + 1; k < count - 1; k++) {
        // With 4 selected out of eight, statues 5 and 6 land at 1/3 and 2/3 of the way to number
        // 7.
        const float t = (float)(k - s) / (float)(count - 1 - s);
        statue* o = track_statue(k);
        o->x = x0 + (x1 - x0) * t;
        o->z = z0 + (z1 - z0) * t;
        o->y = 0;
        track_update_statue_pose(o);
    }
    ed.g->modified = 1;
    statuegrid_rebuild();
}

// --- Tiles --------------------------------------------------------------------------------

namespace {

// The four corner materials of a match code: (low x, low z), (high x, low
// z), (low x, high z), (high x, high z).
void corner_materials(int code, int out[4])
{
    // The code packs two materials and a mask, whose set bits choose the second material. 0x02050c
    // holds 2, 5 and 12, so both low z corners are 5 and both high z corners 2.
    const int a = (code >> 16) & 0xff, b = (code >> 8) & 0xff, mask = code & 0xff;
    static const int bits[4] = {8, 4, 2, 1};
    for (int k = 0; k < 4; k++)
        out[k] = (mask & bits[k]) ? b : a;
}

} // namespace

// Swaps one tile for a type that has the given material at the corners named by mask and the
// tile's present materials at the others. Corners of 2, 2, 2, 2 with material 5 and mask 3 call
// for 2, 2, 5, 5. The caller must make sure there is a tile map.
void ed_tile_set_corners(ground* g, int tx, int tz, int material, int mask)
{
    const int T = 1 << g->n;
    // A tile off the map reads the nearest edge tile, which keeps the lookup in bounds; the test
    // before the write then drops it.
    const int cx = tx < 0 ? 0 : tx > T - 1 ? T - 1 : tx;
    const int cz = tz < 0 ? 0 : tz > T - 1 ? T - 1 : tz;
    const int type = g->tile_map[cx + (size_t)T * cz];
    int have[4];
    corner_materials(g->tile_match[type], have);
    static const int bits[4] = {8, 4, 2, 1};
    int want[4];
    bool all = true;
    for (int k = 0; k < 4; k++) {
        const bool named = (mask & bits[k]) != 0;
        if (named && have[k] != material)
            all = false;
        want[k] = named ? material : have[k];
    }
    // If the named corners already match, the tile stays as it is, so a variant laid earlier is
    // not replaced by the first type of its kind.
    if (all)
        return;
    int chosen = -1;
    for (int t = 0; t < g->tile_type_count && chosen < 0; t++) {
        int c[4];
        corner_materials(g->tile_match[t], c);
        if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2] && c[3] == want[3])
            chosen = t;
    }
    // No tile type has this mix of corners, so the tile is left alone.
    if (chosen < 0)
        return;
    if (tx >= 0 && tx < T && tz >= 0 && tz < T && !g->locked) {
        g->modified = 1;
        g->tile_map[tx + (size_t)T * tz] = (uint8_t)chosen;
    }
}

void ed_tile_tick(void)
{
    ground* g = ed.g;
    if (!g || !g->tile_map || g->tile_type_count <= 0)
        return;
    // Paints on one tick in 32 while the button is held, beginning with the first because ed_key
    // zeroes the counter at the press.
    if (ed.tick_counter++ % 32 != 0)
        return;
    float p[2];
    cursor(p);
    const float H = (float)(ed_view.height > 0 ? ed_view.height : 1);
    // The radius widget counts screen pixels; this turns it into world units at the present zoom.
    const float R = g->extent / (ed_view_scale() * H) * (float)editor_widgets.radius.value;
    const float c = g->cell_size;
    const int last = g->N - 2;
    auto clamp = [&](float v) {
        // Written as a negation so that a NaN also ends up at 0 and is not converted to an
        // integer.
        if (!(v >= 0))
            return 0;
        if (v > (float)last)
            return last;
        return (int)v;
    };
    const int c0 = clamp(std::floor((p[0] - R) / c)), c1 = clamp(std::ceil((p[0] + R) / c));
    const int r0 = clamp(std::floor((p[1] - R) / c)), r1 = clamp(std::ceil((p[1] + R) / c));
    shading_relight_rect(g, c0, r0, c1, r1);

    int m = (int)editor_widgets.tile.value;
    if (m < 0)
        m = 0;
    if (m > g->tile_type_count - 1)
        m = g->tile_type_count - 1;
    // Collects the types with the same match code as the chosen one, so that large areas can mix
    // them. The type count must not exceed TILE_TYPE_MAX.
    int variants[TILE_TYPE_MAX];
    int nv = 0;
    for (int t = 0; t < g->tile_type_count; t++)
        if (g->tile_match[t] == g->tile_match[m])
            variants[nv++] = t;
    const int T = 1 << g->n;
    // The eight neighbours as x step, z step and the mask of corners that touch the painted tile.
    // The one at (-1, -1) touches it with its high x, high z corner, bit 1; the one at (0, -1)
    // with both high z corners, 2 + 1.
    static const int ring[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                   {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    // A tile is two cells wide, so its centre lies on odd rows and columns. The "| 1" moves a
    // start of 4 to 5 and leaves 5 alone, and column 5 halves to tile 2.
    for (int row = r0 | 1; row < r1; row += 2)
        for (int col = c0 | 1; col < c1; col += 2) {
            if (std::hypot((float)col * c - p[0], (float)row * c - p[1]) > R)
                continue;
            const int type = nv >= 2 ? variants[crt_rand() % nv] : m;
            const int tx = col / 2, tz = row / 2;
            if (tx < T && tz < T && !g->locked) {
                g->modified = 1;
                g->tile_map[tx + (size_t)T * tz] = (uint8_t)type;
            }
            for (const int* n : ring)
                ed_tile_set_corners(g, tx + n[0], tz + n[1], m, n[2]);
        }
}

// --- Decals -----------------------------------------------------------------------------------

void ed_decal_click(void)
{
    if (!ed.g || !has_decals())
        return;
    float p[2];
    cursor(p);
    const float r = pick_radius(), h = handle_distance();
    // Taken before the selection changes. With "Hide different" on and nothing valid selected, no
    // decal can be picked.
    const decal* ref = selected_decal_or_null();
    for (int i = 0; i < decal_count(); i++) {
        const decal* d = decal_at(i);
        if (decal_visible(i, ref) && near_xz(d->x, d->z, p, r)) {
            ed.selected_decal = i;
            ed.drag_mode = 1;
            return;
        }
    }
    for (int i = 0; i < decal_count(); i++) {
        const decal* d = decal_at(i);
        if (decal_visible(i, ref) && near_xz(d->x - d->sin_a * h, d->z - d->cos_a * h, p, r)) {
            ed.selected_decal = i;
            ed.drag_mode = 2;
            return;
        }
    }
    // A miss starts a stroke: mode 0 makes decal_tick keep adding after this first decal. Without
    // a valid selection to copy, ed_decal_add does nothing.
    ed.drag_mode = 0;
    ed_decal_add(0);
}

// Adds a copy of the selected decal, at the cursor when step is 0, otherwise one spacing from the
// selection towards the cursor. With size 2, spacing 1.5, the selection at (0, 0) and the cursor
// at (30, 40), the step lands on (1.8, 2.4). The second flow mode then adjusts the position.
void ed_decal_add(int step)
{
    if (!ed.g || !has_decals() || !decal_valid(ed.selected_decal))
        return;
    float p[2];
    cursor(p);
    // A copy, because the append below may move the list.
    const decal sel = *decal_at(ed.selected_decal);
    decal d = sel;
    const float S = decal_spacing();
    const float reach = S * sel.size;
    if (step) {
        float dx = p[0] - sel.x, dz = p[1] - sel.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len > 1e-6f) {
            dx /= len;
            dz /= len;
        } else {
            // The cursor on the decal: one spacing on along the stroke it
            // ends (a decal points back along its stroke).
            dx = -sel.sin_a;
            dz = -sel.cos_a;
        }
        d.x = sel.x + reach * dx;
        d.z = sel.z + reach * dz;
    } else {
        d.x = p[0];
        d.z = p[1];
    }
    switch (editor_widgets.orientation.index) {
    case ORIENT_COPY: set_angle(&d, sel.angle); break;
    case ORIENT_RANDOM: set_angle(&d, random_angle()); break;
    // The negated differences turn the decal to point from the cursor back to the selection.
    case ORIENT_FLOW: set_angle(&d, std::atan2(-(p[0] - sel.x), -(p[1] - sel.z))); break;
    case ORIENT_FLOW2: {
        // The leading end of the selected decal, where the new one should join. Stepping puts the
        // new centre half a spacing beyond this joint; otherwise it is set back from the cursor so
        // that its own leading end falls on the cursor.
        const float bx = sel.x - 0.5f * reach * sel.sin_a, bz = sel.z - 0.5f * reach * sel.cos_a;
        set_angle(&d, std::atan2(-(p[0] - bx), -(p[1] - bz)));
        if (step) {
            d.x = bx - 0.5f * reach * d.sin_a;
            d.z = bz - 0.5f * reach * d.cos_a;
        } else {
            d.x = p[0] + 0.5f * reach * d.sin_a;
            d.z = p[1] + 0.5f * reach * d.cos_a;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float n[3];
        // Samples the ground at the new position, so x and z must be settled first.
        terrain_normal_at(ed.g, d.x, d.z, n);
        // The limit is on the square, so the normal must lean by at least 1/32. Flatter ground has
        // no clear slope, and the angle is random.
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024)
            set_angle(&d, std::atan2(n[0], n[2]));
        else
            set_angle(&d, random_angle());
        break;
    }
    default: break;
    }
    // A decal that is not a number would be written as "nan" and end the
    // file for every decal after it.
    if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle))
        return;
    if (!util_array_append(&ed.g->decals, &d))
        return;
    // The new decal becomes the selection, so the next one is spaced and aimed from it. The grid
    // takes the decal by index, so the append has to come first.
    ed.selected_decal = decal_count() - 1;
    decal_grid_insert(ed.g, ed.selected_decal);
}

// Removes the visible decals within radius of the cursor, with 0 meaning the pick radius, and then
// makes sure something is selected to paint with.
void ed_decal_erase(float radius)
{
    if (!ed.g || !has_decals())
        return;
    float p[2];
    cursor(p);
    const float r = radius == 0 ? pick_radius() : radius;
    const decal* ref = selected_decal_or_null();
    // The kind is copied because removals shift the list under ref, and it is still needed once
    // the selected decal is gone.
    decal kind = {};
    const bool had_kind = ref != nullptr;
    if (ref)
        kind = *ref;
    for (int i = 0; i < decal_count();) {
        const decal* d = decal_at(i);
        const bool visible = !hide_different() || (had_kind && same_kind(d, &kind));
        if (!visible || !near_xz(d->x, d->z, p, r)) {
            i++;
            continue;
        }
        // The grid has to let go of the decal while index i still names it. i does not advance
        // afterwards, since the next decal has moved into its place.
        decal_grid_remove(ed.g, i);
        util_array_remove(&ed.g->decals, i);
        if (ed.selected_decal == i)
            ed.selected_decal = -1;
        else if (ed.selected_decal > i)
            ed.selected_decal--;
    }
    // Falls back to the latest decal of the same kind, then to the last of any kind, so painting
    // can go on. For an empty list it stores 0, which decal_valid rejects.
    if (ed.selected_decal < 0) {
        int pick = -1;
        if (had_kind)
            for (int i = decal_count() - 1; i >= 0 && pick < 0; i--)
                if (same_kind(decal_at(i), &kind))
                    pick = i;
        if (pick < 0)
            pick = decal_count() > 0 ? decal_count() - 1 : 0;
        ed.selected_decal = pick;
    }
    // The grid refers to decals by index and each removal shifted the later ones, so it is rebuilt
    // once at the end.
    decal_grid_rebuild(ed.g);
}

// Connects these tools to the key and tick handling, which tests each hook for null before calling
// it. Until this has run, the object tools do not respond.
void ed_objects_install(void)
{
    ed_object_hooks.press = objects_press;
    ed_object_hooks.tick = objects_tick;
    ed_object_hooks.key = objects_key;
    ed_object_hooks.interpolate_statues = ed_statue_interpolate;
    ed_object_hooks.export_pov = ed_export_pov;
}
