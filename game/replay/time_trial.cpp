// The time trial's lap step: each completed lap of the player ends the lap
// recording, keeps it as the ghost when it beat the ghost, and starts the
// next lap against the ghost with both standing at the lap's first gate.
#include "game/replay/time_trial.h"

#include <cstring>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "track/timing_gates.h"

namespace {

int laps_before[2];
// The lap being recorded began at a lap step whose recording opened: only
// such a recording can become the ghost (not one left from an aborted
// attempt or an earlier session).
int lap_recording = 0;

int laps_of(int slot)
{
    bike* b = riders.bikes[slot];
    return b ? race_laps_completed(b) : 0;
}

// Ticks of the lap from gate F - 1 to gate F + L - 1, 0 unless every gate
// between has its tick.
int lap_ticks(const bike* b)
{
    const int F = race_first_lap_gates(), L = race_lap_gates();
    if (F <= 0 || L <= 0)
        return 0;
    for (int g = F - 1; g <= F + L - 1; g++)
        if (race_gate_tick(b, g) == -1)
            return 0;
    return race_gate_tick(b, F + L - 1) - race_gate_tick(b, F - 1);
}

void offer_best(int t)
{
    if (t > 0 && (t < race.best_lap_ticks || race.best_lap_ticks == 0))
        race.best_lap_ticks = t;
}

bool file_exists(const char* name)
{
    data_file* f = fs_open(name, "rb");
    if (!f)
        return false;
    fs_close(f);
    return true;
}

void free_others(void)
{
    for (int slot = 1; slot < RACE_SLOTS; slot++) {
        if (race_hooks.enginesound_free)
            race_hooks.enginesound_free(slot);
        if (riders.bikes[slot])
            bike_free(riders.bikes[slot]);
        riders.bikes[slot] = nullptr;
        riders.mode[slot] = RIDER_EXTERNAL;
    }
}

void player_lap(void)
{
    bike* me = riders.bikes[0];
    const int g0 = race_gates_passed(me);
    const int g1 = riders.bikes[1] ? race_gates_passed(riders.bikes[1]) : -1;
    const int was_recording = lap_recording;
    lap_recording = 0;

    demo_close_playback();
    // A lap file that did not reach the disk whole never becomes the ghost.
    const int closed = demo_end_record();
    const int recorded = was_recording && closed;
    demo_clear_riders();
    free_others();
    const int F = race_first_lap_gates();
    if (track_gates.checkpoint_count <= 0 || F <= 0)
        return;

    char fast[1024];
    if (!replay_lap_file_name(fast, sizeof fast, 1))
        return;
    const bool exists = file_exists(fast);
    const int t0 = lap_ticks(me);
    race.last_lap_ticks = t0;
    offer_best(t0);
    // A whole lap just ridden and recorded becomes the ghost when there is
    // none yet or it came in before the ghost did.
    if (t0 > 0 && recorded && (!exists || (g0 >= 0 && g0 > g1)))
        time_trial_keep_lap();

    // Opening the ghost leaves the session's race values alone.
    const int start = race_clock.start_tick, ticks = race.race_ticks, laps = race.laps;
    demo_open_playback();
    race_clock.start_tick = start;
    race.race_ticks = ticks;
    race.laps = laps;
    demo_begin_record();
    lap_recording = demo_is_recording();

    const int n = F - 1 > 0 ? F - 1 : 0;
    replay_rider_desc d;
    for (int slot = 1; slot < RACE_SLOTS && demo_next_rider(&d); slot++) {
        bike* b = bike_create(race_model_alias(d.model), slot, d.number, d.gear, d.helmet,
                              d.bike_graphics, d.wheel_graphics);
        if (!b)
            continue;
        riders.bikes[slot] = b;
        riders.mode[slot] = RIDER_EXTERNAL;
        if (race_hooks.enginesound_create)
            race_hooks.enginesound_create(slot, b);
        bike_disable(b);
        race_truncate(b, n);
    }
    race_truncate(me, n);
    if (race_hooks.gate_progress)
        race_hooks.gate_progress(me);
    race_update_standings();
}

} // namespace

void time_trial_before_tick(void)
{
    laps_before[0] = laps_of(0);
    laps_before[1] = laps_of(1);
}

void time_trial_after_tick(void)
{
    if (!race.time_trial)
        return;
    bike* ghost = riders.bikes[1];
    if (ghost && race_laps_completed(ghost) != laps_before[1])
        offer_best(lap_ticks(ghost));
    bike* me = riders.bikes[0];
    if (me && race_laps_completed(me) != laps_before[0])
        player_lap();
}

void time_trial_attempt_reset(void) { lap_recording = 0; }

int time_trial_keep_lap(void)
{
    char fast[1024], last[1024];
    if (!replay_lap_file_name(fast, sizeof fast, 1) || !replay_lap_file_name(last, sizeof last, 0))
        return 0;
    data_file* in = fs_open(last, "rb");
    if (!in)
        return 0;
    file_replace r;
    data_file* out = file_replace_open(&r, fast);
    int kept = 0;
    if (out) {
        char block[1024];
        int n;
        bool written = true;
        while (written && (n = fs_read(in, block, sizeof block)) > 0)
            written = fs_write(out, block, n) == n;
        // A read that failed is not the end of the lap: half a lap never
        // becomes the ghost.
        if (const int error = fs_read_error(in)) {
            file_replace_drop(&r);
            msg_printf("Can't read '%.300s': %s (the ghost stays as it was)", file_replace_real_path(last).c_str(),
                       strerror(error));
        } else {
            kept = file_replace_close(&r, written);
        }
    }
    fs_close(in);
    return kept;
}
