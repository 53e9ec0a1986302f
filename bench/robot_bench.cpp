// The computer riders on the default track "hollowcrest" with its shipped
// lines: the autopilot's cost per robot per tick (line following, picks and
// the drive controller, timed around each call), and the wall time of a
// headless 40-robot, 3-lap race as warp mode runs it (race steps back to
// back, no drawing), against the race time it covers.
#include <chrono>
#include <cstdio>

#include "bench/bench_clock.h"
#include "autopilot/follow_line.h"
#include "bike/bike.h"
#include "bench/bench_race_setup.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

double follow_seconds = 0;
long follow_calls = 0;

void timed_follow(bike* b)
{
    const double t0 = bench_now();
    autopilot_follow_line(b);
    follow_seconds += bench_now() - t0;
    follow_calls++;
}

void run_race(int robots, int laps)
{
    int roles[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++)
        roles[i] = i < robots ? 2 : 0;
    race_clock.tick = 77;
    race_restart(roles, 0, 0, 0, laps, 0);
    follow_seconds = 0;
    follow_calls = 0;
    const int limit = race_clock.start_tick + 900 * 128;
    const int first = race_clock.tick;
    const double t0 = bench_now();
    while (race_clock.tick < limit) {
        race_step();
        bool done = true;
        for (int s = 0; s < robots; s++)
            if (riders.bikes[s] && !riders.bikes[s]->finished)
                done = false;
        if (done)
            break;
    }
    const double wall = bench_now() - t0;
    const double covered = (race_clock.tick - first) / 128.0;
    printf("%2d robots x %d laps: %7.1f s of race in %6.1f s wall (%5.1fx real time); autopilot %5.2f us per robot "
           "per tick (%ld calls)\n",
           robots, laps, covered, wall, covered / wall, 1e6 * follow_seconds / (double)(follow_calls ? follow_calls : 1),
           follow_calls);
}

}  // namespace

int main()
{
    if (!bench_race_setup("robot_bench"))
        return 1;
    race_hooks.follow_line = timed_follow;
    run_race(1, 3);
    run_race(10, 3);
    run_race(40, 3);
    track_free();
    return 0;
}
