// The setup screens' rules as tables: the New Race roles and the line-up
// rotation, the series grid for small, long and oversized fields, the
// Playback and series pages, the graphics presets against "Custom", the
// server history, the recording-file check and the binding row texts.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "presentation/settings_values.h"
#include "game/settings/config_file.h"
#include "game/menus/menu_setup.h"
#include "game/race/race.h"
#include "game/series/series.h"
#include "game/menus/menu_lists.h"
#include "presentation/menu.h"
#include "presentation/settings_options.h"
#include "presentation/settings_preset.h"
#include "presentation/widget_keys.h"
#include "presentation/widget_value.h"
#include "platform/volp_input.h"
#include "platform/volp_test_window.h"

namespace {

class MenuSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset_defaults();
        menu_reset();
        menu_setup_install();
        menu_setup_hooks = {};
        menu_key_codes_reset();
        config_clear_server_history();
        menu_server_browse = -1;
        app_hooks_reset_for_test();
        demo_list.clear();
        series_list.series.clear();
        series_list.page = 0;
    }
    void TearDown() override
    {
        demo_list.clear();
        series_list.series.clear();
        settings_reset_defaults();
        app_hooks_reset_for_test();
    }
    void key(unsigned code) { menu_handle_key(code); }
};

points_series make_series(int entrants, int completed)
{
    points_series s{};
    s.title = "Test Series";
    s.entrant_count = entrants;
    for (int i = 0; i < entrants; i++)
        s.entrant_numbers[i] = 100 + i;
    s.events.resize(3);
    for (series_event& e : s.events) {
        e.name = "Moto";
        e.laps = 2;
        e.series_points[0] = 25;
    }
    s.completed = completed;
    return s;
}

}  // namespace

TEST_F(MenuSetup, GateChoicesBecomeRolesAndTheLineUpRotatesWithinTheGates)
{
    // Empty, Human, Robot, Robot (2 stroke), Robot (4 stroke) are roles 0..4.
    const int choices[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; i++)
        menu_option.slot[(size_t)i].index = choices[i];
    menu_option.slot[39].index = 2;
    int roles[RACE_SLOTS];
    menu_new_race_roles(roles);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(roles[i], choices[i]);
    EXPECT_EQ(roles[39], 2);
    for (int i = 40; i < RACE_SLOTS; i++)
        ASSERT_EQ(roles[i], 0) << i;

    // By one: gate 1 holds what gate 40 held, gate 2 what gate 1 held.
    menu_rotate_lineup(1);
    EXPECT_EQ(menu_option.slot[0].index, 2);
    EXPECT_EQ(menu_option.slot[1].index, 0);
    EXPECT_EQ(menu_option.slot[2].index, 1);
    EXPECT_EQ(menu_option.slot[5].index, 4);
    // Negative and whole turns: back where it was, nothing lost.
    menu_rotate_lineup(-1);
    menu_rotate_lineup(40);
    menu_new_race_roles(roles);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(roles[i], choices[i]);
    EXPECT_EQ(roles[39], 2);
}

TEST_F(MenuSetup, StartWithEveryGateEmptyStartsARaceWithoutRiders)
{
    for (auto& g : menu_option.slot)
        g.index = 0;
    static int seen[RACE_SLOTS];
    static int calls, seen_laps, seen_playback;
    calls = 0;
    app_hooks.race_restart = [](const int* roles, int playback, int, int, int laps, int) {
        calls++;
        memcpy(seen, roles, sizeof seen);
        seen_laps = laps;
        seen_playback = playback;
    };
    menu_set_screen(MENU_SCREEN_NEW_RACE, 1);
    key(menu_keys.enter);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_NONE);
    EXPECT_EQ(seen_playback, 0);
    EXPECT_EQ(seen_laps, (int)menu_option.laps.value);
    for (int r : seen)
        ASSERT_EQ(r, 0);
}

