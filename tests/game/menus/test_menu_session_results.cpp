// A player's session in the running program, driven only by an input
// script through the real event ring (and a virtual joystick moved by the
// player's hand): a recorded race of two robots watched to its results,
// the recording played back from Playback Race, Throttle bound to the
// joystick's axis on Customize Controls, a points-series event ridden with
// it, and the series standings before and after the event.
#include <gtest/gtest.h>

#include <SDL.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bike/bike_control.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/series/series.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/menu.h"
#include "presentation/settings_options.h"

namespace {

constexpr int kSettleTicks = 5 * 128;  // after the drop: the riders are well under way

struct restart_call {
    std::vector<int> roles;
    int playback, record, race_ticks, laps;
    std::map<std::string, int> numbers;  // the riders after it: number -> rider mode
};

struct watch_state {
    std::vector<restart_call> restarts;
    // The recorded race.
    bool results_shown = false;
    std::vector<std::string> final_order;
    int sample_tick = -1;
    std::map<std::string, std::vector<float>> recorded_at, played_at;
    int playback_start_tick = -1;
    // Customize Controls and the series ride.
    SDL_Joystick* pad = nullptr;
    bool pushed = false;
    std::string throttle_axis;
    float ride_start[3] = {};
    bool ride_started = false;
    float ride_max = 0;
    float ride_before_stick = -1;  // the distance when the stick is pushed
    // The event screen's completed events, each time it is drawn anew.
    std::vector<int> series_seen;
};
watch_state w;

void (*real_restart)(const int*, int, int, int, int, int);
void (*real_step)(void);
void (*real_menu_draw)(void);
void (*real_hud_draw)(int);
void (*real_results)(int);

void record_restart(const int* roles, int playback, int record, int race_ticks, int laps, int skill)
{
    restart_call c{{}, playback, record, race_ticks, laps, {}};
    if (roles)
        c.roles.assign(roles, roles + RACE_SLOTS);
    real_restart(roles, playback, record, race_ticks, laps, skill);
    for (int s = 0; s < RACE_SLOTS; s++)
        if (bike* b = race_bike(s))
            c.numbers[bike_get_number(b)] = riders.mode[s];
    if (playback)
        w.playback_start_tick = race_clock.start_tick;
    w.restarts.push_back(c);
}

// Every rider's place over the ground, by number.
std::map<std::string, std::vector<float>> positions(void)
{
    std::map<std::string, std::vector<float>> out;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (bike* b = race_bike(s)) {
            const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
            out[bike_get_number(b)] = {(float)p[0], (float)p[1], (float)p[2]};
        }
    return out;
}

void watch_step(void)
{
    real_step();
    const size_t n = w.restarts.size();
    if (n == 1 && w.sample_tick < 0 && race_clock.tick == race_clock.start_tick + kSettleTicks) {
        w.sample_tick = race_clock.tick;
        w.recorded_at = positions();
    }
    if (n == 2 && race_clock.tick == w.sample_tick)
        w.played_at = positions();
}

void watch_results(int slot)
{
    if (w.restarts.size() == 1 && race.results_final && !w.results_shown) {
        w.results_shown = true;
        for (int i = 0; i < race.final_count; i++)
            if (bike* b = race_bike(race.final_standings[i].slot))
                w.final_order.push_back(bike_get_number(b));
    }
    real_results(slot);
}

void watch_menu(void)
{
    // The player pushes the stick while Throttle waits for its new binding.
    control_binding& t = menu_option.binding[CONTROL_THROTTLE];
    if (menu_state.capture == &t && !w.pushed) {
        SDL_JoystickSetVirtualAxis(w.pad, 1, 30000);
        w.pushed = true;
    } else if (w.pushed && !menu_state.capture && w.throttle_axis.empty()) {
        SDL_JoystickSetVirtualAxis(w.pad, 1, 0);
        if (t.axis_name)
            w.throttle_axis = t.axis_name;
    }
    if (menu_state.screen == MENU_SCREEN_SERIES_EVENT) {
        const int c = series_list.series.empty() ? -1 : series_list.series[(size_t)series_list.current].completed;
        if (w.series_seen.empty() || w.series_seen.back() != c)
            w.series_seen.push_back(c);
    }
    real_menu_draw();
}

// The series ride: full throttle on the stick from half a second after the drop.
void watch_ride(int slot)
{
    bike* b = race_local_bike();
    if (w.restarts.size() == 3 && b) {
        const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
        if (!w.ride_started) {
            w.ride_started = true;
            for (int i = 0; i < 3; i++)
                w.ride_start[i] = (float)p[i];
        }
        w.ride_max = std::fmax(w.ride_max, std::hypot((float)p[0] - w.ride_start[0], (float)p[2] - w.ride_start[2]));
        const bool go = race_clock.tick > race_clock.start_tick + 64;
        if (go && w.ride_before_stick < 0)
            w.ride_before_stick = w.ride_max;
        SDL_JoystickSetVirtualAxis(w.pad, 1, go ? 32767 : 0);
    }
    real_hud_draw(slot);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

}  // namespace

TEST(MenuSessionResults, RecordedRacePlaysBackAndASeriesEventRiddenWithTheStickScores)
{
    program_session::input_script s{0.5, 0.15, {}};
    // New Race: "Record Demo" Yes, 1 lap, robots in gates 1 and 2, gates 18 to 23 emptied.
    s.key("Return");
    s.key("Down", 3);
    s.key("Right");
    s.key("Down", 3);
    s.key("Left", 4);
    s.key("Down");
    s.key("Right", 2);
    s.key("Down");
    s.key("Right", 2);
    s.key("Down", 16);
    for (int left : {2, 2, 1, 2, 2, 2}) {
        s.key("Left", left);
        s.key("Down");
    }
    s.key("Up", 48);
    s.key("Down");
    s.key("Return");
    // Watch the race to its results, and keep a screenshot of them.
    s.t += 100;
    s.key("S");
    // Playback Race: the recording, "Playback Only".
    s.key("Escape");
    s.key("Down");
    s.key("Return");
    s.key("Down", 3);
    s.key("Return");
    s.t += 22;
    // Customize Controls: Throttle takes the stick pushed next.
    s.key("Escape");
    s.key("Down", 7);
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.t += 0.5;
    s.key("Escape");  // back to the race
    // Points Series: the championship's next event, for points.
    s.key("Escape");
    s.key("Down", 2);
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.t += 22;
    // Back on its screen: "Enter Next Event" again starts nothing;
    // "Practice Next Event" restarts, which records the event.
    s.key("Escape");
    s.key("Down", 2);
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.t += 1;
    // The standings after it.
    s.key("Escape");
    s.key("Down", 2);
    s.key("Return");
    s.key("Down");
    s.key("Return");
    s.t += 0.5;
    s.close();

    const std::string dir = program_session::start(s);

    // The pad is plugged in before the game starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 2;
    d.nbuttons = 4;
    d.name = "Session Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    w = watch_state();
    w.pad = SDL_JoystickOpen(index);
    ASSERT_NE(w.pad, nullptr);

    app_hooks_reset_for_test();
    app_hooks_install();
    real_restart = app_hooks.race_restart;
    real_step = app_hooks.race_step;
    real_menu_draw = app_hooks.menu_draw;
    real_hud_draw = app_hooks.hud_draw;
    real_results = app_hooks.hud_draw_results;
    ASSERT_TRUE(real_restart && real_step && real_menu_draw && real_hud_draw && real_results);
    app_hooks.race_restart = record_restart;
    app_hooks.race_step = watch_step;
    app_hooks.menu_draw = watch_menu;
    app_hooks.hud_draw = watch_ride;
    app_hooks.hud_draw_results = watch_results;

    char name[] = "rutvane";
    char nosound[] = "--nosound";
    char lock[] = "--lock-fps";
    char fps[] = "16";
    // Sixteen frames a second: eight ticks a frame keep the drawing cheap,
    // the race is the same tick by tick.
    char* argv[] = {name, nosound, lock, fps, nullptr};
    EXPECT_EQ(app_main(4, argv), 0);

    SDL_JoystickClose(w.pad);
    SDL_JoystickDetachVirtual(index);
    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();

    ASSERT_EQ(w.restarts.size(), 4u);

    // 1. The recorded race of two robots, one lap, watched to its results.
    const restart_call& race1 = w.restarts[0];
    std::vector<int> want(RACE_SLOTS, 0);
    want[0] = want[1] = 2;
    EXPECT_EQ(race1.roles, want);
    EXPECT_EQ(race1.record, 1);
    EXPECT_EQ(race1.laps, 1);
    ASSERT_EQ(race1.numbers.size(), 2u);
    EXPECT_TRUE(w.results_shown);
    ASSERT_EQ(w.final_order.size(), 2u);
    const std::vector<std::string> results = split_lines(rv_read_file(dir + "/Rutvane/results.txt"));
    ASSERT_GE(results.size(), 10u);
    EXPECT_EQ(results[0].rfind("Time=0.00|Laps=1|Track=hollowcrest|Date=", 0), 0u) << results[0];
    // The table: both robots in the order of the final standings, one lap
    // each; then each one's gate times, the last one his total time.
    for (int i = 0; i < 2; i++) {
        const std::string& line = results[(size_t)(2 + i)];
        std::istringstream row(line);
        std::string number, bar, model, laps, total;
        row >> number >> bar >> model >> bar >> laps >> bar >> total;
        EXPECT_EQ(number, w.final_order[(size_t)i]) << line;
        EXPECT_EQ(laps, "1") << line;
        int minutes = 0;
        double seconds = 0;
        ASSERT_EQ(sscanf(total.c_str(), "%d:%lf", &minutes, &seconds), 2) << line;
        EXPECT_GT(minutes * 60 + seconds, 40.0) << line;
        EXPECT_EQ(results[(size_t)(4 + 3 * i)], "") << "a blank line before each rider's gates";
        const int gates = atoi(results[(size_t)(5 + 3 * i)].c_str());
        std::istringstream times(results[(size_t)(6 + 3 * i)]);
        std::vector<double> t;
        for (double v; times >> v;)
            t.push_back(v);
        ASSERT_EQ((int)t.size(), gates) << results[(size_t)(6 + 3 * i)];
        ASSERT_GT(gates, 2);
        EXPECT_NEAR(t.back(), minutes * 60 + seconds, 0.002) << line;
        for (size_t k = 1; k < t.size(); k++)
            EXPECT_GT(t[k], t[k - 1]) << "gate " << k;
    }

    const std::string shot = rv_read_file(dir + "/Rutvane/screenshot001.png");
    EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "the results' screenshot";

    // 2. The recording played back: its two riders, driven by the file.
    const restart_call& play = w.restarts[1];
    EXPECT_EQ(play.playback, 1);
    EXPECT_EQ(play.record, 0);
    EXPECT_EQ(play.roles, std::vector<int>(RACE_SLOTS, 0));
    ASSERT_EQ(play.numbers.size(), 2u);
    for (const auto& [number, mode] : play.numbers) {
        EXPECT_EQ(race1.numbers.count(number), 1u) << number;
        EXPECT_EQ(mode, RIDER_EXTERNAL) << number;
    }
    ASSERT_GT(w.sample_tick, 0);
    EXPECT_EQ(w.playback_start_tick, w.sample_tick - kSettleTicks) << "the drop of the recorded race";
    ASSERT_EQ(w.played_at.size(), 2u);
    for (const auto& [number, p] : w.recorded_at) {
        ASSERT_EQ(w.played_at.count(number), 1u) << number;
        const std::vector<float>& q = w.played_at[number];
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(q[(size_t)i], p[(size_t)i], 0.05f) << number << " axis " << i;
    }

    // 3. Throttle on the stick, saved in "@config".
    EXPECT_NE(w.throttle_axis.find("SessionPad axis 1"), std::string::npos) << w.throttle_axis;
    const std::string config = rv_read_file(dir + "/Rutvane/config");
    EXPECT_NE(config.find("throttle_key=(0.062500,0.937500)SessionPad axis 1\n"), std::string::npos) << config;

    // 4. The series event: the entrants and the player, ridden with the stick.
    const restart_call& event = w.restarts[2];
    ASSERT_FALSE(series_list.series.empty());
    const points_series& cup = series_list.series[0];
    EXPECT_EQ(event.laps, cup.events[0].laps);
    EXPECT_EQ(event.numbers.size(), (size_t)cup.entrant_count + 1);
    EXPECT_EQ(event.roles[(size_t)cup.entrant_count], 1);
    EXPECT_GE(w.ride_before_stick, 0.0f);
    EXPECT_LT(w.ride_before_stick, 3.0f);
    EXPECT_GT(w.ride_max, 30.0f);
    // Its result, recorded by the next restart: every entrant placed once,
    // the player (who did not finish) last.
    const std::string standings = rv_read_file(dir + "/Rutvane/hollowcrest_championship.series_standings");
    std::istringstream in(standings);
    std::vector<int> places;
    for (int p; in >> p;)
        places.push_back(p);
    ASSERT_EQ(places.size(), (size_t)cup.entrant_count + 1) << standings;
    EXPECT_EQ(places.back(), cup.entrant_count + 1);
    std::vector<int> sorted(places.begin(), places.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < cup.entrant_count; i++)
        EXPECT_EQ(sorted[(size_t)i], i + 1) << standings;
    // The event screen showed no result before the event and one after it,
    // the winner of the moto first in the round.
    EXPECT_EQ(w.series_seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(cup.completed, 1);
    const int winner = (int)(std::find(places.begin(), places.end(), 1) - places.begin());
    EXPECT_EQ(cup.events[0].round_places[winner], 0);
    // Practice does not enter the series.
    EXPECT_EQ(series_list.entered, -1);
    EXPECT_EQ(w.restarts[3].playback, 0);
}
