// A full field on the default track "hollowcrest" through the race step:
// the start (gate drop and first turn, 8 s), a mid-race stretch (10 s from
// 30 s after the drop) and a start pile-up (full throttle from the drop,
// each rider steering towards the middle of the grid, 8 s). For each:
// ticks per second overall, the median and the worst second, and the
// contact joints and islands per tick. Every phase runs on one thread and
// then on the game's physics threads (RV_THREADS, or the machine's count up
// to 8), and the two must end on the same bits; then on the threads with the
// governor the game runs, which falls back to one thread while that is
// faster.
//
// The start and the mid-race stretch are ridden by the robots (RV_SCRIPTED=1:
// by a script of throttle and steering instead); the pile-up by its script.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bike/bike.h"
#include "bike/contact_pass.h"
#include "bike/physics_governor.h"
#include "bike/physics_runner.h"
#include "bike/physics_threads.h"
#include "bench/bench_race_setup.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_step.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"

namespace {

void wander(bike* b)
{
    const int t = race_clock.tick - race_clock.start_tick;
    bike_inputs* in = &b->inputs;
    in->clutch = 1;
    in->sit_dab = t > 0 ? 0.0f : 1.0f;
    in->throttle = t > 0 ? 0.7f + 0.3f * sinf(0.7f * (float)t / 128 + (float)b->slot) : 0.0f;
    in->steer = t > 0 ? 0.35f * sinf(0.9f * (float)t / 128 + 1.3f * (float)b->slot) : 0.0f;
}

dVector3 centre;
// The robots' controller, as the race connects it.
void (*robots)(bike*);

void into_each_other(bike* b)
{
    const bool go = race_clock.tick > race_clock.start_tick;
    b->inputs.clutch = 1;
    b->inputs.throttle = go ? 1.0f : 0.0f;
    b->inputs.sit_dab = go ? 0.0f : 1.0f;
    dVector3 local;
    dBodyGetPosRelPoint(b->bodies[BIKE_FRAME], centre[0], centre[1], centre[2], local);
    b->inputs.steer = go ? (local[0] > 0 ? 0.6f : -0.6f) : 0.0f;
}

// Contact joints and islands of the riders' bodies, counted between the
// contact pass and the world step (the roost call sits there).
struct counts {
    long long contacts, islands, samples;
} counted;
int counted_tick = -1;
bool counting;

int find(std::vector<int>& up, int i)
{
    while (up[i] != i)
        i = up[i] = up[up[i]];
    return i;
}

void count_world(bike* first, int)
{
    (void)first;
    if (!counting || counted_tick == race_clock.tick)
        return;
    counted_tick = race_clock.tick;
    std::unordered_map<dBodyID, int> owner;
    std::vector<bike*> bikes;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (riders.bikes[slot]) {
            for (dBodyID body : riders.bikes[slot]->bodies)
                owner[body] = (int)bikes.size();
            bikes.push_back(riders.bikes[slot]);
        }
    std::vector<int> up(bikes.size());
    for (size_t i = 0; i < up.size(); i++)
        up[i] = (int)i;
    for (bike* b : bikes)
        for (dBodyID body : b->bodies)
            for (int k = 0, n = dBodyGetNumJoints(body); k < n; k++) {
                dJointID j = dBodyGetJoint(body, k);
                if (dJointGetType(j) != dJointTypeContact || dJointGetBody(j, 0) != body)
                    continue;
                counted.contacts++;
                dBodyID other = dJointGetBody(j, 1);
                if (other && owner.count(other))
                    up[find(up, owner[body])] = find(up, owner[other]);
            }
    for (size_t i = 0; i < up.size(); i++)
        counted.islands += find(up, (int)i) == (int)i;
    counted.samples++;
}

void restart(void (*script)(bike*))
{
    int roles[RACE_SLOTS] = {};
    for (int i = 0; i < 40; i++)
        roles[i] = 2;
    race_clock.tick = 77;
    race_restart(roles, 0, 0, 0, 3, 0);
    centre[0] = centre[1] = centre[2] = 0;
    for (int slot = 0; slot < 40; slot++) {
        const dReal* p = dBodyGetPosition(riders.bikes[slot]->bodies[BIKE_FRAME]);
        for (int k = 0; k < 3; k++)
            centre[k] += p[k] / 40;
    }
    race_hooks.follow_line = script;
    race_clock.tick = race_clock.start_tick - 64;
    while (race_clock.tick < race_clock.start_tick)
        race_step();
}

unsigned long long state_hash()
{
    unsigned long long h = 1469598103934665603ull;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const bike* b = riders.bikes[slot];
        if (!b)
            continue;
        for (dBodyID body : b->bodies) {
            const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                     dBodyGetAngularVel(body)};
            for (int k = 0; k < 4; k++)
                for (int i = 0; i < (k == 1 ? 4 : 3); i++) {
                    unsigned long long u;
                    memcpy(&u, &parts[k][i], sizeof u);
                    h = (h ^ u) * 1099511628211ull;
                }
        }
    }
    return h;
}

struct phase_result {
    double ticks_per_second, median, worst;
    double contacts, islands;
    unsigned long long hash;
    race_phase_times split;
};