TEST_F(MenuSetup, SeriesGridForFiveThirtyAndMoreEntrantsThanTheTable)
{
    int roles[RACE_SLOTS];
    // First event: entrants in order, then the player.
    points_series s = make_series(5, 0);
    ASSERT_TRUE(menu_series_event_roles(&s, roles));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(roles[i], 1000 + 100 + i);
    EXPECT_EQ(roles[5], 1);
    EXPECT_EQ(roles[6], 0);

    // Later event, five entrants: from the last place of the previous event
    // down to the winner through 6, 8, 10, ...; the player came third.
    s.completed = 1;
    const int places5[6] = {0, 5, 1, 4, 3, 2};  // entrant i's place; the player (5) is 3rd
    for (int i = 0; i <= 5; i++)
        s.events[0].places[i] = places5[i];
    ASSERT_TRUE(menu_series_event_roles(&s, roles));
    EXPECT_EQ(roles[6], 1000 + 101);  // last place first
    EXPECT_EQ(roles[8], 1000 + 103);
    EXPECT_EQ(roles[10], 1000 + 104);
    EXPECT_EQ(roles[12], 1);          // the player, third
    EXPECT_EQ(roles[14], 1000 + 102);
    EXPECT_EQ(roles[16], 1000 + 100);  // the winner
    int used = 0;
    for (int r : roles)
        used += r != 0;
    EXPECT_EQ(used, 6);

    // Thirty entrants: the long table, the winner on slot 20's side of the grid.
    points_series t = make_series(30, 1);
    for (int i = 0; i <= 30; i++)
        t.events[0].places[i] = i;  // entrant order is the finishing order
    ASSERT_TRUE(menu_series_event_roles(&t, roles));
    EXPECT_EQ(roles[10], 1);             // the player (last) first
    EXPECT_EQ(roles[9], 1000 + 100 + 29);
    EXPECT_EQ(roles[0], 1000 + 100 + 11); // the 20th slot of the table
    EXPECT_EQ(roles[30], 1000 + 100 + 0); // the winner
    used = 0;
    for (int r : roles)
        used += r != 0;
    EXPECT_EQ(used, 31);

    // More riders than the table's 40 entries: the rest take the slots after it.
    points_series big = make_series(60, 1);
    for (int i = 0; i <= 60; i++)
        big.events[0].places[i] = i;
    ASSERT_TRUE(menu_series_event_roles(&big, roles));
    used = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        used += roles[i] != 0;
    EXPECT_EQ(used, 61);
    EXPECT_EQ(roles[60], 1000 + 100 + 0);  // the winner, 61st placed: slot 40 + 20
    for (int i = 61; i < RACE_SLOTS; i++)
        ASSERT_EQ(roles[i], 0) << i;

    // Every event done: nothing.
    big.completed = 3;
    EXPECT_FALSE(menu_series_event_roles(&big, roles));
}

TEST_F(MenuSetup, StandingsOrderByPointsThenLatestPlace)
{
    EXPECT_LT(series_cmp_standings(50, 3, 40, 1), 0);
    EXPECT_GT(series_cmp_standings(40, 1, 50, 3), 0);
    EXPECT_LT(series_cmp_standings(40, 1, 40, 2), 0);
    EXPECT_EQ(series_cmp_standings(40, 2, 40, 2), 0);
}

TEST_F(MenuSetup, PlaybackPagesSkipMissingEntries)
{
    for (int i = 0; i < 5; i++)
        demo_list.push_back({"@demos/r" + std::to_string(i) + ".rvdemo", "r" + std::to_string(i)});
    menu_set_screen(MENU_SCREEN_PLAYBACK, 0);
    ASSERT_EQ(menu_row_count(MENU_SCREEN_PLAYBACK), 24);
    for (int i = 0; i < 7; i++)
        key(menu_keys.down);  // back, mode, prev, entries 1..5 (row 7)
    EXPECT_EQ(menu_state.item, 7);
    key(menu_keys.down);  // past the fifth entry: "Next Page"
    EXPECT_EQ(menu_state.item, 23);
    key(menu_keys.up);
    EXPECT_EQ(menu_state.item, 7);

    // 45 replays: three pages, Next Page stops at the last.
    demo_list.clear();
    for (int i = 0; i < 45; i++)
        demo_list.push_back({"@demos/r" + std::to_string(i) + ".rvdemo", "r" + std::to_string(i)});
    menu_set_screen(MENU_SCREEN_PLAYBACK, 23);
    for (int i = 0; i < 4; i++)
        key(menu_keys.enter);
    // The last page holds 5 entries: from Next Page up lands on the fifth.
    key(menu_keys.up);
    EXPECT_EQ(menu_state.item, 7);
}

