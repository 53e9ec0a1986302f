#pragma once
#include <ode/ode.h>
// Which parts of a bike are collided with what before each world step: the
// wheels and body parts with the ground, a statue (or any posed shape) with
// every part, and bike against bike. Results are masks of the bike's parts.

struct bike;
struct collision_shape;

// Bits of the hit masks.
enum {
    BIKE_PART_FRAME = 0x01,
    BIKE_PART_FRONT_WHEEL = 0x02,
    BIKE_PART_REAR_WHEEL = 0x04,
    BIKE_PART_FORK_UPPER = 0x08,
    BIKE_PART_FORK_LOWER = 0x10,
    BIKE_PART_SWINGARM = 0x20,
    BIKE_PART_RIDER = 0x40,
    BIKE_PART_FRONT_END = BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_LOWER,
};

// Recovery counters a bike-pair collision gives: both riders after a
// head-on touch, the rider who ran into another, and (negative) the rider
// who was run into.
enum {
    BIKE_RECOVERY_HEAD_ON = 192,
    BIKE_RECOVERY_STRIKER = 256,
    BIKE_RECOVERY_STRUCK = -640,
};

// Wheels and body parts against the current ground: nonzero when anything
// touches. A body part on the ground marks the bike stalled; the rider face
// down on the ground faster than 5 ft/s crashes.
int bike_ground_contact(bike* b);
// A foreign shape with its body (none: static) and pose against every part:
// the hit mask. The rider hitting it faster than 20 ft/s crashes.
int bike_collide_object(bike* b, collision_shape* shape, dBodyID body, const float position[3],
                        const float rotation[9]);
// The foreign shape against the bike's parts in the given mode; with
// front_test_only the front wheel, fork upper and fork lower are only
// tested.
int bike_collide_parts(bike* b, collision_shape* shape, dBodyID body, const float position[3],
                       const float rotation[9], int mode, int front_test_only);
// A sphere about the frame's position that holds every part a pair test
// looks at: two bikes whose spheres do not meet cannot touch, and a pair
// test of them would change nothing.
float bike_contact_reach(const bike* b, float centre[3]);
int bike_reaches_overlap(const float centre_a[3], float reach_a, const float centre_b[3],
                         float reach_b);
// The recovery counters a touch between A and B gives, from the masks of
// each one's parts that touched the other.
void bike_pair_recovery(bike* a, bike* b, int mask_a, int mask_b);
// A's parts against B's: the mask of B's parts that A touched. With remote
// set (B is another program's rider) A's rear wheel, frame, swingarm and
// rider only detect B's front wheel, fork upper and fork lower.
int bike_collide_pair(bike* a, bike* b, int remote);
