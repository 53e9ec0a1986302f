// Engine, clutch, gearbox and brakes: the curves and the gearbox as tables,
// the engine on a dyno, and the bike accelerating and braking on the flat.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;

class Drivetrain : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    }
    bike* add(const char* type, uint8_t assists) { return keep(ride_bike(type, 256, 480, 0, 0, assists)); }
};

} // namespace

TEST_F(Drivetrain, TorqueCurvesReadInsideTheirTables)
{
    bike* b = add("crf450(2011)", 0);
    struct row {
        float rpm, throttle, torque;
    } rows[] = {
        {0, 0, 2},          // a stopped engine starts itself
        {250, 0, 2},        // between the two first points
        {750, 0, 1.5f},
        {1500, 0, 0},       // idle: the closed curve crosses 0
        {12000, 1, 0},      // the open curve's rev limit
        {11500, 1, 20},
        {11750, 0.5f, -0.25f}, // halfway: closed -10.5, open 10
        {24500, 0, -23},    // the last point
        {40000, 1, -34},    // above the table: the last point holds
        {-300, 0, 2},       // below it: the first
        {NAN, 1, 5},        // not a number: the first point, never memory before it
        {INFINITY, 0, -23},
    };
    for (const row& r : rows)
        EXPECT_NEAR(bike_curve_torque(b, r.rpm, r.throttle), r.torque, 1e-4)
            << r.rpm << " rpm, throttle " << r.throttle;

    // The engine's own speed reads the same curves.
    b->engine_speed = 12000 / bike_rad_to_rpm;
    b->inputs.throttle = 1;
    EXPECT_NEAR(bike_engine_rpm(b), 12000, 0.01);
    EXPECT_NEAR(bike_engine_torque(b), 0, 1e-3);
    b->engine_speed = NAN;
    EXPECT_FLOAT_EQ(bike_engine_torque(b), 5);
}

TEST_F(Drivetrain, WheelieStopCutsPositiveTorqueOnTheRearWheelOnly)
{
    bike* b = add("crf450(2011)", 0);
    b->engine_speed = 8000 / bike_rad_to_rpm;
    b->inputs.throttle = 1;
    b->front_contact.contact.depth = 0;
    b->rear_contact.contact.depth = 0.1f;
    float open = bike_curve_torque(b, 8000, 1);
    ASSERT_GT(open, 10);

    struct row {
        uint8_t flags;
        float throttle;
        float front_depth;
        float torque;
    } rows[] = {
        {0x06, 1, 0, 0},             // Yes: cut while only the rear wheel is down
        {0x06, 1, 0.1f, open},       // both wheels down: no cut
        {0x04, 1, 0, open},          // Front Only never cuts the engine
        {0x00, 1, 0, open},
        {0x06, 0, 0, bike_curve_torque(b, 8000, 0)}, // negative torque stays
    };
    for (const row& r : rows) {
        b->assist_flags = r.flags;
        b->inputs.throttle = r.throttle;
        b->front_contact.contact.depth = r.front_depth;
        EXPECT_FLOAT_EQ(bike_engine_torque(b), r.torque) << (int)r.flags;
    }
    // The nose already dropping faster than 1/32 rad/s: no cut.
    b->assist_flags = 0x06;
    b->inputs.throttle = 1;
    b->front_contact.contact.depth = 0;
    dBodySetAngularVel(b->bodies[BIKE_FRAME], -0.5, 0, 0);
    EXPECT_FLOAT_EQ(bike_engine_torque(b), open);
}

TEST_F(Drivetrain, GearboxShiftsOncePerRequestWithinTheTypesGears)
{
    bike* kx = add("kx125", 0);
    bike* crf = add("crf450(2011)", 0);
    for (int i = 0; i < 8; i++) {
        bike_shift(kx, 1);
        bike_shift(kx, 0);
        bike_shift(crf, 1);
        bike_shift(crf, 0);
    }
    EXPECT_EQ(kx->inputs.gear, 5); // a sixth gear of ratio 1
    EXPECT_EQ(crf->inputs.gear, 4); // no sixth gear

    // A held request shifts once; 0 re-arms it; other values do nothing.
    bike_shift(crf, -1);
    bike_shift(crf, -1);
    bike_shift(crf, -1);
    EXPECT_EQ(crf->inputs.gear, 3);
    bike_shift(crf, 0);
    bike_shift(crf, -1);
    EXPECT_EQ(crf->inputs.gear, 2);
    bike_shift(crf, 0);
    bike_shift(crf, 2);
    bike_shift(crf, -7);
    EXPECT_EQ(crf->inputs.gear, 2);
    EXPECT_EQ(crf->inputs.last_shift, 0);
    crf->crash_timer = 100;
    bike_shift(crf, 1);
    EXPECT_EQ(crf->inputs.gear, 2);
    EXPECT_EQ(crf->inputs.last_shift, 0);
}

