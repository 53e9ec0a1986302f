// The setters, flags, queries and display conversions of the control and
// setup interface, and bike_apply_setup, on bikes built by bike_create.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_runner.h"
#include "bike/support/bike_test_util.h"

using namespace bike_test;

namespace {

// Drives the control setters, queries and display conversions of a bike and compares what they
// store with the limits in a table or with the base values of the bike's own info record. Each
// test starts from a freshly created bike, and many put it into a chosen state by writing its
// fields directly, such as the crash timer or the assist flags, before calling a setter. The
// one-value setters share one table and one loop. The last test feeds a whole setup record through
// bike_apply_setup, which takes other units than the single setters do.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float pi_f = 3.14159265358979f;

class BikeControl : public ::testing::Test {
protected:
    // The stage data and the world are prepared before bike_create runs. Googletest makes a new
    // fixture object for each test, so a field that one test overwrites does not reach the next.
    void SetUp() override
    {
        use_stage_data();
        world_ready();
        b = bike_create("crf450(2011)", 0, "42", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { bike_free(b); }
    // Reads the mass back from ODE, so the mass tests check what the simulation will use and not a
    // number kept beside it.
    float body_mass(int body)
    {
        dMass m;
        dBodyGetMass(b->bodies[body], &m);
        return (float)m.mass;
    }
    float total_mass()
    {
        float t = 0;
        for (int i = 0; i < BIKE_BODY_COUNT; i++)
            t += body_mass(i);
        return t;
    }
    bike* b = nullptr;
};

// One row per one-value setter: its field, its range and whether a crash
// forces 0.
struct setter_row {
    const char* name;
    void (*set)(bike*, float);
    // In each row exactly one of the two member pointers is set. The loop tests this one first and
    // falls back to the input, so a row with both null would dereference a null member pointer.
    float bike::*field; // into the bike, or
    float bike_inputs::*input;
    // Both limits can be stored themselves; values outside are pulled to the nearer one.
    float lo, hi;
    bool zero_while_crashed;
};

// A new one-value setter is covered by adding a row here. Not all ranges start at 0: the slow
// damping and landing factors start at 1 and the dab speed at 7, so bad input ends there and not
// at 0.
const setter_row setter_rows[] = {
    {"steer", bike_set_steer, nullptr, &bike_inputs::steer, -1, 1, false},
    {"front brake", bike_set_front_brake, nullptr, &bike_inputs::front_brake, 0, 1, false},
    {"rear brake", bike_set_rear_brake, nullptr, &bike_inputs::rear_brake, 0, 1, false},
    {"throttle", bike_set_throttle, nullptr, &bike_inputs::throttle, 0, 1, true},
    {"sit/dab", bike_set_sit_dab, nullptr, &bike_inputs::sit_dab, 0, 1, true},
    {"back up", bike_set_back_up, nullptr, &bike_inputs::back_up, 0, 1, true},
    {"lean", bike_set_lean, nullptr, &bike_inputs::lean, -1, 1, true},
    {"clutch", bike_set_clutch, nullptr, &bike_inputs::clutch, 0, 1, false},
    {"leveling", bike_set_leveling, &bike::leveling, nullptr, 0, 200, false},
    {"roll damping", bike_set_roll_damping, &bike::roll_damping, nullptr, 0, 200, false},
    {"roll limit angle", bike_set_roll_limit_angle, &bike::roll_limit_angle, nullptr, 0, pi_f, false},
    {"roll limit factor", bike_set_roll_limit_factor, &bike::roll_limit_factor, nullptr, 0, 64, false},
    {"steering damping", bike_set_steering_damping, &bike::steering_damping, nullptr, 0, 100, false},
    {"steering strength", bike_set_steering_strength, &bike::steering_strength, nullptr, 0, 200, false},
    {"max steering force", bike_set_max_steering_force, &bike::max_steering_force, nullptr, 0, 1000, false},
    {"direct steering", bike_set_direct_steering, &bike::direct_steering, nullptr, 0, 1, false},
    {"slow damping speed", bike_set_slow_damping_speed, &bike::slow_damping_speed, nullptr, 0, 100, false},
    {"slow damping factor", bike_set_slow_damping_factor, &bike::slow_damping_factor, nullptr, 1, 10, false},
    {"landing falloff", bike_set_landing_damping_falloff, &bike::landing_damping_falloff, nullptr, 0, 1, false},
    {"landing factor", bike_set_landing_damping_factor, &bike::landing_damping_factor, nullptr, 1, 3, false},
    {"auto clutch rpm", bike_set_auto_clutch_rpm, &bike::auto_clutch_rpm, nullptr, 0, 5000, false},
    {"front brake torque", bike_set_front_brake_torque, &bike::front_brake_torque, nullptr, 0, 500, false},
    {"rear brake torque", bike_set_rear_brake_torque, &bike::rear_brake_torque, nullptr, 0, 500, false},
    {"max dab speed", bike_set_max_dab_speed, &bike::max_dab_speed, nullptr, 7, 30, false},
};

TEST_F(BikeControl, EverySetterClampsAndTheRiderOnesStopWhileCrashed)
{
    for (const setter_row& r : setter_rows) {
        // A reference into the bike, so each comparison below sees what the latest set call
        // stored.
        float& field = r.field ? b->*r.field : b->inputs.*r.input;
        // Three eighths of the way up: -0.25 for -1..1, 75 for 0..200, 15.625 for 7..30. It is
        // never a limit or 0, so a value that was clamped or zeroed cannot pass for one stored
        // unchanged.
        float inside = r.lo + (r.hi - r.lo) * 0.375f;
        struct {
            float given, stored;
        } cases[] = {
            {inside, inside}, {r.lo - 1, r.lo}, {r.hi + 1, r.hi}, {-1e30f, r.lo}, {1e30f, r.hi}, {nan_f, r.lo},
        };
        for (const auto& c : cases) {
            b->crash_timer = 0;
            r.set(b, c.given);
            EXPECT_EQ(field, c.stored) << r.name << " given " << c.given;
        }
        b->crash_timer = 300;
        r.set(b, inside);
        // The crash value is 0 and not the lower limit. Lean shows the difference: its range
        // starts at -1, yet it must read 0. Steering, brakes and clutch still take the value
        // given.
        EXPECT_EQ(field, r.zero_while_crashed ? 0.0f : inside) << r.name << " while crashed";
        b->crash_timer = 0;
    }
}

// The setter stores 0 during the crash and does not remember the request, so clearing the timer
// alone brings nothing back.
TEST_F(BikeControl, ThrottleHeldThroughACrashMustBeSetAgain)
{
    b->crash_timer = 1;
    bike_set_throttle(b, 1);
    EXPECT_EQ(bike_get_throttle(b), 0.0f);
    b->crash_timer = 0;
    EXPECT_EQ(bike_get_throttle(b), 0.0f);
    bike_set_throttle(b, 1);
    EXPECT_EQ(bike_get_throttle(b), 1.0f);
}

TEST_F(BikeControl, PairSettersClampEachValue)
{
    // One value of each pair is out of range and the other inside, which shows that clamping one
    // leaves its partner alone. The vertical value comes first.
    bike_set_rider_springs(b, -2, 0.25f);
    EXPECT_EQ(b->rider_vertical_spring, 0.0f);
    EXPECT_EQ(b->rider_forward_spring, 0.25f);
    bike_set_rider_damping(b, 0.75f, 9);
    EXPECT_EQ(b->rider_vertical_damping, 0.75f);
    EXPECT_EQ(b->rider_forward_damping, 1.0f);
}

// The arguments are teeth added to the type's own counts, and each sum is held at 3 or more before
// the division, so the ratio never divides by zero. NaN also ends as 3 teeth.
TEST_F(BikeControl, GearingCountsAtLeastThreeTeeth)
{
    const bike_info& t = b->info;
    struct {
        float front, rear, ratio;
    } cases[] = {
        {0, 0, t.rear_teeth / t.countershaft_teeth},
        {1, -2, (t.rear_teeth - 2) / (t.countershaft_teeth + 1)},
        {-t.countershaft_teeth, 0, t.rear_teeth / 3},  // 0 teeth
        {-t.countershaft_teeth + 2, 0, t.rear_teeth / 3}, // 2 teeth
        {0, -t.rear_teeth - 5, 3 / t.countershaft_teeth},
        {nan_f, 0, t.rear_teeth / 3},
    };
    for (const auto& c : cases) {
        bike_set_gearing(b, c.front, c.rear);
        EXPECT_FLOAT_EQ(b->final_drive, c.ratio) << c.front << " " << c.rear;
    }
    // The offsets go into final_drive only; the type's counts stay as they were after all the
    // calls above.
    EXPECT_EQ(bikeinfo_front_teeth(&t), t.countershaft_teeth);
    EXPECT_EQ(bikeinfo_rear_teeth(&t), t.rear_teeth);
}

TEST_F(BikeControl, ForkAndShockFromBasesAndRanges)
{
    const bike_info& t = b->info;
    // The two damping arguments multiply the base value and are held to at most 2, so 3 gives
    // twice the base. The other three pick a point between the ends of a range: 0.25 is a quarter
    // of the way, -1 the first end, 2 the second.
    bike_set_fork(b, 0.5f, 3, 0.25f, -1, 2);
    EXPECT_FLOAT_EQ(b->fork_compression_damping, t.fork_compression_damping * 0.5f);
    EXPECT_FLOAT_EQ(b->fork_rebound_damping, t.fork_rebound_damping * 2);
    EXPECT_FLOAT_EQ(b->fork_spring_rate,
                    t.fork_spring_rate[0] + 0.25f * (t.fork_spring_rate[1] - t.fork_spring_rate[0]));
    EXPECT_FLOAT_EQ(b->fork_preload, t.fork_preload[0]);
    EXPECT_FLOAT_EQ(b->fork_oil_level, t.fork_oil_level[1]);
    bike_set_shock(b, -1, 1, 1, 0.5f);
    EXPECT_EQ(b->shock_compression_damping, 0.0f);
    EXPECT_FLOAT_EQ(b->shock_rebound_damping, t.shock_rebound_damping);
    EXPECT_FLOAT_EQ(b->shock_spring_rate, t.shock_spring_rate[1]);
    EXPECT_FLOAT_EQ(b->shock_preload, (t.shock_preload[0] + t.shock_preload[1]) / 2);
}

TEST_F(BikeControl, MassSplitKeepsTheTotalAndRefusesWhatODECannotTake)
{
    const bike_info& t = b->info;
    // Taken before any split is set, as the sum that every later split must keep.
    float total = total_mass();
    EXPECT_NEAR(total, b->total_mass, 1e-4);
    struct {
        float share, rider;
        int ok;
    } cases[] = {
        {0.5f, 0.5f, 1},
        {0.33f, 0.33f, 1},
        {0, bike_mass_split_min, 1},
        {-3, bike_mass_split_min, 1},
        {1.7f, bike_mass_split_max, 1},
        {1e9f, bike_mass_split_max, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bike_set_rider_mass_split(b, c.share), c.ok) << c.share;
        EXPECT_NEAR(body_mass(BIKE_RIDER), c.rider * t.rider_mass, 1e-5) << c.share;
        // What the rider body gives up goes to the frame: at a share of 0.33 the frame carries its
        // own mass plus 0.67 of the rider's.
        EXPECT_NEAR(body_mass(BIKE_FRAME), t.frame_mass + (1 - c.rider) * t.rider_mass, 1e-5) << c.share;
        EXPECT_NEAR(total_mass(), total, 1e-4) << c.share;
    }
    bike_set_rider_mass_split(b, 0.4f);
    // Huge finite shares are clamped, but NaN and the infinities are refused with 0 and leave the
    // 0.4 split in place.
    for (float bad : {nan_f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(bike_set_rider_mass_split(b, bad), 0);
        EXPECT_NEAR(body_mass(BIKE_RIDER), 0.4f * t.rider_mass, 1e-5);
    }
    // The bike still steps with the extreme split.
    bike_set_rider_mass_split(b, 1e9f);
    physics_world_step();
    EXPECT_TRUE(body_finite(b->bodies[BIKE_FRAME]));
}

TEST_F(BikeControl, FlagSettersReplaceTheirOwnBits)
{
    b->assist_flags = 0xFF;
    bike_set_wheelie_stop(b, 0);
    // The wheelie stop takes bits 1 and 2, mask 0x06, so clearing it turns 0xFF into 0xF9.
    EXPECT_EQ(b->assist_flags, 0xF9);
    // 2 | 8 is 10, whose low two bits are 2; shifted up by one that is 4, and 0xF9 | 4 is 0xFD.
    bike_set_wheelie_stop(b, 2 | 8); // only the low two bits count
    EXPECT_EQ(b->assist_flags, 0xFD);
    struct {
        void (*set)(bike*, int);
        int bit;
    } flags[] = {
        {bike_set_front_antilock, BIKE_ASSIST_FRONT_ANTILOCK}, {bike_set_rear_antilock, BIKE_ASSIST_REAR_ANTILOCK},
        {bike_set_auto_shift, BIKE_ASSIST_AUTO_SHIFT},         {bike_set_dab_when_stopped, BIKE_ASSIST_DAB_STOPPED},
        {bike_set_arcade, BIKE_ASSIST_ARCADE},
    };
    for (const auto& f : flags) {
        // Setting starts from a nearly empty word and clearing from a full one, so a setter that
        // touches a neighbour's bit fails in one of the two.
        b->assist_flags = 0x01;
        f.set(b, 1);
        EXPECT_EQ(b->assist_flags, 0x01 | f.bit);
        b->assist_flags = 0xFF;
        f.set(b, 0);
        EXPECT_EQ(b->assist_flags, 0xFF & ~f.bit);
    }
    // Turns the setup choice into the two bits that bike_set_wheelie_stop takes: 1 gives both, 2
    // only the upper one, and a value outside the choices, such as 7, gives none.
    EXPECT_EQ(bike_wheelie_stop_bits(0), 0);
    EXPECT_EQ(bike_wheelie_stop_bits(1), 3);
    EXPECT_EQ(bike_wheelie_stop_bits(2), 2);
    EXPECT_EQ(bike_wheelie_stop_bits(7), 0);
}

TEST_F(BikeControl, Queries)
{
    struct {
        int stall, finished, stalled;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        b->stall_flag = c.stall;
        b->finished = c.finished;
        EXPECT_EQ(bike_is_stalled(b), c.stalled) << c.stall << " " << c.finished;
    }
    EXPECT_EQ(bike_get_frame_body(b), b->bodies[BIKE_FRAME]);
    EXPECT_EQ(bike_get_rider_body(b), b->bodies[BIKE_RIDER]);
    EXPECT_STREQ(bike_get_model_name(b), "crf450(2011)");
    EXPECT_STREQ(bike_get_class(b), "450f");
    EXPECT_STREQ(bike_get_number(b), "42");
    b->inputs.gear = 3;
    bike_set_clutch(b, 0.25f);
    EXPECT_EQ(bike_get_gear(b), 3);
    EXPECT_EQ(bike_get_clutch(b), 0.25f);
}

TEST_F(BikeControl, DisplayConversions)
{
    const bike_info& t = b->info;
    // Does not clamp, so the out-of-range cases below name the expected end themselves.
    auto lerp = [](const float r[2], float x) { return r[0] + x * (r[1] - r[0]); };
    // One lb/ft is 0.453592 / 304.8 = 0.00148816 kg/mm. The shock uses that factor, the fork
    // exactly half of it.
    EXPECT_FLOAT_EQ(bikeinfo_fork_rate_kgmm(&t, 0.5f), lerp(t.fork_spring_rate, 0.5f) * 0.0007440819724087572f);
    // 376.303 lb/ft is 0.28 kg/mm.
    EXPECT_NEAR(bikeinfo_fork_rate_kgmm(&t, -1), 0.28, 0.001);
    EXPECT_FLOAT_EQ(bikeinfo_shock_rate_kgmm(&t, 2), t.shock_spring_rate[1] * 0.0014881639448175144f);
    // Preload 0 to 1/12 ft: 0 to 25.4 mm.
    EXPECT_NEAR(bikeinfo_fork_preload_mm(&t, 1), 25.4, 0.001);
    EXPECT_NEAR(bikeinfo_fork_preload_mm(&t, 0.5f), 12.7, 0.001);
    // Oil level 5 in of air down to 3 in.
    EXPECT_NEAR(bikeinfo_fork_oil_level_mm(&t, 0), 127.0, 0.001);
    EXPECT_NEAR(bikeinfo_fork_oil_level_mm(&t, 1), 76.2, 0.001);
    // The range end is 0.0275 ft and a foot is 304.8 mm, so about 8.38 mm.
    EXPECT_NEAR(bikeinfo_shock_preload_mm(&t, 1), 0.0275 * 304.8, 0.001);
}

// Values are in the setup's own units: angles in degrees, dab speed in miles per hour, suspension
// and rider settings from 0 to 100. The braces zero the rest, so both sprocket offsets start at 0.
bike_setup_values default_setup()
{
    // The settings records' defaults (the records themselves are read in the
    // settings tests).
    bike_setup_values s{};
    s.leveling = 20;
    s.roll_damping = 60;
    s.roll_limit_angle = 45;
    s.roll_limit_factor = 10;
    s.steering_damping = 45;
    s.steering_strength = 75;
    s.max_steering_force = 400;
    s.arcade = 1;
    s.front_brake = 1;
    s.rear_brake = 0;
    s.stop_wheelies = 0;
    s.auto_shift = 1;
    s.dab_when_stopped = 1;
    s.direct_steering = 1;
    s.slow_damping_speed = 40;
    s.slow_damping_factor = 2;
    s.land_damping_falloff = 0.25;
    s.land_damping_factor = 2;
    s.auto_clutch_rpms = 5000;
    s.brake_torque = 250;
    s.rear_brake_torque = 250;
    s.max_dab_speed = 20;
    s.fork_compression = s.fork_rebound = s.fork_spring_rate = s.fork_preload = s.fork_oil_level = 50;
    s.shock_compression = s.shock_rebound = s.shock_spring_rate = s.shock_preload = 50;
    s.rider_yspring = s.rider_ydamping = s.rider_zspring = s.rider_zdamping = 50;
    s.rider_mass_distribution = 0.33;
    return s;
}

TEST_F(BikeControl, ApplySetupConversionsAtTheEnds)
{
    const bike_info& t = b->info;
    bike_setup_values s = default_setup();
    s.arcade = 0;
    s.rear_brake = 1;
    s.stop_wheelies = 2; // Front Only
    // The damping settings run from half the base at 0 to twice the base at 100.
    s.fork_compression = 0;
    s.fork_rebound = 100;
    s.max_dab_speed = 25; // 36.7 ft/s, stored as 30
    s.front_sprocket = -2;
    s.rear_sprocket = 2;
    s.roll_limit_angle = 180;
    bike_apply_setup(b, &s);
    EXPECT_FLOAT_EQ(b->fork_compression_damping, t.fork_compression_damping / 2);
    EXPECT_FLOAT_EQ(b->fork_rebound_damping, t.fork_rebound_damping * 2);
    EXPECT_EQ(b->max_dab_speed, 30);
    EXPECT_FLOAT_EQ(b->final_drive, (t.rear_teeth + 2) / (t.countershaft_teeth - 2));
    EXPECT_FLOAT_EQ(b->roll_limit_angle, pi_f);
    EXPECT_EQ(b->assist_flags & BIKE_ASSIST_ARCADE, 0);
    EXPECT_NE(b->assist_flags & BIKE_ASSIST_REAR_ANTILOCK, 0);
    // Choice 2 becomes bits 2, which sit one place up in the flags, so the masked value is 4.
    EXPECT_EQ(b->assist_flags & BIKE_ASSIST_WHEELIE_MASK, 2 << 1);
    // 3 mph is 4.4 ft/s, below the setter's range, so 7 is stored. The second call also shows that
    // a new setup replaces the 30 left by the first.
    s.max_dab_speed = 3;
    bike_apply_setup(b, &s);
    EXPECT_EQ(b->max_dab_speed, 7);
}

} // namespace
