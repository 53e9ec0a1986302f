// The stages of the bike step that hold the rider and carry the bike on its
// suspension, looked at one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/contact_joint.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

class Step : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 7, 2.0f, 0.0f);
        b = keep(ride_bike("crf450(2011)", 128, 128, 0, 0, 0));
    }
    void TearDown() override
    {
        contact_recorder_attach(nullptr);
        ride_fixture::TearDown();
    }
    // Moves one body along a world direction.
    void nudge(int body, v3 d)
    {
        const dReal* p = dBodyGetPosition(b->bodies[body]);
        dBodySetPosition(b->bodies[body], p[0] + d.x, p[1] + d.y, p[2] + d.z);
    }
    bike* b;
};

const float rider_scale = 16.0f / 75.0f;

} // namespace

TEST_F(Step, BikesMovedFromOutsideOnlyFollowTheStallRule)
{
    contact_recorder rec;
    contact_recorder_attach(&rec);
    dBodyAddForce(b->bodies[BIKE_FRAME], 10, 20, 30);
    dBodyAddTorque(b->bodies[BIKE_RIDER], 1, 2, 3);
    race_clock.start_tick = 0;
    race_clock.tick = 256; // exactly 2 s after the start: not yet
    bike_step(b, 0);
    EXPECT_EQ(b->stall_flag, 0);
    race_clock.tick = 257;
    b->recovery_counter = 50;
    bike_step(b, 0);
    EXPECT_EQ(b->stall_flag, 1);
    EXPECT_EQ(rec.count, 0);
    EXPECT_EQ(b->recovery_counter, 50) << "nothing else runs";
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        EXPECT_EQ(dBodyGetForce(b->bodies[i])[0], 0);
        EXPECT_EQ(dBodyGetTorque(b->bodies[i])[2], 0);
    }
    // A moving bike does not stall.
    b->stall_flag = 0;
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 0, 0, -5);
    bike_step(b, 0);
    EXPECT_EQ(b->stall_flag, 0);
}

TEST_F(Step, RecoveryCounterDecaysTowardZero)
{
    const float cases[][2] = {{300, 299}, {-640, -639}, {1, 0}, {-0.5f, 0}, {0, 0}, {1.5f, 0.5f}};
    for (const auto& c : cases) {
        b->recovery_counter = c[0];
        bike_step(b, 1);
        EXPECT_FLOAT_EQ(b->recovery_counter, c[1]) << c[0];
        world_clear_contacts();
    }
}

