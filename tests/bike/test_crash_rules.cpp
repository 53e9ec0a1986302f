// The crash rules one stage at a time on a bike standing in the world: what
// starts a crash, what the crash start leaves behind, and how the timer
// runs (held while the rider slides, the throw once, the step over at 319,
// the rider back on the seat after 512 quiet ticks).
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/contact_joint.h"
#include "bike/crash.h"
#include "bike/rider_feet.h"
#include "bike/rider_pose.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {


class CrashRules : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
        b = keep(ride_bike("crf450(2011)", 256, 256, 0, 0, 0));
    }
    void TearDown() override
    {
        contact_recorder_attach(nullptr);
        ride_fixture::TearDown();
    }
    dBodyID rider() { return b->bodies[BIKE_RIDER]; }
    bool attached() { return dJointGetBody(b->joints[BIKE_JOINT_RIDER], 0) == rider(); }
    void set_rider_vel(v3 v) { dBodySetLinearVel(rider(), v.x, v.y, v.z); }
    // The quiet crash tick: handling, then the feet (which count the tick).
    void crash_tick()
    {
        bike_crash_step(b);
        riderfeet_step(b);
    }
    bike* b;
};

// Joints the recorder saw from a to b whose point is p.
int joints_at(const contact_recorder& rec, dBodyID a, dBodyID bb, v3 p)
{
    int n = 0;
    for (int i = 0; i < rec.count; i++) {
        const soft_contact& c = rec.records[i].c;
        if (c.body1 == a && c.body2 == bb && len(v3_of(c.pos) - p) < 1e-3f)
            n++;
    }
    return n;
}

} // namespace

TEST_F(CrashRules, SeatJoltAccelerationAndRecoveryCounterStartACrash)
{
    // Seat: the rider's velocity against the frame's at his position.
    // Acceleration: the mean over four ticks from the velocity four ticks
    // back (ring[tick mod 4]), with gravity added back.
    struct row {
        const char* what;
        float seat;      // rider velocity along +x, frame at rest
        float ring_up;   // upward velocity four ticks ago
        float counter;
        int crashes;
    } rows[] = {
        {"seat 30 ft/s", 30, 0, 0, 0},
        {"seat 31.1 ft/s", 31.1f, 0, 0, 1},
        {"seat 31.1 ft/s, counter 0.5", 31.1f, 0, 0.5f, 0},
        {"seat 31.1 ft/s, counter -600", 31.1f, 0, -600, 1},
        // a = 32 (1 - ring_up): 43 g at ring_up 44.
        {"acceleration 1312", 0, 42, 0, 0},
        {"acceleration 1392", 0, 44.5f, 0, 1},
        {"acceleration 1392, counter 1", 0, 44.5f, 1, 0},
        {"acceleration 1392, counter -1", 0, 44.5f, -1, 1},
        {"still", 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bike_reset(b);
        ride_place(b, 256, 256, 0, 0);
        race_clock.tick = 13;
        set_rider_vel({r.seat, 0, 0});
        v3_store(b->rider_vel_ring[13 % 4], v3{0, r.ring_up, 0});
        b->recovery_counter = r.counter;
        bike_check_crash(b);
        EXPECT_EQ(b->crash_timer, r.crashes ? bike_crash_length : 0);
        EXPECT_EQ(attached(), !r.crashes);
    }
    // Nothing while a crash runs.
    b->crash_timer = 100;
    set_rider_vel({50, 0, 0});
    bike_check_crash(b);
    EXPECT_EQ(b->crash_timer, 100);
}

TEST_F(CrashRules, CrashStartLetsGoAndTheFeetLeaveFromThePose)
{
    b->inputs.sit_dab = 1; // a dabbing rider's feet leave from the ground
    dBodySetAngularVel(rider(), 0.5, 2, -1);
    set_rider_vel({3, -1, 7});
    rider_feet before = rider_foot_targets(b);
    bike_begin_crash(b);
    EXPECT_FALSE(attached());
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER], 1), nullptr);
    EXPECT_EQ(b->crash_timer, bike_crash_length);
    const float* feet[2] = {b->left_foot, b->right_foot};
    const float* vels[2] = {b->left_foot_vel, b->right_foot_vel};
    for (int s = 0; s < 2; s++) {
        EXPECT_FLOAT_EQ(feet[s][0], before.point[s].x);
        EXPECT_FLOAT_EQ(feet[s][1], before.point[s].y);
        EXPECT_FLOAT_EQ(feet[s][2], before.point[s].z);
        v3 w = body_world_point_vel(rider(), before.point[s]);
        EXPECT_FLOAT_EQ(vels[s][0], w.x);
        EXPECT_FLOAT_EQ(vels[s][1], w.y);
        EXPECT_FLOAT_EQ(vels[s][2], w.z);
    }
    // A second start during the crash changes nothing.
    b->crash_timer = 300;
    bike_begin_crash(b);
    EXPECT_EQ(b->crash_timer, 300);
}

