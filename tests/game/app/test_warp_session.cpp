// "--warp" in the running program, driven by an input script: a New Race
// of five robots set up on its screen rides again after its lap with the
// same line-up one place on, not with the start-up robot alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/support/program_session.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"

namespace {

struct restart_call {
    std::vector<int> roles;
    int riders; // slots with a bike afterwards
};
std::vector<restart_call> restarts;
void (*real_restart)(const int*, int, int, int, int, int);

void record_restart(const int* roles, int playback, int record, int race_ticks, int laps, int skill)
{
    restart_call c{};
    if (roles)
        c.roles.assign(roles, roles + RACE_SLOTS);
    real_restart(roles, playback, record, race_ticks, laps, skill);
    for (int s = 0; s < RACE_SLOTS; s++)
        c.riders += riders.bikes[s] != nullptr;
    restarts.push_back(c);
    // The New Race and the first warp restart are all this needs.
    if (restarts.size() == 2)
        frame_loop.quit = 1;
}

}  // namespace

TEST(WarpSession, ANewRaceRidesAgainWithItsOwnLineUpRotated)
{
    // On the warp's clock a frame is 100 ticks: a key that opens a screen
    // gets a frame of its own before the next.
    program_session::input_script w{1.0, 0.04, {}};
    w.key("Return");    // New Race
    w.t += 2;
    w.key("Down", 6);   // Laps
    w.key("Left", 4);   // 1 lap
    w.key("Down", 20);  // Gate 20: Human to Empty
    w.key("Left");
    w.key("Up", 25);    // "Start"
    w.key("Return");
    w.close(900);       // a safety net: the test fails if no lap was done

    program_session::start(w);
    app_hooks_reset_for_test();
    app_hooks_install();
    real_restart = app_hooks.race_restart;
    ASSERT_NE(real_restart, nullptr);
    app_hooks.race_restart = record_restart;
    restarts.clear();

    char name[] = "rutvane";
    char nosound[] = "--nosound";
    char warp[] = "--warp";
    char* argv[] = {name, nosound, warp, nullptr};
    EXPECT_EQ(app_main(3, argv), 0);

    ASSERT_EQ(restarts.size(), 2u);
    // Gates 18, 19, 21, 22 and 23: five robots.
    std::vector<int> want(RACE_SLOTS, 0);
    for (int slot : {17, 18, 20, 21, 22})
        want[(size_t)slot] = 2;
    EXPECT_EQ(restarts[0].roles, want);
    EXPECT_EQ(restarts[0].riders, 5);
    // The warp restart: the same five, each one slot on.
    std::vector<int> rotated(RACE_SLOTS, 0);
    for (int slot : {18, 19, 21, 22, 23})
        rotated[(size_t)slot] = 2;
    EXPECT_EQ(restarts[1].roles, rotated);
    EXPECT_EQ(restarts[1].riders, 5);

    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}
