// Recording: the header when a recording begins, one record set per tick,
// and the "namedemo" name at its end.
#include "game/replay/replay.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "game/net/rider_history.h"
#include "game/race/race.h"
#include "track/track_folder.h"

replay_state replay;
int replay_accurate_skip = 0;
replay_hook_table replay_hooks = {};
const char* const replay_default_name = "@demos/default.rvdemo";

namespace {

// The slots the recording holds, fixed when it begins: a rider that goes
// away later keeps his place in every record set.
int record_slots[REPLAY_RIDERS_MAX];
// The recording's file: its temporary until the recording closes.
file_replace recording;

int is_online(void) { return replay_hooks.online && replay_hooks.online(); }

bool is_recorded(int slot)
{
    if (!riders.bikes[slot])
        return false;
    const int mode = riders.mode[slot];
    if (!is_online())
        return mode == RIDER_LOCAL || mode == RIDER_ROBOT;
    const int entry = replay_hooks.race_entry ? replay_hooks.race_entry() : 0;
    if (entry < RACE_SLOTS)
        return true;
    return mode == RIDER_EXTERNAL || mode == RIDER_ROBOT;
}

// A field of a rider line: a name that would break the line is left out.
const char* field(const char* name)
{
    if (!name || strpbrk(name, "|\r\n"))
        return "";
    return name;
}

// A write that did not go through ends the recording: the old file stays
// and the helper says so, once.
void check_written(int ok)
{
    if (ok && fs_flush(replay.record) == 0)
        return;
    file_replace_close(&recording, 0);
    replay.record = nullptr;
    replay.record_riders = 0;
}

void write_set(const uint8_t* sets, int count)
{
    const int n = count * BIKESTATE_BYTES;
    check_written(n == 0 || fs_write(replay.record, sets, n) == n);
}

} // namespace

int replay_lap_file_name(char* buf, int size, int fastest)
{
    if (!track_dir)
        return 0;
    int n = snprintf(buf, (size_t)size, "@%s/%s", track_dir,
                     fastest ? "fastlap.rvdemo" : "lastlap.rvdemo");
    return n > 0 && n < size;
}

void demo_begin_record(void)
{
    if (replay.record) {
        file_replace_close(&recording, 1);
        replay.record = nullptr;
    }
    char lap_name[1024];
    const char* name = replay_default_name;
    if (!race.time_trial && replay.play && strcasecmp(replay.to_play, replay_default_name) == 0) {
        // Opening it for writing would empty the replay being watched.
        msg_print("Not recording: the replay being played is the default recording");
        return;
    }
    if (race.time_trial) {
        if (!replay_lap_file_name(lap_name, sizeof lap_name, 0))
            return;
        name = lap_name;
    }
    data_file* f = file_replace_open(&recording, name);
    if (!f)
        return;
    // Playback Race offers it from now on, not only after the next start.
    if (!race.time_trial && replay_hooks.list_add)
        replay_hooks.list_add(name);
    int R = 0;
    for (int slot = 0; slot < RACE_SLOTS && R < REPLAY_RIDERS_MAX; slot++)
        if (is_recorded(slot))
            record_slots[R++] = slot;
    replay.record = f;
    replay.record_riders = R;
    int ok = fs_printf(f, "RV05 %d %d %d %d\n", R, race.race_ticks, race.laps, race_clock.start_tick) > 0;
    ok &= fs_printf(f, "%s\n", track_dir ? track_dir : "") > 0;
    for (int i = 0; i < R; i++) {
        const int slot = record_slots[i];
        const bike* b = riders.bikes[slot];
        const char *gear = nullptr, *helmet = nullptr, *graphics = nullptr, *wheels = nullptr;
        if (!is_online() || !replay_hooks.net_skins ||
            !replay_hooks.net_skins(slot, &gear, &helmet, &graphics, &wheels)) {
            gear = bike_gear_texture_name(b);
            helmet = bike_helmet_texture_name(b);
            graphics = bike_graphics_texture_name(b);
            wheels = bike_wheel_texture_name(b);
        }
        ok &= fs_printf(f, "%s|%s|%s|%s|%s\n%s\n", field(bike_get_model_name(b)), field(gear), field(graphics),
                        field(wheels), field(helmet), field(bike_get_number(b))) > 0;
    }
    check_written(ok);
}

int demo_end_record(void)
{
    if (!replay.record)
        return 0;
    const int ok = file_replace_close(&recording, 1);
    replay.record = nullptr;
    replay.record_riders = 0;
    if (ok && replay.demo_name[0]) {
        // Never over an existing file: the data layer's rename refuses.
        char named[sizeof replay.demo_name + 16];
        snprintf(named, sizeof named, "@demos/%s", replay.demo_name);
        if (fs_rename(replay_default_name, named) && replay_hooks.list_add) {
            replay_hooks.list_remove(replay_default_name);
            replay_hooks.list_add(named);
        }
        replay.demo_name[0] = 0;
    }
    return ok;
}

void demo_set_name(const char* name)
{
    snprintf(replay.demo_name, sizeof replay.demo_name, "%s", name ? name : "");
}

int demo_is_recording(void) { return replay.record != nullptr; }

void demo_record_tick(void)
{
    if (!replay.record)
        return;
    if (is_online()) {
        demo_write_tick();
        return;
    }
    static uint8_t sets[(int)REPLAY_RIDERS_MAX * (int)BIKESTATE_BYTES];
    const int R = replay.record_riders;
    for (int i = 0; i < R; i++) {
        const bike* b = riders.bikes[record_slots[i]];
        if (b)
            bikestate_pack(b, sets + i * BIKESTATE_BYTES);
        else
            memset(sets + i * BIKESTATE_BYTES, 0, BIKESTATE_BYTES);
    }
    write_set(sets, R);
}

void demo_write_tick(void)
{
    if (!replay.record)
        return;
    // Online the file trails the race by the delay at which spectators see
    // remote riders.
    const int t = race_clock.tick - 127;
    if (t < 0)
        return;
    static uint8_t sets[(int)REPLAY_RIDERS_MAX * (int)BIKESTATE_BYTES];
    const int own = replay_hooks.own_slot ? replay_hooks.own_slot() : -1;
    const int R = replay.record_riders;
    for (int i = 0; i < R; i++) {
        const int slot = record_slots[i];
        uint8_t* s = sets + i * BIKESTATE_BYTES;
        riderhist_get_state(slot, s, t);
        const int age = race_clock.tick - rider_histories[slot].last_update_tick;
        if (slot != own && age * sim_tick_length >= 1.0) {
            memset(s, 0, 9);      // not heard of for a second: no position
            memset(s + 37, 0, 2); // and no engine
        }
    }
    write_set(sets, R);
}
