// The Bike Setup records handed down to a bike: settings_get_bike_setup
// and bike_apply_setup together, from the records' defaults.
#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr float pi_f = 3.14159265358979f;

// Each test begins with default option records and a fresh bike. The records live in the global
// menu_option, so they are reset again on the way out and a test's edits do not reach the next
// one.
class BikeSetupValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset_defaults();
        // Both folders are set before the file layer is reset and before the bike is created, so
        // that data is looked up in the temporary and stage folders and not in the user's own.
        setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
        setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
        fs_reset_for_test();
        // The world has to exist before bike_create, because the bike's parts are ODE bodies.
        ASSERT_EQ(physics_world_create(), 1);
        b = bike_create("kx250f(2008)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        bike_free(b);
        settings_reset_defaults();
    }
    float body_mass(int body)
    {
        dMass m;
        dBodyGetMass(b->bodies[body], &m);
        return (float)m.mass;
    }
    bike* b = nullptr;
};

TEST_F(BikeSetupValues, DefaultRecordsSetTheBikeUp)
{
    const bike_info& t = b->info;
    // Summed before the setup is applied, as the reference for the mass check at the end.
    float total = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        total += body_mass(i);
    bike_setup_values s;
    settings_get_bike_setup(&s, 0);
    // Bit 0 is set beforehand so that the exact comparison of the flags below shows that applying
    // a setup keeps it.
    b->assist_flags = BIKE_ASSIST_STEER_UNLOADED;
    bike_apply_setup(b, &s);

    EXPECT_EQ(b->leveling, 20);
    EXPECT_EQ(b->roll_damping, 60);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, pi_f / 4); // 45 degrees
    EXPECT_EQ(b->roll_limit_factor, 10);
    EXPECT_EQ(b->steering_damping, 45);
    EXPECT_EQ(b->steering_strength, 75);
    EXPECT_EQ(b->max_steering_force, 400);
    // Arcade Yes, front Antilock, rear Normal, Stop Wheelies No, automatic
    // shifting and dab when stopped Yes; bit 0 stays.
    EXPECT_EQ(b->assist_flags, BIKE_ASSIST_STEER_UNLOADED | BIKE_ASSIST_ARCADE | BIKE_ASSIST_FRONT_ANTILOCK |
                                   BIKE_ASSIST_AUTO_SHIFT | BIKE_ASSIST_DAB_STOPPED);
    EXPECT_EQ(b->direct_steering, 1);
    EXPECT_EQ(b->slow_damping_speed, 40);
    EXPECT_EQ(b->slow_damping_factor, 2);
    EXPECT_EQ(b->landing_damping_falloff, 0.25f);
    EXPECT_EQ(b->landing_damping_factor, 2);
    EXPECT_EQ(b->auto_clutch_rpm, 5000);
    EXPECT_EQ(b->front_brake_torque, 250);
    EXPECT_EQ(b->rear_brake_torque, 250);
    // Speeds are in feet per second: 20 x 5280 / 3600 = 29.3333.
    EXPECT_NEAR(b->max_dab_speed, 29.333333, 1e-4); // 20 mph
    EXPECT_FLOAT_EQ(b->final_drive, t.rear_teeth / t.countershaft_teeth);
    // Damping settings of 50: the type's bases; the other sliders mid-range.
    EXPECT_FLOAT_EQ(b->fork_compression_damping, t.fork_compression_damping);
    EXPECT_FLOAT_EQ(b->fork_rebound_damping, t.fork_rebound_damping);
    EXPECT_FLOAT_EQ(b->shock_compression_damping, t.shock_compression_damping);
    EXPECT_FLOAT_EQ(b->shock_rebound_damping, t.shock_rebound_damping);
    // The type gives the two ends of each range, and a mid-range slider lands on their average.
    EXPECT_FLOAT_EQ(b->fork_spring_rate, (t.fork_spring_rate[0] + t.fork_spring_rate[1]) / 2);
    EXPECT_FLOAT_EQ(b->fork_oil_level, (t.fork_oil_level[0] + t.fork_oil_level[1]) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, (t.shock_preload[0] + t.shock_preload[1]) / 2);
    EXPECT_EQ(b->rider_vertical_spring, 0.5f);
    EXPECT_EQ(b->rider_vertical_damping, 0.5f);
    EXPECT_EQ(b->rider_forward_spring, 0.5f);
    EXPECT_EQ(b->rider_forward_damping, 0.5f);
    // Rider Mass Distribution 0.33, the total mass kept.
    EXPECT_NEAR(body_mass(BIKE_RIDER), 0.33 * t.rider_mass, 1e-5);
    float after = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        after += body_mass(i);
    // The rider body takes only its share of the rider's mass. The sum over the bodies must not
    // change, so the remainder has to sit on the bike's other bodies.
    EXPECT_NEAR(after, total, 1e-4);
}

TEST_F(BikeSetupValues, RecordsAreReadAsTheyStandAndNoArcadeWins)
{
    menu_option.stop_wheelies.index = 2;
    menu_option.rear_sprocket_adjustment.value = 2;
    menu_option.shock_rebound_adjustment.value = 100;
    menu_option.rider_mass_distribution.value = 0.5;
    menu_option.roll_limit_angle.value = 90;
    bike_setup_values s;
    // The second argument is the no-arcade rule. It turns arcade off in the values handed out
    // although the record still says Yes.
    settings_get_bike_setup(&s, 1);
    EXPECT_EQ(s.arcade, 0);
    EXPECT_EQ(s.stop_wheelies, 2);
    bike_apply_setup(b, &s);
    const bike_info& t = b->info;
    EXPECT_EQ(b->assist_flags & BIKE_ASSIST_ARCADE, 0);
    // The wheelie choice is stored just above bit 0, so index 2 appears as 2 << 1 = 4.
    EXPECT_EQ(b->assist_flags & BIKE_ASSIST_WHEELIE_MASK, 2 << 1);
    // The adjustment counts teeth and is added to the rear sprocket before the division.
    EXPECT_FLOAT_EQ(b->final_drive, (t.rear_teeth + 2) / t.countershaft_teeth);
    // A damping setting of 50 means the type's base, so 100 means twice that.
    EXPECT_FLOAT_EQ(b->shock_rebound_damping, t.shock_rebound_damping * 2);
    EXPECT_NEAR(body_mass(BIKE_RIDER), 0.5 * t.rider_mass, 1e-5);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, pi_f / 2);
    // The rule lifted: the setting applies again.
    settings_get_bike_setup(&s, 0);
    // Applied to the same bike a second time: the arcade bit must come back, so neither the record
    // nor the bike may remember the rule.
    bike_apply_setup(b, &s);
    EXPECT_NE(b->assist_flags & BIKE_ASSIST_ARCADE, 0);
}

} // namespace
