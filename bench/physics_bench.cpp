// Ticks per second of the physics runner on the default track with 1, 10
// and 40 bikes riding a script of throttle and steering, split by phase
// (contacts, bike pairs, world step, bike step); then the same with the
// physics threads (the ground searches and the world's islands), after
// checking that they give the same bits (RV_THREADS sets their number, the
// machine's up to 8 by default).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/contact_pass.h"
#include "bike/physics_runner.h"
#include "bike/physics_threads.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

namespace {

const float pi_f = 3.14159265358979f;

// The handling of the game's default Stability (100).
void default_handling(bike* b)
{
    b->roll_damping = 80;
    b->roll_limit_angle = 35 * pi_f / 180;
    b->roll_limit_factor = 32;
    b->direct_steering = 0;
    b->slow_damping_speed = 40;
    b->slow_damping_factor = 2;
    b->assist_flags |= BIKE_ASSIST_AUTO_SHIFT;
}

// On the start straight in rows of ten, facing +x, lifted until nothing
// touches (as a race restart places them).
std::vector<bike*> make_bikes(int n, bool on_track)
{
    // Pointers to the bikes, which the caller must release with bike_free; run does so at its end.
    std::vector<bike*> out;
    for (int i = 0; i < n; i++) {
        bike* b = bike_create("crf450(2011)", i, "1", nullptr, nullptr, nullptr, nullptr);
        default_handling(b);
        bike_rotate(b, 0, 1, 0, -pi_f / 2);
        // Integer division gives the row and the remainder the place in it: on the track, bike 17
        // stands at x 312 (row 1) and z 356 (place 7).
        float x = on_track ? 300 + 12.0f * (i / 10) : 200 + 12.0f * (i / 10);
        float z = on_track ? 300 + 8.0f * (i % 10) : 200 + 8.0f * (i % 10);
        const dReal* f = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        float y = terrain_height_at(current_ground, x, z) - 0.5f;
        bike_translate(b, x - (float)f[0], y, z - (float)f[2]);
        // Raises the bike in steps of 0.05 until the contact test reports nothing, giving up after
        // 200 lifts, 10 units in all. The shared contact group is emptied before every lift and
        // once more after the loop, so no joints from placing the bike go into the first tick.
        for (int k = 0; k < 200 && bike_ground_contact(b); k++) {
            dJointGroupEmpty(physics.contact_group);
            bike_translate(b, 0, 0.05f, 0);
        }
        dJointGroupEmpty(physics.contact_group);
        b->stall_flag = 0;
        out.push_back(b);
    }
    return out;
}

void script(bike* b, int tick)
{
    float t = tick / 128.0f;
    bike_inputs* in = &b->inputs;
    in->clutch = 1;
    in->throttle = 0.7f + 0.3f * sinf(0.7f * t + b->slot);
    in->steer = 0.35f * sinf(0.9f * t + 1.3f * b->slot);
}

// A steady clock, so a change of the system time during a run cannot distort the measured span.
double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct result {
    double ticks_per_second;
    physics_phase_times phases;
    // 1 when the height of every body is a finite number after the last tick, otherwise 0.
    int finite;
    int crashed_ticks; // bike-ticks spent crashed in the timed part
};

// Builds its own bikes and frees them, so runs share the ground and the physics world but no
// bikes. With states given, the copying happens inside the timed loop and lowers the tick rate;
// main ignores the result of those runs.
result run(int n, int ticks, bool on_track, std::vector<double>* states)
{
    // Back to tick zero, so each run feeds the script the same sequence of ticks.
    race_clock.tick = 0;
    race_clock.start_tick = 0;
    std::vector<bike*> bikes = make_bikes(n, on_track);
    // Two seconds to get going, not timed.
    for (int i = 0; i < 256; i++) {
        for (bike* b : bikes)
            script(b, race_clock.tick);
        physics_runner_tick(bikes.data(), n);
        race_clock.tick++;
    }
    result r = {};
    // The runner gets the address of the local result, after the warm-up so that those ticks stay
    // out of the phase times. It has to be taken away again before this function returns.
    physics_runner_time_phases(&r.phases);
    double t0 = seconds_now();
    for (int i = 0; i < ticks; i++) {
        for (bike* b : bikes)
            script(b, race_clock.tick);
        physics_runner_tick(bikes.data(), n);
        race_clock.tick++;
        for (bike* b : bikes)
            r.crashed_ticks += b->crash_timer > 0;
        if (states) {
            for (bike* b : bikes)
                for (int k = 0; k < BIKE_BODY_COUNT; k++) {
                    const dReal* p = dBodyGetPosition(b->bodies[k]);
                    const dReal* v = dBodyGetLinearVel(b->bodies[k]);
                    const dReal* q = dBodyGetQuaternion(b->bodies[k]);
                    // Ten values a body: position, linear velocity, then quaternion. The order
                    // tick, bike, body, value is what main relies on to turn an index back into a
                    // place.
                    states->insert(states->end(), {p[0], p[1], p[2], v[0], v[1], v[2], q[0], q[1],
                                                   q[2], q[3]});
                }
        }
    }
    r.ticks_per_second = ticks / (seconds_now() - t0);
    physics_runner_time_phases(nullptr);
    r.finite = 1;
    for (bike* b : bikes)
        for (int k = 0; k < BIKE_BODY_COUNT; k++)
            if (!std::isfinite(dBodyGetPosition(b->bodies[k])[1]))
                r.finite = 0;
    for (bike* b : bikes)
        bike_free(b);
    // Contact joints of the last tick would otherwise stay in the shared group for the next run.
    dJointGroupEmpty(physics.contact_group);
    return r;
}

void print(const char* label, int n, const result& r)
{
    const physics_phase_times& p = r.phases;
    // Turns a phase's summed seconds into microseconds per tick: 0.64 s over 1280 ticks gives 500.
    double per = 1e6 / (double)p.ticks;
    // The world step's percentage is its share of these four phases, not of the wall time.
    double total = p.contacts + p.pairs + p.world_step + p.bike_step;
    printf("%-14s %3d bikes  %8.0f ticks/s  (%5.2fx real time)  us/tick: contacts %7.1f  pairs %7.1f"
           "  world step %7.1f  bike step %6.1f  | world step %4.1f%%  crashed %4.1f%%%s\n",
           label, n, r.ticks_per_second, r.ticks_per_second / 128, p.contacts * per, p.pairs * per,
           p.world_step * per, p.bike_step * per, 100 * p.world_step / total,
           100.0 * r.crashed_ticks / ((double)p.ticks * n), r.finite ? "" : "  NOT FINITE");
}

} // namespace