TEST_F(Drivetrain, AutomaticClutchEngagesAboveItsRpm)
{
    bike* b = add("crf450(2011)", 0);
    b->inputs.clutch = 1;
    b->auto_clutch_rpm = 5000;
    struct row {
        float rpm, engagement;
    } at5000[] = {{0, 0}, {4999, 0}, {5000, 0}, {6000, 0.5f}, {7000, 1}, {9000, 1}};
    for (const row& r : at5000)
        EXPECT_FLOAT_EQ(bike_effective_clutch(b, r.rpm), r.engagement) << r.rpm;
    b->auto_clutch_rpm = 0;
    EXPECT_FLOAT_EQ(bike_effective_clutch(b, 1000), 0.5f);
    EXPECT_FLOAT_EQ(bike_effective_clutch(b, 2500), 1);
    b->inputs.clutch = 0.25f;
    EXPECT_FLOAT_EQ(bike_effective_clutch(b, 1000), 0.25f);
}

TEST_F(Drivetrain, WildWindUpAndEngineSpeedsStayBounded)
{
    bike* b = add("crf450(2011)", 0);
    b->inputs.clutch = 1;
    const float wild[] = {INFINITY, -INFINITY, NAN, 1e30f, -3e9f, 7.5f};
    for (float w : wild) {
        b->clutch_windup = w;
        bike_drivetrain_step(b); // must return
        EXPECT_TRUE(std::isfinite(b->clutch_windup)) << w;
        EXPECT_LE(fabsf(b->clutch_windup), pi_f + 1e-5f) << w;
        EXPECT_TRUE(std::isfinite(b->engine_speed)) << w;
    }
    b->engine_speed = NAN;
    bike_drivetrain_step(b);
    EXPECT_TRUE(std::isfinite(b->engine_speed));
    world_clear_contacts();
}

