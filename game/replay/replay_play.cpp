// Playback: opening a replay and reading its header, one record set per
// tick onto the external riders, and seeking by seconds.
#include "game/replay/replay.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "foundation/byte_source.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "platform/volp_log.h"
#include "track/track_folder.h"

namespace {

void set_gain(int slot, float gain)
{
    if (slot >= 0 && slot < REPLAY_RIDERS_MAX)
        replay.engine_gain[slot] = gain;
    if (replay_hooks.set_engine_gain)
        replay_hooks.set_engine_gain(slot, gain);
}

void clear_descriptions(void)
{
    replay.track = nullptr;
    memset(replay.desc, 0, sizeof replay.desc);
    replay.next_desc = 0;
}

// One line with its line feed removed; 0 when the file ends first or the
// line does not end in a line feed within the line limit.
int read_line(data_file* f, char* buf, long long* consumed)
{
    if (!fs_gets(f, buf, REPLAY_LINE_MAX))
        return 0;
    size_t n = strlen(buf);
    *consumed += (long long)n;
    if (n == 0 || buf[n - 1] != '\n')
        return 0;
    buf[n - 1] = 0;
    return 1;
}

bool printable(const char* s)
{
    for (; *s; s++)
        if ((unsigned char)*s < 0x20 || (unsigned char)*s > 0x7e)
            return false;
    return true;
}

// A skin name from the file: an "@" data name inside the data folders, or
// none (the default skin).
const char* skin_name(const char* s)
{
    if (!*s)
        return nullptr;
    if (!fs_data_name_is_safe(s) || !printable(s)) {
        msg_printf("Warning: replay skin '%.100s' refused", s);
        return nullptr;
    }
    return strpool_intern(s);
}

// The track folder of a replay must be one of the track list.
bool listed_track(const char* dir)
{
    if (!*dir || !printable(dir))
        return false;
    char name[REPLAY_LINE_MAX + 2];
    snprintf(name, sizeof name, "@%s", dir);
    if (!fs_data_name_is_safe(name))
        return false;
    if (track_list_find(dir) < 0)
        track_list_build();
    return track_list_find(dir) >= 0;
}

void read_rider_line(char* line, replay_rider_desc* d)
{
    const char* fields[5] = {"", "", "", "", ""};
    char* p = line;
    for (int k = 0; k < 5 && p; k++) {
        fields[k] = p;
        char* bar = strchr(p, '|');
        if (bar)
            *bar++ = 0;
        p = bar;
    }
    d->model = *fields[0] && printable(fields[0]) ? strpool_intern(fields[0]) : nullptr;
    d->gear = skin_name(fields[1]);
    d->bike_graphics = skin_name(fields[2]);
    d->wheel_graphics = skin_name(fields[3]);
    d->helmet = skin_name(fields[4]);
}

void read_number(const char* line, replay_rider_desc* d)
{
    int n = 0;
    for (; line[n] && n < REPLAY_NUMBER_MAX; n++)
        d->number[n] = (unsigned char)line[n] >= 0x20 && (unsigned char)line[n] <= 0x7e ? line[n] : '?';
    d->number[n] = 0;
}

int record_size(void) { return bikestate_record_size(replay.version); }

// One record set onto the external riders: the k-th replay rider drives the
// k-th external slot with a bike; the records left over are read and dropped.
void apply_set(void)
{
    const int size = record_size();
    uint8_t rec[BIKESTATE_BYTES];
    int n = replay.riders;
    for (int slot = 0; slot < RACE_SLOTS && n > 0; slot++) {
        bike* b = riders.bikes[slot];
        if (!b || riders.mode[slot] != RIDER_EXTERNAL)
            continue;
        const int got = fs_read(replay.play, rec, size);
        replay.play_offset += got;
        if (got == size) {
            bikestate_unpack(b, rec, replay.version, 1);
            set_gain(slot, 1);
        } else {
            set_gain(slot, 0); // the records ran out: he keeps his pose, silent
        }
        n--;
    }
    for (; n > 0; n--)
        replay.play_offset += fs_read(replay.play, rec, size);
}

// Every bike is driven by the replay (nobody rides against it).
bool replay_drives_all(void)
{
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (riders.bikes[slot] && riders.mode[slot] != RIDER_EXTERNAL)
            return false;
    return true;
}

} // namespace

void demo_set_replay_to_play(const char* name)
{
    snprintf(replay.to_play, sizeof replay.to_play, "%s", name ? name : "");
}

void demo_close_playback(void)
{
    if (replay.play) {
        const long long set = (long long)replay.riders * record_size();
        volp_log("Replay closed at record set %lld\n",
                 set > 0 ? (replay.play_offset - replay.data_start) / set : 0);
        fs_close(replay.play);
    }
    replay.play = nullptr;
}

