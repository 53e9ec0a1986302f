// The rider's pose from the bodies: two-bone IK and its fallbacks, the
// foot targets (pegs, dab, crash blend), the head frame, and bone frames
// over random poses; the crash feet and their limits.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/body_math.h"
#include "bike/crash.h"
#include "bike/rider_feet.h"
#include "bike/rider_pose.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "foundation/rng.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;

class RiderPose : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
        b = keep(ride_bike("crf450(2011)", 256, 256, 0, 0, 0));
        rng_state_seed(&rng, 4242);
    }
    float unit() { return (float)rng_form_unit(rng_state_next(&rng)); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    // A random rotation about a random axis, up to `angle`.
    void turn(dBodyID body, float angle)
    {
        v3 a = {range(-1, 1), range(-1, 1), range(-1, 1)};
        dMatrix3 R;
        dRFromAxisAndAngle(R, a.x, a.y, a.z + 1e-3f, range(-angle, angle));
        dBodySetRotation(body, R);
    }
    bike* b;
    rng_state rng;
};

// A reset bike turned by yaw, pitch and roll about its origin and moved
// over (256, 256) at the height it stands at.
void pose(bike* b, float yaw, float pitch, float roll)
{
    bike_reset(b);
    dMatrix3 R;
    dRFromEulerAngles(R, pitch, yaw, roll);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        dVector3 q;
        for (int k = 0; k < 3; k++)
            q[k] = R[4 * k] * p[0] + R[4 * k + 1] * p[1] + R[4 * k + 2] * p[2];
        dBodySetPosition(body, q[0] + 256, q[1], q[2] + 256);
        dBodySetRotation(body, R);
    }
}

v3 world_peg(const bike* b, int s)
{
    return body_point(b->bodies[BIKE_FRAME], v3_of(b->info.peg_points[s]));
}

void expect_orthonormal(const v3 axes[3], const char* what)
{
    SCOPED_TRACE(what);
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(v3_finite(axes[i]));
        EXPECT_NEAR(len(axes[i]), 1, 1e-4f);
        for (int j = i + 1; j < 3; j++)
            EXPECT_NEAR(dot(axes[i], axes[j]), 0, 1e-4f);
    }
    EXPECT_NEAR(dot(cross(axes[0], axes[1]), axes[2]), 1, 1e-4f) << "right-handed";
}

} // namespace

