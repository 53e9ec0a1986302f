// A scripted player on hollowcrest through the frame loop, the real
// bindings and the race step: the gate holds it until the drop, it passes
// the first checkpoints in order; online, rolling off early is a false
// start that holds the rider until 15 s after the drop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"
#include "game/race/race_rules.h"
#include "game/race/race_step.h"
#include "game/support/race_test_util.h"
#include "platform/volp_options.h"
#include "platform/volp_test_window.h"
#include "platform/volp_time.h"
#include "presentation/settings_options.h"
#include "track/scenery.h"
#include "track/support/track_test_shared.h"
#include "track/timing_gates.h"
#include "track/track_load.h"
#include "platform/support/test_files.h"

using namespace race_test;

namespace {

class RaceRide : public ::testing::Test {
protected:
    static void SetUpTestSuite() { use_stage_game(); }
    static void TearDownTestSuite()
    {
        free_riders();
        track_free();
    }
    void SetUp() override
    {
        clear_race();
        settings_reset_defaults();
        ASSERT_TRUE(choose_track("hollowcrest"));
        frame_hooks = {};
        volp_time_use_virtual(0);
        frame_loop.lock_fps = 32;
        frame_loop.warp = 0;
        game_clock = 0;
    }
    void TearDown() override
    {
        controls_release();
        volp_test_window_close(window);
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        frame_hooks = {};
        controls_local_bike = nullptr;
        race_hooks.online = nullptr;
        race_hooks.own_slot = nullptr;
        race_hooks.race_entry = nullptr;
        volp_time_use_real();
    }
    // Opens the window with the script and wires the loop as the game does:
    // events to the bindings, controls to the local bike, then the race step.
    void open_with_script(const std::string& text)
    {
        const std::string path = rv_temp_dir() + "/ride.txt";
        rv_write_file(path, text);
        setenv("VOLP_OPTIONS", ("[input-script:" + path + "]").c_str(), 1);
        volp_options_reset_for_test();
        window = volp_test_window_open(32, 32);
        ASSERT_NE(window, nullptr);
        controls_resolve(window);
        controls_reset_latch();
        frame_hooks.event = controls_event_hook;
        frame_hooks.controls = controls_tick_hook;
        controls_local_bike = race_local_bike;
        frame_hooks.race_step = race_step;
    }
    // The player alone in the slot.
    void restart_with_player(int slot)
    {
        int roles[RACE_SLOTS] = {};
        roles[slot] = ROLE_PLAYER;
        race_clock.tick = 0;
        race_restart(roles, 0, 0, 0, 1, 0);
        ASSERT_NE(race_local_bike(), nullptr);
    }
    volp_window* window = nullptr;
};

// The gate drop of a restart at tick 0.
int drop_tick_at_zero()
{
    int order[80], start = 0;
    race_shuffle_roster(0, order, &start);
    return start;
}

std::string at(double seconds, const char* what)
{
    char line[96];
    snprintf(line, sizeof line, "%.4f %s\n", seconds, what);
    return line;
}

// After the launch a simple pilot presses the bound keys: steer toward the
// next checkpoint, throttle off above a cruising speed.
struct pilot_state {
    int from_tick;
    int left, right, throttle;  // keys held
    float cruise;
} pilot;

void press(int control, int* held, int want)
{
    if (*held == want)
        return;
    *held = want;
    controls_key_event(menu_option.binding[(size_t)control].key_code, want);
}

void pilot_tick(void)
{
    bike* b = race_local_bike();
    if (!b || race_clock.tick < pilot.from_tick)
        return;
    const int gate = race_gates_passed(b);
    const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(gate)];
    const v3 p = body_pos(b->bodies[BIKE_FRAME]);
    const v3 fwd = body_axis(b->bodies[BIKE_FRAME], 2);  // +z: the rear
    const float hx = -fwd.x, hz = -fwd.z;
    const float tx = c.centre[0] - p.x, tz = c.centre[2] - p.z;
    // Positive when the target lies to the left of the heading (y up).
    const float cross = hz * tx - hx * tz;
    const float dot = hx * tx + hz * tz;
    const float err = atan2f(cross, dot);
    const float speed = sqrtf(body_speed2(b->bodies[BIKE_FRAME]));
    const float deadband = 0.05f;
    const int pulse = fabsf(err) > 0.3f || (race_clock.tick % 4) < 2;
    press(CONTROL_LEFT, &pilot.left, err > deadband && pulse);
    press(CONTROL_RIGHT, &pilot.right, err < -deadband && pulse);
    press(CONTROL_THROTTLE, &pilot.throttle, speed < pilot.cruise);
}

float frame_x(const bike* b) { return body_pos(b->bodies[BIKE_FRAME]).x; }

