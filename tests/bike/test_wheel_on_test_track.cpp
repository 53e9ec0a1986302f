// A lone wheel on the real test track's 10 degree slope, loaded from its
// files: it rolls down and comes to rest on the flat at the bottom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "bike/bike.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/support/bike_test_util.h"
#include "bike/tcol.h"
#include "track/ground.h"

using namespace bike_test;

TEST(WheelOnTestTrack, RollsDownTheSlopeAndRestsAtTheBottom)
{
    rv_temp_folder user;
    setenv("XDG_DATA_HOME", user.path().c_str(), 1);
    setenv("RV_HOME", (std::string(RV_SOURCE_DIR) + "/tests/track/data").c_str(), 1);
    world_ready();
    auto g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@testtrack7", RENDER_METHOD_SOFTWARE), 1);

    // The slope band: z 128..256, 10 ft up to x = 128, then 10 degrees up to x = 384.
    const double z = 192, x0 = 300, foot = 128;
    const double slope = std::tan(10.0 * M_PI / 180.0);
    ASSERT_NEAR(terrain_height_at(g.get(), (float)x0, (float)z), 10 + (x0 - foot) * slope, 0.05);

    const float R = 0.75f, r = 0.3333333f; // the rear wheel's torus
    lone_wheel lw = make_lone_wheel(R, r);
    dBodyID wheel = lw.body;
    double lift = (R + r) / std::cos(std::atan(slope)) - 0.02;
    dBodySetPosition(wheel, x0, terrain_height_at(g.get(), (float)x0, (float)z) + lift, z);
    wheel_contact& wc = lw.contact;

    const int seconds = 60;
    double top_speed = 0, x_second_last = 0;
    for (int t = 0; t < seconds * 128; t++) {
        tcol_wheel_contact(g.get(), &wc, 1);
        physics_world_step();
        ASSERT_TRUE(body_finite(wheel)) << "tick " << t;
        const dReal* v = dBodyGetLinearVel(wheel);
        top_speed = std::fmax(top_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        if (t == (seconds - 1) * 128)
            x_second_last = dBodyGetPosition(wheel)[0];
    }
    const dReal* p = dBodyGetPosition(wheel);
    const dReal* v = dBodyGetLinearVel(wheel);
    printf("test-track wheel: top speed %.2f ft/s, at rest at x = %.2f (slope foot at %.0f)\n", top_speed, p[0],
           foot);
    // Down the slope onto the flat, and at rest there.
    EXPECT_LT(p[0], foot);
    EXPECT_GT(top_speed, 15);
    EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.05);
    EXPECT_LT(std::fabs(p[0] - x_second_last), 0.05);
    EXPECT_NEAR(p[1], 10 + R + r, 0.15);
    EXPECT_NEAR(p[2], z, 0.01);
    dBodyDestroy(wheel);
}
