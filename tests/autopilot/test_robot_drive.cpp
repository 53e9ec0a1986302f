// The drive controller's pure rules in tables, the airborne pitch rule on
// real bodies, the personalities, and a seeded start timeline through the
// line follower: blips before the settle, full throttle against the clutch
// from then, the launch after the drop, never a false start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "autopilot/follow_line.h"
#include "autopilot/lines_store.h"
#include "autopilot/robot_drive.h"
#include "autopilot/robot_hooks.h"
#include "autopilot/robot_personality.h"
#include "autopilot/robot_roster.h"
#include "autopilot/support/autopilot_test_util.h"
#include "bike/bike.h"
#include "bike/sim_clock.h"
#include "track/ground.h"
#include "foundation/rng.h"

using namespace ap_test;

namespace {

const float kPi = 3.14159265f;

TEST(RobotDrive, TurnRadiusTable)
{
    struct row {
        float x, l, F, want;
    } rows[] = {
        {1e6f, 5, -1, 10},       // target behind, right: +10
        {1e6f, -5, 0, -10},      // behind, left: -10
        {1e6f, 5, 20, 20.8333f}, // upright: the lateral error tripled
        {0, 5, 20, 127.5f},      // no circle: the whole target tripled
        {-1e6f, -5, 20, -20.8333f},
        {20, 20, 20, 20},        // on the current circle: it stays
        // Abeam, deep inside the current circle: the push carried the target
        // past the centre and asked for the current turn; now the circle
        // through the target, never short of it.
        {-55, -37, 5, -18.84f},
        {20, -30, 5, -15.42f},   // abeam on the other side: no wider than through it
        {20, 50, 10, 38.1f},     // outside the circle: corrected past it, as before
    };
    for (const row& r : rows)
        EXPECT_NEAR(autopilot_turn_radius_lf(r.x, r.l, r.F), r.want, 0.01f * std::fabs(r.want))
            << r.x << " " << r.l << " " << r.F;
    EXPECT_TRUE(std::isfinite(autopilot_turn_radius_lf(0, 0, 1)));  // straight ahead of a point circle
}

TEST(RobotDrive, BoxCornersAndTheFollowTest)
{
    const autopilot_vframe north = autopilot_velocity_frame({0, 0, -10});
    v3 c[4];
    autopilot_box_corners(c, {0, 0, 0}, north, -2, -14, 2, 4);
    const v3 want[4] = {{-2, 0, -14}, {-2, 0, 4}, {2, 0, 4}, {2, 0, -14}};
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(c[k].x, want[k].x);
        EXPECT_FLOAT_EQ(c[k].z, want[k].z);
    }
    // Side by side on parallel headings: same-index edges are parallel.
    v3 beside[4];
    autopilot_box_corners(beside, {3, 0, 0}, north, -2, -14, 2, 4);
    EXPECT_EQ(autopilot_boxes_cross(c, beside), 0);
    // A rider crossing from left to right 8 ft ahead.
    const autopilot_vframe east = autopilot_velocity_frame({10, 0, 0});
    v3 across[4];
    autopilot_box_corners(across, {-3, 0, -8}, east, -2, -14, 2, 4);
    EXPECT_EQ(autopilot_boxes_cross(c, across), 1);
    // At rest the frame faces +z backward and stays finite.
    const autopilot_vframe rest = autopilot_velocity_frame({0, 0, 0});
    EXPECT_FLOAT_EQ(rest.z.z, 1);
    EXPECT_FLOAT_EQ(rest.x.x, 1);
}

TEST(RobotDrive, FollowSpeedCapTable)
{
    struct row {
        float t, d, s_o, v, s, want;
        int slowed;
    } rows[] = {
        {2, 10, 20, 30, 40, 20, 0},   // within 3 s of the drop: f = 0, capped at the leader's speed
        {10, 10, 20, 30, 40, 15, 0},  // f = 1: 20 ft, and a quarter below the leader
        {10, 100, 20, 30, 40, 40, 0}, // far ahead: braking in time
        {10, 25, 20, 30, 40, 20, 1},  // not room to brake: the leader's speed, ring cleared
        {10, 30, 50, 30, 40, 40, 0},  // faster leader ahead
    };
    for (const row& r : rows) {
        int slowed = 0;
        EXPECT_NEAR(autopilot_follow_rule(r.t, r.d, r.s_o, r.v, r.s, &slowed), r.want, 1e-3f) << r.t << " " << r.d;
        EXPECT_EQ(slowed, r.slowed) << r.t << " " << r.d;
    }
    EXPECT_FLOAT_EQ(autopilot_follow_distance(0), 12);
    EXPECT_FLOAT_EQ(autopilot_follow_distance(4), 16);
    EXPECT_FLOAT_EQ(autopilot_follow_distance(500), 12 + 8 * 0.2f);  // t held at 100
}