TEST_F(MenuSetup, PlaybackRaceAgainstTakesTheFirstHumanGateAndRefusesTheRecordingFile)
{
    demo_list.push_back({"@DEMOS/Default.rvdemo", "default"});
    menu_option.slot[0].index = 2;
    menu_option.slot[3].index = 1;
    EXPECT_EQ(menu_playback_human_slot(), 3);
    EXPECT_TRUE(menu_is_recording_file("@demos/default.rvdemo"));
    EXPECT_TRUE(menu_is_recording_file("@DEMOS/Default.RVDEMO"));
    EXPECT_FALSE(menu_is_recording_file("@demos/other.rvdemo"));

    static int roles_seen[RACE_SLOTS], record_seen, playback_seen, laps_seen;
    app_hooks.race_restart = [](const int* roles, int playback, int record, int, int laps, int) {
        memcpy(roles_seen, roles, sizeof roles_seen);
        record_seen = record;
        playback_seen = playback;
        laps_seen = laps;
    };
    menu_option.playback_mode.index = 1;  // Race Against
    menu_option.record.index = 1;
    menu_set_screen(MENU_SCREEN_PLAYBACK, 3);
    key(menu_keys.enter);
    EXPECT_EQ(playback_seen, 1);
    EXPECT_EQ(laps_seen, 10);
    EXPECT_EQ(record_seen, 0);  // the recording file: nothing recorded
    EXPECT_EQ(roles_seen[3], 1);
    EXPECT_EQ(roles_seen[0], 0);

    // Playback Only: nobody rides.
    menu_option.playback_mode.index = 0;
    menu_set_screen(MENU_SCREEN_PLAYBACK, 3);
    key(menu_keys.enter);
    for (int r : roles_seen)
        ASSERT_EQ(r, 0);
}

TEST_F(MenuSetup, SeriesListHidesPrevOnTheFirstPageAndNextOnTheLast)
{
    for (int i = 0; i < 20; i++)
        series_list.series.push_back(make_series(3, 0));
    menu_set_screen(MENU_SCREEN_SERIES_LIST, 0);
    key(menu_keys.down);  // Prev Page hidden: the first series
    EXPECT_EQ(menu_state.item, 2);
    for (int i = 0; i < 25; i++)
        key(menu_keys.down);  // exactly 20: one page, no Next Page
    EXPECT_EQ(menu_state.item, 21);

    for (int i = 0; i < 5; i++)
        series_list.series.push_back(make_series(3, 0));
    key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 22);  // Next Page now
    key(menu_keys.enter);
    EXPECT_EQ(series_list.page, 1);
    // The second page: Prev shown, five entries, no Next.
    menu_set_screen(MENU_SCREEN_SERIES_LIST, 0);
    key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 1);
    for (int i = 0; i < 10; i++)
        key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 6);
    key(menu_keys.enter);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_SERIES_EVENT);
    EXPECT_EQ(series_list.current, 24);
}

TEST_F(MenuSetup, EnterNextEventTwiceStartsOneEvent)
{
    series_list.series.push_back(make_series(3, 0));
    series_list.current = 0;
    series_list.entered = -1;
    static int calls;
    calls = 0;
    app_hooks.race_restart = [](const int*, int, int, int, int, int) { calls++; };
    menu_set_screen(MENU_SCREEN_SERIES_EVENT, 1);
    key(menu_keys.enter);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(series_list.entered, 0);
    EXPECT_EQ(series_list.entered_completed, 0);
    menu_set_screen(MENU_SCREEN_SERIES_EVENT, 1);
    key(menu_keys.enter);
    EXPECT_EQ(calls, 1);
    // Every event done: nothing starts.
    series_list.entered = -1;
    series_list.series[0].completed = 3;
    menu_set_screen(MENU_SCREEN_SERIES_EVENT, 1);
    key(menu_keys.enter);
    EXPECT_EQ(calls, 1);
    // Reset Points.
    menu_set_screen(MENU_SCREEN_SERIES_EVENT, 3);
    key(menu_keys.enter);
    EXPECT_EQ(series_list.series[0].completed, 0);
}

TEST_F(MenuSetup, PresetsAgainstCustom)
{
    menu_set_screen(MENU_SCREEN_GRAPHICS, 0);
    for (int c = 0; c < GRAPHICS_PRESET_COUNT; c++) {
        menu_set_screen(MENU_SCREEN_GRAPHICS, 2 + c);
        key(menu_keys.enter);
        EXPECT_EQ(settings_current_graphics_preset(), c);
    }
    // One setting off every column: Custom.
    menu_option.roost_density.value = 3.25;
    EXPECT_EQ(settings_current_graphics_preset(), -1);
    menu_set_screen(MENU_SCREEN_GRAPHICS, 2 + GRAPHICS_PRESET_NORMAL);
    key(menu_keys.enter);
    EXPECT_EQ(settings_current_graphics_preset(), GRAPHICS_PRESET_NORMAL);
}

