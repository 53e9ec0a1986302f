// Replays on the default track "hollowcrest" with 40 riders: what a
// recording costs per tick and how many bytes a minute of it takes, and
// playback ticks per second (the race step with 40 replay riders), with
// the replay's own share (reading and unpacking the records).
//
// The track comes from the base archive beside the program (or RV_HOME);
// the recording goes to a temporary user data folder.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "foundation/data_file.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/replay/replay.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

const int kRiders = 40;
const int kTicks = 60 * 128;

// Robots race by script from the gate drop on.
void script(bike* b)
{
    const int t = race_clock.tick - race_clock.start_tick;
    bike_inputs* in = &b->inputs;
    in->clutch = 1;
    in->throttle = t > 0 ? 0.7f + 0.3f * sinf(0.7f * (float)t / 128 + (float)b->slot) : 0.0f;
    in->steer = t > 0 ? 0.35f * sinf(0.9f * (float)t / 128 + 1.3f * (float)b->slot) : 0.0f;
}

double replay_seconds;
void (*real_replay_tick)(void);
void timed_replay_tick(void)
{
    const double t0 = bench_now();
    real_replay_tick();
    replay_seconds += bench_now() - t0;
}

long long file_size(const char* name)
{
    data_file* f = fs_open(name, "rb");
    if (!f)
        return -1;
    long long n = 0;
    char buf[65536];
    for (int got; (got = fs_read(f, buf, sizeof buf)) > 0;)
        n += got;
    fs_close(f);
    return n;
}

// One minute of the race, recorded or not; seconds of race steps.
double run_minute(int record)
{
    int roles[RACE_SLOTS] = {};
    for (int i = 0; i < kRiders; i++)
        roles[i] = 2;
    race_restart(roles, 0, record, 0, 3, 0);
    race_clock.start_tick = 0; // the bars drop at once: a minute of racing
    replay_seconds = 0;
    const double t0 = bench_now();
    for (int i = 0; i < kTicks; i++)
        race_step();
    return bench_now() - t0;
}

}  // namespace

int main()
{
    char tmpl[] = "/tmp/rv-replay-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        fprintf(stderr, "replay_bench: no temporary folder\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", dir, 1);
    if (!physics_world_create()) {
        fprintf(stderr, "replay_bench: no physics world\n");
        return 1;
    }
    statue_contacts_connect();
    race_connect();
    replay_install_race_hooks();
    real_replay_tick = race_hooks.replay_tick;
    race_hooks.replay_tick = timed_replay_tick;
    track_list_build();
    menu_option.track.index = track_list_find("hollowcrest");
    if (menu_option.track.index < 0) {
        fprintf(stderr, "replay_bench: hollowcrest is not in the track list\n");
        return 1;
    }

    race_hooks.follow_line = script;
    const double plain = run_minute(0);
    const double recorded = run_minute(1);
    const double record_part = replay_seconds;
    demo_end_record();
    race_hooks.follow_line = nullptr;
    const long long bytes = file_size(replay_default_name);
    printf("recording %d riders: %lld bytes for %d s (%.2f MB per minute); race_step %.0f ticks/s plain,"
           " %.0f recorded; recording %.1f us/tick\n",
           kRiders, bytes, kTicks / 128, bytes / 1e6 * (60.0 * 128 / kTicks), kTicks / plain,
           kTicks / recorded, 1e6 * record_part / kTicks);

    // Playback: every slot a replay slot.
    demo_set_replay_to_play(replay_default_name);
    int roles[RACE_SLOTS] = {};
    race_restart(roles, 1, 0, 0, 3, 0);
    int played = 0;
    for (int s = 0; s < RACE_SLOTS; s++)
        played += riders.bikes[s] != nullptr;
    replay_seconds = 0;
    const double t0 = bench_now();
    for (int i = 0; i < kTicks; i++)
        race_step();
    const double seconds = bench_now() - t0;
    printf("playback %d riders: race_step %.0f ticks/s (%.1fx real time); reading and unpacking %.1f us/tick"
           " (%.0f ticks/s alone)\n",
           played, kTicks / seconds, kTicks / seconds / 128, 1e6 * replay_seconds / kTicks,
           replay_seconds > 0 ? kTicks / replay_seconds : 0.0);
    demo_close_playback();
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (riders.bikes[s])
            bike_free(riders.bikes[s]);
        riders.bikes[s] = nullptr;
    }
    track_free();
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