phase_result time_seconds(int seconds)
{
    phase_result r = {};
    std::vector<double> per_second;
    counted = {};
    counting = true;
    race_step_time_phases(&r.split);
    const double t0 = bench_now();
    for (int s = 0; s < seconds; s++) {
        const double s0 = bench_now();
        for (int i = 0; i < 128; i++)
            race_step();
        per_second.push_back(128 / (bench_now() - s0));
    }
    r.ticks_per_second = 128.0 * seconds / (bench_now() - t0);
    race_step_time_phases(nullptr);
    counting = false;
    std::sort(per_second.begin(), per_second.end());
    r.median = per_second[per_second.size() / 2];
    r.worst = per_second.front();
    r.contacts = (double)counted.contacts / (double)counted.samples;
    r.islands = (double)counted.islands / (double)counted.samples;
    r.hash = state_hash();
    return r;
}

void print(const char* phase, const char* mode, const phase_result& r)
{
    const double per = 1e6 / (double)r.split.ticks;
    printf("%-9s %-12s %6.0f ticks/s (%5.2fx)  median second %6.0f  worst %6.0f  | contact joints %5.1f"
           "  islands %4.1f  | us/tick contacts %6.1f pairs %5.1f world %6.1f riders %5.1f rest %4.1f  | %016llx\n",
           phase, mode, r.ticks_per_second, r.ticks_per_second / 128, r.median, r.worst, r.contacts, r.islands,
           r.split.contacts * per, r.split.pairs * per, r.split.world_step * per, r.split.riders * per,
           r.split.rest * per, r.hash);
}

// The contact pass alone, repeated on the same tick: the ground searches
// and the statues apart, on one thread and on the workers.
void time_contact_pass(int threads)
{
    restart(wander);
    while (race_clock.tick < race_clock.start_tick + 256)
        race_step();
    std::vector<bike*> list;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (riders.bikes[slot])
            list.push_back(riders.bikes[slot]);
    const int n = (int)list.size(), reps = 200;
    void (*statues)(bike*) = physics_runner.collide_statues;
    physics_threads_start(1);
    double t0 = bench_now();
    for (int r = 0; r < reps; r++) {
        for (bike* b : list)
            bike_ground_contact(b);
        dJointGroupEmpty(physics.contact_group);
    }
    const double ground = (bench_now() - t0) / reps;
    t0 = bench_now();
    for (int r = 0; r < reps; r++) {
        for (bike* b : list)
            statues(b);
        dJointGroupEmpty(physics.contact_group);
    }
    const double statue = (bench_now() - t0) / reps;
    physics_threads_start(threads);
    physics_runner.collide_statues = nullptr;
    t0 = bench_now();
    for (int r = 0; r < reps; r++) {
        physics_collide_bikes(list.data(), n);
        dJointGroupEmpty(physics.contact_group);
    }
    const double threaded = (bench_now() - t0) / reps;
    physics_runner.collide_statues = statues;
    physics_threads_start(1);
    printf("contact pass, %d bikes: ground %6.1f us, statues %6.1f us on one thread; ground on %d threads %6.1f us\n",
           n, 1e6 * ground, 1e6 * statue, threads, 1e6 * threaded);
}

// The three phases once; results in order start, mid-race, pile-up.
std::vector<phase_result> run_phases()
{
    std::vector<phase_result> out;
    restart(robots ? robots : wander);
    out.push_back(time_seconds(8));
    const int mid = race_clock.start_tick + 30 * 128;
    while (race_clock.tick < mid)
        race_step();
    out.push_back(time_seconds(10));
    restart(into_each_other);
    out.push_back(time_seconds(8));
    race_hooks.follow_line = nullptr;
    return out;
}

}  // namespace

int main()
{
    if (!bench_race_setup("field_bench"))
        return 1;
    race_hooks.roost_emit = count_world;
    robots = getenv("RV_SCRIPTED") ? nullptr : race_hooks.follow_line;
    printf("start and mid-race ridden by %s; 40 riders on hollowcrest\n", robots ? "the robots" : "a script");
    const char* names[] = {"start", "mid-race", "pile-up"};

    if (getenv("RV_CONTACTS_ONLY")) {
        for (int t : {2, 4, 8, 15})
            time_contact_pass(t);
        return 0;
    }
    physics_threads_start(1);
    const std::vector<phase_result> single = run_phases();
    for (size_t i = 0; i < single.size(); i++)
        print(names[i], "one thread", single[i]);

    const unsigned hw = std::thread::hardware_concurrency();
    const int got = physics_threads_start(physics_threads_machine_count());
    if (got > 1) {
        char mode[32];
        snprintf(mode, sizeof mode, "%d threads", got);
        const std::vector<phase_result> fast = run_phases();
        for (size_t i = 0; i < fast.size(); i++) {
            print(names[i], mode, fast[i]);
            printf("%-9s %s\n", names[i],
                   fast[i].hash == single[i].hash ? "same bits as one thread" : "BITS DIFFER from one thread");
        }
        // As the game runs them: the governor may hold them to one thread.
        physics_governor_enable(1);
        const std::vector<phase_result> governed = run_phases();
        physics_governor_enable(0);
        for (size_t i = 0; i < governed.size(); i++) {
            print(names[i], "governed", governed[i]);
            printf("%-9s %s\n", names[i],
                   governed[i].hash == single[i].hash ? "same bits as one thread" : "BITS DIFFER from one thread");
        }
    } else {
        printf("worker threads: none (%u processors)\n", hw);
    }
    physics_threads_stop();
    race_hooks.roost_emit = nullptr;
    race_hooks.follow_line = nullptr;
    int none[RACE_SLOTS] = {};
    race_restart(none, 0, 0, 0, 3, 0);
    return 0;
}
