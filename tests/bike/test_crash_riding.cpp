// Crashes on the real world step: a bike ridden into a wall, drops onto
// flat ground and onto a down-slope, and riding on after the rider is back
// on the seat.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/collision_shape.h"
#include "bike/contact_joint.h"
#include "bike/contact_pass.h"
#include "bike/crash.h"
#include "bike/engine.h"
#include "bike/steering.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Which test started the crash: the seat test is looked at before the
// crash check runs.
// With measure_only set, no crash starts and the largest seat speed
// difference and four-tick acceleration are kept instead.
int seat_crashes, other_crashes;
bool measure_only;
float peak_seat, peak_accel;
void check_and_tell(bike* b)
{
    dBodyID rider = b->bodies[BIKE_RIDER];
    v3 v = body_lin_vel(rider);
    v3 dv = v - body_world_point_vel(b->bodies[BIKE_FRAME], body_pos(rider));
    if (measure_only) {
        v3 a = (v - v3_of(b->rider_vel_ring[race_clock.tick % 4])) * 32.0f + v3{0, 32, 0};
        peak_seat = fmaxf(peak_seat, len(dv));
        peak_accel = fmaxf(peak_accel, len(a));
        return;
    }
    bool seat = b->crash_timer == 0 && b->recovery_counter <= 0 &&
                len2(dv) >= bike_crash_seat_speed * bike_crash_seat_speed;
    int before = b->crash_timer;
    bike_check_crash(b);
    if (before == 0 && b->crash_timer > 0)
        (seat ? seat_crashes : other_crashes)++;
}

class CrashRiding : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        saved = bike_crash;
        bike_crash.check_crash = check_and_tell;
        seat_crashes = other_crashes = 0;
        measure_only = false;
    }
    void TearDown() override
    {
        bike_crash = saved;
        physics_runner.collide_statues = nullptr;
        ride_fixture::TearDown();
    }
    bike_crash_stages saved;
};

// How far the rider is from his rest point on the frame.
float rider_off_seat(const bike* b)
{
    const bike_info* t = &b->info;
    v3 rest = body_point(b->bodies[BIKE_FRAME], v3_of(t->rider_pos) - v3_of(t->frame_pos));
    return len(body_pos(b->bodies[BIKE_RIDER]) - rest);
}

bool rider_attached(const bike* b)
{
    return dJointGetBody(b->joints[BIKE_JOINT_RIDER], 0) == b->bodies[BIKE_RIDER];
}

struct drop_result {
    bool crashed = false;
    bool seat = false;
    bool finite = true;
};

// A bike dropped upright with its wheels `height` ft above the ground it
// was placed on, moving forward at `speed`; watched for 2 s.
drop_result drop(std::vector<bike*>& bikes, float x, float z, float yaw, float pitch, float height,
                 float speed)
{
    bike* b = ride_bike("crf450(2011)", x, z, yaw, pitch, 0);
    bikes.push_back(b);
    // Settled on its suspension first: a bike held exactly at the
    // extension stops it was built with is no pose a jump leaves it in.
    ride_run(bikes, 128);
    ride_launch(b, speed);
    // Moving level, as off the lip of a flat jump.
    v3 f = frame_forward(b);
    v3 level = v3{f.x, 0, f.z} * (speed / sqrtf(f.x * f.x + f.z * f.z));
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodySetLinearVel(b->bodies[i], level.x, level.y, level.z);
    for (auto& v : b->rider_vel_ring)
        v3_store(v, level);
    bike_translate(b, 0, height, 0);
    seat_crashes = other_crashes = 0;
    peak_seat = peak_accel = 0;
    ride_result r = ride_run(bikes, 256);
    drop_result out;
    out.finite = r.finite;
    out.crashed = seat_crashes + other_crashes > 0;
    out.seat = seat_crashes > 0;
    ride_free(bikes);
    return out;
}

} // namespace

TEST_F(CrashRiding, IntoAWallAt40TheRiderSeparatesComesToRestAndGetsBackOn)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    // A wall of spheres 6 ft high across the path: a statue without a body.
    rv_temp_folder dir;
    std::string text = "45\n";
    for (int i = 0; i < 15; i++)
        for (int k = 0; k < 3; k++) {
            char line[96];
            snprintf(line, sizeof line, "%g %g 0  1.0 0.9 20000 2000\n", -7.0 + i, 1.0 + 2 * k);
            text += line;
        }
    static collision_shape* wall;
    static float wall_pos[3];
    wall = shape_instance(dir.write("wall.shp", text).c_str());
    ASSERT_NE(wall, nullptr);
    wall_pos[0] = 256;
    wall_pos[1] = 0;
    wall_pos[2] = 270;
    physics_runner.collide_statues = [](bike* bk) {
        bike_collide_object(bk, wall, nullptr, wall_pos, identity);
    };
    bike* b = keep(ride_bike("crf450(2011)", 256, 300, 0, 0, BIKE_ASSIST_DAB_STOPPED));
    ride_launch(b, 40);

    int crash_tick = -1, rest_tick = -1, back_tick = -1;
    float apart = 0;
    auto watch = [&](int tick) {
        if (crash_tick < 0 && b->crash_timer > 0)
            crash_tick = tick;
        if (crash_tick >= 0 && back_tick < 0) {
            apart = fmaxf(apart, rider_off_seat(b));
            if (rest_tick < 0 && b->crash_timer < bike_crash_length)
                rest_tick = tick;
            if (b->crash_timer == 0)
                back_tick = tick;
        }
    };
    ride_result r = ride_run(bikes, 12 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    measure("wall at 40 ft/s: crash at", crash_tick / 128.0, "s");
    measure("wall at 40 ft/s: rider's farthest from the seat", apart, "ft");
    measure("wall at 40 ft/s: rider at rest (count starts) after the crash", (rest_tick - crash_tick) / 128.0, "s");
    measure("wall at 40 ft/s: back on the seat after the crash", (back_tick - crash_tick) / 128.0, "s");
    measure("wall at 40 ft/s: frame speed at the end", frame_speed(b), "ft/s");
    EXPECT_GE(crash_tick, 0);
    EXPECT_GT(apart, 1.5f);
    EXPECT_GE(rest_tick, 0);
    EXPECT_GE(back_tick, rest_tick + bike_crash_length - 1);
    EXPECT_TRUE(rider_attached(b));
    shape_free(wall);
}

