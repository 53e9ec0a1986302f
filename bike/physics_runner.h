#pragma once
// One tick of physics for a set of simulated bikes, in the race step's
// order: each bike's contacts with the ground and the statues near it, the
// bike pairs in order of speed, the world step with the contact group
// emptied after it, and each bike's own step. The race step calls the
// phases itself where it puts work between them (roost, remote riders).

struct bike;

struct physics_runner_hooks {
    // The statue contacts of one bike after its ground contacts (the statue
    // grid sets it; none: no statues).
    void (*collide_statues)(bike* b);
};
extern physics_runner_hooks physics_runner;

// Comparator on pointers to bikes: the faster frame first (1 when a is
// slower, -1 when faster, 0 when equal).
int race_cmp_speed(const void* a, const void* b);

// Ground and statue contacts of one simulated bike.
void physics_collide_bike(bike* b);
// Ground and statue contacts of each bike in the list, the same as
// physics_collide_bike on each in order; the ground searches share the
// physics threads when they run.
void physics_collide_bikes(bike* const* bikes, int count);
// Sorts the list fastest first (util_heapsort) and collides every pair
// (i, j), i < j, in that order.
void physics_collide_pairs(bike** list, int count, int remote);
// dWorldStep by one tick, then the contact group is emptied.
void physics_world_step(void);

// The whole tick for bikes in slot order: contacts of each, the pairs (the
// list is copied before sorting, so the caller's order stays), the world
// step, then bike_step of each in the given order. The caller advances the
// race clock after it, as the race step does.
void physics_runner_tick(bike* const* bikes, int count);

// Time spent in each phase, in seconds, when a record is attached.
struct physics_phase_times {
    double contacts, pairs, world_step, bike_step;
    long long ticks;
};
void physics_runner_time_phases(physics_phase_times* record);
