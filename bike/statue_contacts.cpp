#include "bike/statue_contacts.h"
#include <ode/ode.h>
#include "bike/bike.h"
#include "bike/collision_shape.h"
#include "bike/contact_pass.h"
#include "bike/physics_runner.h"
#include "bike/sim_clock.h"
#include "track/scenery.h"
#include "track/statue_grid.h"

namespace {

// How far from the frame a statue's cells are looked at, feet.
const float reach = 6.0f;

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

void statue_contacts_connect(void)
{
    scenery_loaders.shape_instance = shape_instance;
    scenery_loaders.shape_free = shape_free;
    scenery_loaders.shape_radius = shape_get_radius;
    physics_runner.collide_statues = track_collide_statues;
}

void track_collide_statues(bike* b)
{
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float px = (float)p[0], pz = (float)p[2];
    int count = 0;
    const int* list = statuegrid_gather(px - reach, pz - reach, px + reach, pz + reach, &count);
    if (count == 0)
        return;
    // A statue out of reach of every part is skipped: its test would reject
    // every part and change nothing.
    float centre[3];
    const float bike_reach = bike_contact_reach(b, centre);
    for (int k = 0; k < count; k++) {
        statue* s = track_statue(list[k]);
        if (!s->shape)
            continue;
        const float at[3] = {s->x, s->y, s->z};
        if (!bike_reaches_overlap(centre, bike_reach, at, s->shape->bounding_radius))
            continue;
        // A camera-facing statue turns only when drawn: it collides unturned.
        const float* rotation = s->angle >= TRACK_FACING_ANGLE ? identity : &s->orientation[0][0];
        const float position[3] = {s->x, s->y, s->z};
        // A released bike only finds out whether it still meets one.
        const int bits = b->statue_release
                             ? bike_collide_parts(b, s->shape, nullptr, position, rotation, TCOL_MODE_TEST, 0)
                             : bike_collide_object(b, s->shape, nullptr, position, rotation);
        if (bits) {
            b->last_statue_tick = race_clock.tick;
            if (!b->statue_release)
                s->last_hit = race_clock.tick;
        }
    }
}