TEST(RobotDrive, LaunchSlewAndGuardsTable)
{
    test_bike b;
    b->info.gear_ratios[1] = 1.5f;
    struct row {
        float x, clutch, sit;
        int auto_shift;
    } rows[] = {{-1, 0, 1, 0}, {0, 0, 1, 0}, {0.1f, 0.4f, 0.6f, 0}, {0.2f, 0.8f, 0.2f, 1}, {1, 1, 0, 1}};
    for (const row& r : rows) {
        b->inputs.gear = 0;
        EXPECT_NEAR(autopilot_launch(b.get(), r.x), r.clutch, 1e-6f);
        EXPECT_NEAR(b->inputs.sit_dab, r.sit, 1e-6f);
        EXPECT_EQ((b->assist_flags & BIKE_ASSIST_AUTO_SHIFT) != 0, r.auto_shift != 0) << r.x;
        EXPECT_EQ(b->inputs.throttle, 1);
        EXPECT_EQ(b->inputs.front_brake + b->inputs.rear_brake, 0);
        if (!r.auto_shift) {
            EXPECT_EQ(b->inputs.gear, 1);
        }
    }
    b->crash_timer = 100;
    autopilot_launch(b.get(), 0.5f);
    EXPECT_EQ(b->inputs.throttle, 0);
    EXPECT_EQ(b->inputs.sit_dab, 0);

    struct slew {
        float c, prev;
        int recent;
        float want;
    } slews[] = {{0, 1, 0, 1 - 1.0f / 32}, {1, 0, 0, 1}, {1, 0, 1, 1.0f / 32}, {0, 1, 1, 0}, {0.5f, 0.5f, 0, 0.5f}};
    for (const slew& s : slews)
        EXPECT_FLOAT_EQ(autopilot_throttle_slew(s.c, s.prev, s.recent), s.want);

    // No NaN from the turning circle at zero lean or at rest, nor from the
    // jump time at rest.
    EXPECT_FLOAT_EQ(autopilot_current_radius(30, 1, 0), 1e6f);
    EXPECT_FLOAT_EQ(autopilot_current_radius(0, 1, 0), 0);
    EXPECT_NEAR(autopilot_current_radius(32, 1, -kPi / 4), 32, 1e-3f);  // leaning right: turning right
    EXPECT_FLOAT_EQ(autopilot_time_to_jump(5, 2, 10, 0), 1e6f);
    EXPECT_FLOAT_EQ(autopilot_time_to_jump(-1, 2, 10, 20), 1e6f);
    EXPECT_FLOAT_EQ(autopilot_time_to_jump(6, 2, 10, 20), 1.5f);
}

TEST(RobotDrive, SpeedControlPedalsAndAirbornePitch)
{
    test_bike b;
    b->info.shift_rpm[0] = 6000;
    b->rear_contact.contact.depth = 0.1f;
    struct row {
        float v, target, throttle, brake;
    } rows[] = {{10, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20.5f, 20, 0, 0.5f}, {30, 20, 0, 1}};
    for (const row& r : rows) {
        b->inputs.gear = 2;
        autopilot_speed_control(b.get(), r.v, r.target);
        EXPECT_NEAR(b->inputs.throttle, r.throttle, 1e-5f);
        EXPECT_NEAR(b->inputs.rear_brake, r.brake, 1e-5f);
        EXPECT_EQ(b->inputs.clutch, 1);
    }
    // First gear: the clutch slips below the downshift speed.
    b->inputs.gear = 0;
    b->engine_speed = 5500 / 9.549296f;
    autopilot_speed_control(b.get(), 10, 20);
    EXPECT_NEAR(b->inputs.clutch, 0.5f, 1e-3f);

    // In the air with the nose more than 1 ft above the rear wheel: rear
    // brake; nose low and falling: throttle open.
    b->rear_contact.contact.depth = 0;
    dBodySetPosition(b->bodies[BIKE_FRONT_WHEEL], 0, 12, -4);
    dBodySetPosition(b->bodies[BIKE_REAR_WHEEL], 0, 10, 0);
    dBodySetAngularVel(b->bodies[BIKE_FRAME], 0, 0, 0);
    autopilot_speed_control(b.get(), 40, 40);
    EXPECT_EQ(b->inputs.throttle, 0);
    EXPECT_EQ(b->inputs.rear_brake, 1);
    EXPECT_EQ(b->inputs.clutch, 0);
    dBodySetPosition(b->bodies[BIKE_FRONT_WHEEL], 0, 9, -4);
    dBodySetAngularVel(b->bodies[BIKE_FRAME], -1, 0, 0);
    autopilot_speed_control(b.get(), 40, 40);
    EXPECT_EQ(b->inputs.throttle, 1);
    EXPECT_EQ(b->inputs.rear_brake, 0);
    EXPECT_FLOAT_EQ(b->inputs.clutch, 0.125f);
}

