#include <cstring>

#include "bike/bike.h"
#include "foundation/util_sort.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_results.h"
#include "game/race/race_rules.h"
#include "platform/volp_log.h"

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
// finished rider gets its flag even when an earlier one is still riding. A
// rider out of the race (far slower than the leader over a stretch, the
// first one from the drop included) no longer holds it up.
int entry_done(const standings_entry* e)
{
    bike* r = riders.bikes[e->slot];
    int done = r ? race_check_finished(r) : 1;
    if (!done && race_rider_is_out(r))
        done = 1;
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
    race_update_lap_target();

    int over = 1;
    for (int i = 0; i < race.standings_count; i++)
        if (!entry_done(&race.standings[i]))
            over = 0;
    if (!over)
        return;

    race_end_standings();
}

void race_end_standings(void)
{
    race.standings_count = race_build_standings(race.standings);
    race.final_count = race_build_final_standings(race.final_standings);
    const bike* winner = race.final_count > 0 ? riders.bikes[race.final_standings[0].slot] : nullptr;
    // Online the race server's results are written (every game in the
    // race writes the same file); offline the race's own.
    if (winner && winner->finished && race.standings_count > 0 && !online())
        race_results_write();
    if (!race.results_final) {
        int finished = 0, out = 0;
        for (int i = 0; i < race.final_count; i++) {
            bike* r = riders.bikes[race.final_standings[i].slot];
            finished += r && r->finished;
            out += r && !r->finished && race_rider_is_out(r);
        }
        volp_log("Race over: %d of %d riders finished, %d out of the race\n", finished, race.final_count, out);
        race.results_final = 1;
        if (race_hooks.series_record_event)
            race_hooks.series_record_event();
    }
}
