// Lean, steering geometry and the two steering modes on the real step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;

class Steering : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    }
    bike* add(float x, float z, uint8_t assists) { return keep(ride_bike("crf450(2011)", x, z, 0, 0, assists)); }
};

// The handling the game's default Stability of 100 gives.
void stability_100(bike* b)
{
    b->leveling = 20;
    b->roll_damping = 80;
    b->roll_limit_angle = 35 * pi_f / 180;
    b->roll_limit_factor = 32;
    b->steering_damping = 45;
    b->steering_strength = 75;
    b->direct_steering = 0;
    b->max_steering_force = 400;
    b->slow_damping_speed = 40;
    b->slow_damping_factor = 2;
    b->landing_damping_falloff = 0.25f;
    b->landing_damping_factor = 2;
}

dBodyID posed_body(double yaw, double lean_right, double pitch)
{
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dBodyID body = make_body(m, 0, 0, 0);
    // Heading, then pitch about the side axis, then roll about the forward
    // axis: a lean to the right puts the top toward +x of a bike facing -z.
    dMatrix3 Ry, Rx, Rz, T, R;
    dRFromAxisAndAngle(Ry, 0, 1, 0, yaw);
    dRFromAxisAndAngle(Rx, 1, 0, 0, pitch);
    dRFromAxisAndAngle(Rz, 0, 0, 1, -lean_right);
    dMultiply0_333(T, Ry, Rx);
    dMultiply0_333(R, T, Rz);
    dBodySetRotation(body, R);
    return body;
}

} // namespace

TEST_F(Steering, LeanAngleOfPosedBodies)
{
    struct row {
        double yaw, lean_right, pitch;
        float lean;
    } rows[] = {
        {0, 0, 0, 0},
        {0, pi_f / 6, 0, -pi_f / 6},   // top toward the rider's right: negative
        {0, -pi_f / 6, 0, pi_f / 6},
        {1.0, 0.3, 0, -0.3f},          // any heading
        {-2.5, -0.7, 0, 0.7f},
        {0, 0.4, 0.5, -0.4f},          // pitch does not count
    };
    for (const row& r : rows) {
        dBodyID body = posed_body(r.yaw, r.lean_right, r.pitch);
        EXPECT_NEAR(bike_lean_angle(body), r.lean, 1e-5) << r.yaw << " " << r.lean_right;
        EXPECT_TRUE(std::isfinite(bike_lean_angle(body)));
        dBodyDestroy(body);
    }
    // The forward axis exactly vertical (nose up, then down, with the top
    // of the body toward +x or -z): no heading to lean across, 0.
    const double axes[][6] = {{1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, -1}, {0, 0, 1, 1, 0, 0}};
    for (const double* a : axes) {
        dBodyID body = posed_body(0, 0, 0);
        dMatrix3 R;
        dRFrom2Axes(R, a[0], a[1], a[2], a[3], a[4], a[5]);
        dBodySetRotation(body, R);
        EXPECT_EQ(bike_lean_angle(body), 0);
        dBodyDestroy(body);
    }
}

TEST_F(Steering, ServoCommandAndAllowedLean)
{
    bike* b = add(512, 512, 0);
    // At rest the hinge angle and rate are 0.
    struct row {
        float target, command;
    } rows[] = {
        {0.02f, 0},                                             // inside the dead zone
        {0.5f, 2.0f / 3},                                       // limited to 0.25, clamped
        {0.1f, (8 * (0.1f - 1.0f / 32) - 1.0f / 2400) * 0.5f},
        {-0.1f, (8 * (-0.1f + 1.0f / 32) + 1.0f / 2400) * 0.5f},
        {-0.5f, -2.0f / 3},
    };
    for (const row& r : rows)
        EXPECT_NEAR(bike_steer_servo(b, r.target), r.command, 1e-6) << r.target;
    // Standing still, the wheel's travel gives no angle.
    EXPECT_EQ(bike_steer_angle(b), 0);

    const float rla = pi_f / 4;
    struct lean_row {
        float v, vd;
        int exponent;
        float allowed;
    } leans[] = {
        {0, 30, 4, 0},
        {15, 30, 4, rla * (1 - powf(1 - 0.25f, 4))},
        {7.5f, 30, 32, rla * (1 - powf(1 - 0.0625f, 32))},
        {22.5f, 30, 4, rla + (22.5f * 22.5f - 225) / (900 - 225) * (2 * pi_f - rla)},
        {30, 30, 4, 2 * pi_f},
        {45, 30, 4, 2 * pi_f},
        // A max dab speed under 15 ft/s: the first rule still holds up to 15.
        {10, 7.333f, 4, rla},
        {16, 7.333f, 4, 2 * pi_f},
    };
    for (const lean_row& r : leans)
        EXPECT_NEAR(bike_allowed_lean(rla, r.v, r.vd, r.exponent), r.allowed, 1e-5)
            << r.v << " " << r.vd;
}