TEST(RiderIk, BoneLengthsHoldAndEveryFallbackIsFinite)
{
    const float a = 1.328f, bl = 1.701f;
    const v3 R = {1, 2, 3};
    struct row {
        const char* what;
        v3 target, pole;
        bool reachable; // the lower bone ends at the target
    } rows[] = {
        {"bent", {1, 0.2f, 4}, {1, 2, 1}, true},
        {"bent the other way", {1, 0.2f, 4}, {1, 2, 6}, true},
        {"beyond reach", {1, -10, 3}, {1, 2, 1}, false},
        {"target at the root", R, {1, 2, 1}, false},
        {"pole on the limb's line", {1, 0.2f, 3}, {1, -5, 3}, true},
        {"pole at the root", {1, 0.2f, 3}, R, true},
        {"nearer than the bones' difference", {1, 1.8f, 3}, {1, 2, 1}, false},
        {"target and pole at the root", R, R, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        v3 J = rider_ik_two_bone(R, a, r.target, bl, r.pole);
        ASSERT_TRUE(v3_finite(J));
        EXPECT_NEAR(len(J - R), a, 1e-3f);
        if (r.reachable) {
            EXPECT_NEAR(len(J - r.target), bl, 1e-3f);
        }
        // The knee bends toward the pole (where it has a direction).
        v3 D = r.target - R;
        v3 P = r.pole - R;
        if (len(D) > 0.1f && len(cross(D, P)) > 0.1f) {
            v3 n = D * (1 / len(D));
            EXPECT_GT(dot(J - R - n * dot(J - R, n), P - n * dot(P, n)), 0);
        }
    }
    // Beyond reach the joint is placed for 0.95 of the reach along the line.
    v3 T = {1, -10, 3};
    v3 J = rider_ik_two_bone(R, a, T, bl, v3{1, 2, 1});
    float d = 0.95f * (a + bl);
    float x = (a * a + d * d - bl * bl) / (2 * d);
    EXPECT_NEAR(R.y - J.y, x, 1e-3f);
}

TEST_F(RiderPose, FeetOnThePegsDabbingAndLeaning)
{
    // No dab, no crash: exactly the pegs, weights 0.
    rider_feet f = rider_foot_targets(b);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(len(f.point[s] - world_peg(b, s)), 0);
        EXPECT_EQ(f.weight[s], 0);
    }
    // Upright at full dab: on the ground half a hip-width outside the hips.
    b->inputs.sit_dab = 1;
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 0, 0, 0);
    f = rider_foot_targets(b);
    v3 P1 = body_point(b->bodies[BIKE_RIDER], v3_of(b->info.hip_points[0]));
    v3 P2 = body_point(b->bodies[BIKE_RIDER], v3_of(b->info.hip_points[1]));
    v3 dh = P2 - P1;
    // Upright there is no forward shift.
    v3 want1 = P1 - dh * 0.5f, want2 = P2 + dh * 0.5f;
    EXPECT_NEAR(f.point[0].x, want1.x, 1e-4f);
    EXPECT_NEAR(f.point[0].z, want1.z, 1e-4f);
    EXPECT_NEAR(f.point[0].y, terrain_height_at(current_ground, want1.x, want1.z) + 0.125f, 1e-4f);
    EXPECT_NEAR(f.point[1].x, want2.x, 1e-4f);
    EXPECT_NEAR(f.point[1].z, want2.z, 1e-4f);
    EXPECT_EQ(f.weight[0], 1);
    EXPECT_EQ(f.weight[1], 1);

    // Leaning -0.5 (to the right) at half dab: the left foot stays on its
    // peg, the right one goes half way to its ground target.
    pose(b, 0, 0, 0.5f); // ODE's roll turns the top toward +x
    ASSERT_NEAR(frame_lean(b), -0.5f, 1e-4f);
    b->inputs.sit_dab = 0.5f;
    f = rider_foot_targets(b);
    EXPECT_EQ(len(f.point[0] - world_peg(b, 0)), 0);
    EXPECT_EQ(f.weight[0], 0);
    EXPECT_EQ(f.weight[1], 0.5f);
    b->inputs.sit_dab = 1;
    v3 full = rider_foot_targets(b).point[1];
    EXPECT_NEAR(len(f.point[1] - (world_peg(b, 1) + (full - world_peg(b, 1)) * 0.5f)), 0, 1e-4f);
}

TEST_F(RiderPose, CrashBlendRunsForwardFromTheCrashStart)
{
    // The feet leave toward the crash foot points: 1/128 of the way for
    // the first 64 ticks, then 2/128 more a tick, all the way at 128; the
    // weights are 1 from the first tick. The count runs while the timer
    // is held by a sliding rider.
    bike_begin_crash(b);
    const v3 crash_l = {250, 0.25f, 250}, crash_r = {262, 0.25f, 250};
    for (int tick = 1; tick <= 140; tick++) {
        SCOPED_TRACE(tick);
        riderfeet_step(b);
        v3_store(b->left_foot, crash_l); // held still for the check
        v3_store(b->right_foot, crash_r);
        ASSERT_EQ(b->crash_timer, bike_crash_length);
        ASSERT_EQ(rider_crash_ticks(b), tick);
        float k = fminf((float)tick, 128) / 128;
        float out = fminf(fmaxf(2 * k - 1, 0), 1) * 0.5f, up = fminf(2 * k, 1) * 1.75f,
              back = fminf(k * 4 / 3, 1);
        v3 spread = body_point(b->bodies[BIKE_FRAME], v3_of(b->info.peg_points[0]) + v3{-out, up, back});
        float k2 = fminf(fmaxf((float)(2 * tick - 128), 1), 128) / 128;
        rider_feet f = rider_foot_targets(b);
        EXPECT_NEAR(len(f.point[0] - (spread + (crash_l - spread) * k2)), 0, 1e-3f);
        EXPECT_EQ(f.weight[0], 1);
        EXPECT_EQ(f.weight[1], 1);
    }
    // Over the crash's last ticks the count falls with the timer, so the
    // feet are back on the pegs as the rider is put back on the seat.
    b->crash_timer = 1;
    EXPECT_EQ(rider_crash_ticks(b), 1);
    b->crash_timer = 0;
    EXPECT_EQ(rider_crash_ticks(b), 0);
}

