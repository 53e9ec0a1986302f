// The clutch with the rear wheel in the air (the bike on a stand): in the
// automatic clutch's band the engagement switches with the torque's sign,
// and the stiff clutch spring on the explicitly stepped flywheel must still
// bring the engine and the wheel together, never throw them past each
// other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

class ClutchOnAStand : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 4.0f, 0.0f);
    }
    void TearDown() override
    {
        if (stand)
            dJointDestroy(stand);
        ride_fixture::TearDown();
    }
    bike* on_stand(float auto_clutch_rpm)
    {
        bike* b = keep(ride_bike("crf450(2011)", 16, 16, 0, 0, 0));
        b->auto_clutch_rpm = auto_clutch_rpm;
        // The frame up high on a fixed joint: both wheels clear.
        bike_translate(b, 0, 2, 0);
        stand = dJointCreateFixed(physics.world, nullptr);
        dJointAttach(stand, b->bodies[BIKE_FRAME], nullptr);
        dJointSetFixed(stand);
        return b;
    }
    dJointID stand = nullptr;
};

double wheel_energy(const bike* b)
{
    dBodyID w = b->bodies[BIKE_REAR_WHEEL];
    dMass m;
    dBodyGetMass(w, &m);
    dVector3 a;
    const dReal* wa = dBodyGetAngularVel(w);
    dBodyVectorFromWorld(w, wa[0], wa[1], wa[2], a);
    double e = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            e += 0.5 * a[i] * m.I[i * 4 + j] * a[j];
    return e;
}

TEST_F(ClutchOnAStand, WheelAndEngineMeetWithoutOvershootInTheAutomaticBand)
{
    // Throttle that keeps the engine around the automatic clutch's band,
    // first the lowest gear, then a tall one; and a plain full clutch.
    // The wheel spun by hand (a pile-up's other bikes do it) against an
    // engine in the band.
    struct row {
        float auto_rpm, throttle;
        int gear;
        float spin, rpm;
    } rows[] = {{4000, 0.08f, 0, 0, 0},     {4000, 0.3f, 3, 0, 0},        {0, 1.0f, 4, 0, 0},
                {4000, 0.0f, 0, 150, 5000}, {4000, 0.0f, 0, -150, 5000},  {4000, 0.2f, 0, 100, 4500},
                {4000, 0.2f, 3, -60, 5500}, {3000, 0.0f, 0, 200, 3500}};
    for (const row& r : rows) {
        bike* b = on_stand(r.auto_rpm);
        b->inputs.gear = r.gear;
        b->engine_speed = r.rpm / bike_rad_to_rpm;
        dBodyID w = b->bodies[BIKE_REAR_WHEEL];
        dVector3 axle;
        dBodyVectorToWorld(w, 1, 0, 0, axle);
        dBodySetAngularVel(w, axle[0] * r.spin, axle[1] * r.spin, axle[2] * r.spin);
        double spin = 0, rpm_low = 0, rpm_high = 0, gain = 0;
        double before = wheel_energy(b);
        ride_result res = ride_run({b}, 512, [&](bike* x, int) {
            x->inputs.clutch = 1;
            x->inputs.throttle = r.throttle;
        }, [&](int) {
            spin = std::max(spin, std::fabs(dJointGetHingeAngleRate(b->joints[BIKE_JOINT_REAR_AXLE])));
            const double rpm = b->engine_speed * bike_rad_to_rpm;
            rpm_low = std::min(rpm_low, rpm);
            rpm_high = std::max(rpm_high, rpm);
            const double e = wheel_energy(b);
            gain = std::max(gain, e - before);
            before = e;
        });
        printf("auto %4.0f rpm, throttle %.2f, gear %d, spun %4.0f at %4.0f rpm: wheel up to %.1f rad/s, engine %.0f..%.0f rpm,"
               " wheel gains at most %.1f ft lb a tick\n",
               r.auto_rpm, r.throttle, r.gear + 1, r.spin, r.rpm, spin, rpm_low, rpm_high, gain);
        EXPECT_TRUE(res.finite) << res.failure;
        EXPECT_LT(spin, 300) << r.throttle;
        EXPECT_GT(rpm_low, -100) << r.throttle;
        EXPECT_LT(rpm_high, 16000) << r.throttle;
        // The engine makes at most about 230 ft lb of work in a tick.
        EXPECT_LT(gain, 250) << r.throttle;
        dJointDestroy(stand);
        stand = nullptr;
        ride_free(bikes);
    }
}

}  // namespace
