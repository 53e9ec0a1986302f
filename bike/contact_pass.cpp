/*
 * Collides a bike's parts with the ground, with posed shapes and with another bike, and turns some
 * touches into a stall mark, a crash start or recovery counters. bike_collide_parts is the core of
 * the last two: an object goes through it once, a bike pair once for each part of A that has a
 * shape. Part poses are read from the ODE bodies at the time of the test. The reach functions give
 * a cheap sphere test by which a caller can skip a pair.
 */
#include "bike/contact_pass.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/collision_shape.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "bike/tcol.h"
#include "track/ground.h"

namespace {

const float pi_f = 3.14159265358979f;

struct part_ref {
    collision_shape* shape;
    dBodyID body;
};

int shape_on_ground(collision_shape* shape, dBodyID body, const ground* g)
{
    if (!shape)
        return 0;
    float pos[3], rot[9];
    bike_body_pose(body, pos, rot);
    return tcol_shape_vs_terrain(shape, body, pos, rot, g);
}

// The bike's part (first) against the foreign shape.
int part_vs_shape(collision_shape* part, dBodyID part_body, collision_shape* shape, dBodyID body,
                  const float position[3], const float rotation[9], int mode)
{
    if (!part)
        return 0;
    float pos[3], rot[9];
    bike_body_pose(part_body, pos, rot);
    return tcol_shape_vs_shape(part, part_body, pos, rot, shape, body, position, rotation, mode);
}

// Zeroes the four picked ids; done for both bikes after a pair touch.
void clear_line_picks(bike* b)
{
    for (int i = 0; i < 4; i++)
        b->ap.picked_ids[i] = 0;
}

} // namespace

int bike_ground_contact(bike* b)
{
    const ground* g = current_ground;
    dBodyID* bd = b->bodies;
    bike_parts* p = &b->parts;

    // Arcade grip falls from 1 upright to 0.625 at a lean of 45 degrees.
    float grip = 1;
    if (b->assist_flags & BIKE_ASSIST_ARCADE) {
        // A lean of 22.5 degrees is 0.125 of pi, so grip is 1 - 0.375 * 0.5 = 0.8125. The clamp
        // holds it at 0.625 beyond 45 degrees.
        float l = bike_lean_angle(bd[BIKE_FRAME]) / pi_f;
        grip = 1 - 0.375f * clampf(4 * fabsf(l), 0, 1);
    }
    int wheels = tcol_wheel_contact(g, &b->front_contact, grip);
    wheels |= tcol_wheel_contact(g, &b->rear_contact, grip);
    // The frame's result joins the wheels', so a frame touch alone counts as contact but does not
    // set the stall flag below.
    wheels |= shape_on_ground(p->frame_shape, bd[BIKE_FRAME], g);

    int parts = shape_on_ground(p->fork_upper_shape, bd[BIKE_STEERING], g);
    parts |= shape_on_ground(p->fork_lower_shape, bd[BIKE_FORK_LOWER], g);
    parts |= shape_on_ground(p->swingarm_shape, bd[BIKE_SWINGARM], g);

    // The crash needs the rider's up axis pointing below the horizontal and a squared speed above
    // 25, that is 5 ft/s. It is skipped while a crash timer runs or the recovery counter is
    // negative, as it is for a rider just run into.
    if (shape_on_ground(p->rider_shape, bd[BIKE_RIDER], g)) {
        parts = 1;
        dBodyID rider = bd[BIKE_RIDER];
        if (body_axis(rider, 1).y < 0 && body_speed2(rider) > 25 && b->crash_timer == 0 &&
            b->recovery_counter >= 0)
            bike_crash_start(b);
    }
    // Only a zero flag is set, so another stall state already there is kept.
    if (parts && b->stall_flag == 0)
        b->stall_flag = 1;
    return wheels | parts;
}

