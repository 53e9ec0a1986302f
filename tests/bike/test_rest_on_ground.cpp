// Bodies on the real world step with the contacts of this subsystem: a lone
// wheel rolls down a slope and stops on the flat below; a frame dropped on
// flat ground comes to rest on its shape.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/collision_shape.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/support/bike_test_util.h"
#include "bike/tcol.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

double speed(dBodyID b)
{
    const dReal* v = dBodyGetLinearVel(b);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double spin(dBodyID b)
{
    const dReal* w = dBodyGetAngularVel(b);
    return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

} // namespace

TEST(RestOnGround, LoneWheelRollsDownTheSlopeAndStopsAtTheBottom)
{
    world_ready();
    // Flat up to x = 60, a slope of 0.3 (16.7 degrees) up to x = 90, flat on top.
    auto g = make_ground();
    ground_fixture_ramp(g.get(), 7, 2.0f, 60, 90, 9);
    const float R = 0.75f, r = 0.3333333f; // the rear wheel
    lone_wheel lw = make_lone_wheel(R, r);
    dBodyID wheel = lw.body;
    const double slope = 0.3, x0 = 85;
    double lift = (R + r) / std::cos(std::atan(slope)) - 0.02;
    dBodySetPosition(wheel, x0, (x0 - 60) * slope + lift, 100);
    wheel_contact& wc = lw.contact;

    double top_speed = 0, min_x = x0;
    int ticks_on_ground = 0;
    const int seconds = 40;
    double x_before_last_second = 0;
    for (int t = 0; t < seconds * 128; t++) {
        ticks_on_ground += tcol_wheel_contact(g.get(), &wc, 1);
        physics_world_step();
        ASSERT_TRUE(body_finite(wheel)) << "tick " << t;
        top_speed = std::fmax(top_speed, speed(wheel));
        min_x = std::fmin(min_x, dBodyGetPosition(wheel)[0]);
        if (t == (seconds - 1) * 128)
            x_before_last_second = dBodyGetPosition(wheel)[0];
    }
    const dReal* p = dBodyGetPosition(wheel);
    printf("wheel: top speed %.2f ft/s, at rest at x = %.2f (slope foot at 60), centre height "
           "%.3f, final speed %.4f ft/s\n",
           top_speed, p[0], p[1], speed(wheel));
    // Down the slope and out onto the flat, rolling, at rest at last.
    EXPECT_LT(p[0], 60);
    EXPECT_GT(top_speed, 10);
    EXPECT_LT(speed(wheel), 0.05);
    EXPECT_LT(std::fabs(p[0] - x_before_last_second), 0.05);
    EXPECT_GT(ticks_on_ground, seconds * 128 * 9 / 10);
    // Still upright and on its tyre: the centre at the tyre's height.
    EXPECT_NEAR(p[1], R + r, 0.15);
    EXPECT_NEAR(p[2], 100, 1e-3);
    // It never ran back up the slope past where it stopped.
    EXPECT_GE(min_x, p[0] - 1e-6);
    dBodyDestroy(wheel);
}

TEST(RestOnGround, FrameDroppedOnFlatGroundComesToRestOnItsShape)
{
    use_stage_data();
    world_ready();
    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    collision_shape* shape = shape_instance("@generic_frame.shp");
    ASSERT_NE(shape, nullptr);
    const bike_info* t = bikeinfo_find("crf450(2011)");
    dBodyID frame = dBodyCreate(physics.world);
    dMass m;
    dMassSetBoxTotal(&m, t->frame_mass + t->rider_mass * 2 / 3, t->frame_box[0], t->frame_box[1],
                     t->frame_box[2]);
    ASSERT_EQ(bike_set_body_mass(frame, &m), 1);
    dBodySetPosition(frame, 120, t->frame_pos[1] + 1.5, 130);
    // A little tilt, so it does not land balanced on a knife edge.
    dMatrix3 tilt;
    dRFromAxisAndAngle(tilt, 0.3, 0, 1, 0.1);
    dBodySetRotation(frame, tilt);

    int touching = 0;
    for (int i = 0; i < 6 * 128; i++) {
        float pos[3], rot[9];
        bike_body_pose(frame, pos, rot);
        touching = tcol_shape_vs_terrain(shape, frame, pos, rot, g.get());
        physics_world_step();
        ASSERT_TRUE(body_finite(frame)) << "tick " << i;
    }
    EXPECT_EQ(touching, 1);
    EXPECT_LT(speed(frame), 0.05);
    EXPECT_LT(spin(frame), 0.05);
    // Resting on its spheres, which sink only a little into the ground.
    float pos[3], rot[9];
    bike_body_pose(frame, pos, rot);
    tcol_shape_place(shape, pos, rot);
    float lowest = 1e9f;
    for (int i = 0; i < shape->sphere_count; i++)
        lowest = std::fmin(lowest, shape->spheres[i].centre[1] - shape->spheres[i].radius);
    printf("frame: at rest at height %.3f, lowest sphere %.4f ft into the ground, speed %.4f\n",
           pos[1], -lowest, speed(frame));
    EXPECT_LT(lowest, 0);
    EXPECT_GT(lowest, -0.15f);
    EXPECT_GT(pos[1], 0.3f);
    shape_free(shape);
    dBodyDestroy(frame);
}
