// The online race client as the program reaches it: its hooks into the
// race, the replays, the settings and the console, and the start-up,
// frame and shutdown steps it serves.
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/bike_info.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/settings/console.h"
#include "platform/volp_log.h"
#include "bike/bike_bodies.h"
#include "game/app/game_clock.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_results.h"
#include "game/race/race_roles.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"
#include "track/track_folder.h"

namespace {

int in_slot(int s) { return s >= 0 && s < NET_SLOTS; }

void player_fields(const char* f[7])
{
    static race_rider_desc d;
    static char prefix[128];
    d = {};
    race_player_desc(&d, prefix, sizeof prefix);
    f[0] = d.model;
    f[1] = d.gear;
    f[2] = d.bike_graphics;
    f[3] = d.wheel_graphics;
    f[4] = d.helmet;
    f[5] = d.number;
    f[6] = menu_option.name.buffer;
}

const char* known_model(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const bike_info* t = bikeinfo_find(race_model_alias(name));
    return t ? t->name : nullptr;
}

// A model's own skins begin with its texture's name ("@kx125.png": "kx125-").
const char* model_skin_prefix(const char* model, char* buf, int size)
{
    const bike_info* t = bikeinfo_find(model);
    if (!t || !t->part_files[BIKE_FILE_BIKE_TEXTURE])
        return nullptr;
    const char* tex = t->part_files[BIKE_FILE_BIKE_TEXTURE];
    if (*tex == '@')
        tex++;
    snprintf(buf, (size_t)size, "%.*s-", (int)strcspn(tex, "."), tex);
    return buf;
}

const char* listed_track(const char* dir)
{
    // Only a folder of the track list: the list holds safe names alone.
    if (!dir || !*dir)
        return nullptr;
    if (track_list_count() == 0)
        track_list_build();
    for (int i = 0; i < track_list_count(); i++)
        if (strcmp(track_list_dir(i), dir) == 0)
            return track_list_dir(i);
    return nullptr;
}

// A server's race values are held to what a race can be, as a file's are.
int within(int v, int hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void net_restart(const int* roles, int race_ticks, int laps)
{
    race_ticks = within(race_ticks, RACE_TICKS_MAX);
    laps = within(laps, RACE_LAPS_MAX);
    if (app_hooks.race_restart)
        app_hooks.race_restart(roles, 0, widget_choice_index(&menu_option.record), race_ticks, laps, 0);
}

int setup_screen_open(void)
{
    const int s = app_hooks.menu_screen ? app_hooks.menu_screen() : -1;
    return s == 7 || s == 2;
}

void arcade_off_all(void)
{
    for (int s = 0; s < RACE_SLOTS; s++)
        if (riders.bikes[s] && riders.mode[s] == RIDER_LOCAL)
            bike_set_arcade(riders.bikes[s], 0);
}

void rules_changed(int no_arcade, float scale, float bias)
{
    race_hooks.no_arcade = no_arcade;
    off_course_scale = scale;
    off_course_bias = bias;
}

int rider_desc(int slot, race_rider_desc* out)
{
    if (!in_slot(slot) || !net_riders[slot].known)
        return 0;
    const rider_info& r = net_riders[slot];
    *out = {r.number, r.model, r.gear, r.helmet, r.bike_graphics, r.wheel_graphics};
    return 1;
}

int own_slot(void) { return net_link.slot < NET_SLOTS ? (int)net_link.slot : -1; }

// The race server's results: written as they came (every game in the race
// writes the same file) and the race's own standings made final.
void take_results(const char* text, int length)
{
    // A file that cannot be written is named by the writer, once.
    if (race_results_write_text(std::string(text, (size_t)length)))
        volp_log("Results: the server's, written\n");
    race_end_standings();
}

// With --debug, four times a second online: where each rider's bike is, as
// this program sees it (the network tests compare two programs' views).
void update_and_log(void)
{
    net_update();
    static int last = -1;
    const int t = race_clock.tick;
    if (!app_flags.debug_level || net_link.socket < 0 || t % 32 != 0 || t == last || net_link.state != NET_RACING)
        return;
    last = t;
    for (int s = 0; s < RACE_SLOTS; s++) {
        bike* b = riders.bikes[s];
        if (!b)
            continue;
        const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
        volp_log("Net rider %d (%s) tick %d at %.2f %.2f %.2f\n", s, riders.mode[s] == RIDER_LOCAL ? "own" : "remote", t,
                 (double)p[0], (double)p[1], (double)p[2]);
    }
}

void configure(const char* target, const char* password, double lag, int loss)
{
    net_set_connect_target(target);
    net_set_password(password);
    net_set_fake(lag, loss);
}

} // namespace

void net_wire(void)
{
    net_hook_table& h = net_hooks;
    h.now = [] { return game_clock; };
    h.slot_bike = race_bike;
    h.slot_mode = [](int s) { return in_slot(s) ? riders.mode[s] : (int)RIDER_EXTERNAL; };
    h.race_restart = net_restart;
    h.gate_tick = race_gate_tick;
    h.set_gate_tick = race_set_gate_tick;
    h.truncate = race_truncate;
    h.update_standings = race_update_standings;
    h.listed_track = listed_track;
    h.player_fields = player_fields;
    h.known_model = known_model;
    h.model_skin_prefix = model_skin_prefix;
    h.setup_screen_open = setup_screen_open;
    h.arcade_setting = [] { return widget_choice_index(&menu_option.arcade) == 1 ? 1 : 0; };
    h.arcade_off_all = arcade_off_all;
    h.rules_changed = rules_changed;
    h.results = take_results;

    app_hooks_table& a = app_hooks;
    a.net_configure = configure;
    a.net_socket_open = [] { return net_link.socket >= 0 ? 1 : 0; };
    a.net_race_entry = [] { return (int)net_link.race_entry; };
    a.net_connect_target_set = [] { return net_link.connect_target.empty() ? 0 : 1; };
    a.net_update = update_and_log;
    a.net_server_tick_estimate = [] { return net_link.server_tick_estimate; };
    a.net_tick_lag = net_tick_lag;
    a.net_disconnect = net_disconnect;
    a.net_reset_offline = net_reset_link;
    a.udp_cleanup = udp_cleanup;

    race_hooks.net_roles = net_link.roles;
    race_hooks.own_slot = own_slot;
    race_hooks.net_start_tick = [] { return within(net_link.start_tick, RACE_TICKS_MAX); };
    race_hooks.net_track_dir = [] { return net_link.track_dir; };
    race_hooks.net_rider_desc = rider_desc;

    replay_hooks.online = [] { return net_link.socket >= 0 ? 1 : 0; };
    replay_hooks.race_entry = [] { return (int)net_link.race_entry; };
    replay_hooks.own_slot = own_slot;
    replay_hooks.net_skins = [](int slot, const char** gear, const char** helmet, const char** graphics,
                                const char** wheels) {
        if (!in_slot(slot) || !net_riders[slot].known)
            return 0;
        const rider_info& r = net_riders[slot];
        *gear = r.gear;
        *helmet = r.helmet;
        *graphics = r.bike_graphics;
        *wheels = r.wheel_graphics;
        return 1;
    };

    console_hooks.send_chat = net_send_chat;
    // The menus keep their own flag too (wired before this).
    static void (*menus_description_changed)(void) = nullptr;
    menus_description_changed = console_hooks.description_changed;
    console_hooks.description_changed = [] {
        if (menus_description_changed)
            menus_description_changed();
        net_description_changed();
    };
}
