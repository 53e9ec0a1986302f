// The packed bike state: its bytes, the reader rebuilding the bodies, and
// the operations on a bike's bodies as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_state.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const double pi = 3.14159265358979323846;

class State : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        // n = 7, cell 2 ft: E = 512, heights 0 (min 0).
        ground_fixture_flat(current_ground, 7, 2.0f, 0.0f);
        b = keep(ride_bike("crf450(2011)", 128, 128, 0, 0, 0));
    }
    bike* b;
};

v3 pos(const bike* k, int body) { return body_pos(k->bodies[body]); }

void set_quat(dBodyID body, double w, double x, double y, double z)
{
    dQuaternion q = {w, x, y, z};
    dBodySetQuaternion(body, q);
}

// Largest difference between two bodies' rotation matrices.
double rot_diff(dBodyID a, dBodyID c)
{
    const dReal* A = dBodyGetRotation(a);
    const dReal* C = dBodyGetRotation(c);
    double m = 0;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            m = fmax(m, fabs(A[4 * r + k] - C[4 * r + k]));
    return m;
}

// A packet of format 5 with every field set from the random source, within
// the ranges a real rider gives (unit quaternions, rider near the seat).
void random_packet(std::mt19937& rng, uint8_t p[BIKESTATE_BYTES])
{
    std::uniform_real_distribution<double> u(0, 1);
    auto quat = [&](int at) {
        double q[4], l = 0;
        for (double& c : q) {
            c = u(rng) * 2 - 1;
            l += c * c;
        }
        l = sqrt(l);
        for (int k = 0; k < 4; k++)
            bikestate_put(p, at + 2 * k, 2, bikestate_quantise(q[k] / l, -1, 1, 65535));
    };
    for (int k = 0; k < 3; k++)
        bikestate_put(p, 3 * k, 3, (uint32_t)(u(rng) * 16777215));
    quat(9);
    for (int k = 17; k < 20; k++)
        p[k] = (uint8_t)(u(rng) * 255);
    for (int k = 0; k < 3; k++)
        bikestate_put(p, 20 + 2 * k, 2, bikestate_quantise(u(rng) * 6 - 3, -16, 16, 65535));
    quat(26);
    p[34] = (uint8_t)(u(rng) * 255);
    p[35] = (uint8_t)(u(rng) * 255);
    p[36] = (uint8_t)((int)(u(rng) * 5) | (int)(u(rng) * 16) << 4);
    bikestate_put(p, 37, 2, (uint32_t)(u(rng) * 40000));
}

} // namespace

TEST(StateBytes, RecordSizesAndQuantisation)
{
    EXPECT_EQ(bikestate_record_size(5), 39);
    EXPECT_EQ(bikestate_record_size(4), 26);
    EXPECT_EQ(bikestate_record_size(6), 0);
    EXPECT_EQ(bikestate_record_size(0), 0);
    EXPECT_EQ(bikestate_quantise(1.0, -1, 1, 65535), 65535u);
    EXPECT_EQ(bikestate_quantise(0.0, -1, 1, 65535), 32767u);
    EXPECT_NEAR(bikestate_dequantise(32767, -1, 1, 65535), -0.0000153, 1e-7);
    EXPECT_EQ(bikestate_dequantise(65535, -1, 1, 65535), 1.0);
    EXPECT_EQ(bikestate_quantise(-5.0, 0, 512, 16777215), 0u);
    EXPECT_EQ(bikestate_quantise(600.0, 0, 512, 16777215), 16777215u);
    EXPECT_EQ(bikestate_quantise(NAN, 0, 512, 16777215), 0u);
    uint8_t p[4] = {0};
    bikestate_put(p, 1, 3, 0x123456);
    EXPECT_EQ(p[1], 0x56);
    EXPECT_EQ(p[3], 0x12);
    EXPECT_EQ(bikestate_get(p, 1, 3), 0x123456u);
}

