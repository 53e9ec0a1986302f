// The console's commands reach the modules that serve them in the program.
#include "game/settings/config_wire.h"
#include "game/settings/console.h"
#include "game/menus/menu_wire.h"
#include "game/race/race.h"
#include "game/replay/replay.h"
#include "presentation/engine_sound.h"
#include "presentation/hud.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ConsoleWire, PipeReachesTheWatchedSlotsEngineAndNamedemoTheRecording)
{
    config_wire();
    race.watched_slot = 3;
    engine_sound before = engine_sounds[2];
    console_hooks.set_pipe(5.0f, 0.9182072f, -0.85f, 0, 15);
    EXPECT_FLOAT_EQ(engine_sounds[3].tap_gain[0], -0.85f / 16);
    EXPECT_GT(engine_sounds[3].tap_delay[0], 0);
    EXPECT_EQ(memcmp(&before, &engine_sounds[2], sizeof before), 0) << "another slot's pipe changed";

    // Not recording: the name is refused and the recording keeps none.
    replay.demo_name[0] = 0;
    console_execute("/namedemo race1");
    EXPECT_STREQ(replay.demo_name, "");
    console_hooks.recording = [] { return 1; };
    console_execute("/namedemo race1");
    EXPECT_STREQ(replay.demo_name, "race1.rvdemo");
    replay.demo_name[0] = 0;
    console_hooks = {};
    race.watched_slot = 0;
}

// "renderstats" shows the statistics lines; the maxima seen so far stay,
// since they cover the whole run.
TEST(ConsoleWire, RenderstatsShowsTheLinesAndKeepsTheMaxima)
{
    menu_wire();
    hud_render_stats_on = 0;
    for (int i = 0; i < HUD_RENDER_COUNTERS; i++)
        hud_render_max[i] = 100 + i;
    console_execute("/renderstats");
    EXPECT_EQ(hud_render_stats_on, 1);
    for (int i = 0; i < HUD_RENDER_COUNTERS; i++)
        EXPECT_EQ(hud_render_max[i], 100 + i) << i;
    hud_render_stats_on = 0;
    console_hooks = {};
}