TEST_F(Drivetrain, EngineOnADynoIdlesAndRevsToTheLimit)
{
    // Frame held in the air: the engine turns against nothing.
    bike* b = add("crf450(2011)", 0);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dBodySetPosition(b->bodies[i], p[0], p[1] + 20, p[2]);
    }
    dJointID hold = dJointCreateFixed(physics.world, nullptr);
    dJointAttach(hold, b->bodies[BIKE_FRAME], nullptr);
    dJointSetFixed(hold);

    float worst_windup = 0;
    auto watch = [&](int) { worst_windup = fmaxf(worst_windup, fabsf(b->clutch_windup)); };
    ride_result r = ride_run(bikes, 3 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    float idle = bike_engine_rpm(b);
    measure("dyno idle, throttle 0 clutch 0", idle, "rpm");
    EXPECT_NEAR(idle, 1500, 15);

    b->inputs.throttle = 1;
    r = ride_run(bikes, 2 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    float top = bike_engine_rpm(b);
    measure("dyno throttle 1 clutch 0", top, "rpm");
    EXPECT_GT(top, 11950);
    EXPECT_LE(top, 12000.5f);

    // Clutch in with the wheel in the air: the wheel spins up with the
    // engine still near its limit.
    b->inputs.clutch = 1;
    r = ride_run(bikes, 2 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    float wheel_rpm = (float)dJointGetHingeAngleRate(b->joints[BIKE_JOINT_REAR_AXLE]) *
                      bike_overall_ratio(b) * bike_rad_to_rpm;
    measure("dyno clutch 1, wheel speed as engine rpm", wheel_rpm, "rpm");
    EXPECT_NEAR(wheel_rpm, bike_engine_rpm(b), 300);
    EXPECT_GT(bike_engine_rpm(b), 10000);
    EXPECT_LE(worst_windup, pi_f + 1e-5f);
    dJointDestroy(hold);
}

TEST_F(Drivetrain, AcceleratesFromRestWithAutomaticShiftsOnTheirTicks)
{
    bike* b = add("crf450(2011)", BIKE_ASSIST_AUTO_SHIFT);
    ride_result r = ride_run(bikes, 128); // settle on the suspension
    ASSERT_TRUE(r.finite) << r.failure;

    b->inputs.throttle = 1;
    b->inputs.clutch = 1;
    int start = race_clock.tick, reached = -1;
    int gear = b->inputs.gear;
    std::vector<int> shifts;
    auto watch = [&](int tick) {
        if (reached < 0 && frame_speed(b) >= 30)
            reached = tick;
        if (b->inputs.gear != gear) {
            shifts.push_back(tick);
            gear = b->inputs.gear;
        }
    };
    r = ride_run(bikes, 6 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    ASSERT_GE(reached, 0) << "never reached 30 ft/s";
    double seconds = (reached - start + 1) / 128.0;
    measure("0 to 30 ft/s, crf450 full throttle", seconds, "s");
    measure("speed after 6 s", frame_speed(b), "ft/s");
    measure("gear after 6 s (0 = first)", b->inputs.gear, "");
    // Band from the torque curve and the gearing: first gear overall ratio
    // 2.73913 x 1.8 x 48/13 = 18.2, peak torque 34.6 lb ft and a rear wheel
    // of 1.083 ft give at most 581 lb on 13.96 slugs, 41.6 ft/s^2, and the
    // tyre's best friction 1.2 caps it at 38.4: not under 0.78 s. The
    // slowest: the sliding friction 0.8 on the rear wheel's static half of
    // the weight, 12.8 ft/s^2, plus the clutch taking up from idle (under
    // 0.3 s): not over 2.65 s.
    EXPECT_GE(seconds, 0.78);
    EXPECT_LE(seconds, 2.65);
    ASSERT_GE(shifts.size(), 2u);
    for (int t : shifts)
        EXPECT_EQ(t % 32, 0) << "shift at tick " << t;
}

namespace {

struct brake_run {
    double distance;
    double mean_front_slip, mean_rear_slip;
    double locked_fraction_front, locked_fraction_rear; // ticks above 10 ft/s with the wheel still
};

brake_run brake_from_40(std::vector<bike*>& bikes, bike* b)
{
    ride_launch(b, 40);
    v3 p0 = frame_pos(b);
    b->inputs.front_brake = 1;
    b->inputs.rear_brake = 1;
    brake_run out = {};
    int n = 0, fast = 0;
    auto watch = [&](int) {
        if (frame_speed(b) > 10) {
            fast++;
            out.mean_front_slip += len(v3_of(b->front_contact.contact.velocity));
            out.mean_rear_slip += len(v3_of(b->rear_contact.contact.velocity));
            if (fabs(dJointGetHingeAngleRate(b->joints[BIKE_JOINT_FRONT_AXLE])) < 0.5)
                out.locked_fraction_front++;
            if (fabs(dJointGetHingeAngleRate(b->joints[BIKE_JOINT_REAR_AXLE])) < 0.5)
                out.locked_fraction_rear++;
        }
        n++;
    };
    for (int i = 0; i < 6 * 128 && frame_speed(b) > 0.2f; i++) {
        ride_result r = ride_run(bikes, 1, nullptr, watch);
        EXPECT_TRUE(r.finite) << r.failure;
        if (!r.finite)
            break;
    }
    v3 d = frame_pos(b) - p0;
    out.distance = sqrt(d.x * d.x + d.z * d.z);
    if (fast) {
        out.mean_front_slip /= fast;
        out.mean_rear_slip /= fast;
        out.locked_fraction_front /= fast;
        out.locked_fraction_rear /= fast;
    }
    return out;
}

} // namespace

TEST_F(Drivetrain, BrakesStopFrom40AndAntilockHoldsTheSlipNear2)
{
    // Stopping distance: the brake torques (250 lb ft each on wheels of
    // 1.16 and 1.08 ft) give at most 446 lb, 32 ft/s^2 on 13.96 slugs: not
    // under 22 ft with the rolling resistance; locked wheels slide with at
    // least friction 0.8, 25.6 ft/s^2: not over 40 ft with the take-up.
    bike* b = add("crf450(2011)", BIKE_ASSIST_FRONT_ANTILOCK | BIKE_ASSIST_REAR_ANTILOCK);
    ASSERT_TRUE(ride_run(bikes, 128).finite);
    brake_run abs_run = brake_from_40(bikes, b);
    measure("stop from 40 ft/s, antilock, distance", abs_run.distance, "ft");
    measure("antilock mean front slip", abs_run.mean_front_slip, "ft/s");
    measure("antilock mean rear slip", abs_run.mean_rear_slip, "ft/s");
    EXPECT_GE(abs_run.distance, 22);
    EXPECT_LE(abs_run.distance, 40);
    EXPECT_LT(frame_speed(b), 0.5f);
    // The antilock lets go for the tick after the slip passes 2 ft/s: the
    // rear wheel, whose brake outgrips it, alternates between rolling and
    // sliding and never stays locked.
    EXPECT_LT(abs_run.mean_rear_slip, 6.0);
    EXPECT_LT(abs_run.locked_fraction_rear, 0.1);
    EXPECT_LT(abs_run.mean_front_slip, 2.0);

    // Without antilock, and the brakes at their strongest, the wheels lock.
    ride_free(bikes);
    b = add("crf450(2011)", 0);
    b->front_brake_torque = 500;
    b->rear_brake_torque = 500;
    ASSERT_TRUE(ride_run(bikes, 128).finite);
    brake_run locked = brake_from_40(bikes, b);
    measure("stop from 40 ft/s, no antilock, 500 lb ft, distance", locked.distance, "ft");
    measure("no antilock, ticks with the rear wheel locked", locked.locked_fraction_rear, "");
    measure("no antilock, mean rear slip", locked.mean_rear_slip, "ft/s");
    EXPECT_GT(locked.locked_fraction_rear, 0.8);
    EXPECT_GT(locked.mean_rear_slip, 10);
    EXPECT_LE(locked.distance, 40);
}

namespace {

// Engine minus rear wheel speed, as engine rpm.
float drive_slip_rpm(const bike* b)
{
    return (b->engine_speed - (float)dJointGetHingeAngleRate(b->joints[BIKE_JOINT_REAR_AXLE]) * bike_overall_ratio(b)) *
           bike_rad_to_rpm;
}

struct launch_run {
    int ticks = 0, flips = 0; // ticks with the clutch fully in on the ground; sign changes
    float worst_flip = 0;     // rpm, the largest swing across a sign change
    int tyre_slides = 0;      // of those ticks, the rear tyre sliding over 2 ft/s
};

// Full throttle with the clutch in for `ticks`, from rest or dumped at the
// limiter after a second revving with the clutch out. A locked clutch holds
// the two speeds a few rpm apart either way: a sign change counts only from
// beyond 10 rpm on one side to beyond it on the other.
launch_run launch(std::vector<bike*>& bikes, bike* b, int ticks, bool dump)
{
    const float band = 10;
    launch_run out;
    float last = 0; // the last speed difference outside the band
    auto script = [&](bike* x, int) {
        x->inputs.throttle = 1;
        x->inputs.clutch = 1;
    };
    auto watch = [&](int) {
        if (!(bike_effective_clutch(b, bike_engine_rpm(b)) >= 1 && b->rear_contact.contact.depth > 0)) {
            last = 0;
            return;
        }
        out.ticks++;
        out.tyre_slides += len(v3_of(b->rear_contact.contact.velocity)) > 2;
        const float s = drive_slip_rpm(b);
        if (fabsf(s) <= band)
            return;
        if (last != 0 && (s > 0) != (last > 0)) {
            out.flips++;
            out.worst_flip = fmaxf(out.worst_flip, fabsf(s - last));
        }
        last = s;
    };
    if (dump) {
        b->inputs.throttle = 1;
        b->inputs.clutch = 0;
        EXPECT_TRUE(ride_run(bikes, 128).finite);
    }
    EXPECT_TRUE(ride_run(bikes, ticks, script, watch).finite);
    return out;
}

} // namespace

// The clutch against a spinning rear tyre: once fully in on the ground the
// engine and the wheel settle together instead of being thrown past each
// other every tick.
TEST_F(Drivetrain, LaunchWithTheClutchInSettlesToOneSign)
{
    for (bool dump : {false, true}) {
        bike* b = add("crf450(2011)", 0);
        ASSERT_TRUE(ride_run(bikes, 128).finite); // settle on the suspension
        const launch_run r = launch(bikes, b, 6 * 128, dump);
        printf("%s: %d ticks clutch in on the ground, %d sign changes (largest %.0f rpm), rear tyre sliding on %d\n",
               dump ? "clutch dump at the limiter" : "full throttle launch", r.ticks, r.flips, r.worst_flip,
               r.tyre_slides);
        ASSERT_GT(r.ticks, 4 * 128);
        EXPECT_GT(r.tyre_slides, 64); // the tyre really spun
        EXPECT_LE(r.flips, r.ticks / 10);
        ride_free(bikes);
    }
}