TEST(RobotPersonality, NamesRowsAndTheRoster)
{
    test_bike b;
    log_capture log;
    const char* names[] = {"dace", "orin", "pell", "tester"};
    for (int i = 0; i < 4; i++) {
        bike_set_autopilot_personality(b.get(), names[i]);
        EXPECT_EQ(b->ap.personality, i + 1);
    }
    bike_set_autopilot_personality(b.get(), "empty");  // row 0 is never chosen by name
    EXPECT_EQ(b->ap.personality, 1);
    EXPECT_NE(log.text().find("auto pilot personality 'empty' not found"), std::string::npos);

    int orin = 0, dace = 0, pell = 0, small = 0;
    for (int i = 0; i < ROBOT_ROSTER_ROWS; i++) {
        const robot_roster_row& r = robot_roster[i];
        EXPECT_EQ(std::stoi(r.number), 20 + i);
        const std::string p = r.personality;
        orin += p == "orin";
        dace += p == "dace";
        pell += p == "pell";
        small += std::string(r.model).find("125") != std::string::npos;
        if (p == "pell") {
            EXPECT_NE(r.bike_graphics, nullptr);
            EXPECT_NE(r.wheel_graphics, nullptr);
        }
    }
    EXPECT_EQ(orin, 40);
    EXPECT_EQ(dace, 20);
    EXPECT_EQ(pell, 20);
    EXPECT_EQ(small, 20);
    EXPECT_STREQ(robot_roster[39].model, "yz250f_se(2006)");
    EXPECT_STREQ(robot_roster[61].bike_graphics, "@crf250-alt2.png");
}

// The start: a robot on a straight line behind a gate that drops at 14 s.
class RobotStart : public ::testing::Test {
protected:
    track_folder_fixture track{straight_gates(4, "0 1 2 3", "0 1 2 3")};
    void SetUp() override
    {
        clear_table();
        set_line(&autopilot_row_slots(0)[0], straight_samples(40, 0, 0, 10, 0, 30));
        race_clock = {0, 14 * 128};
        rng_seed(1234);
    }
    void TearDown() override { race_clock = {}; }
    // A "dace" robot at the line's start after its first pick at tick 3000,
    // riding back to the line (the test bike has no steering for driving).
    void first_pick_riding_back(test_bike& b)
    {
        b.place(0, 2, 0, 1, 0, 0);
        bike_set_autopilot_personality(b.get(), "dace");
        race_clock = {3000, 100};
        b->ap.recovery_state = 3;
        b->ap.last_advance_tick = 3000;
        autopilot_follow_line(b.get());
    }
    // The same after the first pick on the hairpin's line (defined with it).
    void first_pick_riding_back_on_hairpin(test_bike& b);
    // The first path sample at x along the line, -1 for none.
    static int sample_at(test_bike& b, float x)
    {
        const line_sample* s = (const line_sample*)b->ap.robot_path.data;
        for (int i = 0; i < b->ap.robot_path.count; i++)
            if (s[i].x == x)
                return i;
        return -1;
    }
};

TEST_F(RobotStart, BlipsThenFullThrottleThenTheLaunchAfterTheDrop)
{
    for (const char* who : {"dace", "pell"}) {
        test_bike b;
        b->info.gear_ratios[1] = 1.5f;
        b.place(0, 2, 0, 1, 0, 0);
        bike_set_autopilot_personality(b.get(), who);
        int blips = 0, last_throttle = 0, first_clutch = -1;
        bool false_start = false, held_full = true;
        const int start = race_clock.start_tick;
        for (race_clock.tick = 0; race_clock.tick < start + 2 * 128; race_clock.tick++) {
            autopilot_follow_line(b.get());
            const bike_inputs& in = b->inputs;
            const int throttle = in.throttle > 0.5f;
            const double t = race_clock.tick / 128.0;
            if (t < autopilot_settle_time && throttle && !last_throttle)
                blips++;
            last_throttle = throttle;
            if (race_clock.tick <= start && (in.clutch != 0 || in.front_brake != 1 || in.rear_brake != 1))
                false_start = true;
            // From the settle (up to half a second after 5 s) to the drop: full throttle.
            if (t > autopilot_settle_time + 0.5 && race_clock.tick <= start && in.throttle != 1)
                held_full = false;
            if (first_clutch < 0 && in.clutch > 0)
                first_clutch = race_clock.tick;
        }
        EXPECT_GE(blips, 1) << who;
        EXPECT_FALSE(false_start) << who;
        EXPECT_TRUE(held_full) << who;
        const autopilot_personality_row& p = autopilot_personality[b->ap.personality];
        const double after = (first_clutch - start) / 128.0;
        EXPECT_GE(after, p.reaction_min) << who;
        EXPECT_LE(after, p.reaction_max + 2.0 / 128) << who;
        EXPECT_EQ(b->inputs.clutch, 1) << who;  // launched, clutch home
    }
}

