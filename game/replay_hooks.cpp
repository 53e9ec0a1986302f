// Replays and the time trial as the race reaches them.
#include "game/replay.h"

#include "game/app_hooks.h"
#include "game/app_main.h"
#include "game/command_line.h"
#include "game/net/rider_history.h"
#include "game/race.h"
#include "game/race_hooks.h"
#include "game/time_trial.h"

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

void replay_tick(void)
{
    demo_record_tick();
    demo_play_tick();
}

// Start-up 24: the track of the replay named on the command line (the file
// is opened to read its header, then closed again until the race plays it).
const char* track_of(const char* path)
{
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
    riderhist_slot_bike = race_bike;
}