int bike_collide_parts(bike* b, collision_shape* shape, dBodyID body, const float position[3],
                       const float rotation[9], int mode, int front_test_only)
{
    if (!shape)
        return 0;
    // The front wheel and both fork parts use this mode; the rear wheel, frame, swingarm and rider
    // keep the caller's.
    int front_mode = front_test_only ? TCOL_MODE_TEST : mode;
    dBodyID* bd = b->bodies;
    bike_parts* p = &b->parts;
    // Every part is tested even after a hit: each test may add its own contacts, and callers need
    // the whole mask.
    int bits = 0;
    if (tcol_shape_vs_wheel(shape, body, position, rotation, &b->front_contact, front_mode))
        bits |= BIKE_PART_FRONT_WHEEL;
    if (tcol_shape_vs_wheel(shape, body, position, rotation, &b->rear_contact, mode))
        bits |= BIKE_PART_REAR_WHEEL;
    if (part_vs_shape(p->frame_shape, bd[BIKE_FRAME], shape, body, position, rotation, mode))
        bits |= BIKE_PART_FRAME;
    if (part_vs_shape(p->fork_upper_shape, bd[BIKE_STEERING], shape, body, position, rotation,
                      front_mode))
        bits |= BIKE_PART_FORK_UPPER;
    if (part_vs_shape(p->fork_lower_shape, bd[BIKE_FORK_LOWER], shape, body, position, rotation,
                      front_mode))
        bits |= BIKE_PART_FORK_LOWER;
    if (part_vs_shape(p->swingarm_shape, bd[BIKE_SWINGARM], shape, body, position, rotation,
                      mode))
        bits |= BIKE_PART_SWINGARM;
    if (part_vs_shape(p->rider_shape, bd[BIKE_RIDER], shape, body, position, rotation, mode))
        bits |= BIKE_PART_RIDER;
    return bits;
}

int bike_collide_object(bike* b, collision_shape* shape, dBodyID body, const float position[3],
                        const float rotation[9])
{
    int bits = bike_collide_parts(b, shape, body, position, rotation, TCOL_MODE_JOINT, 0);
    // Speed is taken relative to the other body, and a shape without a body counts as standing
    // still. A rider at 30 ft/s crashes against a statue, but not against a body moving the same
    // way at 15 ft/s.
    if ((bits & BIKE_PART_RIDER) && b->crash_timer == 0) {
        v3 rel = body_lin_vel(b->bodies[BIKE_RIDER]);
        if (body)
            rel = rel - body_lin_vel(body);
        if (len2(rel) > 20 * 20 && b->recovery_counter >= 0)
            bike_crash_start(b);
    }
    return bits;
}

// For each part, the distance of its body from the frame plus its own radius; the largest sum is
// the reach. A part 3 ft away with radius 1.5 needs 4.5.
float bike_contact_reach(const bike* b, float centre[3])
{
    v3 c = body_pos(b->bodies[BIKE_FRAME]);
    v3_store(centre, c);
    const bike_parts* p = &b->parts;
    struct part {
        const collision_shape* shape;
        int body;
        float extra; // the tyre torus of a wheel
    } parts[] = {
        {p->frame_shape, BIKE_FRAME, 0},
        {p->front_wheel_shape, BIKE_FRONT_WHEEL,
         b->front_contact.ring_radius + b->front_contact.tube_radius},
        {p->rear_wheel_shape, BIKE_REAR_WHEEL,
         b->rear_contact.ring_radius + b->rear_contact.tube_radius},
        {p->fork_upper_shape, BIKE_STEERING, 0},
        {p->fork_lower_shape, BIKE_FORK_LOWER, 0},
        {p->swingarm_shape, BIKE_SWINGARM, 0},
        {p->rider_shape, BIKE_RIDER, 0},
    };
    float reach = 0;
    for (const part& q : parts) {
        // A wheel takes the larger of its shape and its tyre, because a pair test uses the shape
        // when the bike is A and the tyre when it is B. A missing shape counts as 0.
        float r = fmaxf(q.shape ? q.shape->bounding_radius : 0.0f, q.extra);
        reach = fmaxf(reach, len(body_pos(b->bodies[q.body]) - c) + r);
    }
    return reach;
}

int bike_reaches_overlap(const float centre_a[3], float reach_a, const float centre_b[3],
                         float reach_b)
{
    // A little slack for the rounding of the part tests' own distances.
    float r = reach_a + reach_b + 0.01f;
    // The negated comparison makes a NaN distance count as overlap, so the part tests still run.
    // Reaches of 4 and 5 overlap below 9.01.
    return !(len2(v3_of(centre_a) - v3_of(centre_b)) >= r * r);
}