// The wired game: a "Roost Density" change reaches the roost at once.
TEST_F(MenuSetup, RoostDensityActsLive)
{
    menu_setup_wire();
    app_render.roost_frequency = -1;
    menu_set_screen(MENU_SCREEN_ADVANCED_GRAPHICS, 9);
    key(menu_keys.right);
    EXPECT_NE(app_render.roost_frequency, -1);
    EXPECT_EQ(app_render.roost_frequency, (int)std::lround(widget_slider_value(&menu_option.roost_density)));
    key(menu_keys.left);
    key(menu_keys.left);
    EXPECT_EQ(app_render.roost_frequency, (int)std::lround(widget_slider_value(&menu_option.roost_density)));
    menu_setup_hooks = {};
}

TEST_F(MenuSetup, ServerHistoryDeDuplicatesAndBrowses)
{
    menu_server_history_push("alpha:1");
    menu_server_history_push("beta:2");
    menu_server_history_push("beta:2");  // the same again: no second entry
    EXPECT_STREQ(config_server_history[0], "beta:2");
    EXPECT_STREQ(config_server_history[1], "alpha:1");
    EXPECT_STREQ(config_server_history[2], "");
    for (int i = 0; i < 20; i++)
        menu_server_history_push(("s" + std::to_string(i)).c_str());
    EXPECT_STREQ(config_server_history[0], "s19");
    EXPECT_STREQ(config_server_history[15], "s4");  // the oldest dropped out

    // Browsing: page up skips entry 0 when it is the field's text.
    config_clear_server_history();
    menu_server_history_push("one");
    menu_server_history_push("two");
    strcpy(menu_option.server_name.buffer, "two");
    menu_option.server_name.cursor = 3;
    menu_server_browse = -1;
    menu_server_key(menu_keys.page_up);
    EXPECT_STREQ(menu_option.server_name.buffer, "one");
    EXPECT_EQ(menu_server_browse, 1);
    menu_server_key(menu_keys.page_up);  // entry 2 is empty: nothing changes
    EXPECT_EQ(menu_server_browse, 1);
    menu_server_key(menu_keys.page_down);
    EXPECT_STREQ(menu_option.server_name.buffer, "two");
    menu_server_key(menu_keys.page_down);  // from 0 to -1, the text stays
    EXPECT_EQ(menu_server_browse, -1);
    EXPECT_STREQ(menu_option.server_name.buffer, "two");
    EXPECT_LE(menu_option.server_name.cursor, 3);

    // Connect: the text goes to the connect target and the menu closes.
    static std::string target;
    menu_setup_hooks.net_set_connect_target = [](const char* s) { target = s; };
    strcpy(menu_option.server_name.buffer, "gamma:3");
    menu_set_screen(MENU_SCREEN_MULTIPLAYER, 1);
    key(menu_keys.enter);
    EXPECT_EQ(target, "gamma:3");
    EXPECT_STREQ(config_server_history[0], "gamma:3");
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_NONE);
    // Request Restart offline only closes the menu.
    static int sent;
    sent = 0;
    menu_setup_hooks.net_send_restart = [] { return ++sent; };
    menu_set_screen(MENU_SCREEN_MULTIPLAYER, 2);
    key(menu_keys.enter);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_NONE);
    menu_setup_hooks = {};
}

TEST_F(MenuSetup, BindingRowTextsAndEscCancelsACapture)
{
    control_binding b = {"Throttle", nullptr, 0, nullptr, nullptr, 0, 0, {}};
    char text[1100];
    menu_binding_text(&b, 0, text, sizeof text);
    EXPECT_STREQ(text, "None");
    menu_binding_text(&b, 1, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    b.axis_name = "Pad.stick axis 1";  // a "." in a device name stays text
    b.hi = 0.9375f;
    menu_binding_text(&b, 0, text, sizeof text);
    EXPECT_STREQ(text, "Pad.stick axis 1 (Positive)");
    b.hi = -0.9375f;
    menu_binding_text(&b, 0, text, sizeof text);
    EXPECT_STREQ(text, "Pad.stick axis 1 (Negative)");
    b.key_name = "Up";
    menu_binding_text(&b, 0, text, sizeof text);
    EXPECT_STREQ(text, "Up");

    // Enter on a row starts the capture (space does not); esc cancels it.
    menu_set_screen(MENU_SCREEN_CONTROLS, 1);
    key(WIDGET_CODE_SPACE);
    EXPECT_EQ(menu_state.capture, nullptr);
    key(menu_keys.enter);
    ASSERT_EQ(menu_state.capture, &menu_option.binding[0]);
    const char* before = menu_option.binding[0].key_name;
    menu_capture_event(menu_keys.esc, 1);
    EXPECT_EQ(menu_state.capture, nullptr);
    EXPECT_EQ(menu_option.binding[0].key_name, before);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_CONTROLS);
}

