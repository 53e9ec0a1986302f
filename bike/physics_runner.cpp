/*
 * Runs one physics tick for a set of bikes: ground and statue contacts, bike against bike, the
 * world step, then each bike's own step. Contacts have to come before the world step, which
 * empties the contact group as soon as it is done. The contact pass and the world step add up
 * their time for the governor.
 */
#include "bike/physics_runner.h"

#include <chrono>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/contact_joint.h"
#include "bike/contact_pass.h"
#include "bike/physics_governor.h"
#include "bike/physics_threads.h"
#include "bike/physics_world.h"
#include "foundation/util_sort.h"

physics_runner_hooks physics_runner = {nullptr};

namespace {

physics_phase_times* phase_record;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// One buffer per bike slot, kept between ticks. It is grown before the threads start, since a
// resize during the search would move buffers in use.
std::vector<contact_buffer> ground_buffers;

// This tick's time in the parts that use the threads, for the governor.
double threaded_seconds;

struct ground_job {
    bike* const* bikes;
};

// Runs on whichever thread takes slot i. The ground search between the two collect calls goes to
// that slot's buffer, and the flush in physics_collide_bikes handles it later.
void ground_contacts_of(int i, void* context)
{
    const ground_job* job = (const ground_job*)context;
    contact_buffer_collect(&ground_buffers[(size_t)i]);
    bike_ground_contact(job->bikes[i]);
    contact_buffer_collect(nullptr);
}

} // namespace

// Fastest first. Squared speeds give the same order without a root.
int race_cmp_speed(const void* a, const void* b)
{
    const bike* ba = *(bike* const*)a;
    const bike* bb = *(bike* const*)b;
    float sa = body_speed2(ba->bodies[BIKE_FRAME]);
    float sb = body_speed2(bb->bodies[BIKE_FRAME]);
    if (sa < sb)
        return 1;
    if (sa > sb)
        return -1;
    return 0;
}

void physics_collide_bike(bike* b)
{
    bike_ground_contact(b);
    if (physics_runner.collide_statues)
        physics_runner.collide_statues(b);
}

void physics_collide_bikes(bike* const* bikes, int count)
{
    const clock_type::time_point t0 = clock_type::now();
    if (physics_threads_count() <= 1 || count < 2) {
        for (int i = 0; i < count; i++)
            physics_collide_bike(bikes[i]);
        // Timed on this path too, so the governor compares the same work under either choice.
        threaded_seconds += seconds_since(t0);
        return;
    }
    // The ground search of each bike on the threads; then, in slot order,
    // its joints and its statue contacts, as the one-thread pass makes them.
    if (ground_buffers.size() < (size_t)count)
        ground_buffers.resize((size_t)count);
    ground_job job = {bikes};
    physics_threads_for(count, ground_contacts_of, &job);
    // The solver's result depends on the order of the joints, so they are made here on one thread,
    // slot by slot, and not in the order the threads finish.
    for (int i = 0; i < count; i++) {
        contact_buffer_flush(&ground_buffers[(size_t)i]);
        if (physics_runner.collide_statues)
            physics_runner.collide_statues(bikes[i]);
    }
    threaded_seconds += seconds_since(t0);
}

void physics_collide_pairs(bike** list, int count, int remote)
{
    if (count < 2)
        return;
    // Sorts the caller's array in place, so the first bike of each pair below is at least as fast
    // as the second.
    util_heapsort(list, count, (int)sizeof(bike*), race_cmp_speed);
    // Pairs whose bikes are too far apart to touch are skipped: their test
    // would reject every part and change nothing.
    static std::vector<float> reach;
    // Four floats a bike, the returned reach in the last: bike 2 uses 8 to 11.
    reach.resize((size_t)count * 4);
    for (int i = 0; i < count; i++)
        reach[4 * i + 3] = bike_contact_reach(list[i], &reach[4 * i]);
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (bike_reaches_overlap(&reach[4 * i], reach[4 * i + 3], &reach[4 * j],
                                     reach[4 * j + 3]))
                bike_collide_pair(list[i], list[j], remote);
}

void physics_world_step(void)
{
    const clock_type::time_point t0 = clock_type::now();
    dWorldStep(physics.world, sim_tick_length);
    dJointGroupEmpty(physics.contact_group);
    physics_governor_tick(threaded_seconds + seconds_since(t0));
    threaded_seconds = 0;
}

// The record is kept by pointer and added to on each tick, so it must outlive its use; null stops
// the timing.
void physics_runner_time_phases(physics_phase_times* record)
{
    phase_record = record;
}

void physics_runner_tick(bike* const* bikes, int count)
{
    static std::vector<bike*> list;
    physics_phase_times* rec = phase_record;
    clock_type::time_point t0;

    if (rec)
        t0 = clock_type::now();
    physics_collide_bikes(bikes, count);
    if (rec) {
        rec->contacts += seconds_since(t0);
        t0 = clock_type::now();
    }

    // A copy, because the pair pass reorders its list while the bike steps below keep the caller's
    // order.
    list.assign(bikes, bikes + count);
    physics_collide_pairs(list.data(), count, 0);
    if (rec) {
        rec->pairs += seconds_since(t0);
        t0 = clock_type::now();
    }

    physics_world_step();
    if (rec) {
        rec->world_step += seconds_since(t0);
        t0 = clock_type::now();
    }

    for (int i = 0; i < count; i++)
        bike_step(bikes[i], 1);
    if (rec) {
        rec->bike_step += seconds_since(t0);
        rec->ticks++;
    }
}
