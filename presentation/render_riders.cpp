/*
 * Decides how opaque each rider is drawn and which texture each flag marshal shows. All of it
 * reads render_input, whose tables may be null; the small slot helpers turn a missing table into a
 * default. The stage and lap functions are plain arithmetic on their arguments, and
 * render_update_marshals feeds them the race state and passes the chosen textures to show, which
 * switches the animations.
 */
#include <cmath>
#include "bike/bike.h"
#include "bike/bike_control.h"
#include "foundation/texture.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/timing_gates.h"

// How opaque each rider is drawn and what the flag marshals show.

world_view_input render_input;
float rider_draw_alpha = 1.0f;

float render_ghost_fade(float D, float G)
{
    // Without a fade distance (or with a broken one) ghosts stay opaque.
    if (!(G > 0) || !std::isfinite(D))
        return 1.0f;
    // Invisible up to half of G, opaque from G on, linear between: with G = 10, a distance of 7.5
    // gives 0.5.
    const float f = (D - G / 2) / (G - G / 2);
    return f < 0 ? 0.0f : (f > 1 ? 1.0f : f);
}

// A viewer_slot of -1, as the chase and free views pass, matches no rider slot, so every bike is
// drawn from outside.
int render_viewer_mode(int slot, int viewer_slot, int hide_rider)
{
    if (slot != viewer_slot)
        return VIEWER_MODE_OUTSIDE;
    return hide_rider ? VIEWER_MODE_HIDDEN : VIEWER_MODE_INSIDE;
}

static bike* slot_bike(int s)
{
    return render_input.bikes ? render_input.bikes[s] : nullptr;
}

// Without a table all riders count as local, so none of them fades.
static int slot_mode(int s)
{
    return render_input.rider_modes ? render_input.rider_modes[s] : RIDER_MODE_LOCAL;
}

// True once the slot's state age has reached 1.0.
static int quiet(int s)
{
    return render_input.state_age && render_input.state_age[s] >= 1.0f;
}

static int out_of_race(int s)
{
    return render_input.out_of_race && render_input.out_of_race[s];
}

void render_rider_fades(float fades[VIEW_SLOTS])
{
    int local = -1;
    // The loop ends at the first local rider with a bike; later ones are not used for distances.
    for (int s = 0; s < VIEW_SLOTS && local < 0; s++)
        if (slot_bike(s) && slot_mode(s) == RIDER_MODE_LOCAL)
            local = s;
    const int own = render_input.own_slot;
    const bool own_rides = own >= 0 && own < VIEW_SLOTS && slot_bike(own);
    for (int s = 0; s < VIEW_SLOTS; s++) {
        fades[s] = 1.0f;
        bike* b = slot_bike(s);
        // Only external riders fade; empty slots and all others keep 1.
        if (!b || slot_mode(s) != RIDER_MODE_EXTERNAL)
            continue;
        if (!render_input.online) {
            // No local rider to measure from, so ghosts stay opaque.
            if (local < 0)
                continue;
            const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            const dReal* q = dBodyGetPosition(slot_bike(local)->bodies[BIKE_FRAME]);
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            fades[s] = render_ghost_fade((float)sqrt(dx * dx + dy * dy + dz * dz),
                                         render_settings.ghost_fade_distance);
        } else if (own_rides) {
            // Online a rider is either shown or hidden, with no fade. Hidden are those gone quiet,
            // and those out of the race while the own rider is still in it. Once the own rider is
            // out, they show again. Without an own bike all stay visible.
            if (s != own && quiet(s))
                fades[s] = 0.0f;
            else if (!out_of_race(own) && out_of_race(s))
                fades[s] = 0.0f;
        }
    }
}

// --- Flag marshals ----------------------------------------------------------

int render_start_marshal_stage(float t, float s, float w, float* walk)
{
    float f;
    if (w > 0)
        f = (t - (s + 1)) / w;
    else
        f = t >= s + 1 ? 1.0f : 0.0f;  // no walk time: straight to the end
    *walk = f < 0 ? 0.0f : (f > 1 ? 1.0f : f);
    // The tests run in time order, so each needs only its upper limit. For s = 5 and w = 2 the
    // stages change at 5.1, 5.4, 6 and 8.
    if (t < s + 0.1f)
        return 0;
    if (t < s + 0.4f)
        return 1;
    if (t < s + 1.0f)
        return 2;
    if (t < s + 1.0f + (w > 0 ? w : 0))
        return 3;
    return 4;
}

