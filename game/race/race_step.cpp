/*
 * Advances the race by one tick. race_step places external riders, finds contacts and steps the
 * physics world, then runs each rider's controls and gate progress, and last moves the start gates
 * and advances race_clock.tick. Online, contacts are built around this client's own rider;
 * offline, every rider that is not external takes part. Work that belongs to the tick being
 * simulated has to run before the counter goes up. The phase timer splits the time of the step
 * among the fields of an attached record.
 */
#include "game/race/race_step.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/bike_step.h"
#include "bike/contact_pass.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "foundation/msg_ring.h"
#include "foundation/util_sort.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"
#include "game/race/race_rules.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/timing_gates.h"

namespace {

// An external rider silent this long is not collided with (online).
const int fresh_update_ticks = 128;
// The start-gate bars move only this long after the drop, seconds.
const double gate_move_seconds = 10.0;

// Null switches timing off. Only the pointer is kept, so an attached record has to outlive the
// steps it measures.
race_phase_times* phase_record;

using clock_type = std::chrono::steady_clock;

struct phase_timer {
    clock_type::time_point t0 = clock_type::now();
    // Adds the time since the previous lap to one phase and restarts from the same clock reading,
    // so consecutive phases leave no gap. Without a record it returns before touching into, which
    // callers then pass as null.
    void lap(double* into)
    {
        if (!phase_record)
            return;
        const clock_type::time_point now = clock_type::now();
        *into += std::chrono::duration<double>(now - t0).count();
        t0 = now;
    }
};

int online(void) { return race_hooks.online && race_hooks.online(); }
int race_entry(void) { return race_hooks.race_entry ? race_hooks.race_entry() : 0; }
int own_slot(void) { return race_hooks.own_slot ? race_hooks.own_slot() : -1; }

// An age of 127 ticks still counts as fresh, 128 does not. Without an age hook nobody is treated
// as silent.
int is_fresh(int slot)
{
    return slot == own_slot() || !race_hooks.update_age || race_hooks.update_age(slot) < fresh_update_ticks;
}

void offline_contacts(std::vector<bike*>& list, phase_timer& timer)
{
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        bike* b = riders.bikes[slot];
        if (!b || riders.mode[slot] == RIDER_EXTERNAL)
            continue;
        list.push_back(b);
    }
    physics_collide_bikes(list.data(), (int)list.size());
    timer.lap(phase_record ? &phase_record->contacts : nullptr);
    physics_collide_pairs(list.data(), (int)list.size(), 0);
    timer.lap(phase_record ? &phase_record->pairs : nullptr);
}

// Online only this client's own rider is simulated: it meets the ground,
// the track objects and (in the race) the riders that may touch it.
void online_contacts(std::vector<bike*>& list, phase_timer& timer)
{
    const int own = own_slot();
    bike* mine = race_bike(own);
    const int mine_out = mine ? race_rider_is_out(mine) : 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        bike* b = riders.bikes[slot];
        if (!b || slot == own || riders.mode[slot] != RIDER_EXTERNAL)
            continue;
        // When this client has a rider, silent riders are dropped. A rider who is out is kept only
        // if our own rider is out too, so stragglers cannot get in the way of someone still
        // racing.
        if (!mine || (is_fresh(slot) && (mine_out || !race_rider_is_out(b))))
            list.push_back(b);
    }
    if (mine)
        physics_collide_bike(mine);
    timer.lap(phase_record ? &phase_record->contacts : nullptr);
    // An entry of RACE_SLOTS means warm-up: the bike still got its ground contacts above but meets
    // no other rider.
    if (mine && race_entry() != RACE_SLOTS) {
        util_heapsort(list.data(), (int)list.size(), (int)sizeof(bike*), race_cmp_speed);
        for (bike* other : list)
            bike_collide_pair(mine, other, 1);
    }
    timer.lap(phase_record ? &phase_record->pairs : nullptr);
}

void emit_roost(void)
{
    if (!race_hooks.roost_emit)
        return;
    int slots[RACE_SLOTS];
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (riders.bikes[slot])
            slots[n++] = slot;
    // The rider served first turns with the tick.
    for (int i = 0; i < n; i++) {
        // With 3 riders at tick 7 the order is entries 1, 2, 0. With no riders the loop body does
        // not run, so there is no modulo by zero.
        const int slot = slots[(unsigned)(race_clock.tick + i) % (unsigned)n];
        race_hooks.roost_emit(riders.bikes[slot], riders.mode[slot] != RIDER_EXTERNAL);
    }
}

void external_velocities(void (*op)(bike* b))
{
    if (!op)
        return;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (riders.bikes[slot] && riders.mode[slot] == RIDER_EXTERNAL)
            op(riders.bikes[slot]);
}

}  // namespace

void race_step_time_phases(race_phase_times* record) { phase_record = record; }