TEST_F(Step, RiderSpringsAndTheStiffHoldBeyondTheirReach)
{
    const float m = b->info.rider_mass;
    contact_recorder rec;
    struct row {
        v3 shift;          // of the rider body, world (the bike stands upright)
        float fore_kp, fore_kd;
        float up_kp, up_kd;
    } rows[] = {
        // At his rest point, on his springs: pushed up toward 0.125 ft above.
        {{0, 0, 0}, 0.5f * 600 * m * rider_scale, 0,
         0.5f * 400 * m * rider_scale, 0.5f * 100 * m * rider_scale},
        // 1 ft behind his rest point: stiff fore and aft.
        {{0, 0, 1}, 2500 * m * rider_scale, 2500 * m * rider_scale,
         0.5f * 400 * m * rider_scale, 0.5f * 100 * m * rider_scale},
        // 0.6 ft below it: stiff up and down.
        {{0, -0.6f, 0}, -1, -1, 2500 * m * rider_scale, 2500 * m * rider_scale},
    };
    for (const row& r : rows) {
        bike* fresh = ride_bike("crf450(2011)", 200, 200, 0, 0, 0);
        std::swap(b, fresh);
        nudge(BIKE_RIDER, r.shift);
        contact_recorder_attach(&rec);
        bike_rider_attachment(b);
        contact_recorder_attach(nullptr);
        ASSERT_EQ(rec.count, 2);
        const soft_contact& fore = rec.records[0].c;
        const soft_contact& up = rec.records[1].c;
        EXPECT_EQ(fore.body1, b->bodies[BIKE_RIDER]);
        EXPECT_EQ(fore.body2, b->bodies[BIKE_FRAME]);
        EXPECT_EQ(fore.mu, 0);
        if (r.fore_kp >= 0) {
            EXPECT_NEAR(fore.kp, r.fore_kp, 1e-3) << r.shift.z;
            EXPECT_NEAR(fore.kd, r.fore_kd, 1e-3);
        }
        EXPECT_NEAR(up.kp, r.up_kp, 1e-3) << r.shift.y;
        EXPECT_NEAR(up.kd, r.up_kd, 1e-3);
        // The vertical joint pushes the rider toward 0.125 ft above his rest
        // point.
        EXPECT_NEAR(up.normal[1], -r.shift.y + 0.125f >= 0 ? 1 : -1, 1e-6);
        EXPECT_NEAR(up.depth, fabsf(-r.shift.y + 0.125f), 1e-4);
        world_clear_contacts();
        bike_free(b);
        b = fresh;
    }
    // Sitting and leaning move the targets: seated, the rider at rest is
    // 0.375 above where he should be; leaning back moves him back.
    b->inputs.sit_dab = 1;
    b->inputs.lean = 0.5f;
    contact_recorder_attach(&rec);
    bike_rider_attachment(b);
    contact_recorder_attach(nullptr);
    ASSERT_EQ(rec.count, 2);
    EXPECT_NEAR(rec.records[1].c.depth, 0.375f, 1e-5);
    EXPECT_NEAR(rec.records[1].c.normal[1], -1, 1e-6);
    EXPECT_NEAR(rec.records[0].c.depth, 0.5f, 1e-5);
    EXPECT_NEAR(rec.records[0].c.normal[2], 1, 1e-6) << "toward the back";
    world_clear_contacts();
}

TEST_F(Step, ForkAndShockForcesFadeInAtFullExtension)
{
    dJointID fork = b->joints[BIKE_JOINT_FORK];
    dJointID shock = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    // Lifted clear of the ground, the suspension hangs at full extension.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        nudge(i, {0, 10, 0});
    bike_reset(b);
    bike_fork_step(b);
    bike_shock_step(b);
    EXPECT_EQ(dJointGetSliderPosition(fork), 0);
    EXPECT_EQ(dJointGetSliderParam(fork, dParamFMax), 0);
    EXPECT_EQ(dJointGetHingeParam(shock, dParamFMax), 0);

    // Compressed, at rest: spring, preload and the air over the oil.
    const float L = b->info.fork_travel;
    for (float c : {L / 64, L / 32, 0.25f, 0.5f}) {
        bike_reset(b);
        nudge(BIKE_FORK_LOWER, v3{0, 1.13f, 0.57f} * (c / len(v3{0, 1.13f, 0.57f})));
        bike_fork_step(b);
        float x = (float)dJointGetSliderPosition(fork);
        ASSERT_NEAR(x, -c, 1e-4);
        float oil = b->fork_oil_level;
        float F = (b->fork_preload + c) * b->fork_spring_rate +
                  ((L + oil) / (L + oil - c) * 82.46169f - 82.46169f);
        F *= fminf(32 * c / L, 1);
        EXPECT_NEAR(dJointGetSliderParam(fork, dParamFMax), F, 1e-2 * F) << c;
        EXPECT_EQ(dJointGetSliderParam(fork, dParamVel), 100);
    }
}

