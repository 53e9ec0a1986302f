// A bike rolling, standing, held on a stop and walked backward, measured on
// the real world step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

// Rides bikes over flat and sloped fixture ground and checks their motion against a prediction or
// fixed bands. Bikes made by add join the fixture's list, and ride_run steps the whole list at 128
// ticks to the simulated second. Where a test needs a baseline, a first run of 64 ticks lets the
// suspension settle before position or speed is read. The rolling test builds its prediction tick
// by tick from the wheel contacts, using the two helpers here.
const float pi_f = 3.14159265358979f;

class Motion : public ride_fixture {
protected:
    // Yaw 0 faces -z and pi/2 faces -x, which is downhill on the slope fixture. Negative pitch
    // puts the nose down, so a bike facing down a slope of theta needs -theta to start with both
    // wheels along the ground.
    bike* add(float x, float z, float yaw, float pitch, uint8_t assists)
    {
        return keep(ride_bike("crf450(2011)", x, z, yaw, pitch, assists));
    }
};

// Rolling resistance (a, b) of the fixture's tile type at a speed, linear
// between its two points.
void fixture_roll_resist(float speed, float* a, float* b)
{
    // Each row is speed, then a, the resistance of an uncompressed tyre, then b, that of a fully
    // compressed one; the caller blends the two by contact depth.
    const float(*p)[3] = ground_fixture_roll_resist;
    float t = (speed - p[0][0]) / (p[1][0] - p[0][0]);
    // Clamping holds the end rows outside the table's speeds instead of extending the line, which
    // could turn the resistance negative.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    *a = p[0][1] + (p[1][1] - p[0][1]) * t;
    *b = p[0][2] + (p[1][2] - p[0][2]) * t;
}

// Moment of inertia about the wheel body's own x axis, the one it spins on: I[0] is the first
// diagonal entry of ODE's inertia matrix.
double axle_inertia(dBodyID wheel)
{
    dMass m;
    dBodyGetMass(wheel, &m);
    return m.I[0];
}

} // namespace

TEST_F(Motion, RollsDownhillAtGravityLessRollingResistance)
{
    // Downhill is -x; the bike faces it with its nose down the slope.
    for (float theta : {0.05f, 0.1f, 0.2f}) {
        SCOPED_TRACE(theta);
        ground_fixture_slope(current_ground, 8, 2.0f, theta);
        bike* b = add(800, 512, pi_f / 2, -theta, 0);
        // Half a second of settling, so that the drop onto the suspension stays out of the
        // measured speed gain.
        ASSERT_TRUE(ride_run(bikes, 64).finite);

        // Predicted from the same tick's state: the weight's share along the
        // slope less both wheels' rolling resistance, over the mass with the
        // wheels' rotational inertia added (I / r^2, r the axle's height).
        const double m = b->total_mass;
        double predicted = 0;
        int n = 0;
        float v0 = frame_speed(b);
        auto watch = [&](int) {
            double resist = 0, m_eff = m;
            const wheel_contact* w[2] = {&b->front_contact, &b->rear_contact};
            for (const wheel_contact* wc : w) {
                // A wheel in the air adds neither resistance nor rotational inertia. Written as a
                // negation, the test also skips a depth that is not a number.
                if (!(wc->contact.depth > 0))
                    continue;
                // Depth as a share of the tube, capped at 1 for a contact deeper than the tube. A
                // quarter of the tube radius gives k = 0.25, a resistance a quarter of the way
                // from ra to rb.
                float k = fminf(wc->contact.depth / wc->tube_radius, 1);
                float ra, rb;
                fixture_roll_resist(frame_speed(b), &ra, &rb);
                resist += ra + (rb - ra) * k;
                double r = wc->ring_radius + wc->tube_radius - wc->contact.depth;
                m_eff += axle_inertia(wc->body) / (r * r);
            }
            // Gravity is 32 ft/s^2, so a slope of 0.1 rad pulls with about 3.19 ft/s^2 before
            // resistance. Summing per tick and dividing by n later follows the resistance as the
            // speed grows.
            predicted += (m * 32 * sin(theta) - resist) / m_eff;
            n++;
        };
        const int ticks = 256;
        ride_result r = ride_run(bikes, ticks, nullptr, watch);
        ASSERT_TRUE(r.finite) << r.failure;
        double measured = (frame_speed(b) - v0) / (ticks / 128.0);
        predicted /= n;
        char name[64];
        snprintf(name, sizeof name, "rolling acceleration, slope %.2f rad", theta);
        measure(name, measured, "ft/s^2");
        snprintf(name, sizeof name, "predicted, slope %.2f rad", theta);
        measure(name, predicted, "ft/s^2");
        // The tolerance is relative, 8 percent, so it also demands a positive prediction: with a
        // negative one the allowed error would be negative and the check would fail.
        EXPECT_NEAR(measured, predicted, 0.08 * predicted);
        EXPECT_LT(measured, 32 * sin(theta));
        v3 v = frame_vel(b);
        EXPECT_LT(v.x, 0) << "rolls downhill";
        EXPECT_LT(fabsf(v.z), 0.02f * frame_speed(b));
        ride_free(bikes);
    }
}