void race_false_start_check(bike* b)
{
    // While the hold runs, the controls are overwritten each tick and the position is not tested,
    // so staying away from the start spot does not extend the penalty.
    if (race.false_start_hold > 0) {
        race.false_start_hold--;
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_back_up(b, 0);
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 0);
        bike_set_sit_dab(b, 1);
        return;
    }
    if (race_clock.tick > race_clock.start_tick)
        return;
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    float d2 = 0;
    for (int k = 0; k < 3; k++) {
        const float d = (float)p[k] - race.start_position[k];
        d2 += d * d;
    }
    // Squared distance, so 9 stands for 3 ft. The ticks left until the drop are added to make the
    // hold end 15 s after it: at 128 ticks a second, moving 64 ticks early gives 1920 + 64 = 1984.
    if (d2 >= 9) {
        race.false_start_hold = (int)(15 / sim_tick_length) + (race_clock.start_tick - race_clock.tick);
        msg_print("15 second false start penalty");
    }
}

void race_move_start_gates(void)
{
    const int tick = race_clock.tick, start = race_clock.start_tick;
    if (tick * sim_tick_length > start * sim_tick_length + gate_move_seconds)
        return;
    // At 128 ticks a second this is 1/16 per tick, so an angle of 1 reaches 0 in 16 ticks.
    const float step = (float)(8 * sim_tick_length);
    for (int g = 0; g < track_gates.start_count; g++) {
        const int index = track_gates.start_statue[g];
        float& angle = race.start_gate_angle[g];
        // Tested before the angle is lowered, so the tick that brings it to 0 still writes the
        // flat orientation; later ticks leave the statue alone.
        if (index < 0 || index >= track_scenery.statues.count || angle <= 0)
            continue;
        statue* s = track_statue(index);
        // A bar a rider leans on stays where it is for this tick.
        if (tick > start && s->last_hit != tick)
            angle = angle - step > 0 ? angle - step : 0;
        float m[3][3];
        // Each tick starts again from the terrain orientation, so rounding errors do not build up.
        // An angle of 1 turns the bar by 3/16 of pi, about 34 degrees, about the first column.
        terrain_orient_matrix(m, s->x, s->z, s->angle);
        const float a = angle * 3.14159265f * 3.0f / 16.0f;
        const float c = cosf(a), sn = sinf(a);
        for (int r = 0; r < 3; r++) {
            s->orientation[r][0] = m[r][0];
            s->orientation[r][1] = m[r][1] * c - m[r][2] * sn;
            s->orientation[r][2] = m[r][1] * sn + m[r][2] * c;
        }
    }
}

void race_step(void)
{
    if (!physics.world)
        return;
    // Kept between ticks to reuse its memory, so it has to be cleared before each contact pass.
    static std::vector<bike*> list;
    phase_timer timer;
    const int on = online();

    if (on && race_hooks.place_external) {
        const int in_race = race_entry() != RACE_SLOTS;
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (riders.bikes[slot] && riders.mode[slot] == RIDER_EXTERNAL)
                race_hooks.place_external(slot, riders.bikes[slot], in_race);
    }
    if (race.time_trial && race_hooks.time_trial_before_tick)
        race_hooks.time_trial_before_tick();
    timer.lap(phase_record ? &phase_record->rest : nullptr);

    list.clear();
    if (on)
        online_contacts(list, timer);
    else
        offline_contacts(list, timer);

    emit_roost();
    // The save here and the restore after the world step form a pair: both must visit the same
    // external bikes, so riders and modes may not change in between.
    if (on)
        external_velocities(race_hooks.save_velocities);
    timer.lap(phase_record ? &phase_record->rest : nullptr);
    physics_world_step();
    timer.lap(phase_record ? &phase_record->world_step : nullptr);
    if (on)
        external_velocities(race_hooks.restore_velocities);

    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        bike* b = riders.bikes[slot];
        if (!b)
            continue;
        const int mode = riders.mode[slot];
        // Robot steering and the false-start hold come before bike_step, so that what they set is
        // in place when the bike is stepped.
        if (mode == RIDER_ROBOT && race_hooks.follow_line)
            race_hooks.follow_line(b);
        if (on && mode == RIDER_EXTERNAL)
            race_bike_set_enabled(b, 0);
        else if (on && mode == RIDER_LOCAL)
            race_false_start_check(b);
        bike_step(b, mode != RIDER_EXTERNAL);
        // Offline this covers external riders too; online only the local rider's gates are
        // followed here.
        if ((!on || mode == RIDER_LOCAL) && race_hooks.gate_progress)
            race_hooks.gate_progress(b);
    }
    timer.lap(phase_record ? &phase_record->riders : nullptr);

    if (race_hooks.roost_update)
        race_hooks.roost_update();
    // Has to precede the increment, because a bar is held only when its last_hit equals the
    // current tick.
    race_move_start_gates();
    race_clock.tick++;
    if (race_hooks.replay_tick)
        race_hooks.replay_tick();
    if (race.time_trial && race_hooks.time_trial_after_tick)
        race_hooks.time_trial_after_tick();
    timer.lap(phase_record ? &phase_record->rest : nullptr);
    if (phase_record)
        phase_record->ticks++;
}