TEST_F(Steering, SteerRightLeansAndTurnsRightAndReleasedRightsItself)
{
    struct mode {
        const char* name;
        uint8_t flags;
    } modes[] = {{"arcade", BIKE_ASSIST_STEER_UNLOADED | BIKE_ASSIST_ARCADE},
                 {"standard", BIKE_ASSIST_STEER_UNLOADED}};
    for (const mode& m : modes) {
        SCOPED_TRACE(m.name);
        bike* b = add(512, 900, m.flags);
        stability_100(b);
        ASSERT_TRUE(ride_run(bikes, 32).finite);
        ride_launch(b, 20);
        ASSERT_TRUE(ride_run(bikes, 64).finite);
        float h0 = frame_heading(b);
        b->inputs.steer = 1;
        float deepest = 0;
        auto watch = [&](int) { deepest = fminf(deepest, frame_lean(b)); };
        ride_result r = ride_run(bikes, 192, nullptr, watch);
        ASSERT_TRUE(r.finite) << r.failure;
        float turned = frame_heading(b) - h0;
        char name[80];
        snprintf(name, sizeof name, "%s, steer +1 at 20 ft/s for 1.5 s: lean", m.name);
        measure(name, deepest, "rad");
        snprintf(name, sizeof name, "%s, steer +1 at 20 ft/s for 1.5 s: heading change", m.name);
        measure(name, turned, "rad");
        EXPECT_LT(deepest, -0.3f) << "leans right";
        EXPECT_GT(deepest, -1.0f) << "without falling over";
        EXPECT_LT(turned, -0.5f) << "turns right";

        b->inputs.steer = 0;
        r = ride_run(bikes, 3 * 128);
        ASSERT_TRUE(r.finite) << r.failure;
        snprintf(name, sizeof name, "%s, 3 s after release: lean", m.name);
        measure(name, frame_lean(b), "rad");
        EXPECT_LT(fabsf(frame_lean(b)), 0.1f);
        EXPECT_GT(frame_speed(b), 10);
        ride_free(bikes);
    }
}

TEST_F(Steering, LandingDoublesTheRollDampingForAQuarterSecond)
{
    bike* b = add(512, 900, BIKE_ASSIST_STEER_UNLOADED);
    stability_100(b);
    ASSERT_TRUE(ride_run(bikes, 32).finite);
    // Thrown up at 20 ft/s: the front wheel leaves the ground and lands.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dBodySetPosition(b->bodies[i], p[0], p[1] + 1.5, p[2]);
    }
    ride_launch(b, 20);
    int airborne = 0, landed = -1, back_to_one = -1;
    float at_landing = 0;
    auto watch = [&](int tick) {
        if (b->front_contact.contact.depth > 0) {
            if (landed < 0 && airborne) {
                landed = tick;
                at_landing = b->landing_damping_mult;
            }
        } else {
            airborne++;
            EXPECT_FLOAT_EQ(b->landing_damping_mult, 2);
        }
        if (landed >= 0 && back_to_one < 0 && b->landing_damping_mult == 1)
            back_to_one = tick;
    };
    ride_result r = ride_run(bikes, 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    ASSERT_GT(airborne, 10);
    ASSERT_GE(landed, 0);
    ASSERT_GE(back_to_one, 0);
    measure("landing damping multiplier at landing", at_landing, "");
    measure("ticks from landing to multiplier 1", back_to_one - landed, "ticks");
    EXPECT_LE(at_landing, 2.0f);
    EXPECT_GT(at_landing, 1.9f);
    EXPECT_LE(back_to_one - landed, 33);
    EXPECT_GE(back_to_one - landed, 28);
}

// A rider who runs his front wheel into the back of another (the contact
// pass gives him a recovery counter of 256) rides on with the bike's own
// righting torque taken away for a while, not turned against him: the
// brush must not throw him down.
TEST_F(Steering, RiderWhoRunsIntoAnotherIsNotThrownDown)
{
    for (float offset : {0.3f, 0.6f, 1.0f}) {
        SCOPED_TRACE(offset);
        bike* ahead = add(512, 900, BIKE_ASSIST_STEER_UNLOADED);
        bike* behind = add(512 + offset, 912, BIKE_ASSIST_STEER_UNLOADED);
        for (bike* b : bikes)
            stability_100(b);
        ASSERT_TRUE(ride_run(bikes, 32).finite);
        ride_launch(ahead, 15);
        ride_launch(behind, 22);
        race_clock.start_tick = 1 << 24; // no stall for riding slowly
        ahead->stall_flag = behind->stall_flag = 0;
        bool touched = false;
        float widest = 0;
        auto watch = [&](int) {
            touched = touched || behind->recovery_counter > 192;
            widest = fmaxf(widest, fabsf(frame_lean(behind)));
        };
        auto script = [&](bike* b, int) { b->inputs.throttle = b == ahead ? 0.2f : 0.3f; };
        ASSERT_TRUE(ride_run(bikes, 3 * 128, script, watch).finite);
        measure("ran into another's back wheel: widest lean", widest, "rad");
        race_clock.start_tick = 0;
        ASSERT_TRUE(touched) << "the bikes never met";
        EXPECT_EQ(behind->stall_flag, 0) << "a part other than the wheels touched the ground";
        EXPECT_LT(widest, 0.6f);
        ride_free(bikes);
    }
}