TEST_F(RobotStart, WithoutLinesTheRobotStandsBrakingAndTheLogSaysWhy)
{
    clear_table();
    lines_load_count++;  // a new race
    test_bike b, c;
    b.place(0, 2, 0, 1, 0, 0);
    c.place(4, 2, 0, 1, 0, 0);
    bike_set_autopilot_personality(b.get(), "dace");
    bike_set_autopilot_personality(c.get(), "orin");
    log_capture log;
    for (race_clock.tick = 0; race_clock.tick < race_clock.start_tick + 256; race_clock.tick++) {
        for (bike* r : {b.get(), c.get()}) {
            autopilot_follow_line(r);
            ASSERT_EQ(r->inputs.throttle, 0);
            ASSERT_EQ(r->inputs.front_brake, 1);
            ASSERT_EQ(r->inputs.rear_brake, 1);
            ASSERT_EQ(r->inputs.sit_dab, 1);
        }
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("this track has no racing lines (no 'lines_novice' in its folder"), std::string::npos)
        << text;
    EXPECT_NE(text.find("make them with rv_linesgen"), std::string::npos) << text;
    // Said once for the field, not every tick nor for every robot.
    EXPECT_EQ(text.find("no racing lines", text.find("no racing lines") + 1), std::string::npos) << text;
}

// A first line that comes long after the drop: no progress is asked for
// before it came, so the robot is not sent straight into recovery.
TEST_F(RobotStart, ALateFirstPickStartsTheProgressClockThere)
{
    clear_table();
    test_bike b;
    b.place(0, 2, 0, 1, 0, 0);
    bike_set_autopilot_personality(b.get(), "dace");
    race_clock = {4999, 4990};
    autopilot_follow_line(b.get());  // no line yet: stands
    EXPECT_EQ(b->ap.robot_path.count, 0);
    set_line(&autopilot_row_slots(0)[0], straight_samples(40, 0, 0, 10, 0, 30));
    race_clock.tick = 5000;
    autopilot_follow_line(b.get());
    EXPECT_GT(b->ap.robot_path.count, 40);
    EXPECT_EQ(b->ap.last_advance_tick, 5000);
    EXPECT_EQ(b->ap.recovery_state, 0);
}

// Riding back to a path whose target sample lies at the frame itself: the
// steer stays a number.
TEST_F(RobotStart, RecoveryWithTheTargetAtTheFrameSteersStraight)
{
    clear_table();
    set_line(&autopilot_row_slots(0)[0], straight_samples(40, 0, 0, 0, 0, 10));
    test_bike b;
    b.place(0, 2, 0, 1, 0, 0);
    bike_set_autopilot_personality(b.get(), "dace");
    race_clock = {3000, 100};
    autopilot_follow_line(b.get());  // the first pick
    ASSERT_GT(b->ap.robot_path.count, 20);
    b->ap.path_index = 10;
    b->ap.recovery_state = 3;
    b.place(0, 2, 0, 1, 0, 0);
    race_clock.tick = 3001;
    autopilot_follow_line(b.get());
    EXPECT_EQ(b->ap.path_index, 11);       // advanced once...
    EXPECT_EQ(b->ap.recovery_state, 2);    // ...and still recovering
    EXPECT_EQ(b->inputs.front_brake, 0);   // riding, not standing
    EXPECT_TRUE(std::isfinite(b->inputs.steer));
    EXPECT_FLOAT_EQ(b->inputs.steer, 0);
}

// A robot stuck for 40 s is restarted at another sample of its path
// between where it stands and its next gate: never past the gate (from
// there it could no longer take it, and its laps would stop counting), nor
// far behind where it stands (fallen facing back, it was sent back along
// its whole path).
TEST_F(RobotStart, StuckFortySecondsRestartsBeforeTheNextGate)
{
    test_bike b;
    first_pick_riding_back(b);
    const int count = b->ap.robot_path.count;
    ASSERT_GT(count, 20);
    struct row {
        float x, z, hx;
        int gates_passed, index;
        float lo, hi;  // where the restart sample may lie
    } rows[] = {
        {0, 40, 1, 0, 2, -20, 20 + 4},  // pushed off the path: its target out of reach
        {50, 6, -1, 2, 10, 50 - 4, 60 + 4},  // fallen facing back, the gate at x = 60 next
    };
    for (const row& r : rows)
        for (int k = 0; k < count; k++) {
            b.place(r.x, 2, r.z, r.hx, 0, 0);
            b->ap.gates_passed = r.gates_passed;
            b->ap.path_index = r.index;
            b->ap.recovery_state = 3;
            b->ap.last_advance_tick = 0;
            race_clock.tick = 6000 + k;  // every restart sample the tick could give
            autopilot_follow_line(b.get());
            ASSERT_EQ(b->ap.last_advance_tick, race_clock.tick);
            const line_sample& s = ((const line_sample*)b->ap.robot_path.data)[b->ap.path_index];
            EXPECT_GE(s.x, r.lo) << r.x << ", tick " << race_clock.tick;
            EXPECT_LE(s.x, r.hi) << r.x << ", tick " << race_clock.tick;
        }
}

