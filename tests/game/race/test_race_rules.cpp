// The race rules over progress records alone: laps, lap times, standings
// order, the finish, the out-of-race rule, the average span, the cut-track
// correction and the lap target of timed races.
#include <gtest/gtest.h>

#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"

using race_test::progress_fixture;

namespace {

// Four first-lap gates (0..3), three per later lap: gate 3 closes lap 1,
// gate 6 lap 2, gate 9 lap 3.
using RaceRules = progress_fixture;

TEST_F(RaceRules, StandingsOrderGatesThenTickThenSlot)
{
    struct row {
        standings_entry a, b;
        int sign;  // of cmp(a, b)
    } rows[] = {
        {{0, 5, 900}, {1, 4, 100}, -1},  // more gates first
        {{0, 4, 900}, {1, 5, 100}, 1},
        {{3, 4, 100}, {1, 4, 200}, -1},  // same gates: earlier tick first
        {{3, 4, 100}, {1, 4, 100}, 1},   // all equal but the slot
        {{1, 4, 100}, {1, 4, 100}, 0},
    };
    for (const row& r : rows) {
        const int c = race_cmp_standings(&r.a, &r.b);
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a.slot << " " << r.a.gates << " " << r.a.tick;
    }
}

TEST_F(RaceRules, LapsAndLapTimes)
{
    race_clock.start_tick = 100;
    bike* b = rider(0, {200, 300, 400, 500, 600, 700, 800, 900, 1000, 1150});
    EXPECT_EQ(race_laps_completed(b), 3);
    struct {
        int lap;
        float seconds;
    } rows[] = {{1, 400 / 128.0f}, {2, 300 / 128.0f}, {3, 350 / 128.0f}, {-1, 350 / 128.0f},
                {0, 0}, {4, 0}};
    for (auto r : rows)
        EXPECT_FLOAT_EQ(race_lap_time(b, r.lap), r.seconds) << "lap " << r.lap;
    EXPECT_EQ(race_gate_tick(b, 10), -1);
    EXPECT_EQ(race_gate_tick(b, -1), -1);

    // Laps by gates passed, and a missing tick gives no lap time.
    const int laps_after[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (int passed = 0; passed <= 10; passed++)
        EXPECT_EQ(race_laps_for_gates(passed), laps_after[passed]) << passed;
    bike* skipped = rider(1, {200, 300, 400, 500, 600, 700, -1, 900, 1000, 1150});
    EXPECT_FLOAT_EQ(race_lap_time(skipped, 2), 0);
    EXPECT_FLOAT_EQ(race_lap_time(skipped, 3), 0);

    // Truncation takes back passages and the finish.
    b->finished = 1;
    b->stall_flag = 2;
    race_truncate(b, 5);
    EXPECT_EQ(race_gates_passed(b), 5);
    EXPECT_EQ(race_gate_tick(b, 5), -1);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->stall_flag, 0);
    // A track without timing has no laps.
    gates(0, 0);
    track_gates.checkpoint_count = 0;
    EXPECT_EQ(race_laps_completed(b), 0);
    EXPECT_FLOAT_EQ(race_lap_time(b, 1), 0);
}

TEST_F(RaceRules, SetGateTickGrowsWithMissingEntries)
{
    bike* b = rider(0, {});
    race_set_gate_tick(b, 40, 777);
    EXPECT_EQ(b->ap.gate_passages.count, 41);
    EXPECT_EQ(race_gate_tick(b, 39), -1);
    EXPECT_EQ(race_gate_tick(b, 40), 777);
}

TEST_F(RaceRules, FinishOfALapRaceWithARiderStillOnLapOne)
{
    race.laps = 2;
    race.lap_target = 2;
    // The leader closes lap 2 (gate 6) at tick 800.
    bike* leader = rider(0, {100, 200, 300, 400, 500, 600, 800});
    bike* slow = rider(1, {150});  // still on lap 1
    bike* late = rider(2, {});     // not even past gate 0
    race.standings_count = race_build_standings(race.standings);
    ASSERT_EQ(race.standings[0].slot, 0);

    EXPECT_EQ(race_is_finished(leader), 1);
    EXPECT_EQ(leader->finished, 0) << "the query must not change the race";
    EXPECT_EQ(race_check_finished(leader), 1);
    EXPECT_EQ(leader->finished, 1);
    EXPECT_EQ(race_check_finished(slow), 0);
    EXPECT_EQ(race_check_finished(late), 0);
    EXPECT_EQ(race.results_final, 0);

    // Gate 0 after the leader's finish closes no lap: the one that had
    // none finishes only when he closes his lap 1.
    pass(late, {850});
    EXPECT_EQ(race_check_finished(late), 0);
    race_update_standings();
    EXPECT_EQ(race.results_final, 0);
    pass(late, {852, 854, 856});
    EXPECT_EQ(race_check_finished(late), 1);
    // The slow one passes gates 1 and 2, then closes its lap 1 at gate 3.
    pass(slow, {860, 870});
    EXPECT_EQ(race_check_finished(slow), 0);
    pass(slow, {900});
    race_update_standings();
    EXPECT_EQ(slow->finished, 1);
    EXPECT_EQ(race.results_final, 1);
    EXPECT_EQ(race.final_count, 3);
}

TEST_F(RaceRules, NoLapTargetFinishesNobody)
{
    race.laps = 0;
    race.lap_target = 0;
    bike* b = rider(0, {100, 200, 300, 400});
    race_update_standings();
    EXPECT_EQ(race_is_finished(b), 0);
    EXPECT_EQ(race.results_final, 0);
}

TEST_F(RaceRules, EveryFinishedEntryGetsItsFlag)
{
    race.laps = 1;
    race.lap_target = 1;
    rider(0, {});                                  // slot 0 never started
    bike* a = rider(1, {100, 200, 300, 400});      // leader, finished lap 1
    bike* b = rider(2, {110, 210, 310, 410});      // finished behind
    race_update_standings();
    EXPECT_EQ(a->finished, 1);
    EXPECT_EQ(b->finished, 1) << "an unfinished rider ahead in slot order must not stop the check";
    EXPECT_EQ(race.results_final, 0);
}

TEST_F(RaceRules, OutOfTheRace)
{
    race_clock.start_tick = 0;
    // The leader took 100 ticks from gate 1 to gate 2.
    rider(0, {100, 200, 300, 400});
    bike* b = rider(1, {150, 260});  // gates passed 2: last gate 1 at 260
    race_update_standings();
    const float threshold = 1.5f * (100 / 128.0f) + 10;
    race_clock.tick = 260 + (int)(threshold * 128) - 2;
    EXPECT_EQ(race_rider_is_out(b), 0);
    race_clock.tick = 260 + (int)(threshold * 128) + 2;
    EXPECT_EQ(race_rider_is_out(b), 1);

    // Within the bias nobody is out, even finished; after it a finished
    // rider is.
    b->finished = 1;
    race_clock.tick = 260 + 5 * 128;
    EXPECT_EQ(race_rider_is_out(b), 0);
    race_clock.tick = 260 + 11 * 128;
    EXPECT_EQ(race_rider_is_out(b), 1);
    b->finished = 0;

    // On the grid: the first stretch runs from the drop, judged against the
    // leader's ride to gate 0 (100 ticks).
    bike* c = rider(2, {});
    race_update_standings();
    const float first = 1.5f * (100 / 128.0f) + 10;
    race_clock.tick = (int)(first * 128) - 2;
    EXPECT_EQ(race_rider_is_out(c), 0);
    race_clock.tick = (int)(first * 128) + 2;
    EXPECT_EQ(race_rider_is_out(c), 1);
    race_clock.tick = 100000;
    // Alone in the race: never out.
    riders.bikes[0] = riders.bikes[2] = nullptr;
    race_update_standings();
    EXPECT_EQ(race_rider_is_out(b), 0);
}

TEST_F(RaceRules, AverageSpan)
{
    // Rider 0 takes gates 1..3 in 300 ticks, rider 1 in 500; rider 2 skipped
    // gate 2 and gives no span there.
    rider(0, {100, 200, 300, 500, 600, 700, 800, 900, 1000, 1100});
    rider(1, {100, 150, 400, 650, 700, 800, 1000});
    rider(2, {100, 180, -1, 600});
    race_update_standings();
    EXPECT_EQ(race_avg_span_ticks(1, 3), (300 + 500) / 2);
    // From the start (gate -1 counts as tick 0) to gate 0.
    EXPECT_EQ(race_avg_span_ticks(-1, 0), 100);
    // A later-lap span is looked at in every lap: gates 4->6 and 7->9 for
    // rider 0 (200, 200), 4->6 for rider 1 (300).
    EXPECT_EQ(race_avg_span_ticks(4, 6), (200 + 300) / 2);
    EXPECT_EQ(race_avg_span_ticks(7, 9), (200 + 300) / 2);
    // A later lap's span is measured in the laps ridden so far.
    EXPECT_EQ(race_avg_span_ticks(19, 21), race_avg_span_ticks(4, 6));
    // Rider 2 has no tick at gate 2.
    EXPECT_EQ(race_avg_span_ticks(2, 3), (200 + 250) / 2);
    // Nobody gives a span: a minute.
    riders.bikes[0] = riders.bikes[1] = nullptr;
    race_update_standings();
    EXPECT_EQ(race_avg_span_ticks(1, 3), 7680);
}

TEST_F(RaceRules, CutTrackWithTwoSkippedGates)
{
    race.laps = 3;
    race.lap_target = 3;
    race_clock.start_tick = 0;
    // The field takes gate 1 -> 4 in 1000 ticks; the cutter skips gates 2
    // and 3 and arrives at gate 4 in 300.
    rider(0, {100, 200, 700, 1100, 1200, 1300, 1400, 1500, 1600, 1700});
    bike* cut = rider(1, {100, 200, -1, -1, 500, 600, 700, 800, 900, 1000});
    race_update_standings();
    const int avg = race_avg_span_ticks(1, 4);
    EXPECT_EQ(avg, 1000);
    const int penalty = avg + 128 - 300;
    // Best lap: lap 2 starts at a skipped gate (no time), lap 3 took 300
    // ticks; the penalty (828) takes two whole laps (gates 10 -> 4) and
    // leaves 228 on the tick.
    int best_ticks = 0;
    EXPECT_EQ(race_best_lap(cut, &best_ticks), 3);
    EXPECT_EQ(best_ticks, 300);
    standings_entry e = {1, 10, 1000};
    race_cut_track_correct(&e);
    EXPECT_EQ(e.gates, 4);
    EXPECT_EQ(e.tick, 1000 + penalty - 2 * 300);
    // The rider's own progress is unchanged.
    EXPECT_EQ(race_gates_passed(cut), 10);
}

TEST_F(RaceRules, CutTrackWithoutABestLapKeepsTheLaps)
{
    race_clock.start_tick = 0;
    rider(0, {100, 200, 700, 1100, 1200});
    bike* cut = rider(1, {100, 200, -1, -1, 300});  // one lap done, no best lap
    race_update_standings();
    EXPECT_EQ(race_best_lap(cut, nullptr), 0);
    standings_entry e = {1, 5, 300};
    race_cut_track_correct(&e);
    EXPECT_EQ(e.gates, 5);
    EXPECT_EQ(e.tick, 300 + (race_avg_span_ticks(1, 4) + 128 - 100));
}

TEST_F(RaceRules, TimedRaceLapTargetGrows)
{
    race.race_ticks = 1000;
    race.laps = 1;
    race.half_way_lap = RACE_LAP_UNKNOWN;
    race.lap_target = RACE_LAP_UNKNOWN;
    // Leader has completed lap 1 by tick 400.
    bike* leader = rider(0, {100, 200, 300, 400});
    race_clock.tick = 499;
    race_update_standings();
    EXPECT_EQ(race.half_way_lap, RACE_LAP_UNKNOWN);
    race_clock.tick = 500;
    race_update_standings();
    EXPECT_EQ(race.half_way_lap, 2);
    EXPECT_EQ(race.lap_target, RACE_LAP_UNKNOWN);

    // Time up with three laps done: the lap in progress, then one more.
    pass(leader, {500, 600, 700, 800, 900, 950});
    ASSERT_EQ(race_laps_completed(leader), 3);
    race_clock.tick = 1000;
    race_update_standings();
    EXPECT_EQ(race.lap_target, 5);

    // A passage of lap 4's closing gate that happened before the time ran
    // out (a server's late gate list) moves the finish on by one lap.
    race_set_gate_tick(leader, race_lap_closing_gate(4), 990);
    leader->ap.gates_passed = race_lap_closing_gate(4) + 1;
    race_update_standings();
    EXPECT_EQ(race.lap_target, 6);
    race_update_standings();
    EXPECT_EQ(race.lap_target, 6) << "one lap per update, and only for passages before the time";
}

TEST_F(RaceRules, LapRaceValues)
{
    // A lap race of 5 laps: half-way lap 3, target 5 (as a restart sets them);
    // standings never move them.
    race.laps = 5;
    race.half_way_lap = 3;
    race.lap_target = 5;
    rider(0, {100, 200, 300, 400, 500, 600, 700});
    race_clock.tick = 5000;
    race_update_standings();
    EXPECT_EQ(race.half_way_lap, 3);
    EXPECT_EQ(race.lap_target, 5);
}

}  // namespace

namespace {

int online_on(void) { return 1; }
int own_zero(void) { return 0; }
int silent_slot_one(int slot) { return slot == 1 ? 128 : 3; }

TEST_F(RaceRules, OnlineASilentRiderNoLongerHoldsUpTheEnd)
{
    race_hooks.online = online_on;
    race_hooks.own_slot = own_zero;
    race_hooks.update_age = silent_slot_one;
    race.laps = 1;
    race.lap_target = 1;
    rider(0, {100, 200, 300, 400});  // this client's rider, finished
    rider(1, {150});                 // silent for a second
    race_update_standings();
    EXPECT_EQ(race.results_final, 1);
    race.results_final = 0;
    // Heard from again: it keeps the race going.
    race_hooks.update_age = nullptr;
    race_update_standings();
    EXPECT_EQ(race.results_final, 0);
    race_hooks.online = nullptr;
    race_hooks.own_slot = nullptr;
}

}  // namespace
