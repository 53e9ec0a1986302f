#pragma once
// The game around the harnesses that need a race: the default data, the
// physics world, the program's own wiring, a GL context and the "Track"
// setting on hollowcrest, made once per process.
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "fuzz/fuzz_support.h"
#include "game/app/app_hooks.h"
#include "game/race/race.h"
#include "game/replay/replay.h"
#include "presentation/settings_options.h"
#include "track/ground.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace fuzz {

// The data folders and the program's wiring, without a race.
inline void wired()
{
    init();
    static const bool done = [] {
        app_hooks_install();
        return true;
    }();
    (void)done;
}

inline void game_ready()
{
    static const bool done = [] {
        init();
        gl();
        if (physics_world_create() != 1)
            abort();
        statue_contacts_connect();
        race_connect();
        app_hooks_install();
        replay_install_race_hooks();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        track_list_build();
        menu_option.track.index = track_list_find("hollowcrest");
        if (menu_option.track.index < 0 || track_load("hollowcrest") != 1)
            abort();
        return true;
    }();
    (void)done;
}

// Every slot's bike freed, the race stepped no more.
inline void free_riders()
{
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (riders.bikes[s])
            bike_free(riders.bikes[s]);
        riders.bikes[s] = nullptr;
    }
}

}  // namespace fuzz