TEST_F(CrashRiding, DropHeightThatCrashesOnFlatGroundIsRiddenOutOnADownSlope)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    float first = -1;
    bool first_seat = false;
    for (float h = 1; h <= 40 && first < 0; h += 0.5f) {
        drop_result d = drop(bikes, 256, 256, 0, 0, h, 0);
        ASSERT_TRUE(d.finite) << h;
        if (d.crashed) {
            first = h;
            first_seat = d.seat;
        }
    }
    measure("drop onto flat ground: lowest height that crashes", first, "ft");
    measure("drop onto flat ground: that crash is the seat test's (1) or the acceleration's (0)",
            first_seat, "");
    ASSERT_GT(first, 0);

    // Each test on its own, measured without crashing: the seat's speed
    // difference stays small (the rider joint holds him to the frame but
    // along its soft axis), so the four-tick acceleration decides.
    measure_only = true;
    float seat_height = -1, accel_height = -1;
    for (float h = 1; h <= 60 && (seat_height < 0 || accel_height < 0); h += 0.5f) {
        drop(bikes, 256, 256, 0, 0, h, 0);
        if (seat_height < 0 && peak_seat >= bike_crash_seat_speed)
            seat_height = h;
        if (accel_height < 0 && peak_accel >= bike_crash_acceleration)
            accel_height = h;
    }
    measure_only = false;
    measure("drop onto flat ground: lowest height whose seat speed difference reaches 31 ft/s",
            seat_height, "ft");
    measure("drop onto flat ground: lowest height whose acceleration reaches 43 g", accel_height,
            "ft");
    EXPECT_EQ(accel_height, first);

    // The seat's height as a jump's landing: moving forward at 40 ft/s
    // onto a slope falling away (downhill is -x), started half the fall
    // above it.
    ASSERT_GT(seat_height, 0);
    first = seat_height;
    const float u = 40;
    const float t = sqrtf(2 * first / 32);
    const float theta = atanf(first / (2 * u * t));
    const float start_height = first / 2;
    ground_fixture_slope(current_ground, 9, 2.0f, theta);
    measure("down-slope landing: slope", theta, "rad");
    drop_result d = drop(bikes, 800, 512, pi_f / 2, -theta, start_height, u);
    ASSERT_TRUE(d.finite);
    EXPECT_FALSE(d.crashed);
}

TEST_F(CrashRiding, AfterACrashTheRiderGetsBackOnAndRidesOn)
{
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    bike* b = keep(ride_bike("crf450(2011)", 256, 256, 0, 0, BIKE_ASSIST_DAB_STOPPED));
    ride_run(bikes, 128);
    bike_translate(b, 0, 40, 0);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodySetLinearVel(b->bodies[i], 0, 0, 0);
    for (auto& v : b->rider_vel_ring)
        v3_store(v, v3{0, 0, 0});
    int crashed = 0, back = -1;
    ride_result r = ride_run(bikes, 15 * 128, nullptr, [&](int tick) {
        crashed |= b->crash_timer > 0;
        if (crashed && back < 0 && b->crash_timer == 0)
            back = tick;
    });
    ASSERT_TRUE(r.finite) << r.failure;
    ASSERT_TRUE(crashed);
    ASSERT_GE(back, 0) << "back on the seat within 15 s";
    measure("40 ft drop: lean once back on the seat", frame_lean(b), "rad");

    // Riding off: throttle, clutch in.
    v3 p0 = frame_pos(b);
    int again = 0;
    float worst_lean = 0;
    auto script = [&](bike* bk, int) {
        bk->inputs.throttle = 0.5f;
        bk->inputs.clutch = 1;
    };
    r = ride_run(bikes, 4 * 128, script, [&](int) {
        again |= b->crash_timer > 0;
        worst_lean = fmaxf(worst_lean, fabsf(frame_lean(b)));
    });
    ASSERT_TRUE(r.finite) << r.failure;
    v3 d = frame_pos(b) - p0;
    float dist = sqrtf(d.x * d.x + d.z * d.z);
    measure("after the crash: distance ridden in 4 s", dist, "ft");
    measure("after the crash: largest lean while riding off", worst_lean, "rad");
    EXPECT_FALSE(again);
    EXPECT_GT(dist, 20);
    EXPECT_TRUE(rider_attached(b));
}
