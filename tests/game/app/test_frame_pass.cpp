// The frame pass's own steps: view cycling, the watched rider, warp, the
// spectator cameras, screenshot numbering, the function keys and the tick's
// stops, the chase and free views' cameras, with the other modules' hooks
// replaced by recorders.
#include "bike/bike.h"
#include "game/app/app_hooks.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "presentation/widget_keys.h"
#include "track/track_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(FramePass, TabCyclesTheViews)
{
    struct Case {
        int from, editor, to;
    };
    const Case cases[] = {
        {VIEW_RIDER, 0, VIEW_CHASE}, {VIEW_RIDER, 1, VIEW_EDITOR}, {VIEW_CHASE, 0, VIEW_FREE},
        {VIEW_FREE, 0, VIEW_RIDER},  {VIEW_EDITOR, 1, VIEW_CHASE}, {VIEW_LOADING, 1, VIEW_LOADING},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view_next_mode(c.from, c.editor), c.to) << c.from << " " << c.editor;
}

TEST(FramePass, PreviousAndNextBikeWithinTheStandings)
{
    const int slots[] = {7, 3, 9};
    struct Case {
        int watched, dir, want;
    };
    const Case cases[] = {
        {3, +1, 9}, {3, -1, 7}, {7, -1, 7}, {9, +1, 9},
        // Not in the standings: counts as after the last entry.
        {42, -1, 9}, {42, +1, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view_step_watched(c.watched, c.dir, slots, 3), c.want) << c.watched << " " << c.dir;
    EXPECT_EQ(view_step_watched(5, +1, slots, 0), 5); // empty standings: nothing changes
}

TEST(FramePass, WarpRestartsOnlyWhenTheLeaderReachesARealTarget)
{
    struct Case {
        int count, gates, first, lap, target, done;
    };
    const Case cases[] = {
        {0, 50, 5, 4, 1, 0},  // no standings: nothing to read
        {3, 50, 5, 4, 0, 0},  // a lap target of 0 would restart every frame
        {3, 4, 5, 4, 1, 0},   // first lap not done
        {3, 5, 5, 4, 1, 1},   // gate F - 1 closes lap 1
        {3, 8, 5, 4, 2, 0},
        {3, 9, 5, 4, 2, 1},
        {3, 9, 0, 0, 1, 0},   // a track without gates has no laps
    };
    for (const Case& c : cases)
        EXPECT_EQ(warp_leader_done(c.count, c.gates, c.first, c.lap, c.target), c.done)
            << c.count << " " << c.gates << " " << c.target;
    int roles[5] = {2, 1, 0, 0, 3};
    warp_rotate_roles(roles, 5);
    const int want[5] = {3, 2, 1, 0, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(roles[i], want[i]) << i;
}

TEST(FramePass, SpectatorCameras)
{
    orbit_camera_state orbit;
    float s[CONTROL_SLOT_COUNT] = {};
    s[CONTROL_SLOT_THROTTLE] = 1;
    s[CONTROL_SLOT_STEER] = 1;
    for (int i = 0; i < 2000; i++)
        orbit_camera_tick(&orbit, s);
    EXPECT_EQ(orbit.distance, 0.25f); // not closer
    EXPECT_LE(std::fabs(orbit.angle), 3.14159266f);
    s[CONTROL_SLOT_THROTTLE] = 0;
    s[CONTROL_SLOT_FRONT_BRAKE] = 1;
    orbit_camera_tick(&orbit, s);
    EXPECT_FLOAT_EQ(orbit.distance, 0.25f + 1.0f / 64);

    free_camera_state cam;
    float p[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    float t[CONTROL_SLOT_COUNT] = {};
    t[CONTROL_SLOT_THROTTLE] = 1;
    for (int i = 0; i < 1000; i++)
        free_camera_tick(&cam, t, 0, p, v, 0);
    // Up to 100 ft/s less the drag of that tick.
    EXPECT_NEAR(cam.speed, 100 - 60.0 / 128, 1e-3);
    EXPECT_GT(cam.pos[2], 100); // yaw 0 looks along +z
    t[CONTROL_SLOT_THROTTLE] = 0;
    for (int i = 0; i < 1000; i++)
        free_camera_tick(&cam, t, 0, p, v, 0);
    EXPECT_EQ(cam.speed, 0.0f); // the drag stops at 0
}

TEST(FramePass, ScreenshotNumberFromDigitsOnly)
{
    struct Case {
        std::vector<const char*> names;
        int next;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{"screenshot007.png", "screenshot002.png"}, 8},
        {{"screenshot12abc"}, 13},               // whatever follows the digits
        {{"screenshot-5.png", "screenshot+9.png"}, 1}, // no sign
        {{"screenshot99999999999999.png"}, 1},   // too large to be a number
        {{"xscreenshot5.png", "demos/screenshot9.png"}, 1},
        {{"screenshot2147483645.png"}, 2147483646},
    };
    for (const Case& c : cases) {
        std::vector<const char*> list = c.names;
        list.push_back(nullptr);
        EXPECT_EQ(screenshot_next_number(list.data()), c.next) << (c.names.empty() ? "" : c.names[0]);
    }
}

// The loop's hooks with recorders for what other modules serve.
struct recorder {
    int race_steps = 0;
    int screen = MENU_NONE;
    std::vector<unsigned> menu_keys;
    int watched = 3;
    int mode[SLOT_COUNT];
    bool has_bike[SLOT_COUNT] = {};
    std::vector<int> seeks;
};
recorder rec;

class FramePassKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec = recorder();
        for (int& m : rec.mode)
            m = RIDER_EXTERNAL_FOR_TEST;
        app_hooks_reset_for_test();
        app_hooks.race_step = [] { rec.race_steps++; };
        app_hooks.menu_screen = [] { return rec.screen; };
        app_hooks.menu_set_screen = [](int s, int) { rec.screen = s; };
        app_hooks.menu_handle_key = [](unsigned c) { rec.menu_keys.push_back(c); };
        app_hooks.watched_slot = [] { return rec.watched; };
        app_hooks.set_watched_slot = [](int s) { rec.watched = s; };
        app_hooks.slot_rider_mode = [](int s) { return rec.mode[s]; };
        // Only the view fix-up looks at the bike here, and only at whether there is one.
        app_hooks.slot_bike = [](int s) { return rec.has_bike[s] ? (bike*)&rec : nullptr; };
        app_hooks.standings_count = [] { return 3; };
        app_hooks.standings_entry = [](int i) {
            const int slots[] = {7, 3, 9};
            return app_standing{slots[i], 0};
        };
        app_hooks.demo_seek = [](double s) { rec.seeks.push_back((int)s); };
        frame_pass = frame_pass_state();
        frame_pass.view_mode = VIEW_FREE;
        // A track is loaded as far as the view fix-up can tell.
        track_dir = "testtrack";
        menu_key_codes_reset();
        for (control_binding& b : menu_option.binding)
            b.key_code = 0;
        menu_option.binding[CONTROL_PAUSE].key_code = 0x1045;
        menu_option.binding[CONTROL_STEP].key_code = 0x1034;
        menu_option.binding[CONTROL_REWIND].key_code = 0x102B;
        menu_option.binding[CONTROL_SKIP].key_code = 0x1035;
        menu_option.binding[CONTROL_PREV].key_code = 0x101A;
        menu_option.binding[CONTROL_NEXT].key_code = 0x101B;
        menu_option.binding[CONTROL_CONSOLE].key_code = 0x1014;
    }
    void TearDown() override
    {
        app_hooks_reset_for_test();
        track_dir = nullptr;
    }
    void press(unsigned code)
    {
        frame_event(code, 1);
        frame_event(code, 0);
    }
    static constexpr int RIDER_EXTERNAL_FOR_TEST = 1;
};