// The lap number goes up one gate before the lap is complete. With first 10 and laps 8, 8 gates
// give 0, 9 give lap 1 and 17 give lap 2.
int render_leader_lap(int gp, int first, int laps)
{
    if (gp < first - 1)
        return 0;
    if (laps <= 0)
        return 1;  // a track with only a first lap
    return (gp + 1 - first) / laps + 1;
}

// The finish is tested before half way, so a half-way lap that is also the last but one shows
// stage 2. A target of 0 or less leaves only the half-way test.
int render_finish_marshal_stage(int L, int target, int half)
{
    if (target > 0) {
        if (L >= target)
            return 3;
        if (L == target - 1)
            return 2;
    }
    if (L == half && half > 0)
        return 1;
    return 0;
}

// Shows a marshal's texture: the old animation pauses, the new one starts.
static void show(int index, unsigned texture, int tick)
{
    if (index < 0 || index >= track_scenery.billboards.count)
        return;
    billboard* b = track_billboard(index);
    // Called on each update, so an unchanged texture must return here or its animation would
    // restart every time.
    if (b->texture == texture)
        return;
    if (b->texture)
        tex_anim_pause(b->texture);
    b->texture = texture;
    if (texture)
        tex_anim_start(texture, tick);
}

void render_update_marshals(void)
{
    const track_gates_state& tg = track_gates;
    if (tg.first_count == 0 && tg.lap_count == 0)
        return;
    const int tick = render_input.tick;
    const float t = (float)tick * render_input.tick_length;
    // Cut to the whole second: a start at 5.7 s counts as 5.
    const float s = floorf((float)render_input.start_ticks * render_input.tick_length);

    start_flagger& sm = track_scenery.start_marshal;
    if (sm.billboard >= 0 && sm.billboard < track_scenery.billboards.count) {
        float f;
        const int stage = render_start_marshal_stage(t, s, sm.walk_time, &f);
        billboard* b = track_billboard(sm.billboard);
        b->x = sm.position[0] + (sm.walk_to[0] - sm.position[0]) * f;
        b->z = sm.position[2] + (sm.walk_to[2] - sm.position[2]) * f;
        const float y = sm.position[1] + (sm.walk_to[1] - sm.position[1]) * f;
        // The walked height is an offset above the terrain, so x and z must already hold the new
        // position when the ground is sampled.
        b->y = y + (current_ground->heights ? terrain_height_at(current_ground, b->x, b->z) : 0);
        show(sm.billboard, sm.textures[stage], tick);
    }

    finish_flagger& fm = track_scenery.finish_marshal;
    if (fm.billboard >= 0) {
        // A negative count stands for no leader and gives lap 0.
        const int L = render_input.leader_gates_passed < 0
                          ? 0
                          : render_leader_lap(render_input.leader_gates_passed, tg.first_count, tg.lap_count);
        const int stage = render_finish_marshal_stage(L, render_input.lap_target, render_input.half_way_lap);
        show(fm.billboard, fm.textures[stage], tick);
    }

    // The marks are rebuilt from nothing on every call, so a checkpoint clears as soon as no
    // stalled bike is heading for it.
    for (int c = 0; c < tg.checkpoint_count; c++)
        tg.checkpoints[c].due = 0;
    for (int e = 0; e < render_input.standings_count; e++) {
        const int slot = render_input.standings_slots[e];
        bike* b = slot >= 0 && slot < VIEW_SLOTS ? slot_bike(slot) : nullptr;
        if (!b || !bike_is_stalled(b))
            continue;
        // A quiet rider's last known state may be old, so it raises no flag; the own rider is
        // exempt from this test.
        if (render_input.online && slot != render_input.own_slot && quiet(slot))
            continue;
        if (b->ap.gates_passed >= tg.first_count && tg.lap_count <= 0)
            continue;  // past the only lap: no gate is next
        // The lookup can give a number outside the list, so it is checked before it is used as an
        // index.
        const int c = track_gate_checkpoint(b->ap.gates_passed);
        if (c >= 0 && c < tg.checkpoint_count)
            tg.checkpoints[c].due = 1;
    }
    for (int m = 0; m < track_scenery.checkpoint_marshals.count; m++) {
        const checkpoint_flagger* cm = (const checkpoint_flagger*)util_array_at(&track_scenery.checkpoint_marshals, m);
        int due = 0;
        for (int k = 0; k < TRACK_FLAGGER_CHECKPOINTS; k++) {
            const int c = cm->checkpoints[k];
            // One due checkpoint is enough for a marshal who watches several. The range test comes
            // first, so unused slots are never read as an index.
            due |= c >= 0 && c < tg.checkpoint_count && tg.checkpoints[c].due;
        }
        show(cm->billboard, due ? cm->alternative_texture : cm->normal_texture, tick);
    }
}
