/*
 * Tears down the running race and builds the next one on the same or another track. race_restart
 * drives it in a fixed order: save what belongs to the old race, free the bikes, choose and load
 * the track, settle the roles, build a rider per slot, then set laps, gates and standings. The
 * riders are built in slot order because the shuffled roster and the replay's rider list are each
 * consumed one at a time. race_connect installs the hooks that tie the race to the autopilot, and
 * race_reset_time_trial puts a time trial back to its start without a rebuild.
 */
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "autopilot/autopilot_hooks.h"
#include "autopilot/gate_progress.h"
#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "bike/physics_world.h"
#include "bike/race_queries.h"
#include "foundation/data_file.h"
#include "foundation/model.h"
#include "foundation/msg_ring.h"
#include "foundation/skins.h"
#include "foundation/texture.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"
#include "game/race/race_roster.h"
#include "autopilot/follow_line.h"
#include "autopilot/robot_hooks.h"
#include "autopilot/robot_personality.h"
#include "game/race/race_rules.h"
#include "game/race/race_step.h"
#include "platform/volp_log.h"
#include "platform/volp_window.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/shading.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_load.h"

race_hook_table race_hooks = {};

namespace {

// A restart with race_ticks 0 and laps 0 leaves lap_target at 0, and this then answers 1000000
// instead.
int lap_target_for_gates(void)
{
    // An open-ended race has no lap to finish.
    return race.lap_target > 0 ? race.lap_target : RACE_LAP_UNKNOWN;
}

// Clearing the standings resets only their count, so the count has to be tested before entry 0 is
// read; otherwise the last race's leader would answer.
int leader_gates(void) { return race.standings_count > 0 ? race.standings[0].gates : 0; }

void analyse_lines(void)
{
    lines_prune();
    autopilot_analyze_line_sets();
}

// The shuffled row order for this race and the place reached in it. create_rider moves the place
// on only once a robot's bike exists.
int roster_order[RACE_ROSTER_ROWS];
int roster_pos;

// The roles the running race was built from, as its caller gave them.
int given_roles[RACE_SLOTS];
// given_roles has meaning only while this is set; a time trial or a server's race clears it and
// leaves the old array behind.
int has_given_roles;

// One loading-screen frame, drawn the way the track loader draws its own.
void show_loading(const char* message)
{
    volp_window* w = track_loader.window;
    if (!w)
        return;
    // Once a frame has begun, both branches below must reach volp_gl_end_frame. Without a
    // loading-screen drawer the frame is just cleared to black.
    volp_frame* frame = volp_gl_begin_frame(w);
    if (!frame)
        return;
    if (track_loader.draw_loading_screen) {
        track_loader.draw_loading_screen(frame, message);
    } else {
        glViewport(0, 0, frame->width, frame->height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    volp_gl_end_frame(w);
}

// Releases the sound before the bike it was created with, then clears the pointer so that a later
// lookup or a second call finds an empty slot. The slot's mode is left for the caller to set.
void free_slot(int slot)
{
    if (race_hooks.enginesound_free)
        race_hooks.enginesound_free(slot);
    if (riders.bikes[slot])
        bike_free(riders.bikes[slot]);
    riders.bikes[slot] = nullptr;
}

// A track folder taken from a replay or a server: only one of the track
// list is loaded.
const char* listed_track(const char* dir)
{
    if (!dir)
        return nullptr;
    // A miss may only mean that the list is not built yet or is out of date, so it is built anew
    // once before the folder is refused.
    if (track_list_find(dir) < 0)
        track_list_build();
    if (track_list_find(dir) < 0) {
        msg_printf("Track '%.200s' is not in the track list", dir);
        return nullptr;
    }
    return dir;
}

// The replay's track comes first, then the server's, then the menu's. The result is none when the
// source that decides has no listed track.
const char* choose_track(int playback, int net)
{
    if (playback && race_hooks.open_playback) {
        const char* dir = nullptr;
        if (race_hooks.open_playback(&dir)) {
            if (listed_track(dir))
                return dir;
            // A replay whose track is not listed cannot be played here. It is closed again and the
            // choice goes on as if none had been opened.
            if (race_hooks.close_playback)
                race_hooks.close_playback();
        }
    }
    // Online there is no falling back to the menu's track: the rider would be on different ground
    // from the rest of the race. An unlisted folder gives none, and race_restart stops there.
    if (net && race_hooks.net_track_dir)
        return listed_track(race_hooks.net_track_dir());
    if (track_list_count() == 0)
        track_list_build();
    const int i = menu_option.track.index;
    return i >= 0 && i < track_list_count() ? track_list_dir(i) : nullptr;
}

// Returns 1 when the chosen track is ready. Without a choice it returns 0 before anything is
// freed, so the present track stays loaded.
int load_track(const char* choice, int net)
{
    if (!choice)
        return 0;
    // Ground changed here no longer matches the track's files, so an online race loads it afresh
    // even when the folder is the same.
    const bool edited = net && current_ground->heights && current_ground->modified;
    if (track_dir && strcmp(track_dir, choice) == 0 && !race_hooks.reload_requested && !edited)
        return 1;
    // Cleared before the load, so one request causes one reload even if that load fails.
    race_hooks.reload_requested = 0;
    track_free();
    // The generations move on before the new track loads its textures and models; the purges in
    // race_restart wait until the bikes have loaded theirs too.
    tex_next_generation();
    model_cache.generation++;
    tex_set_memory_used(0);
    return track_load(choice);
}

// A texture name that came from a file, a packet or the roster: a safe data
// name that exists, else none (the default skin).
const char* skin_or_default(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The name is checked before fs_open sees it. The open itself only proves that the file
    // exists, so the handle is closed at once and the name is returned unchanged.
    if (!fs_data_name_is_safe(name)) {
        msg_printf("Warning: skin '%.200s' refused", name);
        return nullptr;
    }
    data_file* f = fs_open(name, "rb");
    if (!f) {
        msg_printf("Warning: skin '%.200s' not found", name);
        return nullptr;
    }
    fs_close(f);
    return name;
}

// Entry `index` of the skin list of the prefix; none outside the list.
const char* skin_entry(const char* prefix, int index)
{
    static util_array paths, names;
    skins_collect(prefix, &paths, &names);
    if (index < 0 || index >= paths.count)
        return nullptr;
    return *(const char**)util_array_at(&paths, index);
}

// The player's own rider from the settings.
void player_desc(race_rider_desc* d, char* bike_prefix, size_t prefix_size)
{
    // The description borrows its strings from the menu options and skin lists; nothing is copied
    // except the prefix, which goes into the caller's buffer.
    const menu_choice& bike_choice = menu_option.bike;
    d->number = menu_option.number.buffer;
    d->model = bike_choice.index >= 0 && bike_choice.index < bike_choice.count
                   ? bike_choice.choices[bike_choice.index]
                   : nullptr;
    // A model's own skins begin with its texture's name ("@kx125.png" gives
    // "kx125-").
    snprintf(bike_prefix, prefix_size, "%s-", d->model ? d->model : "");
    // The prefix made from the model's name stands only when the model is unknown or lists no
    // texture. It must be final before the bike skin is looked up, since the menu's index counts
    // within that prefix's list.
    const bike_info* t = d->model ? bikeinfo_find(race_model_alias(d->model)) : nullptr;
    if (t && t->part_files[BIKE_FILE_BIKE_TEXTURE]) {
        const char* tex = t->part_files[BIKE_FILE_BIKE_TEXTURE];
        if (*tex == '@')
            tex++;
        snprintf(bike_prefix, prefix_size, "%.*s-", (int)strcspn(tex, "."), tex);
    }
    d->gear = skin_entry("rider_body-", menu_option.rider_texture.index);
    d->helmet = skin_entry("rider_head-", menu_option.head_texture.index);
    d->bike_graphics = skin_entry(bike_prefix, menu_option.bike_texture.index);
    d->wheel_graphics = skin_entry("wheels-", menu_option.wheel_texture.index);
}

// Builds the rider of one slot by its role at grid position (x, z, yaw).
void create_rider(int slot, int role, int net, float x, float z, float yaw)
{
    race_rider_desc d = {};
    char number[RACE_NUMBER_MAX] = "";
    char bike_prefix[128];
    // Replay and remote riders keep this external mode, as does a slot whose role builds nobody.
    int have = 0, mode = RIDER_EXTERNAL;
    const roster_row* row = nullptr;

    if (role == ROLE_REPLAY) {
        // Each call takes the next rider from the replay, so replay slots are filled in the
        // replay's own order.
        have = race_hooks.next_replay_rider && race_hooks.next_replay_rider(&d);
    } else if (role == ROLE_PLAYER) {
        mode = RIDER_LOCAL;
        // Online the player rides as the network client's rider table describes him, not as the
        // local menu does.
        if (net)
            have = race_hooks.net_rider_desc && race_hooks.net_rider_desc(slot, &d);
        else {
            player_desc(&d, bike_prefix, sizeof bike_prefix);
            have = 1;
        }
    } else if (role == ROLE_REMOTE) {
        have = race_hooks.net_rider_desc && race_hooks.net_rider_desc(slot, &d);
    } else if ((role >= ROLE_ROBOT && role <= ROLE_ROBOT_250) || role >= ROLE_NUMBERED) {
        mode = RIDER_ROBOT;
        // The picker writes the robot's number into the local buffer, and d.number points at it,
        // so the buffer has to last until bike_create has run.
        row = race_roster_row(race_pick_robot(role, roster_order, roster_pos, number));
        d = {number, row->model, row->gear, row->helmet, row->bike_graphics, row->wheel_graphics};
        have = 1;
    }
    // Set even when no description was found: a slot can be marked local and still have no bike,
    // so readers of the mode must test the bike as well.
    riders.mode[slot] = mode;
    if (!have)
        return;

    bike* b = bike_create(race_model_alias(d.model), slot, d.number, skin_or_default(d.gear),
                          skin_or_default(d.helmet), skin_or_default(d.bike_graphics),
                          skin_or_default(d.wheel_graphics));
    if (!b) {
        riders.mode[slot] = RIDER_EXTERNAL;  // the robot row is not used up
        return;
    }
    riders.bikes[slot] = b;
    if (race_hooks.enginesound_create)
        race_hooks.enginesound_create(slot, b);
    race_place_bike(b, x, z, yaw);
    if (mode == RIDER_LOCAL) {
        // Read only after race_place_bike, so the false-start rule measures from the grid place
        // and not from where the bike was created.
        const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        for (int k = 0; k < 3; k++)
            race.start_position[k] = (float)p[k];
        race.false_start_hold = 0;
    }
    // An external rider's motion comes from recorded or received states, so its bike is not left
    // to the simulation.
    race_bike_set_enabled(b, mode != RIDER_EXTERNAL);
    if (mode == RIDER_ROBOT) {
        if (race_hooks.set_personality)
            race_hooks.set_personality(b, race_hooks.practice && race_hooks.practice() ? "tester" : row->personality);
        roster_pos++;
    }
}

// Grid position of a slot; online the own rider takes its race entry's
// place and the others wait off the course until their states arrive.
void slot_position(int slot, int role, int net, float* x, float* z, float* yaw)
{
    if (!net) {
        race_grid_position(slot, x, z, yaw);
        return;
    }
    // The ground's extent bounds the waiting places below and gives the middle of the track for a
    // warm-up without start gates.
    const float e = current_ground->extent;
    if (role == ROLE_PLAYER) {
        int entry = race_hooks.race_entry ? race_hooks.race_entry() : 0;
        // A race entry of 160 or more means this client is not in the race. It takes grid place 0
        // or, on a track without start gates, the centre: 500, 500 on an extent of 1000.
        const bool warm_up = entry >= RACE_SLOTS;
        if (warm_up)
            entry = 0;
        race_grid_position(entry, x, z, yaw);
        if (track_gates.start_count == 0 && warm_up) {
            *x = e / 2;
            *z = e / 2;
        }
        return;
    }
    *x = 25.0f * (float)(slot + 1);
    *z = 25.0f;
    *yaw = 0;
    // Waiting places are 25 apart, so slot 159 would stand at 4000. On an extent of 1000, slots 39
    // and up all share the edge.
    if (*x > e)
        *x = e;
}

}  // namespace

void race_player_desc(race_rider_desc* d, char* bike_prefix, size_t prefix_size)
{
    player_desc(d, bike_prefix, prefix_size);
}

void race_connect(void)
{
    // These assignments let the autopilot, bike and shading code read the race through their own
    // tables, without depending on the race's headers.
    autopilot_race.update_standings = race_update_standings;
    autopilot_race.lap_target = lap_target_for_gates;
    autopilot_race.leader_gates_passed = leader_gates;
    race_hooks.gate_progress = autopilot_gate_progress;
    race_hooks.lines_save_and_clear = lines_save_and_clear;
    race_hooks.lines_load = lines_load;
    race_hooks.lines_analyse = analyse_lines;
    race_hooks.lines_reset_picks = lines_reset_last_picked;
    // The computer riders: the roster, personalities, the per-tick step and
    // what they read of the rider table and the standings.
    race_roster_table = robot_roster;
    race_hooks.set_personality = bike_set_autopilot_personality;
    race_hooks.follow_line = autopilot_follow_line;
    autopilot_riders.slot_bike = race_bike;
    autopilot_riders.slots = RACE_SLOTS;
    autopilot_riders.standings_count = [] { return race.standings_count; };
    // A rank outside the live standings answers -1, which is no slot.
    autopilot_riders.standings_slot = [](int rank) {
        return rank >= 0 && rank < race.standings_count ? race.standings[rank].slot : -1;
    };
    bike_race_queries.finished = [](bike* b) { return race_is_finished(b); };
    // A stopped rider turns toward the racing line, or the next gate;
    // without gates there is nothing to turn to.
    bike_race_queries.line_target = [](bike* b, float out[3], int depth) {
        if (track_gates.checkpoint_count <= 0 || !track_gates.sequence)
            return 0;
        autopilot_line_target(b, out, depth);
        return 1;
    };
    shading_tick_source = race_tick_source;
}

int race_given_roles(int out[RACE_SLOTS])
{
    if (!has_given_roles)
        return 0;
    memcpy(out, given_roles, sizeof given_roles);
    return 1;
}

void race_restart(const int* roles, int playback, int record, int race_ticks, int laps, int skill)
{
    // The server's race is known by the address of the role array, not its contents: a copy of the
    // same roles would start an offline race.
    const bool net = roles && roles == race_hooks.net_roles;

    // Comes first, while the standings of the race being ended are still there to record.
    if (race_hooks.series_record_event)
        race_hooks.series_record_event();
    show_loading("Resetting...");

    int drop_tick = 0;
    // Takes the old race's tick, so it must run before the clock is reset below; after that, each
    // shuffle would be given 0. The drop tick it returns is used offline.
    race_shuffle_roster(race_clock.tick, roster_order, &drop_tick);
    roster_pos = 0;

    // The lines belong to the loaded track and are saved before load_track can free it. An open
    // replay is closed here so that choose_track can open the next one.
    if (track_dir) {
        show_loading("Remembering lines...");
        if (race_hooks.lines_save_and_clear)
            race_hooks.lines_save_and_clear();
        if (race_hooks.close_playback)
            race_hooks.close_playback();
    }
    if (race_hooks.end_record)
        race_hooks.end_record();
    if (race_hooks.clear_replay_riders)
        race_hooks.clear_replay_riders();

    show_loading("Cleaning up...");
    volp_log("Deallocating bikes\n");
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        free_slot(slot);
    // The old standings name slots whose bikes have just been freed, so they are emptied along
    // with them.
    race.standings_count = 0;
    race.final_count = 0;
    volp_log("Finished deallocating bikes\n");

    race_clock.tick = 0;
    // Set before choose_track, because opening a replay there may replace both the time limit and
    // the laps.
    race.race_ticks = race_ticks;
    race.laps = laps;
    // At 128 ticks a second this is 640.
    race.ticks_5s = (int)(5 / sim_tick_length);
    race_clock.start_tick = net && race_hooks.net_start_tick ? race_hooks.net_start_tick() : drop_tick;
    race.time_trial = roles == nullptr;
    // A warp restart rides this race again with these roles rotated; a time
    // trial or a server's race gives none.
    has_given_roles = roles && !net;
    if (has_given_roles)
        memcpy(given_roles, roles, sizeof given_roles);

    // On failure the race stays empty: the bikes are gone and the standings count is 0, but the
    // roles just noted remain for race_given_roles.
    if (!load_track(choose_track(playback, net), net))
        return;
    if (net)
        current_ground->locked = 1;

    // race_fix_roles may change the roles, so it works on a copy. The caller's array and
    // given_roles keep what was asked for.
    int slot_roles[RACE_SLOTS];
    if (race.time_trial) {
        memset(slot_roles, 0, sizeof slot_roles);
        slot_roles[0] = ROLE_PLAYER;
        race.best_lap_ticks = 0;
        race.last_lap_ticks = 0;
        // A time trial's clock starts at 300 seconds, tick 38400 at 128 ticks a second.
        race_clock.tick = (int)(300 / sim_tick_length);
    } else {
        memcpy(slot_roles, roles, sizeof slot_roles);
    }
    // Says whether replay riders are waiting, as 0 or 1, not how many. They are known only once
    // choose_track has opened the replay.
    const int waiting = race_hooks.replay_riders_waiting && race_hooks.replay_riders_waiting();
    race.watched_slot = race_fix_roles(slot_roles, race.watched_slot, waiting);

    if (race_hooks.lines_load)
        race_hooks.lines_load(skill);
    show_loading("Analyzing lines...");
    if (race_hooks.lines_analyse)
        race_hooks.lines_analyse();

    show_loading("Loading bikes...");
    // Ascending order matters: create_rider advances the roster and the replay's rider list as it
    // goes.
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        riders.mode[slot] = RIDER_EXTERNAL;
        float x, z, yaw;
        slot_position(slot, slot_roles[slot], net, &x, &z, &yaw);
        create_rider(slot, slot_roles[slot], net, x, z, yaw);
    }

    // Recording begins only after the riders exist.
    if (record && race_hooks.begin_record)
        race_hooks.begin_record();
    if (race_hooks.roost_clear)
        race_hooks.roost_clear();
    if (race_hooks.lines_reset_picks)
        race_hooks.lines_reset_picks();

    msg_printf("%d MB texture memory used\n", tex_memory_used() >> 20);
    tex_purge();
    model_purge();

    // The race values as they stand now: a replay being played brought its
    // own time limit and laps.
    if (race.race_ticks == 0) {
        // Rounded up: 5 laps put half way at lap 3, 4 laps at lap 2.
        race.half_way_lap = (race.laps + 1) / 2;
        race.lap_target = race.laps;
    } else {
        race.half_way_lap = RACE_LAP_UNKNOWN;
        race.lap_target = RACE_LAP_UNKNOWN;
    }
    for (float& angle : race.start_gate_angle)
        angle = 1.0f;
    // The bars stand up for the first contact pass, and no touch of the
    // last race counts in this one.
    for (int g = 0; g < track_gates.start_count; g++) {
        const int index = track_gates.start_statue[g];
        if (index >= 0 && index < track_scenery.statues.count)
            track_statue(index)->last_hit = -1;
    }
    // Brings the gate statues to the raised angles set above before the first tick runs.
    race_move_start_gates();

    if (race.time_trial)
        race_reset_time_trial();
    if (race_hooks.replay_first_tick)
        race_hooks.replay_first_tick();

    // Must be cleared before the update, since final results freeze the standings.
    race.results_final = 0;
    race_update_standings();
    // Needs the standings just rebuilt: when the watched slot has no bike, the view goes to the
    // leader instead.
    if (!race_bike(race.watched_slot) && race.standings_count > 0)
        race.watched_slot = race.standings[0].slot;
    // Contact joints made before this point must not act on the bikes in the first physics step.
    dJointGroupEmpty(physics.contact_group);

    bike* watched = race_bike(race.watched_slot);
    // The menu's bike setup is applied only when the watched bike is the player's own, with the
    // server's arcade rule taken into account.
    if (watched && riders.mode[race.watched_slot] == RIDER_LOCAL) {
        bike_setup_values setup;
        settings_get_bike_setup(&setup, race_hooks.no_arcade);
        bike_apply_setup(watched, &setup);
    }
    if (watched && race_hooks.place_free_camera) {
        const dReal* p = dBodyGetPosition(watched->bodies[BIKE_FRAME]);
        race_hooks.place_free_camera((float)p[0], (float)p[1] + 5, (float)p[2]);
    }
}

void race_reset_time_trial(void)
{
    if (race_hooks.close_playback)
        race_hooks.close_playback();
    if (race_hooks.end_record)
        race_hooks.end_record();
    if (race_hooks.clear_replay_riders)
        race_hooks.clear_replay_riders();
    // Slot 0 keeps the player's bike, which is why another attempt needs no loading.
    for (int slot = 1; slot < RACE_SLOTS; slot++) {
        free_slot(slot);
        riders.mode[slot] = RIDER_EXTERNAL;
    }
    bike* b = riders.bikes[0];
    // Without a bike, checkpoints or a first lap there is no place to start from, so the bike
    // stays where it is and the last lap time is kept.
    if (!b || track_gates.checkpoint_count <= 0 || race_first_lap_gates() <= 0)
        return;
    const int F = race_first_lap_gates();
    // The attempt starts two gates before the first lap's count is full, giving a run-up to the
    // timed lap: 12 first-lap gates give g = 10, and 1 or 2 give 0.
    const int g = F - 2 > 0 ? F - 2 : 0;
    const int index = track_gate_checkpoint(g);
    if (index < 0 || index >= track_gates.checkpoint_count)
        return;
    const checkpoint* c = &track_gates.checkpoints[index];
    // Turns the passing direction into a heading: a checkpoint passed toward -z gives yaw 0, one
    // passed toward -x gives a quarter turn, pi/2.
    const float yaw = atan2f(-c->direction[0], -c->direction[2]);
    race_place_bike(b, c->centre[0], c->centre[2], yaw);
    // The bike has just jumped to another place, so contacts from the old one must not pull on it.
    dJointGroupEmpty(physics.contact_group);
    // Uses the same g as the placement, so the rider's gate progress agrees with where the bike
    // now stands. The standings are updated only after that.
    race_truncate(b, g);
    // The best lap is kept from attempt to attempt; only race_restart clears it.
    race.last_lap_ticks = 0;
    race_update_standings();
}