TEST_F(Step, SpringPointsAndPullTowardActOnlyPastTheirThresholds)
{
    contact_recorder rec;
    contact_recorder_attach(&rec);
    dBodyID frame = b->bodies[BIKE_FRAME], rider = b->bodies[BIKE_RIDER];
    // Rider origin and frame origin are 2.57 ft apart.
    v3 zero{0, 0, 0};
    bike_spring_points(rider, zero, frame, zero, 3);
    EXPECT_EQ(rec.count, 0);
    bike_spring_points(rider, zero, frame, zero, 2);
    ASSERT_EQ(rec.count, 1);
    const soft_contact& c = rec.records[0].c;
    v3 d = frame_pos(b) - v3_of(rec.records[0].c.pos);
    float dist = len(d);
    EXPECT_NEAR(c.depth, dist - 2, 1e-5);
    EXPECT_NEAR(len(v3_of(c.normal)), dist, 1e-5) << "the normal keeps its length";
    EXPECT_EQ(c.kp, 5000);
    EXPECT_EQ(c.kd, 500);
    EXPECT_EQ(c.body1, rider);
    world_clear_contacts();

    struct row {
        v3 velocity, target;
        float force_x;
    } rows[] = {
        {{0.2f, 0, 0}, {0, 0, 0}, 0},             // within 0.25 ft/s
        {{3, 0, 0}, {3, 0, 0}, 0},                // at the target
        {{1.5f, 0, 0}, {0, 0, 0}, -1000},         // 1.25 past the threshold: full
        {{0.75f, 0, 0}, {0, 0, 0}, -1000 * 0.4f}, // half a foot past: 0.4
        {{0, 5, 0}, {0, 0, 0}, 0},                // vertical: counted, no force
    };
    for (const row& r : rows) {
        dBodySetForce(frame, 0, 0, 0);
        dBodySetLinearVel(frame, r.velocity.x, r.velocity.y, r.velocity.z);
        bike_pull_toward(frame, 1000, r.target);
        const dReal* f = dBodyGetForce(frame);
        EXPECT_NEAR(f[0], r.force_x, 1e-3) << r.velocity.x << " " << r.velocity.y;
        EXPECT_EQ(f[1], 0);
    }
}

TEST_F(Step, JointFeedbackIsCancelledOnTheFrameOnlyWhileRiding)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    memset(b->feedback, 0, sizeof b->feedback);
    b->feedback[BIKE_JOINT_FRONT_AXLE].f1[0] = 3;
    b->feedback[BIKE_JOINT_SWINGARM_PIVOT].t2[1] = 2;
    struct row {
        int tick, crash_timer;
        bool acts;
    } rows[] = {{1, 0, false}, {2, 0, true}, {2, 10, false}};
    for (const row& r : rows) {
        race_clock.tick = r.tick;
        b->crash_timer = r.crash_timer;
        dBodySetForce(frame, 0, 0, 0);
        dBodySetTorque(frame, 0, 0, 0);
        bike_cancel_joint_feedback(b);
        EXPECT_EQ(dBodyGetForce(frame)[0], r.acts ? -3 : 0) << r.tick;
        if (r.acts) {
            // The force on the fork lower body, about the frame's centre.
            const dReal* fl = dBodyGetPosition(b->bodies[BIKE_FORK_LOWER]);
            v3 arm = v3{(float)fl[0], (float)fl[1], (float)fl[2]} - frame_pos(b);
            v3 m = cross(arm, v3{3, 0, 0});
            EXPECT_NEAR(dBodyGetTorque(frame)[1], -(2 + m.y), 1e-4);
            EXPECT_NEAR(dBodyGetTorque(frame)[2], -m.z, 1e-4);
        }
    }
    // A detached rider joint: no effect at all.
    b->crash_timer = 0;
    race_clock.tick = 5;
    dJointAttach(b->joints[BIKE_JOINT_RIDER], nullptr, nullptr);
    dBodySetForce(frame, 0, 0, 0);
    bike_cancel_joint_feedback(b);
    EXPECT_EQ(dBodyGetForce(frame)[0], 0);
    dJointAttach(b->joints[BIKE_JOINT_RIDER], b->bodies[BIKE_RIDER], frame);
}