// Two robots riding back to their line side by side, touching, steer for
// the same point: the one behind gives way instead of pushing into the
// other, so they come apart.
bike* pair_slots[2];
bike* pair_slot(int slot) { return pair_slots[slot]; }

TEST_F(RobotStart, RidingBackTheOneBehindGivesWayToTheOneItTouches)
{
    test_bike behind, ahead;
    behind.place(10, 2, 1, 1, 0, 5);
    ahead.place(12, 2, -1, 1, 0, 5);
    for (bike* b : {behind.get(), ahead.get()})
        bike_set_autopilot_personality(b, "dace");
    const autopilot_rider_hooks saved = autopilot_riders;
    pair_slots[0] = behind.get();
    pair_slots[1] = ahead.get();
    autopilot_riders.slot_bike = pair_slot;
    autopilot_riders.slots = 2;
    race_clock = {3000, 100};
    for (bike* b : {behind.get(), ahead.get()}) {
        b->ap.recovery_state = 3;
        autopilot_follow_line(b);  // the first pick
        b->ap.path_index = 9;      // the target 80 ft ahead, at x = 90
    }
    for (int touching : {0, 1}) {
        race_clock.tick++;
        for (bike* b : {behind.get(), ahead.get()}) {
            b->last_pair_tick = touching ? race_clock.tick - 1 : -1000;
            b->ap.recovery_state = 3;
        }
        for (bike* b : {behind.get(), ahead.get()})
            autopilot_follow_line(b);
        EXPECT_GT(ahead->inputs.throttle, 0) << touching;
        if (touching) {
            EXPECT_EQ(behind->inputs.throttle, 0);
            EXPECT_GT(behind->inputs.rear_brake, 0);
        } else {
            EXPECT_GT(behind->inputs.throttle, 0);
        }
    }
    autopilot_riders = saved;
}

// A slow rider straight ahead on the same heading is followed: the boxes'
// edges run side by side and never cross, so the box test alone missed him
// and the robot behind rode into his back. One 3 ft to the side is not.
TEST(RobotFollow, ASlowRiderStraightAheadInTheLaneIsFollowed)
{
    struct row {
        float x, z, speed;
        bool follows;
    } rows[] = {
        {25, 0.5f, 5, true},    // 15 ft ahead, in the lane
        {25, -1.5f, 5, true},
        {60, 0, 5, false},      // beyond the box (4 + 25 ft)
        {25, 3, 5, false},      // side by side 3 ft over: never seen
        {5, 0, 5, false},       // behind
    };
    const autopilot_rider_hooks saved = autopilot_riders;
    for (const row& r : rows) {
        test_bike behind, ahead;
        behind.place(10, 2, 0, 1, 0, 25);
        ahead.place(r.x, 2, r.z, 1, 0, r.speed);
        pair_slots[0] = behind.get();
        pair_slots[1] = ahead.get();
        autopilot_riders.slot_bike = pair_slot;
        autopilot_riders.slots = 2;
        EXPECT_EQ(autopilot_rider_to_follow(behind.get()) == ahead.get(), r.follows) << r.x << " " << r.z;
    }
    autopilot_riders = saved;
}

// Riding back, a robot aims at its target sample but no farther than just
// past its next gate: aiming beyond, it cut across the inside of turns and
// missed gates.
TEST_F(RobotStart, RidingBackAimsNoFartherThanTheNextGate)
{
    test_bike b;
    first_pick_riding_back(b);  // the line along x, 10 ft a sample
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    struct row {
        int gates_passed;
        float index_x, want_x;
        float at_x = 0;  // where the bike stands
    } rows[] = {
        {0, 150, 40},  // gates at x = 20, 40, 60, 80: two samples past
        {2, 150, 80},
        {0, 30, 30},   // short of that: its own target
        {3, 70, 70},
        {0, 150, 40, 100},  // carried on past a gate it never took
        {1, 150, 60, 120},
        {0, 150, 20, 40},   // on the sample past it, outside its circle: back to it
        {2, 150, 60, 84},
    };
    for (const row& r : rows) {
        b.place(r.at_x, 2, 0, 1, 0, 0);
        b->ap.gates_passed = r.gates_passed;
        b->ap.path_index = sample_at(b, r.index_x);
        ASSERT_GE(b->ap.path_index, 0);
        EXPECT_EQ(s[autopilot_recovery_target(b.get())].x, r.want_x) << r.gates_passed << " " << r.index_x;
    }
}

// A gate with a wide circle whose centre lies off the line (the finish's
// is 78 ft across): the sample nearest its centre lies short of its line,
// and robots riding back stood on a target there, waiting for a gate they
// could not reach. The target lies past the line.
TEST_F(RobotStart, RidingBackTheTargetLiesPastAWideGatesLine)
{
    test_bike b;
    first_pick_riding_back(b);  // the line along x, 10 ft a sample
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(0)];
    const checkpoint saved = c;
    c.centre[0] = 30;
    c.centre[2] = 20;
    c.direction[0] = 0.6f;
    c.direction[2] = 0.8f;
    c.radius = 78;  // nearest sample x = 30, its line crossed between x = 50 and 60
    b->ap.gates_passed = 0;
    b->ap.path_index = b->ap.robot_path.count - 1;
    const line_sample& t = s[autopilot_recovery_target(b.get())];
    EXPECT_TRUE(track_checkpoint_passed(&c, t.x, t.y, t.z)) << t.x;
    EXPECT_EQ(t.x, 70);
    c = saved;
}