TEST_F(State, PackWritesTheTableByteForByte)
{
    // At rest on the ground: identity rotations, joints at their zero.
    bike_reset(b);
    bike_translate(b, 100, -30, 700); // y below the ground's range, z beyond E
    b->engine_speed = 40000 / 9.549296585513721f; // above 32768 rpm
    b->inputs.gear = 3;
    b->inputs.throttle = 0.5f;
    b->inputs.dab_amount = 0.25f;
    uint8_t p[BIKESTATE_BYTES];
    bikestate_pack(b, p);
    double x = dBodyGetPosition(b->bodies[BIKE_FRAME])[0];
    EXPECT_EQ(bikestate_get(p, 0, 3), (uint32_t)floor(x / 512 * 16777215));
    EXPECT_EQ(bikestate_get(p, 3, 3), 0u);        // y below the minimum height
    EXPECT_EQ(bikestate_get(p, 6, 3), 16777215u); // clamped to the edge
    EXPECT_EQ(bikestate_get(p, 9, 2), 65535u);    // w = 1
    for (int k = 1; k < 4; k++)
        EXPECT_EQ(bikestate_get(p, 9 + 2 * k, 2), 32767u);
    EXPECT_EQ(p[17], 127);                        // steering straight: middle of -pi/4..pi/4
    EXPECT_EQ(p[18], 255);                        // swingarm at the top of -travel..0
    EXPECT_EQ(p[19], 255);                        // fork fully out
    EXPECT_EQ(bikestate_get(p, 26, 2), 65535u);
    EXPECT_EQ(p[34], 127);
    EXPECT_EQ(p[35], 127);
    EXPECT_EQ(p[36], 3 | 8 | 7 << 4);             // gear 3, dab, int(0.5 * 15) = 7
    EXPECT_EQ(bikestate_get(p, 37, 2), 65535u);   // rpm above 32768
    // The rider offset: rest point minus frame, each over -16..16 ft.
    const bike_info* t = &b->info;
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(bikestate_get(p, 20 + 2 * k, 2),
                  bikestate_quantise((double)t->rider_pos[k] - t->frame_pos[k], -16, 16, 65535));

    b->crash_timer = 512;
    bikestate_pack(b, p);
    EXPECT_EQ(p[36], 0xF7);
    b->crash_timer = 1;
    bikestate_pack(b, p);
    EXPECT_EQ(p[36], 0x07);
    b->crash_timer = 0;
    b->inputs.gear = 9;
    b->inputs.throttle = 2;
    b->inputs.dab_amount = 0;
    bikestate_pack(b, p);
    EXPECT_EQ(p[36], 6 | 15 << 4);
}

TEST_F(State, FlagsOfACrashAndOfGearsPastTheType)
{
    uint8_t p[BIKESTATE_BYTES];
    bikestate_pack(b, p);
    // A crashed rider with timer 512 arrives on a riding bike: timer 128,
    // the rider off the frame, no throttle, dabbing.
    p[36] = 0xF7;
    b->inputs.throttle = 1;
    b->inputs.dab_amount = 0;
    bikestate_unpack(b, p, 5, 0);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->inputs.throttle, 0);
    EXPECT_GT(b->inputs.dab_amount, 0);
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER], 0), nullptr);
    // Riding again: re-attached, the packet's rider pose kept.
    p[36] = 2 | 15 << 4;
    bikestate_unpack(b, p, 5, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER], 0), b->bodies[BIKE_RIDER]);
    EXPECT_EQ(b->inputs.gear, 2);
    EXPECT_EQ(b->inputs.throttle, 1);
    v3 rider = pos(b, BIKE_RIDER) - pos(b, BIKE_FRAME);
    EXPECT_NEAR(rider.y, bikestate_get(p, 22, 2) / 65535.0 * 32 - 16, 1e-4);

    // Gear index 5 on a five-speed type steps down to 4; 6 is read as 5.
    const bike_info* five = nullptr;
    for (int i = 0; bike_info_list[i].name && !five; i++)
        if (bikeinfo_gear_count(&bike_info_list[i]) == 5)
            five = &bike_info_list[i];
    ASSERT_NE(five, nullptr);
    bike* f = keep(ride_bike(five->name, 200, 200, 0, 0, 0));
    bikestate_pack(f, p);
    p[36] = 5;
    bikestate_unpack(f, p, 5, 0);
    EXPECT_EQ(f->inputs.gear, 4);
    p[36] = 6;
    bikestate_unpack(f, p, 5, 0);
    EXPECT_EQ(f->inputs.gear, 4);
    p[36] = 6;
    bikestate_unpack(b, p, 5, 0);
    EXPECT_EQ(b->inputs.gear, bikeinfo_gear_count(&b->info) >= 6 ? 5 : 4);
}