TEST_F(RiderPose, HeadLooksAlongTheBodyLiftedAndStaysFiniteStraightUp)
{
    rider_head_pose h = rider_head_frame(b);
    expect_orthonormal(h.axes, "standing");
    v3 Z = body_axis(b->bodies[BIKE_RIDER], 2);
    float s = sqrtf(Z.x * Z.x + Z.z * Z.z);
    v3 L = v3{Z.x, s * (60 - s) * 0.005833333f + s / 4, Z.z};
    L = L * (1 / len(L));
    EXPECT_NEAR(len(h.axes[2] - L), 0, 1e-4f);
    EXPECT_NEAR(len(h.position - body_point(b->bodies[BIKE_RIDER], v3_of(b->info.head_point))), 0, 1e-5f);

    // Body axis Z straight up and no motion: no horizontal look direction.
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, pi_f / 2);
    dBodySetRotation(b->bodies[BIKE_RIDER], R);
    dBodySetLinearVel(b->bodies[BIKE_RIDER], 0, 0, 0);
    expect_orthonormal(rider_head_frame(b).axes, "body Z up");
    dRFromAxisAndAngle(R, 1, 0, 0, -pi_f / 2);
    dBodySetRotation(b->bodies[BIKE_RIDER], R);
    dBodySetLinearVel(b->bodies[BIKE_RIDER], 0, -40, 0);
    expect_orthonormal(rider_head_frame(b).axes, "body Z down, falling");
}

TEST_F(RiderPose, BoneFramesAreOrthonormalAndLimbsKeepTheirLengthsOverRandomPoses)
{
    const bike_info* t = &b->info;
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        pose(b, range(-pi_f, pi_f), range(-0.5f, 0.5f), range(-1.4f, 1.4f));
        // The rider and the handlebar moved about on their own.
        turn(b->bodies[BIKE_RIDER], 0.8f);
        v3 p = body_pos(b->bodies[BIKE_RIDER]);
        dBodySetPosition(b->bodies[BIKE_RIDER], p.x + range(-1, 1), p.y + range(-1, 1), p.z + range(-1, 1));
        turn(b->bodies[BIKE_STEERING], 0.6f);
        dBodySetLinearVel(b->bodies[BIKE_RIDER], range(-60, 60), range(-60, 60), range(-60, 60));
        dBodySetLinearVel(b->bodies[BIKE_FRAME], range(-40, 40), 0, range(-40, 40));
        b->inputs.sit_dab = unit() < 0.5f ? 0 : unit();
        b->inputs.throttle = unit();
        if (unit() < 0.3f) {
            bike_begin_crash(b);
            b->crash_timer = 1 + (int)(unit() * 511);
            b->crash_ticks = (int)(unit() * 600);
            v3_store(b->left_foot, body_pos(b->bodies[BIKE_RIDER]) + v3{range(-3, 3), -2, range(-3, 3)});
        }
        rider_bones bones;
        rider_pose_arms(b, &bones);
        rider_pose_legs(b, &bones);
        for (int k = 0; k < RIDER_BONE_TORSO; k++) {
            ASSERT_TRUE(v3_finite(bones.pivot[k])) << k;
            expect_orthonormal(bones.axes[k], "bone");
        }
        // Upper arms and thighs keep their lengths to the elbow and knee.
        EXPECT_NEAR(len(bones.pivot[RIDER_BONE_FOREARM_1] - bones.pivot[RIDER_BONE_UPPER_ARM_1]), t->limb_lengths[0], 1e-3f);
        EXPECT_NEAR(len(bones.pivot[RIDER_BONE_SHIN_2] - bones.pivot[RIDER_BONE_THIGH_2]), t->limb_lengths[2], 1e-3f);
        // The arm bones run along their first vector, the leg bones along
        // their second.
        v3 e1 = bones.pivot[RIDER_BONE_FOREARM_1], s1 = bones.pivot[RIDER_BONE_UPPER_ARM_1];
        EXPECT_NEAR(dot(bones.axes[RIDER_BONE_UPPER_ARM_1][0], (s1 - e1) * (1 / len(s1 - e1))), 1, 1e-4f);
        v3 k2 = bones.pivot[RIDER_BONE_SHIN_2], h2 = bones.pivot[RIDER_BONE_THIGH_2];
        EXPECT_NEAR(dot(bones.axes[RIDER_BONE_THIGH_2][1], (h2 - k2) * (1 / len(h2 - k2))), 1, 1e-4f);
        expect_orthonormal(rider_head_frame(b).axes, "head");
    }
}

