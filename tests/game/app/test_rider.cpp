// A rider, end to end: key events from an input script go through the event
// ring, the frame loop's ticks, the control bindings and the setters to a
// bike on the default track's start straight, which the physics runner
// moves.
#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "foundation/data_file.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "platform/volp_options.h"
#include "platform/volp_test_window.h"
#include "platform/volp_time.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"
#include "track/ground.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bike* rider = nullptr;

struct sample {
    double time, speed, heading, x, z;
};
std::vector<sample> samples;

double frame_speed(const bike* b)
{
    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Heading of the frame's forward axis (body -z) in the ground plane,
// radians, growing as the bike turns to the rider's left.
double frame_heading(const bike* b)
{
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
    return std::atan2(R[2], R[10]);
}

// The bike turned by yaw about y (from facing -z) with its wheels just
// touching the ground under (x, z).
void place(bike* b, double x, double z, double yaw)
{
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, yaw);
    const bike_info* t = &b->info;
    double cz = (t->front_wheel_pos[2] + t->rear_wheel_pos[2]) / 2;
    double lift = 0;
    for (int w = 0; w < 2; w++) {
        const float* c = w == 0 ? t->front_wheel_pos : t->rear_wheel_pos;
        double lz = c[2] - cz;
        double wx = x + R[2] * lz, wz = z + R[10] * lz;
        double ground_y = terrain_height_at(current_ground, (float)wx, (float)wz);
        float radius = w == 0 ? t->front_ring_radius + t->front_tyre_radius : t->rear_ring_radius + t->rear_tyre_radius;
        lift = std::fmax(lift, ground_y + radius + 0.01 - c[1]);
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        double q[3] = {p[0], p[1], p[2] - cz};
        double w[3];
        for (int k = 0; k < 3; k++)
            w[k] = R[4 * k] * q[0] + R[4 * k + 1] * q[1] + R[4 * k + 2] * q[2];
        dBodySetPosition(body, w[0] + x, w[1] + lift, w[2] + z);
        dBodySetRotation(body, R);
        const dReal* np = dBodyGetPosition(body);
        for (int k = 0; k < 3; k++)
            b->prev_pos[i][k] = (float)np[k];
    }
}

class Rider : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
        setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
        fs_reset_for_test();
        settings_reset_defaults();
        frame_hooks = {};
        volp_time_use_virtual(0);
        game_clock = 0;
        race_clock = {};
    }
    void TearDown() override
    {
        controls_release();
        controls_local_bike = nullptr;
        frame_hooks = {};
        if (rider)
            bike_free(rider);
        rider = nullptr;
        dJointGroupEmpty(physics.contact_group);
        ground_free(current_ground);
        volp_test_window_close(window);
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        volp_time_use_real();
        frame_loop.lock_fps = 0;
        settings_reset_defaults();
    }
    volp_window* window = nullptr;
};

TEST_F(Rider, KeysMakeABikeOnTheDefaultTrackAccelerateSteerAndBrake)
{
    // The default bindings: x throttle, Left, c the front brake.
    std::string script = rv_temp_dir() + "/ride.txt";
    rv_write_file(script, "1.0 key X down\n"
                          "3.0 key Left down\n"
                          "3.5 key X up\n"
                          "3.75 key Left up\n"
                          "4.0 key C down\n");
    setenv("VOLP_OPTIONS", ("[input-script:" + script + "]").c_str(), 1);
    volp_options_reset_for_test();
    window = volp_test_window_open(32, 32);
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(ground_load(current_ground, "@hollowcrest", RENDER_METHOD_SOFTWARE), 1);
    ASSERT_EQ(physics_world_create(), 1);
    rider = bike_create("crf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    bike_setup_values setup;
    settings_get_bike_setup(&setup, 0);
    bike_apply_setup(rider, &setup);
    // On the start straight, facing along it (+x).
    const double start_x = 300, start_z = 336;
    place(rider, start_x, start_z, -M_PI / 2);

    controls_resolve(window);
    controls_local_bike = [] { return rider; };
    frame_hooks.event = controls_event_hook;
    frame_hooks.controls = controls_tick_hook;
    frame_hooks.race_step = [] {
        bike* list[1] = {rider};
        physics_runner_tick(list, 1);
        race_clock.tick++;
    };
    frame_hooks.end_frame = [] {
        samples.push_back({game_clock, frame_speed(rider), frame_heading(rider),
                           dBodyGetPosition(rider->bodies[BIKE_FRAME])[0],
                           dBodyGetPosition(rider->bodies[BIKE_FRAME])[2]});
    };
    samples.clear();
    frame_loop.lock_fps = 32;
    frame_loop_start(640, 480);
    for (int i = 0; i < 32 * 8; i++)
        ASSERT_EQ(frame_loop_step(window), 1);

    auto at = [](double t) {
        for (const sample& s : samples)
            if (s.time >= t - 1e-9)
                return s;
        return samples.back();
    };
    for (double t : {0.9, 2.0, 3.0, 3.75, 4.0, 5.0, 6.0, 8.0})
        printf("t=%.2f speed %.2f ft/s heading %.3f at (%.1f, %.1f)\n", t, at(t).speed, at(t).heading, at(t).x,
               at(t).z);
    // Standing still until the throttle opens.
    EXPECT_LT(at(0.9).speed, 1.0);
    EXPECT_NEAR(at(0.9).x, start_x, 1.0);
    // Accelerating along the straight.
    EXPECT_GT(at(2.0).speed, at(1.0).speed + 5);
    EXPECT_GT(at(3.0).speed, at(2.0).speed + 5);
    EXPECT_GT(at(3.0).x, start_x + 20);
    EXPECT_NEAR(at(3.0).heading, -M_PI / 2, 0.1);
    // Left turns the bike to the rider's left.
    EXPECT_GT(at(4.0).heading - at(3.0).heading, 0.1);
    // The front brake brings it to a stop, riding on straight.
    EXPECT_LT(at(5.0).speed, at(4.0).speed - 10);
    EXPECT_LT(at(8.0).speed, 1.0);
    EXPECT_NEAR(at(8.0).heading, at(4.5).heading, 0.3);
    for (const sample& s : samples)
        ASSERT_TRUE(std::isfinite(s.speed));
}

} // namespace