TEST_F(Motion, StandsOnTheStopHoldAndHoldsOnASlope)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    bike* b = add(512, 512, 0, 0, BIKE_ASSIST_DAB_STOPPED);
    ride_result r = ride_run(bikes, 5 * 128);
    ASSERT_TRUE(r.finite) << r.failure;
    measure("standing 5 s: lean", frame_lean(b), "rad");
    measure("standing 5 s: speed", frame_speed(b), "ft/s");
    measure("standing 5 s: fork sag", -fork_position(b), "ft");
    measure("standing 5 s: swingarm sag", -swingarm_angle(b), "rad");
    EXPECT_LT(fabsf(frame_lean(b)), 0.1f);
    EXPECT_LT(frame_speed(b), 0.5f);
    // Compression is negative. These bounds and the two on the swingarm want each loaded but clear
    // of both ends of its travel, neither hanging free nor bottomed out.
    EXPECT_LT(fork_position(b), -0.02f);
    EXPECT_GT(fork_position(b), -b->info.fork_travel + 0.02f);
    EXPECT_LT(swingarm_angle(b), -0.01f);
    EXPECT_GT(swingarm_angle(b), -b->info.swingarm_travel + 0.01f);
    // The hold brakes for the tick only: the rider's own inputs come back.
    EXPECT_EQ(b->inputs.front_brake, 0);
    EXPECT_EQ(b->inputs.rear_brake, 0);
    EXPECT_EQ(b->inputs.sit_dab, 0);
    // The axle motor still carries the full brake torque of the last tick while the brake input
    // reads 0, which shows that the hold really braked.
    EXPECT_FLOAT_EQ((float)dJointGetHingeParam(b->joints[BIKE_JOINT_REAR_AXLE], dParamFMax),
                    b->rear_brake_torque);
    ride_free(bikes);

    // On a slope: held with the assist, rolling away without it.
    const float theta = 0.1f;
    ground_fixture_slope(current_ground, 8, 2.0f, theta);
    bike* held = add(800, 400, pi_f / 2, -theta, BIKE_ASSIST_DAB_STOPPED);
    // Both bikes face -x and stand 200 ft apart in z, so they share the slope without crossing
    // paths.
    bike* free_bike = add(800, 600, pi_f / 2, -theta, 0);
    ride_run(bikes, 64);
    v3 p0 = frame_pos(held);
    r = ride_run(bikes, 5 * 128);
    ASSERT_TRUE(r.finite) << r.failure;
    v3 d = frame_pos(held) - p0;
    measure("held on a 0.1 rad slope for 5 s: travel", len(d), "ft");
    measure("unheld on a 0.1 rad slope after 5.5 s: speed", frame_speed(free_bike), "ft/s");
    EXPECT_LT(len(d), 0.5f);
    EXPECT_LT(frame_speed(held), 0.5f);
    // Without any resistance 5.5 s at 3.19 ft/s^2 would give about 17.6 ft/s; 8 leaves room for
    // rolling resistance and wheel inertia.
    EXPECT_GT(frame_speed(free_bike), 8);
}