// Riding back, the target index waits two samples past a gate not yet
// taken, however close the robot comes to it: run on past the gate, it
// handed the robot back to its line beyond a gate it had missed.
TEST_F(RobotStart, RidingBackTheTargetWaitsPastAGateNotTaken)
{
    test_bike b;
    first_pick_riding_back(b);
    const int i = sample_at(b, 40);
    ASSERT_GE(i, 0);
    for (int passed : {0, 1}) {
        b.place(45, 2, 0, 1, 0, 10);  // just past the sample at x = 40, riding on
        b->ap.gates_passed = passed;  // the gate at x = 20 missed, or taken
        b->ap.path_index = i;
        b->ap.recovery_state = 3;
        race_clock.tick++;
        b->ap.last_advance_tick = race_clock.tick;
        autopilot_follow_line(b.get());
        EXPECT_EQ(b->ap.path_index, passed ? i + 1 : i) << passed;
    }
}

// A line folded on itself in a tight turn (the lines tool made one on the
// S course's west turn: two samples stepping back against the way it came)
// joins the path without the samples that step back. Held at one, the
// index stood until the robot was sent riding back, and the target jumping
// back beside the robot asked for a turn that laid the bike down.
TEST_F(RobotStart, ALineFoldedOnItselfJoinsThePathWithoutItsStepsBack)
{
    clear_table();
    std::vector<line_sample> line = straight_samples(8, 0, 0, 10, 0);  // x 0 to 70
    for (const line_sample& back : straight_samples(2, 64, 1, 3, 1))     // (64, 1), (67, 2)
        line.push_back(back);
    for (const line_sample& on : straight_samples(5, 74, 3, 10, 0))      // x 74 to 114
        line.push_back(on);
    set_line(&autopilot_row_slots(0)[0], line);
    test_bike b;
    first_pick_riding_back(b);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    const int n = b->ap.robot_path.count, from = sample_at(b, 10);  // past the join at the robot
    ASSERT_GE(from, 0);
    EXPECT_EQ(sample_at(b, 64), -1);
    EXPECT_EQ(sample_at(b, 67), -1);
    EXPECT_EQ(s[n - 1].x, 114);  // the line goes on after the fold
    for (int i = from + 1; i < n; i++)
        EXPECT_GT(s[i].x, s[i - 1].x) << "sample " << i << " steps back";
}

// A robot that rides across its line, well off it, is not readied for the
// jump ahead (held upright, it rode straight on off the track); one riding
// along it, or crossing it close by, is.
TEST_F(RobotStart, CrossingItsLineWellOffItIsNotReadiedForAJump)
{
    test_bike b;
    first_pick_riding_back(b);  // the line along x
    struct row {
        float z, hx, hz;
        int crossing;
    } rows[] = {
        {0, 1, 0, 0},      // on the line, along it
        {30, 1, 0, 0},     // off it, riding along
        {30, 1, -1.2f, 1}, // off it, heading 50 degrees across
        {30, 0, -1, 1},    // straight across
        {5, 0, -1, 0},     // across, but 5 ft off
        {30, 1, -0.9f, 0}, // 42 degrees: still along
    };
    const int i = sample_at(b, 40);
    ASSERT_GE(i, 0);
    for (const row& r : rows) {
        b.place(40, 2, r.z, r.hx, r.hz, 30);
        EXPECT_EQ(autopilot_crossing_line(b.get(), i), r.crossing) << r.z << " " << r.hx << " " << r.hz;
    }
}

// A robot riding back to its line that has touched another bike without a
// break for 2 s, or that is being pulled free, passes through the others
// until it is clear of them.
TEST_F(RobotStart, ARobotLockedToAnotherIsReleasedUntilClear)
{
    test_bike b;
    first_pick_riding_back(b);
    struct step {
        int ticks, recovery, touching, since_advance;
        int released;  // after the step
    } steps[] = {
        {255, 3, 1, 0, 0},    // touching, not yet 2 s
        {2, 3, 1, 0, 1},      // 2 s without a break
        {50, 3, 1, 0, 1},     // held while it still touches
        {1, 3, 0, 0, 0},      // clear: contacts again
    };
    for (const step& s : steps) {
        for (int i = 0; i < s.ticks; i++) {
            race_clock.tick++;
            b->ap.recovery_state = s.recovery;
            b->ap.last_advance_tick = race_clock.tick - s.since_advance * 128;
            b->last_pair_tick = s.touching ? race_clock.tick - 1 : -1000;
            b.place(0, 2, 0, 1, 0, 0);
            autopilot_follow_line(b.get());
        }
        EXPECT_EQ(b->pair_release, s.released) << s.ticks << " " << s.recovery << " " << s.touching;
    }
    // Pulled free (19 s without progress), touching or not. The test bike
    // has no steering joint for the pull itself: the rule is read alone.
    race_clock.tick++;
    b->ap.last_advance_tick = race_clock.tick - 20 * 128;
    EXPECT_EQ(autopilot_released_from_tangle(b.get(), race_clock.tick), 1);
}

