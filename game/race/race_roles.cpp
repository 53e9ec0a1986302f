/*
 * Holds the rules that set up a race grid: who rides in each slot, which roster row a robot takes,
 * where a slot stands and how its bike is put on the ground. The shuffled order links the steps:
 * race_shuffle_roster fills it, and race_pick_robot then reads and rearranges it from position p
 * on. Placing a bike is the one part that works on physics bodies; it tries heights until the
 * contact test reports nothing.
 */
#include "game/race/race_roles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/contact_pass.h"
#include "bike/physics_world.h"
#include "foundation/msg_ring.h"
#include "foundation/rng.h"
#include "game/race/race.h"
#include "game/race/race_roster.h"
#include "track/ground.h"
#include "track/timing_gates.h"

namespace {

const struct {
    const char* old_name;
    const char* current;
} model_aliases[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Grid rows stand this far apart, and riders without start gates this far
// apart side by side.
const float row_spacing = 10.0f;
const float side_spacing = 5.0f;

float clamp_inside(float v, float extent)
{
    return v < 0 ? 0 : (v > extent ? extent : v);
}

}  // namespace

void race_shuffle_roster(int tick, int order[RACE_ROSTER_ROWS], int* start_tick)
{
    for (int i = 0; i < RACE_ROSTER_ROWS; i++)
        order[i] = i;
    // Seeding first makes the row order and the start tick repeatable for a given tick.
    rng_seed((uint32_t)tick);
    // Sattolo's shuffle (k below j, never j itself): no row keeps its place.
    for (int j = RACE_ROSTER_ROWS - 1; j >= 1; j--) {
        const int k = rng_form_index(rng_next(), j);
        const int t = order[j];
        order[j] = order[k];
        order[k] = t;
    }
    // This draw must follow the shuffle's draws, or the same tick would give a different order. A
    // u of 0.5 gives 14 * 128 = 1792.
    const double u = rng_form_unit(rng_next());
    *start_tick = (int)((13 + 2 * u) * 128);
}

int race_fix_roles(int roles[RACE_SLOTS], int watched, int replay_riders_waiting)
{
    // The first slot with a role is only the default to watch; the player loop below overrides it.
    // Roles {5, 1, 1} first select slot 0, then the player in slot 1 becomes watched and slot 2
    // drops to ROLE_REPLAY.
    int first = -1;
    for (int i = 0; i < RACE_SLOTS && first < 0; i++)
        if (roles[i] != ROLE_REPLAY)
            first = i;
    if (first >= 0)
        watched = first;
    else if (replay_riders_waiting)
        watched = 0;
    else
        roles[0] = ROLE_ROBOT;  // an empty grid still gets one robot
    int player = -1;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (roles[i] != ROLE_PLAYER)
            continue;
        if (player < 0) {
            player = i;
            watched = i;
        } else {
            roles[i] = ROLE_REPLAY;
        }
    }
    return watched;
}

void race_grid_position(int slot, float* x, float* z, float* yaw)
{
    const int n = track_gates.start_count;
    if (n > 0) {
        // Slots fill a whole row of gates before the next begins. With 40 gates, slot 45 takes
        // gate 5 in row 1 and stands 10 * (1 + 1/16) = 10.625 ft from it along (sin a, cos a); row
        // 0 stands 0.625 ft away.
        const int g = slot % n, r = slot / n;
        const float a = track_gates.start_angle[g];
        const float back = row_spacing * ((float)r + 1.0f / 16);
        *x = track_gates.start_pos[g][0] + back * sinf(a);
        *z = track_gates.start_pos[g][2] + back * cosf(a);
        *yaw = a;
        return;
    }
    // A line across the middle of the ground; slots that would leave it
    // start a new line further back.
    const float e = current_ground->extent;
    // Lines run from the middle towards larger x. An extent of 100 gives (50 - 5) / 5 = 9 slots
    // per line, x from 50 to 90, and slot 9 starts again at x 50, z 60.
    int per_line = (int)((e / 2 - side_spacing) / side_spacing);
    if (per_line < 1)
        per_line = 1;
    *x = clamp_inside(e / 2 + side_spacing * (float)(slot % per_line), e);
    *z = clamp_inside(e / 2 + row_spacing * (float)(slot / per_line), e);
    *yaw = 0;
}

const char* race_model_alias(const char* model)
{
    if (!model)
        return model;
    // Only a whole-name match counts, so a name that is already current passes through unchanged.
    for (const auto& a : model_aliases)
        if (strcmp(model, a.old_name) == 0)
            return a.current;
    return model;
}

int race_pick_robot(int role, int order[RACE_ROSTER_ROWS], int p, char* number)
{
    p %= RACE_ROSTER_ROWS;  // more robots than rows: the rows come round again
    const char* key = role == 3 ? "125" : (role == 4 ? "250" : nullptr);
    int wanted = -1;
    if (role >= 1000) {
        wanted = role - 1000;
        snprintf(number, RACE_NUMBER_MAX, "%d", wanted);
    }
    // The search covers only positions after p, so rows picked at earlier positions are not
    // disturbed. Without a match, order[p] stays as it was; a numbered role still carries its
    // requested number on that row.
    if (key || wanted >= 0)
        for (int q = RACE_ROSTER_ROWS - 1; q > p; q--) {
            const roster_row* row = race_roster_row(order[q]);
            const bool match = key ? row->model && strstr(row->model, key) != nullptr
                                   : row->number && strcmp(row->number, number) == 0;
            if (match) {
                const int t = order[p];
                order[p] = order[q];
                order[q] = t;
                break;
            }
        }
    if (wanted < 0) {
        const roster_row* row = race_roster_row(order[p]);
        snprintf(number, RACE_NUMBER_MAX, "%s", row->number ? row->number : "");
    }
    return order[p];
}

int race_place_bike(bike* b, float x, float z, float yaw)
{
    const ground* g = current_ground;
    if (!g->heights) {
        // No ground to stand on: the place as it is.
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, yaw);
        bike_translate(b, x, 0, z);
        return 1;
    }
    const int last = g->N - 1;  // vertices per side less one
    int ix = (int)(x / g->cell_size), iz = (int)(z / g->cell_size);
    // Positions off the field use the nearest edge vertex for the starting height, while x and z
    // themselves stay unclamped.
    ix = ix < 0 ? 0 : (ix > last ? last : ix);
    iz = iz < 0 ? 0 : (iz > last ? last : iz);
    float y = ground_vertex_height(g, ix, iz);
    for (int step = 0; step < RACE_PLACE_STEPS; step++) {
        // Each try sets the whole pose again from a reset bike, so turns and moves of earlier
        // tries do not add up.
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, yaw);
        bike_translate(b, x, y, z);
        const int touching = bike_ground_contact(b);
        // Contact joints from a trial height must not survive into the next try or the simulation,
        // so the group is emptied whatever the result.
        dJointGroupEmpty(physics.contact_group);
        if (!touching) {
            bike_suspension_stops(b);
            return 1;
        }
        y += 0.25f;
    }
    // y was already raised past the last try, hence the 0.25 taken off; that try stood 99.75 ft
    // above the vertex.
    msg_printf("Bike in slot %d still touches the ground at (%.1f, %.1f, %.1f)", b->slot, x, y - 0.25f,
               z);
    return 0;
}

void race_bike_set_enabled(bike* b, int enabled)
{
    // ODE wakes a disabled body that is jointed to an enabled one, so all bodies have to change
    // together.
    for (dBodyID body : b->bodies)
        if (enabled)
            dBodyEnable(body);
        else
            dBodyDisable(body);
}
