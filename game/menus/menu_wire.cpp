/*
 * Connects the menus, the HUD and the console to the rest of the game through tables of function
 * pointers. menu_wire fills those tables; afterwards the HUD draw hooks call hud_fill_input before
 * drawing, which copies the race, clock, track and option values into hud_input. The standings go
 * through two arrays that live as long as the program, because hud_input keeps pointers to them.
 * Network hooks may be unset, in which case the HUD gets offline values.
 */
#include "game/menus/menu_wire.h"

#include "game/menus/menu_setup.h"
#include "game/net/net_client.h"
#include "game/net/rider_history.h"

#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/series/series.h"
#include "presentation/hud.h"
#include "presentation/menu.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_folder.h"

static_assert((int)RACE_SLOTS == (int)HUD_SLOTS, "the HUD reads every race slot");

namespace {

hud_standing live[RACE_SLOTS];
hud_standing final_standings[RACE_SLOTS];

// Converts at most RACE_SLOTS entries and returns how many were written. A negative count gives 0,
// and a larger one is cut so that the fixed arrays cannot overflow.
int copy_standings(const standings_entry* from, int count, hud_standing* to)
{
    const int n = count < 0 ? 0 : (count > RACE_SLOTS ? RACE_SLOTS : count);
    for (int i = 0; i < n; i++)
        to[i] = {from[i].slot, from[i].gates, from[i].tick};
    return n;
}

// The event of the entered points series being raced, none outside one.
const char* series_event_name(void)
{
    const series_list_state& l = series_list;
    if (l.entered < 0 || l.entered >= (int)l.series.size())
        return nullptr;
    const points_series& s = l.series[(size_t)l.entered];
    // Goes by entered_completed and not by the series' own completed count, so resetting the
    // points on the event screen does not change the name shown during the race.
    const int e = l.entered_completed;
    return e >= 0 && e < (int)s.events.size() ? s.events[(size_t)e].name : nullptr;
}

}  // namespace

void hud_fill_input(void)
{
    hud_race_input& in = hud_input;
    in.bikes = riders.bikes;
    in.live = live;
    in.live_count = copy_standings(race.standings, race.standings_count, live);
    in.final_standings = final_standings;
    in.final_count = copy_standings(race.final_standings, race.final_count, final_standings);
    in.results_final = race.results_final;
    in.tick = race_clock.tick;
    in.start_tick = race_clock.start_tick;
    in.race_ticks = race.race_ticks;
    in.laps = race.laps;
    in.tick_length = (float)sim_tick_length;
    in.first_lap_gates = race_first_lap_gates();
    in.lap_gates = race_lap_gates();
    in.time_trial = race.time_trial;
    in.time_trial_last_ticks = race.last_lap_ticks;
    in.time_trial_best_ticks = race.best_lap_ticks;
    in.online = app_hooks.net_socket_open ? app_hooks.net_socket_open() : 0;
    // Offline, or without the hook, the value is RACE_SLOTS, one past the last slot, and so
    // matches no rider.
    in.local_slot = in.online && app_hooks.net_race_entry ? app_hooks.net_race_entry() : RACE_SLOTS;
    in.watched_slot = race.watched_slot;
    in.server_tick_estimate = app_hooks.net_server_tick_estimate ? app_hooks.net_server_tick_estimate() : 0;
    in.series_event = series_event_name();
    in.track_title = track_title;
    in.map_texture = track_dir ? track_scenery.map_texture : 0;
    in.extent = current_ground->extent;
    in.lean_indicator = widget_choice_index(&menu_option.lean_indicator) == 1;
    in.draw_fps = app_flags.draw_fps || config_plain.draw_fps;
    in.draw_time = app_flags.draw_time || config_plain.draw_time;
    in.draw_ping = app_flags.draw_ping && config_plain.draw_ping;
    in.draw_render_stats = app_flags.draw_render_stats;
    in.frame_max = &frame_loop.stats.max_frame;
    in.frame_min = &frame_loop.stats.min_frame;
    in.gate_tick = race_gate_tick;
    in.gates_passed = race_gates_passed;
    in.laps_completed = race_laps_completed;
    in.lap_time = race_lap_time;
    in.best_lap = race_best_lap;
    // The pure query: drawing never finishes a rider.
    in.is_finished = race_is_finished;
    // Online: the names and pings the network client keeps.
    in.rider_name = [](int s) -> const char* {
        // Null for a slot out of range, a rider not yet known or an empty name, so the HUD can
        // tell that there is no network name to show.
        return s >= 0 && s < NET_SLOTS && net_riders[s].known && net_riders[s].name[0] ? net_riders[s].name : nullptr;
    };
    in.ping_ticks = [](int s) { return s >= 0 && s < RIDERHIST_SLOTS ? rider_histories[s].ping : 0; };
}

void menu_wire(void)
{
    app_hooks_table& h = app_hooks;
    // The input is refilled on each call, so both HUD draws work from the race as it stands at
    // that moment.
    h.hud_draw = [](int slot) {
        hud_fill_input();
        hud_draw(slot);
    };
    h.hud_draw_results = [](int slot) {
        hud_fill_input();
        hud_draw_results(slot);
    };
    h.menu_draw = menu_draw;
    h.menu_handle_key = menu_handle_key;
    h.menu_quit_requested = [] { return menu_state.quit_requested; };
    h.menu_screen = [] { return menu_state.screen; };
    h.menu_set_screen = menu_set_screen;
    h.menu_set_screen_changed = [](int on) { menu_state.screen_changed = on; };
    h.menu_capture_active = [] { return menu_state.capture ? 1 : 0; };
    h.menu_capture_event = menu_capture_event;
    h.menu_capture_axes = menu_capture_axes;
    // Fills the setup screens' entries in the menu's screen table, which menu_draw and
    // menu_handle_key depend on.
    menu_setup_install();
    h.menu_hover = menu_hover;

    menu_hooks.console_field = &console_field;
    menu_hooks.console_key = console_input_key;
    menu_hooks.console_scroll = [] { return console.scroll; };
    menu_hooks.game_clock = [] { return game_clock; };
    // Just raises a flag in the menu state; the console does no further work on the description
    // here.
    console_hooks.description_changed = [] { menu_state.description_changed = 1; };
    console_hooks.render_stats_on = hud_render_stats_show;
}