// A robot pulled against a statue toward its line passes through statues
// while it is pulled free, and after that until it is clear of them.
TEST_F(RobotStart, ARobotPulledFreePassesThroughStatuesUntilClear)
{
    test_bike b;
    first_pick_riding_back(b);
    struct step {
        int pulled, touching;
        int released;
    } steps[] = {
        {0, 1, 0},  // riding back against one: it still meets it
        {1, 1, 1},  // pulled free
        {0, 1, 1},  // riding on again, still inside one
        {0, 0, 0},  // clear
        {1, 0, 1},  // pulled free, touching or not
    };
    for (const step& s : steps) {
        race_clock.tick++;
        b->ap.recovery_state = 3;
        b->ap.last_advance_tick = race_clock.tick - (s.pulled ? 20 : 1) * 128;
        b->last_statue_tick = s.touching ? race_clock.tick - 1 : -1;
        EXPECT_EQ(autopilot_released_from_statues(b.get(), race_clock.tick), s.released) << s.pulled << s.touching;
        EXPECT_EQ(b->statue_release, s.released);
    }
}

// A hand-made tile map on the ground for a test, dirt (type 1) where
// `dirt` says, grass elsewhere; the ground as it was afterwards.
class tile_map_on_ground {
public:
    template <class F>
    explicit tile_map_on_ground(F dirt)
    {
        ground* g = current_ground;
        saved_ = *g;
        g->n = 7;
        g->cell_size = 2;
        g->tile_size = 4;
        g->tile_type_count = 2;
        g->tile_match[0] = 0;
        g->tile_match[1] = (1 << 16) | (1 << 8);
        map_.resize(128 * 128);
        for (int j = 0; j < 128; j++)
            for (int i = 0; i < 128; i++)
                map_[(size_t)j * 128 + i] = dirt(i * 4 + 2.0f, j * 4 + 2.0f) ? 1 : 0;
        g->tile_map = map_.data();
    }
    ~tile_map_on_ground() { *current_ground = saved_; }

private:
    ground saved_;
    std::vector<uint8_t> map_;
};

// A hairpin: dirt legs 12 ft wide at z = 40 and z = 64, grass between,
// joined past x = 200; the gates' row at z = 0 on dirt too. The line runs
// east along the near leg, round the turn and back west along the far one.
bool hairpin_dirt(float x, float z)
{
    return (x < 204 && (std::fabs(z - 40) <= 6 || std::fabs(z - 64) <= 6)) || (x >= 196 && x < 216 && z > 34 && z < 70) ||
           (x < 100 && z < 4);
}

std::vector<line_sample> hairpin_line()
{
    std::vector<line_sample> s = straight_samples(19, 20, 40, 10, 0);  // x 20..200
    for (const line_sample& t : std::vector<line_sample>{{208, 1.5f, 44, 30, 0}, {212, 1.5f, 52, 30, 0}, {208, 1.5f, 60, 30, 0}})
        s.push_back(t);
    for (const line_sample& t : straight_samples(19, 200, 64, -10, 0))
        s.push_back(t);
    return s;
}

void RobotStart::first_pick_riding_back_on_hairpin(test_bike& b)
{
    clear_table();
    set_line(&autopilot_row_slots(0)[0], hairpin_line());
    first_pick_riding_back(b);
}

// Riding back, a robot aims along the course, never across what is not:
// with its target index on the hairpin's far leg, straight across the
// grass, it aims at the farthest sample ahead on its own leg that it
// reaches over the dirt. Standing on the grass between the legs, it rides
// to the nearest sample.
TEST_F(RobotStart, RidingBackAimsAlongTheCourseNotAcrossTheGrass)
{
    const tile_map_on_ground dirt(hairpin_dirt);
    test_bike b;
    first_pick_riding_back_on_hairpin(b);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    int far_leg = -1;
    for (int i = 0; i < b->ap.robot_path.count; i++)
        if (s[i].x == 100 && s[i].z == 64)
            far_leg = i;
    ASSERT_GE(far_leg, 0);
    struct row {
        float x, z;             // where the bike stands
        float want_x, want_z;   // the sample it aims at
    } rows[] = {
        {100, 40, 170, 40},  // on the near leg: the farthest within 80 ft along it
        {150, 42, 208, 44},  // into the turn over the dirt; the next lies across grass
        {100, 52, 100, 64},  // on the grass between, 12 ft from either: the nearest
    };
    for (const row& r : rows) {
        b.place(r.x, 2, r.z, 1, 0, 0);
        b->ap.path_index = far_leg;
        const line_sample& t = s[autopilot_recovery_target(b.get())];
        EXPECT_EQ(t.x, r.want_x) << r.x << " " << r.z;
        EXPECT_EQ(t.z, r.want_z) << r.x << " " << r.z;
    }
}