TEST_F(State, RandomPosesSurviveTheRoundTripWithinTheQuantisation)
{
    std::mt19937 rng(1234);
    bike* c = keep(ride_bike("crf450(2011)", 300, 300, 0, 0, 0));
    const bike_info* t = &b->info;
    for (int trial = 0; trial < 200; trial++) {
        uint8_t p[BIKESTATE_BYTES], again[BIKESTATE_BYTES];
        random_packet(rng, p);
        bikestate_unpack(b, p, 5, 0);
        // The joints read back what the packet says (one step of their range).
        EXPECT_NEAR(dJointGetHingeAngle(b->joints[BIKE_JOINT_STEERING_HEAD]),
                    bikestate_dequantise(p[17], -pi / 4, pi / 4, 255), 1e-4);
        EXPECT_NEAR(dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]),
                    bikestate_dequantise(p[18], -t->swingarm_travel, 0, 255), 1e-4);
        EXPECT_NEAR(dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]),
                    bikestate_dequantise(p[19], -t->fork_travel, 0, 255), 1e-4);
        EXPECT_NEAR(dJointGetHingeAngle(b->joints[BIKE_JOINT_FRONT_AXLE]),
                    p[34] / 255.0 * 2 * pi - pi, 1e-4);
        bikestate_pack(b, again);
        // Packing what was unpacked gives every field back, give or take
        // its last step (floats in between).
        static const int fields[][2] = {{0, 3}, {3, 3}, {6, 3}, {9, 2}, {11, 2}, {13, 2},
            {15, 2}, {17, 1}, {18, 1}, {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2},
            {30, 2}, {32, 2}, {34, 1}, {35, 1}, {37, 2}};
        for (const auto& fl : fields) {
            long d = (long)bikestate_get(again, fl[0], fl[1]) - (long)bikestate_get(p, fl[0], fl[1]);
            if (fl[0] == 34 || fl[0] == 35) // a wheel at -pi may come back at +pi
                d = std::min(labs(d), labs(labs(d) - 255));
            EXPECT_LE(labs(d), 1) << "field at " << fl[0] << " trial " << trial;
        }
        EXPECT_EQ(again[36], p[36]) << "trial " << trial;
        // Unpacking the repacked state into a second bike gives the same pose.
        bikestate_unpack(c, again, 5, 0);
        double worst_frame = 0;
        for (int k = 0; k < 3; k++)
            worst_frame = fmax(worst_frame, fabs(dBodyGetPosition(b->bodies[BIKE_FRAME])[k] -
                                                 dBodyGetPosition(c->bodies[BIKE_FRAME])[k]));
        EXPECT_LE(worst_frame, 2 * 512.0 / 16777215 + 1e-6);
        v3 dr = (pos(b, BIKE_RIDER) - pos(b, BIKE_FRAME)) - (pos(c, BIKE_RIDER) - pos(c, BIKE_FRAME));
        EXPECT_LE(fmax(fabs(dr.x), fmax(fabs(dr.y), fabs(dr.z))), 2 * 32.0 / 65535 + 1e-4);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            EXPECT_LE(len(pos(b, i) - pos(c, i)), 0.05) << "body " << i;
            EXPECT_LE(rot_diff(b->bodies[i], c->bodies[i]), 0.05) << "body " << i;
        }
    }
}