TEST_F(RiderPose, CrashFeetStayAboveTheGroundWithinReachAndBelowTheHipPlane)
{
    ground_fixture_bumps(current_ground, 8, 2.0f, 0.25f, 20.0f, 3);
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER];
    const float reach = t->limb_lengths[2] + t->limb_lengths[3];
    float worst[3] = {0, 0, 0};
    for (int i = 0; i < 400; i++) {
        SCOPED_TRACE(i);
        bike_reset(b);
        ride_place(b, range(100, 400), range(100, 400), range(-pi_f, pi_f), 0);
        bike_begin_crash(b);
        // The rider tumbling anywhere from upright to upside down, his hips
        // well clear of the ground.
        turn(rider, pi_f);
        v3 p = body_pos(rider);
        float x = p.x + range(-3, 3), z = p.z + range(-3, 3);
        float above = range(1.0f, 5);
        // With the rider's middle 3 ft up or more there is room for all
        // three rules; lower, the ground wins over the other two.
        bool roomy = above >= 3;
        dBodySetPosition(rider, x, terrain_height_at(current_ground, x, z) + above, z);
        dBodySetLinearVel(rider, range(-20, 20), range(-20, 20), range(-20, 20));
        dBodySetAngularVel(rider, range(-5, 5), range(-5, 5), range(-5, 5));
        float* feet[2] = {b->left_foot, b->right_foot};
        float* vels[2] = {b->left_foot_vel, b->right_foot_vel};
        for (int s = 0; s < 2; s++) {
            v3_store(feet[s], body_pos(rider) + v3{range(-6, 6), range(-6, 6), range(-6, 6)});
            v3_store(vels[s], v3{range(-30, 30), range(-30, 30), range(-30, 30)});
        }
        for (int tick = 0; tick < 8; tick++) {
            riderfeet_step(b);
            v3 hips[2] = {body_point(rider, v3_of(t->hip_points[0])), body_point(rider, v3_of(t->hip_points[1]))};
            v3 down = -body_axis(rider, 1);
            for (int s = 0; s < 2; s++) {
                v3 f = v3_of(feet[s]);
                ASSERT_TRUE(v3_finite(f) && v3_finite(v3_of(vels[s])));
                float errs[3] = {terrain_height_at(current_ground, f.x, f.z) + 0.25f - f.y,
                                 len(f - hips[s]) - reach, -dot(down, f - (hips[0] + down))};
                for (int k = 0; k < (roomy ? 3 : 1); k++)
                    worst[k] = fmaxf(worst[k], errs[k]);
            }
        }
    }
    measure("crash feet: deepest below 0.25 ft over the ground", worst[0], "ft");
    measure("crash feet, hips clear: farthest beyond the legs' reach", worst[1], "ft");
    measure("crash feet, hips clear: farthest above the plane 1 ft below the hips", worst[2], "ft");
    EXPECT_LE(worst[0], 1e-4f);
    EXPECT_LE(worst[1], 0.01f);
    EXPECT_LE(worst[2], 0.01f);
}
