// A start pile-up: 40 riders on hollowcrest's grid at full throttle from the
// drop, the two halves of the field steering into each other. Bikes thrown
// on their sides with a rear wheel in the air must stay physical: no wheel
// spinning beyond what a bike can, no energy from nowhere, no axle pulled
// off its wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/support/race_test_util.h"
#include "track/track_load.h"

using namespace race_test;

namespace {

const int seconds_after_drop = 6;

dVector3 centre;

// Full throttle, each rider steering towards the middle of the grid.
void into_each_other(bike* b)
{
    const bool go = race_clock.tick > race_clock.start_tick;
    b->inputs.clutch = 1;
    b->inputs.throttle = go ? 1.0f : 0.0f;
    b->inputs.sit_dab = go ? 0.0f : 1.0f;
    dVector3 local;
    dBodyGetPosRelPoint(b->bodies[BIKE_FRAME], centre[0], centre[1], centre[2], local);
    b->inputs.steer = go ? (local[0] > 0 ? 1.0f : -1.0f) : 0.0f;
}

// Kinetic and potential energy of one bike, ft lb.
double energy(const bike* b)
{
    const dReal* g = nullptr;
    dVector3 gravity;
    dWorldGetGravity(physics.world, gravity);
    g = gravity;
    double e = 0;
    for (dBodyID body : b->bodies) {
        dMass m;
        dBodyGetMass(body, &m);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* p = dBodyGetPosition(body);
        dVector3 w;
        const dReal* wa = dBodyGetAngularVel(body);
        dBodyVectorFromWorld(body, wa[0], wa[1], wa[2], w);
        double rot = 0;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                rot += w[i] * m.I[i * 4 + j] * w[j];
        e += 0.5 * m.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 0.5 * rot;
        e -= m.mass * (g[0] * p[0] + g[1] * p[1] + g[2] * p[2]);
    }
    return e;
}

double hinge_separation(dJointID j)
{
    dVector3 a, b;
    dJointGetHingeAnchor(j, a);
    dJointGetHingeAnchor2(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(RacePileUp, WheelsEnergyAndAxlesStayPhysical)
{
    use_stage_game();
    clear_race();
    ASSERT_TRUE(choose_track("hollowcrest"));
    int roles[RACE_SLOTS];
    robot_roles(roles, 40);
    race_restart(roles, 0, 0, 0, 2, 0);
    race_clock.tick = race_clock.start_tick - 64;
    centre[0] = centre[1] = centre[2] = 0;
    for (int slot = 0; slot < 40; slot++) {
        const dReal* p = dBodyGetPosition(riders.bikes[slot]->bodies[BIKE_FRAME]);
        for (int k = 0; k < 3; k++)
            centre[k] += p[k] / 40;
    }
    race_hooks.follow_line = into_each_other;
    double before[40];
    for (int slot = 0; slot < 40; slot++)
        before[slot] = energy(riders.bikes[slot]);
    double spin = 0, jump = 0, field_jump = 0, apart = 0, rpm_low = 0, rpm_high = 0;
    int fallen = 0;
    const int end = race_clock.start_tick + 128 * seconds_after_drop;
    while (race_clock.tick < end) {
        race_step();
        double field = 0;
        for (int slot = 0; slot < 40; slot++) {
            const bike* b = riders.bikes[slot];
            spin = std::max({spin, std::fabs(dJointGetHingeAngleRate(b->joints[BIKE_JOINT_REAR_AXLE])),
                             std::fabs(dJointGetHingeAngleRate(b->joints[BIKE_JOINT_FRONT_AXLE]))});
            apart = std::max({apart, hinge_separation(b->joints[BIKE_JOINT_REAR_AXLE]),
                              hinge_separation(b->joints[BIKE_JOINT_FRONT_AXLE])});
            const double e = energy(b);
            jump = std::max(jump, e - before[slot]);
            field += e - before[slot];
            before[slot] = e;
            rpm_low = std::min(rpm_low, (double)b->engine_speed * bike_rad_to_rpm);
            rpm_high = std::max(rpm_high, (double)b->engine_speed * bike_rad_to_rpm);
        }
        field_jump = std::max(field_jump, field);
    }
    int touched = 0;
    for (int slot = 0; slot < 40; slot++) {
        fallen += riders.bikes[slot]->crash_timer > 0;
        touched += riders.bikes[slot]->last_pair_tick > race_clock.start_tick;
    }
    race_hooks.follow_line = nullptr;
    printf("pile-up over %d s: fastest wheel %.1f rad/s, largest energy gain in a tick %.0f ft lb"
           " (one bike) %.0f (the field), widest axle gap %.4f ft, engines %.0f..%.0f rpm, %d touched another, %d down\n",
           seconds_after_drop, spin, jump, field_jump, apart, rpm_low, rpm_high, touched, fallen);
    // The field really piled up.
    EXPECT_GT(touched, 20);
    EXPECT_GT(fallen, 0);
    EXPECT_LT(spin, 300);
    // A crf450 gives at most a few hundred ft lb a tick; a bike may take
    // thousands from another it hits, the field as a whole never tens of
    // thousands.
    EXPECT_LT(jump, 20000);
    EXPECT_LT(field_jump, 20000);
    EXPECT_LT(apart, 0.05);
    EXPECT_GT(rpm_low, -500);
    EXPECT_LT(rpm_high, 16000);
    free_riders();
    track_free();
}

}  // namespace