int demo_open_playback(void)
{
    demo_close_playback();
    clear_descriptions();
    replay.riders = 0;

    char lap_name[1024];
    const char* name = replay_default_name;
    if (race.time_trial) {
        if (!replay_lap_file_name(lap_name, sizeof lap_name, 1))
            return 0;
        name = lap_name; // the ghost, whatever replay was chosen before
    } else if (replay.to_play[0]) {
        name = replay.to_play;
    }
    data_file* f = fs_open(name, "rb");
    if (!f)
        return 0;

    static char line[REPLAY_LINE_MAX];
    long long consumed = 0;
    int version = 0, R = 0, length = 0, laps = 0, start = (int)(14 / sim_tick_length);
    const char* why = nullptr;
    if (!fs_gets(f, line, REPLAY_LINE_MAX)) {
        why = "no header";
    } else {
        consumed += (long long)strlen(line);
        memory_source src;
        memory_source_init(&src, line, (int)strlen(line));
        const int got = scan_format(&src.src, "RV%d %d %d %d %d", &version, &R, &length, &laps, &start);
        if (got < 3)
            why = "not a replay header";
        else if (version != 4 && version != 5)
            why = "unknown version";
        else if (R <= 0 || R > REPLAY_RIDERS_MAX)
            why = "bad rider count";
        else if (line[strlen(line) - 1] != '\n')
            why = "header line too long";
        // The race takes these as they stand: each within what a race can be.
        else if (length < 0 || length > RACE_TICKS_MAX)
            why = "bad race length";
        else if (got >= 4 && (laps < 0 || laps > RACE_LAPS_MAX))
            why = "bad lap count";
        else if (got >= 5 && (start < 0 || start > RACE_TICKS_MAX))
            why = "bad start tick";
        if (got < 4)
            laps = race.laps; // no laps given: the race keeps its own
    }
    if (!why) {
        if (!read_line(f, line, &consumed))
            why = "no track line";
        else if (!listed_track(line))
            why = "track not in the track list";
        else
            replay.track = strpool_intern(line);
    }
    for (int i = 0; !why && i < R; i++) {
        if (!read_line(f, line, &consumed)) {
            why = "rider line missing";
            break;
        }
        read_rider_line(line, &replay.desc[i]);
        if (!read_line(f, line, &consumed)) {
            why = "rider number missing";
            break;
        }
        read_number(line, &replay.desc[i]);
    }
    if (why) {
        msg_printf("Bad replay '%.200s': %s", name, why);
        clear_descriptions();
        fs_close(f);
        return 0;
    }
    volp_log("Replay '%s': %d riders, version %d, track '%s'\n", name, R, version, replay.track);
    replay.play = f;
    replay.riders = R;
    replay.version = version;
    replay.data_start = consumed;
    replay.play_offset = consumed;
    race_clock.start_tick = start;
    race.race_ticks = length;
    race.laps = laps;
    return 1;
}

void demo_play_tick(void)
{
    if (replay.play)
        apply_set();
}

int demo_next_rider(replay_rider_desc* out)
{
    if (replay.next_desc >= replay.riders)
        return 0;
    *out = replay.desc[replay.next_desc++];
    return 1;
}

void demo_clear_riders(void)
{
    replay.riders = 0;
    clear_descriptions();
}

void demo_seek(float seconds)
{
    if (!replay.play || replay.record || !replay_drives_all())
        return;
    const int tick = race_clock.tick;
    if (replay_accurate_skip && seconds > 0) {
        const int target = (int)(tick + seconds / sim_tick_length);
        const int saved = replay_hooks.roost_frequency ? *replay_hooks.roost_frequency : 0;
        if (replay_hooks.roost_frequency)
            *replay_hooks.roost_frequency = 0;
        while (race_clock.tick < target && replay.play)
            race_step();
        if (replay_hooks.roost_frequency)
            *replay_hooks.roost_frequency = saved;
        return;
    }
    int k = (int)(tick + seconds / sim_tick_length - 2);
    if (k < 0)
        k = 0;
    const long long set_bytes = (long long)replay.riders * record_size();
    const long long at = replay.data_start + (long long)k * set_bytes;
    if (!fs_seek(replay.play, at)) {
        msg_print("This replay can't skip (a compressed file, or past its end)");
        return;
    }
    // A plain file seeks past its end without a word: the record set must
    // be there in full, or the seek goes back to where it was.
    std::vector<uint8_t> probe((size_t)set_bytes);
    if (fs_read(replay.play, probe.data(), (int)set_bytes) != (int)set_bytes) {
        fs_seek(replay.play, replay.play_offset);
        msg_print("Can't skip past the end of the replay");
        return;
    }
    fs_seek(replay.play, at);
    replay.play_offset = at;

    const int t = k + 2;
    if (tick > t) {
        // Moving back: gate passages after the new tick are undone.
        for (int slot = 0; slot < RACE_SLOTS; slot++) {
            bike* b = riders.bikes[slot];
            if (!b)
                continue;
            for (;;) {
                const int g = race_gates_passed(b);
                if (g <= 0)
                    break;
                const int last = race_gate_tick(b, g - 1);
                if (last >= 0 && last <= t)
                    break;
                race_truncate(b, g - 1);
                race.results_final = 0;
            }
        }
        race_update_standings();
    }
    race_clock.tick = t;
    apply_set();
    apply_set();
    volp_log("Replay moved to tick %d\n", t);
}