TEST_F(CrashRules, TimerHeldWhileSlidingThrowOnceStepOverAt319BackOnTheSeatAfter512QuietTicks)
{
    static contact_recorder rec;
    contact_recorder_attach(&rec);
    const bike_info* t = &b->info;
    dBodyID steering = b->bodies[BIKE_STEERING];
    // The rider 3 ft above the seat, so the hand springs pull.
    v3 p = body_pos(rider());
    dBodySetPosition(rider(), p.x, p.y + 3, p.z);
    bike_begin_crash(b);
    auto throw_point = [&] {
        return body_point(rider(), v3{0, t->hip_points[1][1], t->hip_points[1][2]});
    };

    // Sliding: the timer stands, the hands are tied, the throw comes on
    // the first tick only.
    set_rider_vel({0, 0, 2.5f});
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        contact_recorder_attach(&rec);
        crash_tick();
        EXPECT_EQ(b->crash_timer, bike_crash_length);
        EXPECT_EQ(joints_at(rec, rider(), steering, throw_point()), i == 0 ? 1 : 0);
        int hands = 0;
        for (int s = 0; s < 2; s++)
            hands += joints_at(rec, rider(), steering, body_point(rider(), v3_of(t->hand_points[s])));
        EXPECT_EQ(hands, 2);
        EXPECT_EQ(rider_crash_ticks(b), i + 1) << "the pose's count runs on while the timer stands";
    }

    // Nearly stopped: the count runs, paused again by a slide.
    set_rider_vel({0, 0, 1.9f});
    int quiet = 0;
    for (int i = 0; i < 100; i++, quiet++)
        crash_tick();
    EXPECT_EQ(b->crash_timer, bike_crash_length - 100);
    set_rider_vel({0, 3, 0});
    for (int i = 0; i < 50; i++)
        crash_tick();
    EXPECT_EQ(b->crash_timer, bike_crash_length - 100);
    set_rider_vel({0, 0, 0});

    // Step over from 319: the foot of the high side (the right one on a
    // bike that is upright or leans left) heads for 3 ft above its peg at
    // up to 4 ft/s; the other foot is left alone.
    while (b->crash_timer > 321) {
        crash_tick();
        quiet++;
    }
    v3_store(b->left_foot, v3{200, 0.25f, 256});
    v3_store(b->right_foot, v3{300, 0.25f, 256});
    for (int timer = 320; timer >= 318; timer--) {
        SCOPED_TRACE(timer);
        v3_store(b->left_foot_vel, v3{0, 0, 0});
        v3_store(b->right_foot_vel, v3{0, 0, 0});
        bike_crash_step(b);
        quiet++;
        ASSERT_EQ(b->crash_timer, timer);
        v3 target = body_point(b->bodies[BIKE_FRAME], v3_of(t->peg_points[1]) + v3{0, 3, 1});
        v3 want = timer <= 319 ? (target - v3_of(b->right_foot)) * (4 / len(target - v3_of(b->right_foot)))
                               : v3{0, 0, 0};
        EXPECT_NEAR(len(v3_of(b->right_foot_vel) - want), 0, 1e-4f);
        EXPECT_EQ(len(v3_of(b->left_foot_vel)), 0);
        riderfeet_step(b);
    }

    // Back on the seat when the 512th quiet tick is done.
    while (b->crash_timer > 1) {
        crash_tick();
        quiet++;
        ASSERT_FALSE(attached());
    }
    EXPECT_EQ(quiet, bike_crash_length - 1);
    crash_tick();
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(attached());
    v3 rest = body_point(b->bodies[BIKE_FRAME], v3_of(t->rider_pos) - v3_of(t->frame_pos));
    EXPECT_NEAR(len(body_pos(rider()) - rest), 0, 1e-5f);
    EXPECT_EQ(rider_crash_ticks(b), 0);
}

TEST_F(CrashRules, HighSideFootStepsOverOnABikeLeaningRight)
{
    bike_rotate(b, 0, 0, 1, -1.2f); // top toward +x: lean to the right
    ASSERT_LT(bike_lean_angle(b->bodies[BIKE_FRAME]), 0);
    bike_begin_crash(b);
    b->crash_timer = 319;
    v3 left0 = v3_of(b->left_foot);
    v3_store(b->left_foot_vel, v3{0, 0, 0});
    v3_store(b->right_foot_vel, v3{0, 0, 0});
    bike_crash_limbs(b);
    v3 target = body_point(b->bodies[BIKE_FRAME], v3_of(b->info.peg_points[0]) + v3{0, 3, 1});
    v3 v = v3_of(b->left_foot_vel);
    EXPECT_GT(len(v), 0);
    EXPECT_LE(len(v), 4 + 1e-4f);
    EXPECT_GT(dot(v, target - left0), 0.99f * len(v) * len(target - left0));
    EXPECT_EQ(len(v3_of(b->right_foot_vel)), 0);
}