// Riding back from well off the course (no sample of its path reached over
// the tiles) with its target behind, a robot at walking pace turns toward
// it on the spot, foot down, the bar at full lock to the target's side, as
// it does over the tiles: leaning into the turn at 15 ft/s it rode a loop
// 35 ft across over the grass.
TEST_F(RobotStart, RidingBackFromOffTheCourseTurnsRoundOnTheSpot)
{
    const tile_map_on_ground dirt(hairpin_dirt);
    test_bike b;
    first_pick_riding_back_on_hairpin(b);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    const int at = sample_at(b, 100);
    ASSERT_GE(at, 0);
    ASSERT_EQ(s[at].z, 40);
    struct row {
        float x;     // where the bike stands on the grass, z = 10, facing north
        float steer; // the target (100, 40) behind it, to its right: -1; left: +1
    } rows[] = {{80, -1}, {120, 1}};
    for (const row& r : rows) {
        b.place(r.x, 2, 10, 0, -1, 0);
        b->ap.path_index = at;
        b->ap.recovery_state = 3;
        race_clock.tick++;
        b->ap.last_advance_tick = race_clock.tick;
        autopilot_follow_line(b.get());
        EXPECT_EQ(b->ap.path_index, at) << r.x;  // 36 ft off: not reached
        EXPECT_FLOAT_EQ(b->inputs.steer, r.steer) << r.x;
        EXPECT_EQ(b->inputs.sit_dab, 1) << r.x;
    }
}

// Riding back, a robot standing on the last sample it reaches over the
// tiles, the line on from it running off them (inside a turn), aims on at
// the next sample that it reaches over the tiles but for the last few feet;
// it stood there until it was put back 40 s on.
TEST_F(RobotStart, RidingBackStandingOnTheLastSampleOverTheTilesItAimsOn)
{
    // Dirt up to z = 8; the line along z = 0 to x = 60, then 4 ft off it.
    const tile_map_on_ground dirt([](float x, float z) { return x < 200 && z < 8; });
    clear_table();
    std::vector<line_sample> line = straight_samples(7, 0, 0, 10, 0);
    for (const line_sample& t : straight_samples(12, 70, 12, 10, 0))
        line.push_back(t);
    set_line(&autopilot_row_slots(0)[0], line);
    test_bike b;
    first_pick_riding_back(b);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    struct row {
        float x;               // where the bike stands, on the line
        float want_x, want_z;  // the sample it aims at
    } rows[] = {
        {60, 70, 12},  // on the last one over the dirt: the next, 4 ft off
        {50, 60, 0},   // short of it: that one
    };
    for (const row& r : rows) {
        b.place(r.x, 2, 0, 1, 0, 0);
        b->ap.gates_passed = 3;
        b->ap.path_index = sample_at(b, 120);
        ASSERT_GE(b->ap.path_index, 0);
        const line_sample& t = s[autopilot_recovery_target(b.get())];
        EXPECT_EQ(t.x, r.want_x) << r.x;
        EXPECT_EQ(t.z, r.want_z) << r.x;
    }
}

// On a short lap the samples kept behind the target pass the next gate a
// lap earlier as well: the pass nearest the target index is the one that
// bounds how far a robot riding back may aim, not the older one.
TEST_F(RobotStart, RidingBackTheNextGateIsThePassNearestTheTarget)
{
    clear_table();
    // Out along z = 0 through the first gate (x = 20), back along z = 2
    // past it again.
    std::vector<line_sample> loop = straight_samples(10, 0, 0, 10, 0);
    for (const line_sample& t : straight_samples(10, 90, 2, -10, 0))
        loop.push_back(t);
    set_line(&autopilot_row_slots(0)[0], loop);
    test_bike b;
    first_pick_riding_back(b);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    int back = -1;
    for (int i = 0; i < b->ap.robot_path.count; i++)
        if (s[i].x == 40 && s[i].z == 2)
            back = i;
    ASSERT_GE(back, 0);
    b.place(50, 2, 2, -1, 0, 0);
    b->ap.gates_passed = 0;
    b->ap.path_index = back;
    EXPECT_EQ(autopilot_recovery_target(b.get()), back);
}

TEST(RobotFollow, HumanRiderIsNeverTouched)
{
    test_bike b;
    b->assist_flags = 0x01;
    b->inputs.throttle = 0.3f;
    autopilot_follow_line(b.get());
    EXPECT_EQ(b->assist_flags, 0x01);
    EXPECT_FLOAT_EQ(b->inputs.throttle, 0.3f);
}

}  // namespace