TEST_F(State, ARiddenPoseRoundTrips)
{
    ground_free(current_ground);
    ground_fixture_bumps(current_ground, 8, 2.0f, 1.5f, 30.0f, 7);
    ride_place(b, 300, 300, 0.3f, 0);
    ride_launch(b, 30);
    ride_result r = ride_run({b}, 300, [](bike* k, int) { k->inputs.throttle = 0.8f; });
    ASSERT_TRUE(r.finite);
    ASSERT_GT(frame_speed(b), 5); // really riding
    uint8_t p[BIKESTATE_BYTES];
    bikestate_pack(b, p);
    bike* c = keep(ride_bike("crf450(2011)", 100, 100, 0, 0, 0));
    bikestate_unpack(c, p, 5, 0);
    double E = current_ground->extent;
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(dBodyGetPosition(c->bodies[BIKE_FRAME])[k],
                    dBodyGetPosition(b->bodies[BIKE_FRAME])[k], E / 16777215 + 1e-5);
    v3 dr = (pos(b, BIKE_RIDER) - pos(b, BIKE_FRAME)) - (pos(c, BIKE_RIDER) - pos(c, BIKE_FRAME));
    EXPECT_LE(len(dr), 2 * 32.0 / 65535);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        // The joints of the simulated bike give a little; the rebuilt one is
        // exact to its geometry.
        EXPECT_LE(len(pos(b, i) - pos(c, i)), 0.1) << "body " << i;
        if (i != BIKE_FRONT_WHEEL && i != BIKE_REAR_WHEEL) {
            EXPECT_LE(rot_diff(b->bodies[i], c->bodies[i]), 0.03) << "body " << i;
        }
    }
    EXPECT_EQ(c->inputs.gear, b->inputs.gear);
    EXPECT_NEAR(c->engine_speed, b->engine_speed, 32768 / 65535.0 / 9.5493 + 1e-3);
}

TEST_F(State, HandMadeFormatFourRecord)
{
    const bike_info* t = &b->info;
    uint8_t p[BIKESTATE_V4_BYTES];
    memset(p, 0, sizeof p);
    bikestate_put(p, 0, 3, 16777215 / 4);  // x = 128
    bikestate_put(p, 3, 3, 16777215 / 64); // y = 8
    bikestate_put(p, 6, 3, 16777215 / 2);  // z = 256
    bikestate_put(p, 9, 2, 65535);         // w = 1
    for (int k = 1; k < 4; k++)
        bikestate_put(p, 9 + 2 * k, 2, 32768); // +0.0000153
    p[17] = 127;
    p[18] = 255;
    p[19] = 255;
    p[20] = 51;  // a fifth of the slide range
    p[21] = 0;   // front wheel at -pi
    p[22] = 191; // rear wheel at pi/2 roughly
    p[23] = 1 | 8 | 10 << 4;
    bikestate_put(p, 24, 2, 65535 / 4); // 8192 rpm
    bikestate_unpack(b, p, 4, 0);
    v3 f = pos(b, BIKE_FRAME);
    EXPECT_NEAR(f.x, 128, 1e-3);
    EXPECT_NEAR(f.y, 8, 1e-3);
    EXPECT_NEAR(f.z, 256, 1e-3);
    // Rider slid along the type's slide direction from his rest point.
    v3 dir = v3_of(t->rider_slide_dir);
    dir = dir * (1 / len(dir));
    float slide = t->rider_slide_range[0] + (t->rider_slide_range[1] - t->rider_slide_range[0]) * 51 / 255.0f;
    v3 want = f + dir * slide + (v3_of(t->rider_pos) - v3_of(t->frame_pos));
    EXPECT_LE(len(pos(b, BIKE_RIDER) - want), 1e-3);
    EXPECT_LE(rot_diff(b->bodies[BIKE_RIDER], b->bodies[BIKE_FRAME]), 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[BIKE_JOINT_FRONT_AXLE]), -pi, 1e-4);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[BIKE_JOINT_REAR_AXLE]), 191 / 255.0 * 2 * pi - pi, 1e-4);
    EXPECT_EQ(b->inputs.gear, 1);
    EXPECT_NEAR(b->inputs.throttle, 10 / 15.0f, 1e-6);
    EXPECT_GT(b->inputs.dab_amount, 0);
    EXPECT_NEAR(b->engine_speed * 9.549296585513721, 16383 / 65535.0 * 32768, 0.01);
    // Unknown formats change nothing.
    v3 before = pos(b, BIKE_FRAME);
    uint8_t junk[BIKESTATE_BYTES];
    memset(junk, 0x5A, sizeof junk);
    bikestate_unpack(b, junk, 6, 1);
    EXPECT_EQ(len(pos(b, BIKE_FRAME) - before), 0);
}