// A virtual joystick (SDL's) on a real window: the stick resting off centre
// is left out, the other pushed past half its travel becomes the binding.
TEST_F(MenuSetup, CaptureBindsTheAxisPushedPastHalfAndIgnoresOneOffCentre)
{
    // The offscreen window never has the focus SDL wants for stick moves.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 0, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* js = SDL_JoystickOpen(index);
    ASSERT_NE(js, nullptr);
    SDL_JoystickSetVirtualAxis(js, 0, 30000);  // resting off centre
    SDL_JoystickSetVirtualAxis(js, 1, 0);
    SDL_JoystickUpdate();
    {
        volp_test_gl gl(64, 64);
        ASSERT_NE(gl.window, nullptr);
        static volp_window* win;
        win = gl.window;
        menu_setup_hooks.window = [] { return win; };
        const char* const* names = volp_axis_names(gl.window);
        ASSERT_TRUE(names && names[0] && names[0][0]);
        control_binding& b = menu_option.binding[CONTROL_THROTTLE];
        menu_watch_pots(&b);
        ASSERT_EQ(menu_state.capture, &b);
        menu_capture_axes();  // nothing moved yet: still waiting
        EXPECT_EQ(menu_state.capture, &b);
        SDL_JoystickSetVirtualAxis(js, 1, -20000);
        menu_capture_axes();
        EXPECT_EQ(menu_state.capture, nullptr);
        ASSERT_NE(b.axis_name, nullptr);
        EXPECT_NE(std::string(b.axis_name).find("axis 1"), std::string::npos) << b.axis_name;
        EXPECT_EQ(b.key_name, nullptr);
        EXPECT_FLOAT_EQ(b.lo, -0.0625f);
        EXPECT_FLOAT_EQ(b.hi, -0.9375f);
        ASSERT_NE(b.axis, nullptr);
        EXPECT_EQ(volp_axis_value(b.axis), -20000);
        char text[1100];
        menu_binding_text(&b, 0, text, sizeof text);
        EXPECT_NE(std::string(text).find("(Negative)"), std::string::npos) << text;
        volp_axis_close(b.axis);
        b.axis = nullptr;
        menu_setup_hooks = {};
    }
    SDL_JoystickClose(js);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(MenuSetup, BikeTypeStepResetsBikeGraphicsAndStabilityStepRunsThePreset)
{
    static const char* const bikes[] = {"crf450(2011)", "yz250f(2012)"};
    static const char* const graphics[] = {"default", "red", "blue"};
    widget_choice_set_list(&menu_option.bike, bikes, 2);
    widget_choice_set_list(&menu_option.bike_texture, graphics, 3);
    menu_option.bike_texture.index = 2;
    menu_set_screen(MENU_SCREEN_BIKE_SETUP, 3);
    menu_state.description_changed = 0;
    key(menu_keys.right);
    EXPECT_EQ(menu_option.bike.index, 1);
    EXPECT_EQ(menu_option.bike_texture.index, 0);
    EXPECT_EQ(menu_state.description_changed, 1);
    // The picker's callback: the same index changes nothing.
    menu_option.bike_texture.index = 1;
    menu_state.description_changed = 0;
    menu_on_bike_model_changed(1);
    EXPECT_EQ(menu_option.bike_texture.index, 1);
    EXPECT_EQ(menu_state.description_changed, 0);

    // Stability 50 -> 51 sets the advanced sliders from the preset.
    menu_option.stability.value = 50;
    setup_apply_stability(51);
    const double want = menu_option.leveling.value;
    setup_apply_stability(50);
    menu_option.leveling.value = -1;  // off the preset: the step must rewrite it
    menu_set_screen(MENU_SCREEN_BIKE_SETUP, 10);
    key(menu_keys.right);
    EXPECT_EQ(menu_option.stability.value, 51);
    EXPECT_EQ(menu_option.leveling.value, want);
    // "*" opens Advanced Stability Setup.
    key(42);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_STABILITY);
}
