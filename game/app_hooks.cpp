/*
 * Fills the global app_hooks table through which the frame and tick steps reach other modules.
 * app_hooks_install clears the table and runs the wiring calls in turn; the race entries are set
 * here, as direct functions or small lambdas over the shared race and riders state.
 */
#include "game/app/app_hooks.h"
#include "game/menus/menu_setup.h"
#include "game/settings/config_wire.h"
#include "game/menus/menu_wire.h"

#include "bike/bike.h"
#include "game/race/race.h"
#include "game/replay/replay.h"
#include "game/sound_wire.h"
#include "game/view_wire.h"

void lines_wire_program(void);  // game/lines_wire.cpp
void editor_wire(void);         // game/editor_wire.cpp
void net_wire(void);            // game/net_wire.cpp

app_hooks_table app_hooks = {};

namespace {

int installed = 0;

int slot_in_range(int s)
{
    return s >= 0 && s < RACE_SLOTS;
}

// The race module: restart, step, the rider table and the standings.
void race_wire(void)
{
    race_wire_program();
    app_hooks_table& h = app_hooks;
    h.race_restart = race_restart;
    h.race_step = race_step;
    h.race_reset_time_trial = race_reset_time_trial;
    h.race_given_roles = race_given_roles;
    h.race_time_trial_running = [] { return race.time_trial; };
    h.slot_bike = race_bike;
    // An out-of-range slot reports RIDER_EXTERNAL rather than reading past the rider table.
    h.slot_rider_mode = [](int s) { return slot_in_range(s) ? riders.mode[s] : (int)RIDER_EXTERNAL; };
    h.watched_slot = [] { return race.watched_slot; };
    h.set_watched_slot = [](int s) {
        if (slot_in_range(s))
            race.watched_slot = s;
    };
    h.standings_count = [] { return race.standings_count; };
    h.standings_entry = [](int i) {
        // An index past the standings yields slot 0 with 0 gates, which looks like a real entry,
        // so check standings_count first.
        app_standing e = {0, 0};
        if (i >= 0 && i < race.standings_count && i < RACE_SLOTS)
            e = {race.standings[i].slot, race.standings[i].gates};
        return e;
    };
    h.lap_target = [] { return race.lap_target; };
    h.race_free_riders = [] {
        for (int s = 0; s < RACE_SLOTS; s++) {
            if (riders.bikes[s])
                bike_free(riders.bikes[s]);
            // Nulled after freeing, so a second call cannot free the same bike twice. Rider modes
            // stay as they were, unlike in race_empty_slots.
            riders.bikes[s] = nullptr;
        }
        race.standings_count = 0;
    };
    h.race_empty_slots = [](int*) {
        for (int s = 0; s < RACE_SLOTS; s++) {
            if (riders.bikes[s])
                bike_free(riders.bikes[s]);
            riders.bikes[s] = nullptr;
            riders.mode[s] = RIDER_EXTERNAL;
        }
        race.standings_count = 0;
    };
}

} // namespace

// Each module that serves steps adds its wiring call here. A second call
// does nothing, so a test can install, replace entries, then run app_main.
void app_hooks_install(void)
{
    if (installed)
        return;
    installed = 1;
    // Entries set before the first install are lost here, and where two wiring calls set the same
    // entry the later one wins.
    app_hooks = {};
    race_wire();
    view_wire();
    lines_wire_program();
    config_wire();
    sound_wire();
    replay_wire();
    menu_wire();
    editor_wire();
    net_wire();
    menu_setup_wire();
}

void app_hooks_reset_for_test(void)
{
    installed = 0;
    app_hooks = {};
}