TEST_F(State, VelocitiesFromTheChangeOverTicks)
{
    uint8_t p[BIKESTATE_BYTES];
    bike_reset(b);
    bike_translate(b, 100, 5, 100);
    race_clock.tick = 10;
    bikestate_pack(b, p);
    bikestate_unpack(b, p, 5, 0); // previous positions at the packet's pose
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 1, 2, 3);
    // Same packet moved 2 ft along x and yawed by 0.1 rad, over 4 ticks.
    bike_translate(b, 2, 0, 0);
    set_quat(b->bodies[BIKE_FRAME], cos(0.05), 0, sin(0.05), 0);
    uint8_t moved[BIKESTATE_BYTES];
    bikestate_pack(b, moved);
    bike_translate(b, -2, 0, 0);
    set_quat(b->bodies[BIKE_FRAME], 1, 0, 0, 0);
    bikestate_unpack(b, p, 5, 0);
    // n = 0: positions only.
    bikestate_unpack(b, moved, 5, 0);
    EXPECT_EQ(body_lin_vel(b->bodies[BIKE_FRAME]).y, 2);
    bikestate_unpack(b, p, 5, 0);
    bikestate_unpack(b, moved, 5, 4);
    v3 v = body_lin_vel(b->bodies[BIKE_FRAME]);
    EXPECT_NEAR(v.x, 2 / (4 / 128.0), 0.01);
    EXPECT_NEAR(v.y, 0, 0.01);
    v3 w = body_ang_vel(b->bodies[BIKE_FRAME]);
    EXPECT_NEAR(w.y, 0.1 / (4 / 128.0), 0.01);
    EXPECT_NEAR(w.x, 0, 0.01);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(b->prev_pos[BIKE_FRAME][k], (float)dBodyGetPosition(b->bodies[BIKE_FRAME])[k]);
    // At race tick 0 no velocities are made.
    race_clock.tick = 0;
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 0, 0, 0);
    bikestate_unpack(b, p, 5, 4);
    EXPECT_EQ(len(body_lin_vel(b->bodies[BIKE_FRAME])), 0);
}

TEST_F(State, BodySetOperations)
{
    bike_reset(b);
    bike_translate(b, 100, 3, 100);
    // Save, scramble, restore.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetLinearVel(b->bodies[i], i, 2 * i, -i);
        dBodySetAngularVel(b->bodies[i], -i, 0.5 * i, 3);
    }
    bike_save_velocities(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetLinearVel(b->bodies[i], 0, 0, 0);
        dBodySetAngularVel(b->bodies[i], 0, 0, 0);
    }
    bike_restore_velocities(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        EXPECT_EQ(body_lin_vel(b->bodies[i]).y, 2 * i);
        EXPECT_EQ(body_ang_vel(b->bodies[i]).z, 3);
    }
    bike_disable(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        EXPECT_FALSE(dBodyIsEnabled(b->bodies[i]));
    bike_enable(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        EXPECT_TRUE(dBodyIsEnabled(b->bodies[i]));

    // Dead reckoning: from the previous positions along the frame's
    // velocity; lifted when the rear wheel would sink into the ground.
    uint8_t p[BIKESTATE_BYTES];
    bikestate_pack(b, p);
    bikestate_unpack(b, p, 5, 0); // previous positions = now
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 12.8f, 0, 0);
    v3 before[BIKE_BODY_COUNT];
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        before[i] = v3_of(b->prev_pos[i]);
    bike_extrapolate(b, 10); // 1 ft along x, high above the ground
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        v3 d = pos(b, i) - before[i];
        EXPECT_NEAR(d.x, 1, 1e-4);
        EXPECT_NEAR(d.y, 0, 1e-4);
    }
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 0, -128, 0);
    bike_extrapolate(b, 10); // 10 ft down: the rear tyre's bottom comes to the ground
    EXPECT_NEAR(pos(b, BIKE_REAR_WHEEL).y - b->rear_contact.ring_radius, 0, 1e-3);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        EXPECT_NEAR(pos(b, i).y - before[i].y, pos(b, BIKE_FRAME).y - before[BIKE_FRAME].y, 1e-4);
}
