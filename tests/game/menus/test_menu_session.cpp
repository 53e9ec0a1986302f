// A new player's session in the running program, driven only by an input
// script through the real event ring: New Race with two robots and a
// human, a ride with the keys, the gearing changed in Bike Setup while
// riding, a Time Trial, Throttle rebound by pressing a key and found in
// "@config" after the exit.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike_control.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/menu.h"
#include "presentation/settings_options.h"

namespace {

struct restart_call {
    bool time_trial;
    std::vector<int> roles;
    int laps;
};
std::vector<restart_call> restarts;
void (*real_restart)(const int*, int, int, int, int, int);
void (*real_menu_draw)(void);
void (*real_hud_draw)(int);
bool riding_in_suspension_screen;
double sprocket_seen = -1;
float ride_start[3], ride_max = 0;
bool ride_started;
std::string throttle_bound;

void record_restart(const int* roles, int playback, int record, int race_ticks, int laps, int skill)
{
    restart_call c{roles == nullptr, {}, laps};
    if (roles)
        c.roles.assign(roles, roles + 40);
    restarts.push_back(c);
    ride_started = false;
    real_restart(roles, playback, record, race_ticks, laps, skill);
}

void watch_menu(void)
{
    if (menu_state.screen == MENU_SCREEN_SUSPENSION && race_local_bike()) {
        riding_in_suspension_screen = true;
        sprocket_seen = menu_option.front_sprocket_adjustment.value;
    }
    const control_binding& b = menu_option.binding[CONTROL_THROTTLE];
    if (!menu_state.capture && b.key_name)
        throttle_bound = b.key_name;
    real_menu_draw();
}

void watch_ride(int slot)
{
    if (restarts.size() == 1) {
        if (bike* b = race_local_bike()) {
            const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
            if (!ride_started) {
                ride_started = true;
                for (int i = 0; i < 3; i++)
                    ride_start[i] = (float)p[i];
            }
            const float d = std::hypot((float)p[0] - ride_start[0], (float)p[2] - ride_start[2]);
            if (d > ride_max)
                ride_max = d;
        }
    }
    real_hud_draw(slot);
}

}  // namespace

TEST(MenuSession, NewPlayerRacesSetsUpTheBikeAndRebindsThrottle)
{
    program_session::input_script w{0.3, 0.04, {}};
    // The Main Menu is open: "New Race".
    w.key("Return");
    w.key("Down", 6);   // Laps
    w.key("Left", 4);   // 1 lap
    w.key("Down");      // Gate 1: Human
    w.key("Right");
    w.key("Down");      // Gate 2 and 3: Robot
    w.key("Right", 2);
    w.key("Down");
    w.key("Right", 2);
    w.key("Down", 15);  // Gates 18 to 23 back to Empty (Robot, Robot, Human, Robot x3)
    w.key("Left", 2);
    w.key("Down");
    w.key("Left", 2);
    w.key("Down");
    w.key("Left");
    for (int g = 0; g < 3; g++) {
        w.key("Down");
        w.key("Left", 2);
    }
    w.key("Up", 40);    // "Start"
    w.key("Down");
    w.key("Return");
    // The gate drops 13 to 15 s after the start: ride after it with the throttle key.
    w.t += 16;
    w.hold("X", 4);
    // Bike Setup while riding: Suspension and Gearing, one more tooth.
    w.key("Escape");
    w.key("Down", 5);
    w.key("Return");
    w.key("Down");
    w.key("Return");
    w.key("Down", 10);
    w.key("Right");
    w.key("Escape");
    // Time Trial.
    w.key("Escape");
    w.key("Down", 3);
    w.key("Return");
    w.key("Down");
    w.key("Return");
    // Customize Controls: Throttle takes the key pressed next.
    w.key("Escape");
    w.key("Down", 7);
    w.key("Return");
    w.key("Down");
    w.key("Return");
    w.t += 0.2;
    w.key("W");
    w.t += 0.3;
    w.close();

    const std::string dir = program_session::start(w);
    app_hooks_reset_for_test();
    app_hooks_install();
    real_restart = app_hooks.race_restart;
    real_menu_draw = app_hooks.menu_draw;
    real_hud_draw = app_hooks.hud_draw;
    ASSERT_TRUE(real_restart && real_menu_draw && real_hud_draw);
    app_hooks.race_restart = record_restart;
    app_hooks.menu_draw = watch_menu;
    app_hooks.hud_draw = watch_ride;
    restarts.clear();

    char name[] = "rutvane";
    char nosound[] = "--nosound";
    char* argv[] = {name, nosound, nullptr};
    EXPECT_EQ(app_main(2, argv), 0);

    ASSERT_EQ(restarts.size(), 2u);
    // The New Race: a human in gate 1, robots in gates 2 and 3, one lap.
    EXPECT_FALSE(restarts[0].time_trial);
    std::vector<int> want(40, 0);
    want[0] = 1;
    want[1] = want[2] = 2;
    EXPECT_EQ(restarts[0].roles, want);
    EXPECT_EQ(restarts[0].laps, 1);
    // The throttle key moved the player's bike.
    EXPECT_GT(ride_max, 10.0f);
    // The gearing changed while the player was riding.
    EXPECT_TRUE(riding_in_suspension_screen);
    EXPECT_EQ(sprocket_seen, 1.0);
    // The Time Trial.
    EXPECT_TRUE(restarts[1].time_trial);
    EXPECT_EQ(restarts[1].laps, 1000);
    // Throttle now on the key pressed, kept in the settings file.
    EXPECT_EQ(throttle_bound, "W");
    const std::string config = rv_read_file(dir + "/Rutvane/config");
    EXPECT_NE(config.find("throttle_key=(k)W\n"), std::string::npos) << config;

    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}