TEST_F(RaceRide, GateHoldsThePlayerUntilTheDropThenCheckpointsInOrder)
{
    // Slot 20 faces +x behind its gate. The player rides into the bar, backs
    // off (a bar leaned on would not fall), and goes 0.25 s after the drop;
    // then the pilot rides toward each next checkpoint.
    const int drop = drop_tick_at_zero();
    const double drop_s = drop / 128.0;
    open_with_script(at(1.0, "key X down") + at(2.0, "key X up") + at(2.5, "key B down") +
                     at(drop_s - 1, "key B up") + at(drop_s + 0.25, "key X down"));
    restart_with_player(20);
    ASSERT_EQ(race_clock.start_tick, drop);
    bike* b = race_local_bike();
    const statue* bar = track_statue(track_gates.start_statue[20]);
    pilot = {drop + 64, 0, 0, 1, 32.0f};
    frame_hooks.begin_tick = pilot_tick;

    float furthest_before_drop = -1e9f;
    int bar_hit_before_drop = 0, bar_down_tick = -1;
    frame_loop_start(640, 480);
    while (race_clock.tick < drop + 30 * 128 && race_gates_passed(b) < 3) {
        ASSERT_EQ(frame_loop_step(window), 1);
        if (race_clock.tick <= drop) {
            furthest_before_drop = std::fmax(furthest_before_drop, frame_x(b));
            bar_hit_before_drop |= bar->last_hit > 0;
            ASSERT_FLOAT_EQ(race.start_gate_angle[20], 1.0f) << "tick " << race_clock.tick;
        } else if (bar_down_tick < 0 && race.start_gate_angle[20] == 0.0f) {
            bar_down_tick = race_clock.tick;
        }
    }
    EXPECT_TRUE(bar_hit_before_drop) << "the throttle took the bike to the bar";
    // The frame stays well behind the bar (it stands 3 ft ahead of the
    // start position, the frame behind the start position).
    EXPECT_LT(furthest_before_drop, bar->x - 2.0f);
    // Not leaned on, it falls flat in 1/8 s.
    EXPECT_GT(bar_down_tick, drop);
    EXPECT_LE(bar_down_tick, drop + 20);
    EXPECT_EQ(race.false_start_hold, 0) << "offline there is no false-start rule";

    ASSERT_EQ(race_gates_passed(b), 3) << "stopped at x " << frame_x(b);
    int previous = drop;
    for (int g = 0; g < 3; g++) {
        const int t = race_gate_tick(b, g);
        EXPECT_GT(t, previous) << "gate " << g;
        previous = t;
    }
    // Gate 0 is the holeshot checkpoint down the start straight.
    EXPECT_EQ(track_gate_checkpoint(0), 1);
    EXPECT_EQ(race.standings[0].slot, 20);
    EXPECT_EQ(race.standings[0].gates, 3);
}

TEST_F(RaceRide, ABarLeanedOnStaysUp)
{
    // Throttle into the bar from 1 s on and through the drop: the bar the
    // bike presses on does not fall, its neighbours do.
    const int drop = drop_tick_at_zero();
    open_with_script(at(1.0, "key X down"));
    restart_with_player(20);
    frame_loop_start(640, 480);
    while (race_clock.tick < drop + 64)
        ASSERT_EQ(frame_loop_step(window), 1);
    EXPECT_FLOAT_EQ(race.start_gate_angle[20], 1.0f);
    EXPECT_EQ(track_statue(track_gates.start_statue[20])->last_hit, race_clock.tick - 1);
    EXPECT_FLOAT_EQ(race.start_gate_angle[19], 0.0f);
    EXPECT_FLOAT_EQ(race.start_gate_angle[21], 0.0f);
    EXPECT_LT(frame_x(race_local_bike()), track_statue(track_gates.start_statue[20])->x);
}

int online_yes(void) { return 1; }
int slot_forty(void) { return 40; }

TEST_F(RaceRide, OnlineEarlyRollIsAFalseStart)
{
    // Second row (slot 40 of 40 gates): 10 ft of free ground ahead, so the
    // player rolls 3 ft before the drop.
    race_hooks.online = online_yes;
    race_hooks.own_slot = slot_forty;
    race_hooks.race_entry = slot_forty;
    const int drop = drop_tick_at_zero();
    open_with_script(at(1.0, "key X down") + at(1.5, "key X up"));
    restart_with_player(40);
    bike* b = race_local_bike();
    track_test::message_log log;
    frame_loop_start(640, 480);
    while (race.false_start_hold == 0 && race_clock.tick < drop)
        ASSERT_EQ(frame_loop_step(window), 1);
    const int flagged = race_clock.tick;
    ASSERT_LT(flagged, drop) << "no false start before the drop";
    // Held until 15 s after the drop.
    EXPECT_EQ(flagged + race.false_start_hold, drop + 15 * 128 + 1);
    bool said = false;
    for (const std::string& m : log.take())
        said |= m == "15 second false start penalty";
    EXPECT_TRUE(said);

    // Throttle through the hold: the brakes keep the bike standing.
    controls_key_event(menu_option.binding[CONTROL_THROTTLE].key_code, 1);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(frame_loop_step(window), 1);
    const float held_at = frame_x(b);
    while (race_clock.tick < drop + 15 * 128 - 8)
        ASSERT_EQ(frame_loop_step(window), 1);
    EXPECT_GT(race.false_start_hold, 0);
    EXPECT_NEAR(frame_x(b), held_at, 1.0f);
    // Then the rider goes.
    while (race_clock.tick < drop + 17 * 128)
        ASSERT_EQ(frame_loop_step(window), 1);
    EXPECT_EQ(race.false_start_hold, 0);
    EXPECT_GT(frame_x(b), held_at + 5.0f);
}

}  // namespace