TEST_F(FramePassKeys, PauseStepRewindSkipAndTheWatchedRider)
{
    press(0x1034); // Step while not paused: nothing
    EXPECT_EQ(rec.race_steps, 0);
    press(0x1045);
    EXPECT_EQ(frame_pass.paused, 1);
    press(0x1034);
    press(0x1034);
    EXPECT_EQ(rec.race_steps, 2); // one tick per press
    press(0x1045);
    EXPECT_EQ(frame_pass.paused, 0);
    press(0x102B);
    press(0x1035);
    EXPECT_EQ(rec.seeks, (std::vector<int>{-1, 1}));
    // Spectating: Next and Previous walk the standings 7, 3, 9.
    press(0x101B);
    EXPECT_EQ(rec.watched, 9);
    press(0x101A);
    press(0x101A);
    EXPECT_EQ(rec.watched, 7);
    // Riding offline: the watched rider stays.
    rec.mode[7] = 0;
    rec.has_bike[7] = true;
    frame_fix_view();
    EXPECT_EQ(frame_pass.riding, 1);
    EXPECT_EQ(frame_pass.view_mode, VIEW_RIDER); // riding takes the rider view
    press(0x101B);
    EXPECT_EQ(rec.watched, 7);
    // TAB is the typed character 9.
    frame_pass.view_mode = VIEW_RIDER;
    press(9);
    EXPECT_EQ(frame_pass.view_mode, VIEW_CHASE);
}

TEST_F(FramePassKeys, EscapeMenusAndTheConsole)
{
    press(menu_keys.esc);
    EXPECT_EQ(rec.screen, MENU_MAIN);
    // With a screen open, presses go to the menus and nothing else.
    press(0x1045);
    EXPECT_EQ(frame_pass.paused, 0);
    EXPECT_EQ(rec.menu_keys, (std::vector<unsigned>{menu_keys.esc, 0x1045}));
    press(menu_keys.esc);
    EXPECT_EQ(rec.screen, MENU_NONE);
    press(0x1014);
    EXPECT_EQ(rec.screen, MENU_CONSOLE);
    // On the title screen the function keys do nothing.
    rec.screen = MENU_NONE;
    frame_pass.view_mode = VIEW_LOADING;
    press(0x1045);
    EXPECT_EQ(frame_pass.paused, 0);
}

