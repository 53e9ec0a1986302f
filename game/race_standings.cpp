#include <cstring>

#include "bike/bike.h"
#include "foundation/util_sort.h"
#include "game/race.h"
#include "game/race_hooks.h"
#include "game/race_results.h"
#include "game/race_rules.h"

rider_table riders;
race_state race;
float off_course_scale = 1.5f;
float off_course_bias = 10.0f;

namespace {

// A rider whose updates stopped this many ticks ago no longer holds up the
// end of a network race.
const int stale_update_ticks = 128;

int online(void) { return race_hooks.online && race_hooks.online(); }

// Whether an entry lets the race end. Every entry is evaluated, so every
// finished rider gets its flag even when an earlier one is still riding.
int entry_done(const standings_entry* e)
{
    bike* r = riders.bikes[e->slot];
    int done = r ? race_check_finished(r) : 1;
    if (!done && online()) {
        const int own = race_hooks.own_slot ? race_hooks.own_slot() : -1;
        if (e->slot != own && race_hooks.update_age && race_hooks.update_age(e->slot) >= stale_update_ticks)
            done = 1;
        if (riders.mode[e->slot] == RIDER_LOCAL && race_hooks.race_entry &&
            race_hooks.race_entry() == RACE_SLOTS)
            done = 1;
    }
    return done;
}

void update_lap_target(const bike* leader)
{
    const int tick = race_clock.tick;
    if (race.half_way_lap == RACE_LAP_UNKNOWN && tick >= race.race_ticks / 2 && leader)
        race.half_way_lap = race_laps_completed(leader) + 1;
    if (tick < race.race_ticks)
        return;
    if (race.lap_target == RACE_LAP_UNKNOWN) {
        if (leader)
            race.lap_target = race_laps_completed(leader) + race.laps + 1;
        return;
    }
    // A passage that reaches us late (a server's gate list) but happened
    // before the time ran out moves the finish on by a lap.
    const int gate = race.lap_target == race.laps
                         ? 0
                         : race_lap_closing_gate(race.lap_target - race.laps);
    for (int i = 0; i < race.standings_count; i++) {
        const bike* r = riders.bikes[race.standings[i].slot];
        const int t = r ? race_gate_tick(r, gate) : -1;
        if (t > 0 && t < race.race_ticks) {
            race.lap_target++;
            return;
        }
    }
}

}  // namespace

bike* race_bike(int slot)
{
    return slot >= 0 && slot < RACE_SLOTS ? riders.bikes[slot] : nullptr;
}

bike* race_local_bike(void)
{
    const int w = race.watched_slot;
    return w >= 0 && w < RACE_SLOTS && riders.mode[w] == RIDER_LOCAL ? riders.bikes[w] : nullptr;
}

unsigned race_tick_source(void) { return (unsigned)race_clock.tick; }

void race_update_standings(void)
{
    if (race.results_final)
        return;
    race.standings_count = race_build_standings(race.standings);
    const bike* leader = race.standings_count > 0 ? riders.bikes[race.standings[0].slot] : nullptr;
    update_lap_target(leader);

    int over = 1;
    for (int i = 0; i < race.standings_count; i++)
        if (!entry_done(&race.standings[i]))
            over = 0;
    if (!over)
        return;

    race.final_count = race_build_standings(race.final_standings);
    for (int i = 0; i < race.final_count; i++)
        race_cut_track_correct(&race.final_standings[i]);
    util_heapsort(race.final_standings, race.final_count, (int)sizeof(standings_entry),
                  race_cmp_standings);
    const bike* winner = race.final_count > 0 ? riders.bikes[race.final_standings[0].slot] : nullptr;
    if (winner && winner->finished && race.standings_count > 0)
        race_results_write();
    race.results_final = 1;
    if (race_hooks.series_record_event)
        race_hooks.series_record_event();
}