int main()
{
    const char* where = "the default track \"hollowcrest\"";
    bool on_track = ground_load(current_ground, "@hollowcrest", RENDER_METHOD_SOFTWARE);
    if (!on_track) {
        ground_fixture_bumps(current_ground, 8, 2.0f, 1.0f, 40.0f, 3);
        where = "a bump field (the default track did not load)";
    }
    physics_world_create();
    printf("physics runner on %s; 1280 ticks (10 s) timed after 256 untimed\n", where);

    const int counts[] = {1, 10, 40};
    const int ticks = 1280;
    for (int n : counts)
        print("single thread", n, run(n, ticks, on_track, nullptr));

    // The threads, timed only when they give the same bits.
    int want = physics_threads_machine_count();
    // With fewer than two threads wanted there is nothing to compare, and the program ends
    // successfully.
    if (want < 2) {
        printf("worker threads: one processor, not tried\n");
        return 0;
    }
    std::vector<double> plain, threaded;
    // The reference has to be recorded before the workers start, since they stay on until
    // physics_threads_stop.
    run(40, 512, on_track, &plain);
    int got = physics_threads_start(want);
    if (!got) {
        printf("worker threads: none started\n");
        return 0;
    }
    run(40, 512, on_track, &threaded);
    // Sizes are compared first, so memcmp cannot read past the shorter array. It compares bit
    // patterns, so even a rounding difference in the last digit counts.
    bool same = plain.size() == threaded.size() &&
                memcmp(plain.data(), threaded.data(), plain.size() * sizeof(double)) == 0;
    printf("worker threads (%d): 40 bikes over 512 ticks %s the single-threaded bits\n", got,
           same ? "give exactly" : "DO NOT give");
    if (!same) {
        size_t i = 0;
        while (i < threaded.size() && i < plain.size() && threaded[i] == plain[i])
            i++;
        // With seven bodies a bike has 70 values and a tick 2800. Index 2893 is then tick 1, bike
        // 1, body 2, value 3, the x velocity.
        size_t per_tick = 40 * BIKE_BODY_COUNT * 10;
        printf("first difference: tick %zu, bike %zu, body %zu, value %zu: %.17g vs %.17g\n",
               i / per_tick, i % per_tick / 70, i % 70 / 10, i % 10, plain[i], threaded[i]);
    }
    if (same) {
        for (int n : counts) {
            char label[32];
            snprintf(label, sizeof label, "%d threads", got);
            print(label, n, run(n, ticks, on_track, nullptr));
        }
    }
    // Reached after a mismatch too, which is reported in the output but leaves the exit status at
    // 0.
    physics_threads_stop();
    return 0;
}