TEST_F(FramePassKeys, RidingWithAMenuOpenStopsTheTick)
{
    rec.mode[3] = 0;
    frame_fix_view();
    ASSERT_EQ(frame_pass.riding, 1);
    float s[CONTROL_SLOT_COUNT] = {};
    rec.screen = MENU_MAIN;
    frame_loop.tick_stop = 0;
    frame_controls(s);
    EXPECT_EQ(frame_loop.tick_stop, 1);
    // Spectating, the race goes on behind the menu.
    rec.mode[3] = 1;
    frame_fix_view();
    frame_loop.tick_stop = 0;
    frame_controls(s);
    EXPECT_EQ(frame_loop.tick_stop, 0);
    // The editor's tick ends the tick offline.
    frame_pass.view_mode = VIEW_EDITOR;
    rec.screen = MENU_NONE;
    frame_controls(s);
    EXPECT_EQ(frame_loop.tick_stop, 1);
}

// The chase and free views hand the scene the presentation's cameras:
// riding, spectating at the orbit, and the free camera.
TEST_F(FramePassKeys, ChaseAndFreeViewsDrawThePresentationCameras)
{
    dInitODE();
    dWorldID world = dWorldCreate();
    static bike b{};
    b.bodies[BIKE_FRAME] = dBodyCreate(world);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, 0.6);
    dBodySetRotation(b.bodies[BIKE_FRAME], R);
    dBodySetPosition(b.bodies[BIKE_FRAME], 40, 3, 70);
    dBodySetLinearVel(b.bodies[BIKE_FRAME], 14, 1, -6);
    app_hooks.slot_bike = [](int s) { return s == 3 ? &b : nullptr; };
    static float seen_eye[3], seen_axes[9], seen_vel[3];
    app_hooks.render_world = [](const float eye[3], const float axes[9], const float vel[3], int hidden) {
        memcpy(seen_eye, eye, sizeof seen_eye);
        memcpy(seen_axes, axes, sizeof seen_axes);
        memcpy(seen_vel, vel, sizeof seen_vel);
        EXPECT_EQ(hidden, -1);
    };
    frame_pass.orbit.angle = 1.1f;
    frame_pass.orbit.distance = 7;
    frame_pass.orbit.height = 3;
    const volp_frame f = {640, 480};
    for (int riding : {1, 0}) {
        rec.mode[3] = riding ? 0 : RIDER_EXTERNAL_FOR_TEST;
        frame_pass.view_mode = VIEW_CHASE;
        frame_fix_view();
        ASSERT_EQ(frame_pass.view_mode, VIEW_CHASE);
        frame_draw(&f);
        float last[3] = {0, 0, 1}, eye[3], axes[9];
        render_chase_camera(&b, frame_pass.chase_center, !riding, 0, 1.1f, riding ? 10 : 7, riding ? 5 : 3, last,
                            eye, axes);
        EXPECT_EQ(memcmp(eye, seen_eye, sizeof eye), 0) << riding;
        EXPECT_EQ(memcmp(axes, seen_axes, sizeof axes), 0) << riding;
        EXPECT_FLOAT_EQ(seen_vel[0], 14);
    }
    frame_pass.view_mode = VIEW_FREE;
    frame_pass.free_cam.yaw = -0.4f;
    frame_pass.free_cam.pitch = 0.3f;
    frame_draw(&f);
    float axes[9];
    render_free_axes(-0.4f, 0.3f, axes);
    EXPECT_EQ(memcmp(axes, seen_axes, sizeof axes), 0);
    EXPECT_EQ(memcmp(frame_pass.free_cam.pos, seen_eye, sizeof seen_eye), 0);
    b.bodies[BIKE_FRAME] = nullptr;
    dWorldDestroy(world);
}

TEST_F(FramePassKeys, ViewFixUp)
{
    // Spectating a slot without a bike: the free camera.
    frame_pass.view_mode = VIEW_CHASE;
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_FREE);
    EXPECT_EQ(frame_pass.riding, 0);
    // No track loaded: the title, whatever the mode.
    track_dir = nullptr;
    frame_pass.view_mode = VIEW_CHASE;
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_LOADING);
    // A track again: the rider view.
    track_dir = "testtrack";
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_FREE); // still no bike
    rec.has_bike[3] = true;
    frame_pass.view_mode = VIEW_LOADING;
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_RIDER); // a track loaded while on the title
    frame_pass.view_mode = VIEW_FREE;
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_FREE); // spectating keeps the free camera
    rec.mode[3] = 0;
    frame_fix_view();
    EXPECT_EQ(frame_pass.view_mode, VIEW_RIDER); // riding does not
}

} // namespace
