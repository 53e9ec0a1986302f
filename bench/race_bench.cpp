// The race on the default track "hollowcrest": how long a race restart
// takes (track reload, 40 riders on the grid, the line store and its
// analysis), and race_step ticks per second with 1, 10 and 40 riders,
// split by phase (contacts, bike pairs, world step, riders: controller,
// bike step and gate progress; rest: bars, roost, hooks).
//
// The track comes from the base archive beside the program (or RV_HOME).
// Robots get a stand-in controller (throttle and steering by script from
// the gate drop on), so they race instead of standing.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/bench_clock.h"
#include "bike/bike.h"
#include "bench/bench_race_setup.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_step.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

struct restart_split {
    double save, load, analyse;
} split;

void (*real_save)(void);
void (*real_load)(int);
void (*real_analyse)(void);

void timed_save(void)
{
    const double t0 = bench_now();
    real_save();
    split.save += bench_now() - t0;
}
void timed_load(int skill)
{
    const double t0 = bench_now();
    real_load(skill);
    split.load += bench_now() - t0;
}
void timed_analyse(void)
{
    const double t0 = bench_now();
    real_analyse();
    split.analyse += bench_now() - t0;
}

void script(bike* b)
{
    const int t = race_clock.tick - race_clock.start_tick;
    bike_inputs* in = &b->inputs;
    in->clutch = 1;
    in->throttle = t > 0 ? 0.7f + 0.3f * sinf(0.7f * (float)t / 128 + (float)b->slot) : 0.0f;
    in->steer = t > 0 ? 0.35f * sinf(0.9f * (float)t / 128 + 1.3f * (float)b->slot) : 0.0f;
}

void restart_with(int riders_count)
{
    int roles[RACE_SLOTS] = {};
    for (int i = 0; i < riders_count; i++)
        roles[i] = 2;
    race_restart(roles, 0, 0, 0, 3, 0);
}

void time_restart(const char* what, int reload)
{
    const int runs = 5;
    double total = 0, loader = 0;
    split = {};
    for (int i = 0; i < runs; i++) {
        race_hooks.reload_requested = reload;
        const double t0 = bench_now();
        restart_with(40);
        total += bench_now() - t0;
        if (reload)
            for (int k = 0; k < track_load_profile.count; k++)
                loader += track_load_profile.steps[k].seconds;
    }
    const double bikes = total - loader - split.save - split.load - split.analyse;
    printf("restart, %-22s %7.1f ms  (track load %6.1f, lines save %5.2f, lines load %5.2f, line analysis %5.2f,"
           " grid and the rest %6.1f)\n",
           what, 1000 * total / runs, 1000 * loader / runs, 1000 * split.save / runs, 1000 * split.load / runs,
           1000 * split.analyse / runs, 1000 * bikes / runs);
}

void time_steps(int riders_count)
{
    restart_with(riders_count);
    race_clock.tick = race_clock.start_tick - 64;
    for (int i = 0; i < 256; i++)
        race_step();
    race_phase_times p = {};
    race_step_time_phases(&p);
    const int ticks = 1280;
    const double t0 = bench_now();
    for (int i = 0; i < ticks; i++)
        race_step();
    const double seconds = bench_now() - t0;
    race_step_time_phases(nullptr);
    const double per = 1e6 / (double)p.ticks;
    printf("race_step %3d riders %8.0f ticks/s (%6.2fx real time)  us/tick: contacts %7.1f  pairs %7.1f"
           "  world step %7.1f  riders %6.1f  rest %5.1f\n",
           riders_count, ticks / seconds, ticks / seconds / 128, p.contacts * per, p.pairs * per,
           p.world_step * per, p.riders * per, p.rest * per);
}

}  // namespace

int main()
{
    if (!bench_race_setup("race_bench"))
        return 1;
    real_save = race_hooks.lines_save_and_clear;
    real_load = race_hooks.lines_load;
    real_analyse = race_hooks.lines_analyse;
    race_hooks.lines_save_and_clear = timed_save;
    race_hooks.lines_load = timed_load;
    race_hooks.lines_analyse = timed_analyse;

    restart_with(1);
    time_restart("same track, 40 riders", 0);
    time_restart("track reload, 40", 1);

    race_hooks.follow_line = script;
    for (int n : {1, 10, 40})
        time_steps(n);
    race_hooks.follow_line = nullptr;
    restart_with(0);
    track_free();
    return 0;
}