void bike_pair_recovery(bike* a, bike* b, int mask_a, int mask_b)
{
    // Speeds stay squared: 100 below means 10 ft/s and 25 means 5 ft/s.
    float speed_a2 = body_speed2(a->bodies[BIKE_FRAME]);
    float speed_b2 = body_speed2(b->bodies[BIKE_FRAME]);
    // Head on: each bike's front end touched the other (a front wheel
    // meeting a fork lower counts, not only like parts).
    if ((mask_a & BIKE_PART_FRONT_END) && (mask_b & BIKE_PART_FRONT_END)) {
        // Taking the larger value never shortens a longer count, and it replaces the negative
        // count of a struck rider.
        if (speed_a2 >= 100)
            a->recovery_counter = fmaxf(a->recovery_counter, BIKE_RECOVERY_HEAD_ON);
        if (speed_b2 >= 100)
            b->recovery_counter = fmaxf(b->recovery_counter, BIKE_RECOVERY_HEAD_ON);
    } else {
        // The rider who runs into another is spared a crash for a while; the
        // one run into gets the assists of a rider getting going again (the
        // stronger lean support and the turn toward the line, the dab up to
        // 75 ft/s for the first second), for 5 s, unless he is himself being
        // spared as a striker.
        bike* striker = nullptr;
        bike* struck = nullptr;
        // Here at most one mask has a front end bit, so the order of the two branches does not
        // matter. If A's front wheel meets B's frame, A must do at least 10 ft/s and B at least 5,
        // with B not crashing.
        if ((mask_a & BIKE_PART_FRONT_END) && b->crash_timer == 0 && speed_b2 >= 25) {
            if (speed_a2 >= 100) {
                striker = a;
                struck = b;
            }
        } else if ((mask_b & BIKE_PART_FRONT_END) && a->crash_timer == 0 && speed_a2 >= 25) {
            if (speed_b2 >= 100) {
                striker = b;
                struck = a;
            }
        }
        if (striker) {
            striker->recovery_counter =
                fmaxf(striker->recovery_counter, BIKE_RECOVERY_STRIKER);
            // The smaller value wins: a counter at -100 drops to -640, while one at -700 stays.
            if (struck->recovery_counter <= 0)
                struck->recovery_counter =
                    fminf(struck->recovery_counter, BIKE_RECOVERY_STRUCK);
        }
    }
}

int bike_collide_pair(bike* a, bike* b, int remote)
{
    // The tick is compared with the stamps left by the last touch of either bike. If A and B touch
    // with joints in tick 500, a later touch of A and C in that tick uses penalty forces.
    int tick = race_clock.tick;
    // A second touch within one tick pushes with forces, so two bikes never
    // pile up joints against each other.
    int mode = (tick == a->last_pair_tick || tick == b->last_pair_tick) ? TCOL_MODE_PENALTY
                                                                       : TCOL_MODE_JOINT;
    // A bike its controller is freeing from a tangle passes through the
    // others: the touch is still seen, nothing pushes.
    const bool release = a->pair_release || b->pair_release;
    // Comes after the joint or penalty choice, so release overrides both.
    if (release)
        mode = TCOL_MODE_TEST;
    dBodyID* bd = a->bodies;
    bike_parts* p = &a->parts;
    struct a_part {
        collision_shape* shape;
        dBodyID body;
        int front_test_only;
        int bit;
    };
    // A's wheels take part as shapes, while B's are met as tyres in bike_collide_parts. The front
    // wheel and fork parts keep 0 even for a remote B, so they still push B's front end.
    const a_part parts[] = {
        {p->front_wheel_shape, bd[BIKE_FRONT_WHEEL], 0, BIKE_PART_FRONT_WHEEL},
        {p->rear_wheel_shape, bd[BIKE_REAR_WHEEL], remote, BIKE_PART_REAR_WHEEL},
        {p->frame_shape, bd[BIKE_FRAME], remote, BIKE_PART_FRAME},
        {p->fork_upper_shape, bd[BIKE_STEERING], 0, BIKE_PART_FORK_UPPER},
        {p->fork_lower_shape, bd[BIKE_FORK_LOWER], 0, BIKE_PART_FORK_LOWER},
        {p->swingarm_shape, bd[BIKE_SWINGARM], remote, BIKE_PART_SWINGARM},
        {p->rider_shape, bd[BIKE_RIDER], remote, BIKE_PART_RIDER},
    };
    int mask_a = 0, mask_b = 0;
    for (const a_part& part : parts) {
        if (!part.shape)
            continue;
        float pos[3], rot[9];
        bike_body_pose(part.body, pos, rot);
        // A's part is the foreign shape here, so the returned bits name parts of B.
        int r = bike_collide_parts(b, part.shape, part.body, pos, rot, mode,
                                   part.front_test_only);
        mask_b |= r;
        if (r)
            mask_a |= part.bit;
    }
    // Without a touch the stamps, counters and line picks of both bikes stay as they are.
    if (!mask_b)
        return 0;

    if (!release)
        bike_pair_recovery(a, b, mask_a, mask_b);
    // A released touch is stamped too, so a later touch of either bike in this tick no longer
    // makes joints.
    a->last_pair_tick = tick;
    b->last_pair_tick = tick;
    clear_line_picks(a);
    clear_line_picks(b);
    return mask_b;
}
