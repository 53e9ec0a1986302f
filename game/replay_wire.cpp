// Replays and the time trial as the race reaches them.
#include "game/replay/replay.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"

#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "presentation/settings_values.h"
#include "game/app/command_line.h"
#include "bike/bike_bodies.h"
#include "bike/bike_state.h"
#include "game/menus/menu_lists.h"
#include "game/net/rider_history.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/replay/time_trial.h"
#include "presentation/engine_sound.h"

namespace {

int open_playback(const char** track)
{
    const int ok = demo_open_playback();
    *track = ok ? replay.track : nullptr;
    return ok;
}

int next_rider(race_rider_desc* out)
{
    if (replay.next_desc >= replay.riders)
        return 0;
    const replay_rider_desc& d = replay.desc[replay.next_desc++];
    *out = {d.number, d.model, d.gear, d.helmet, d.bike_graphics, d.wheel_graphics};
    return 1;
}

int riders_waiting(void) { return replay.next_desc < replay.riders; }

// A restart or a new attempt ends the lap being recorded.
void end_record(void)
{
    time_trial_attempt_reset();
    demo_end_record();
}

// Race step 1 online: a spectator sees a remote rider as he was 127 ticks
// ago (blended from the history); a racer sees him dead-reckoned from his
// last state, by up to 64 ticks.
void place_external(int slot, bike* b, int in_race)
{
    if (slot < 0 || slot >= RIDERHIST_SLOTS)
        return;
    if (!in_race) {
        uint8_t s[BIKESTATE_BYTES];
        riderhist_get_state(slot, s, race_clock.tick - 127);
        bikestate_unpack(b, s, 5, 1);
        return;
    }
    const int n = race_clock.tick - rider_histories[slot].last_update_tick;
    if (n > 0)
        bike_extrapolate(b, n < 64 ? n : 64);
}

int update_age(int slot)
{
    if (slot < 0 || slot >= RIDERHIST_SLOTS)
        return 0;
    return race_clock.tick - rider_histories[slot].last_update_tick;
}

void replay_tick(void)
{
    demo_record_tick();
    demo_play_tick();
}

// Start-up 24: the track of the replay named on the command line (the file
// is opened to read its header, then closed again until the race plays it).
const char* track_of(const char* path)
{
    // The replay's own faults have their messages; one that does not open
    // at all (missing, a folder) would otherwise pass in silence.
    data_file* f = fs_open(path, "rb");
    if (!f) {
        msg_printf("Can't open replay '%.900s'", path);
        return nullptr;
    }
    fs_close(f);
    demo_set_replay_to_play(path);
    const int ok = demo_open_playback();
    const char* track = ok ? replay.track : nullptr;
    demo_close_playback();
    if (!ok)
        demo_set_replay_to_play(nullptr);
    return track;
}

void seek(double seconds)
{
    replay_accurate_skip = app_flags.accurate_skip;
    demo_seek((float)seconds);
}

void engine_gain(int slot, float gain)
{
    if (slot >= 0 && slot < ENGINE_SOUND_SLOTS)
        engine_sounds[slot].output_gain = gain;
}

void close_all(void)
{
    demo_close_playback();
    demo_end_record();
}

} // namespace

void replay_wire(void)
{
    replay_install_race_hooks();
    app_hooks.demo_track_of = track_of;
    app_hooks.demo_clear_descriptions = demo_clear_riders;
    app_hooks.demo_seek = seek;
    app_hooks.demo_close_all = close_all;
    replay_hooks.set_engine_gain = engine_gain;
    replay_hooks.roost_frequency = &app_render.roost_frequency;
}

void replay_install_race_hooks(void)
{
    race_hooks.open_playback = open_playback;
    race_hooks.close_playback = demo_close_playback;
    race_hooks.begin_record = demo_begin_record;
    race_hooks.end_record = end_record;
    race_hooks.next_replay_rider = next_rider;
    race_hooks.clear_replay_riders = demo_clear_riders;
    race_hooks.replay_riders_waiting = riders_waiting;
    race_hooks.replay_tick = replay_tick;
    race_hooks.replay_first_tick = replay_tick;
    race_hooks.time_trial_before_tick = time_trial_before_tick;
    race_hooks.time_trial_after_tick = time_trial_after_tick;
    replay_hooks.list_add = demo_list_add;
    replay_hooks.list_remove = demo_list_remove;
    riderhist_slot_bike = race_bike;
    // The remote riders of an online race, from their histories (the race
    // calls these only online).
    race_hooks.place_external = place_external;
    race_hooks.update_age = update_age;
    race_hooks.save_velocities = bike_save_velocities;
    race_hooks.restore_velocities = bike_restore_velocities;
}