TEST_F(Motion, DabSupportHoldsALeaningBikeUp)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    bike* held = add(400, 512, 0, 0, BIKE_ASSIST_DAB_STOPPED);
    bike* free_bike = add(600, 512, 0, 0, 0);
    // At yaw 0 the z axis runs along the bike, so this is a roll. Both bikes get the same push,
    // leaving the assist to account for the different outcome.
    for (bike* b : bikes)
        dBodySetAngularVel(b->bodies[BIKE_FRAME], 0, 0, 0.05);
    ride_result r = ride_run(bikes, 5 * 128);
    ASSERT_TRUE(r.finite) << r.failure;
    measure("dab support, leaning start, 5 s: lean", frame_lean(held), "rad");
    EXPECT_LT(fabsf(frame_lean(held)), 0.1f);
    EXPECT_GT(fabsf(frame_lean(free_bike)), 0.5f) << "without the assist it falls over";
}

TEST_F(Motion, BacksUpAtWalkingPaceAndTurnsWithTheSteer)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    bike* straight = add(400, 512, 0, 0, 0);
    bike* turning = add(600, 512, 0, 0, 0);
    ride_run(bikes, 64);
    race_clock.tick = 1024; // well after the start
    v3 p0 = frame_pos(straight);
    float h0 = frame_heading(turning);
    float top = 0;
    straight->inputs.back_up = 1;
    turning->inputs.back_up = 1;
    turning->inputs.steer = 1;
    auto watch = [&](int) {
        top = fmaxf(top, frame_speed(straight));
        // The walk sits the rider down for its tick only.
        EXPECT_EQ(straight->inputs.sit_dab, 0);
    };
    ride_result r = ride_run(bikes, 4 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    v3 d = frame_pos(straight) - p0;
    measure("backing up 4 s: distance backward", d.z, "ft");
    measure("backing up: top speed", top, "ft/s");
    measure("backing up 4 s with steer +1: heading change", frame_heading(turning) - h0, "rad");
    // Walked toward the rear (+z) at up to 4 ft/s, about 2 ft/s on average.
    EXPECT_GT(d.z, 4);
    // The average of 2 ft/s over 4 s would be 8 ft, inside the band.
    EXPECT_LT(d.z, 10);
    EXPECT_LT(fabsf(d.x), 0.3f);
    EXPECT_LE(top, 4.2f);
    EXPECT_LT(frame_heading(turning) - h0, -0.3f) << "steer right turns it right";
}

TEST_F(Motion, BeforeTheStartTheWalkActsInTheFirstQuarterOfEvery512Ticks)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    bike* b = add(512, 512, 0, 0, 0);
    ride_run(bikes, 64);
    race_clock.tick = 0;
    // The start lies beyond the 640 ticks run below, so the whole walk happens before it.
    // Resetting the tick after settling lines the three runs up with the cycle: 0-127 walks,
    // 128-511 rests, and 512-639 is the first quarter of the next cycle.
    race_clock.start_tick = 4000;
    b->inputs.back_up = 1;
    v3 p0 = frame_pos(b);
    ASSERT_TRUE(ride_run(bikes, 128).finite);
    v3 p1 = frame_pos(b);
    ASSERT_TRUE(ride_run(bikes, 384).finite);
    v3 p2 = frame_pos(b);
    ASSERT_TRUE(ride_run(bikes, 128).finite);
    v3 p3 = frame_pos(b);
    measure("pre-start walk, ticks 0-127", p1.z - p0.z, "ft");
    measure("pre-start walk, ticks 128-511", p2.z - p1.z, "ft");
    EXPECT_GT(p1.z - p0.z, 1);
    EXPECT_LT(fabsf(p2.z - p1.z), 0.5f); // only the stop from the walk
    EXPECT_GT(p3.z - p2.z, 1);
}
