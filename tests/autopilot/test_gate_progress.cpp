// Gate progress from synthetic rides: the bodies are placed tick by tick
// (no physics) and every tick runs the step as the race does.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "autopilot/autopilot_hooks.h"
#include "autopilot/gate_progress.h"
#include "autopilot/lines_store.h"
#include "autopilot/support/autopilot_test_util.h"
#include "bike/bike.h"
#include "bike/sim_clock.h"

using namespace ap_test;

namespace {

// Eight checkpoints along +x; every gate starts a segment. F = P = 8.
const std::string kGates = straight_gates(8, "0 1 2 3 4 5 6 7", "0 1 2 3 4 5 6 7");

struct race_fake {
    int lap_target = 0;
    int leader = 0;
    int standings_calls = 0;
};
race_fake fake;

struct hooks_set {
    hooks_set()
    {
        fake = race_fake();
        autopilot_race.update_standings = [] { fake.standings_calls++; };
        autopilot_race.lap_target = [] { return fake.lap_target; };
        autopilot_race.leader_gates_passed = [] { return fake.leader; };
    }
    ~hooks_set() { autopilot_race = {nullptr, nullptr, nullptr}; }
};

void at_checkpoint(test_bike& b, int cp, float dz = 0)
{
    b.place(20.0f * (cp + 1) + 1.0f, 1, dz, 1, 0, 30);
}

// Somewhere in the infield, away from every gate; the place follows the
// tick so that samples differ.
void in_infield(test_bike& b, int tick)
{
    b.place(10.0f + (float)(tick % 160), 1.5f, 30.0f + (float)(tick % 7), 1, 0.2f, 20.0f + (float)(tick % 5));
}

void step(test_bike& b, int tick)
{
    race_clock.tick = tick;
    autopilot_gate_progress(b.get());
}

// Ticks from..to-1 in the infield, passing checkpoint cps[k] at ticks[k].
void ride(test_bike& b, int from, int to, const std::vector<std::pair<int, int>>& passes)
{
    for (int t = from; t < to; t++) {
        bool at_gate = false;
        for (auto [tick, cp] : passes)
            if (tick == t) {
                at_checkpoint(b, cp);
                at_gate = true;
            }
        if (!at_gate)
            in_infield(b, t);
        step(b, t);
    }
}

// Gates 0..n-1 of a first lap, one every `every` ticks from `first`.
std::vector<std::pair<int, int>> lap_passes(int first, int every, int n, int gate0 = 0)
{
    std::vector<std::pair<int, int>> p;
    for (int g = gate0; g < gate0 + n; g++)
        p.push_back({first + every * (g - gate0), g % 8});
    return p;
}

int tick_of(test_bike& b, int n)
{
    return autopilot_gate_tick(b.get(), n);
}

void restart(test_bike& b)
{
    autopilot_rider_state& ap = b->ap;
    ap.gates_passed = 0;
    ap.gate_passages.count = ap.samples[0].count = ap.samples[1].count = 0;
    ap.invalid_bits = 0;
    b->finished = 0;
    b->stall_flag = 0;
}

}  // namespace

TEST(GateProgress, ASkippedGateIsTakenAgain)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    ride(b, 0, 700, {{100, 0}, {200, 1}, {300, 2}, {400, 3}, {500, 4}, {600, 6}});
    EXPECT_EQ(b->ap.gates_passed, 7);
    EXPECT_EQ(tick_of(b, 5), -1);
    EXPECT_EQ(tick_of(b, 6), 600);
    // Back through gate 5, then gate 6 again.
    ride(b, 700, 900, {{750, 5}, {850, 6}});
    EXPECT_EQ(tick_of(b, 5), 750);
    EXPECT_EQ(tick_of(b, 6), 850);
    EXPECT_EQ(b->ap.gates_passed, 7);
    EXPECT_EQ(fake.standings_calls, 8);
    // Gates behind the rider that were recorded are never taken again.
    ride(b, 900, 1000, {{950, 4}});
    EXPECT_EQ(tick_of(b, 4), 500);
    EXPECT_EQ(b->ap.gates_passed, 7);
}

TEST(GateProgress, ALapsClosingGateCannotBeSkipped)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    // Gates 0..6, then straight on to the next lap's gate 8 (checkpoint 0)
    // and 9 without gate 7.
    ride(b, 0, 1100, {{100, 0}, {200, 1}, {300, 2}, {400, 3}, {500, 4}, {600, 5}, {700, 6}, {900, 0}, {1000, 1}});
    EXPECT_EQ(b->ap.gates_passed, 7);
    EXPECT_EQ(b->ap.gate_passages.count, 7);
    ride(b, 1100, 1300, {{1200, 7}});
    EXPECT_EQ(b->ap.gates_passed, 8);
    EXPECT_EQ(tick_of(b, 7), 1200);
}

TEST(GateProgress, HumanRidersAreSampledEveryQuarterSecond)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    for (int tick = 0; tick < 1280; tick++) {  // 10 s in segment 0
        b.place(5.0f + 0.01f * tick, 1.25f, -40, 1, 0, 12, tick == 64);
        step(b, tick);
    }
    const util_array& buf = b->ap.samples[0];
    ASSERT_EQ(buf.count, 40);
    EXPECT_EQ(b->ap.samples[1].count, 0);
    const line_sample* s = (const line_sample*)buf.data;
    EXPECT_FLOAT_EQ(s[1].x, 5.32f);
    EXPECT_FLOAT_EQ(s[1].y, 1.25f);
    EXPECT_FLOAT_EQ(s[1].speed, 12.0f);
    EXPECT_FLOAT_EQ(s[2].speed, -12.0f);  // both wheels off the ground
    EXPECT_NEAR(s[2].lean, 0.0f, 1e-6);
    // A robot records nothing.
    test_bike r;
    r->ap.personality = 1;
    r.place(5, 1, -40, 1, 0, 10);
    step(r, 0);
    EXPECT_EQ(r->ap.samples[0].count, 0);
}

TEST(GateProgress, AHumansSegmentIsOfferedAtTheGateAfterNext)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    // Gate 0 at tick 400, gate 1 at 700, gate 2 at 1100.
    ride(b, 0, 1150, {{400, 0}, {700, 1}, {1100, 2}});
    // At gate 1: segment 0, timed from the restart's tick 0.
    const autopilot_line& first = autopilot_row_slots(0)[0];
    ASSERT_GT(first.sample_count, 0);
    EXPECT_EQ(first.sample_count, 13);  // ticks 0, 32, ... 384
    EXPECT_EQ(first.time1, 400);
    EXPECT_EQ(first.time2, 700);
    EXPECT_EQ(first.tested, 0);
    EXPECT_EQ(first.min1, 1000000);
    EXPECT_EQ(first.id, 1);
    // At gate 2: segment 1.
    const autopilot_line& second = autopilot_row_slots(1)[0];
    EXPECT_EQ(second.sample_count, 9);  // ticks 416 .. 672
    EXPECT_EQ(second.time1, 300);
    EXPECT_EQ(second.time2, 700);
    EXPECT_FLOAT_EQ(second.samples[0].x, 10.0f + 416 % 160);
}

TEST(GateProgress, OffersAreRejectedAsDuplicatesOrTooSlow)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    log_capture log;
    autopilot_debug_level = 1;
    const auto passes = lap_passes(400, 300, 3);
    ride(b, 0, 1150, passes);
    ASSERT_EQ(lines_in_row(1), 1);
    // The same ride again (a restart): identical samples.
    restart(b);
    ride(b, 0, 1150, passes);
    EXPECT_EQ(lines_in_row(1), 1);
    EXPECT_EQ(lines_in_row(0), 1);

    // A full row of tested lines: the new line (time2 = 800, expected 1000)
    // replaces one with mean 1100 but not one with mean 900.
    for (int mean : {1100, 900}) {
        clear_table();
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            set_line(&autopilot_row_slots(1)[k], straight_samples(3, 0, 0, 1, 0), 500, 900, 1, 500, mean);
        restart(b);
        ride(b, 0, 1300, {{400, 0}, {800, 1}, {1200, 2}});
        const autopilot_line& l = autopilot_row_slots(1)[0];
        if (mean == 1100) {
            EXPECT_EQ(l.time2, 800);
            EXPECT_EQ(l.tested, 0);
        } else {
            EXPECT_EQ(l.time2, 900);
        }
    }
    autopilot_debug_level = 0;
    const std::string text = log.text();
    EXPECT_NE(text.find("auto pilot: 1 rejected (duplicate)"), std::string::npos);
    EXPECT_NE(text.find("auto pilot: 0 rejected (duplicate)"), std::string::npos);
    EXPECT_NE(text.find("auto pilot: 1 rejected (too slow)"), std::string::npos);
    EXPECT_NE(text.find("auto pilot: evicting 1 (times: 3.91 7.03 tested (1 0): 3.91 8.59 repl: 3.125000 6.250000)"),
              std::string::npos)
        << text;
}

TEST(GateProgress, NoOfferAfterAStallOrASkippedGate)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike b;
    // A stall during segment 1: that buffer is cancelled; segment 0 is not.
    for (int tick = 0; tick < 1150; tick++) {
        if (tick == 500)
            b->stall_flag = 1;
        if (tick == 400 || tick == 700 || tick == 1100)
            at_checkpoint(b, tick == 400 ? 0 : tick == 700 ? 1 : 2);
        else
            in_infield(b, tick);
        step(b, tick);
    }
    EXPECT_EQ(lines_in_row(0), 1);
    EXPECT_EQ(lines_in_row(1), 0);
    EXPECT_EQ(b->stall_flag, 0);
    // Skipping gate 2: nothing is offered for the segments around it.
    clear_table();
    restart(b);
    ride(b, 0, 2000, {{400, 0}, {700, 1}, {1100, 3}, {1500, 4}, {1900, 5}});
    EXPECT_EQ(tick_of(b, 2), -1);
    EXPECT_EQ(lines_in_row(0), 1);
    EXPECT_EQ(lines_in_row(1), 0);
    EXPECT_EQ(lines_in_row(2), 0);
    EXPECT_EQ(lines_in_row(3), 0);
    EXPECT_EQ(lines_in_row(4), 1);  // gates 3..5 all recorded
}

namespace {

// A robot whose path runs along z = path_z at 30 ft/s through every gate,
// with line `id` picked for segment `segment`.
void robot_on_path(test_bike& r, float path_z)
{
    r->ap.personality = 1;
    util_array& p = r->ap.robot_path;
    p.count = 0;
    for (const line_sample& s : straight_samples(40, 0, path_z, 5, 0, 30))
        util_array_append(&p, &s);
    r->ap.path_index = p.count;
}

}  // namespace

TEST(GateProgress, ARobotsRunIsMeasuredOrCountedAsAStall)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike r;
    robot_on_path(r, 0);
    set_line(&autopilot_row_slots(1)[5], straight_samples(3, 0, 0, 1, 0));
    set_line(&autopilot_row_slots(3)[7], straight_samples(3, 0, 0, 1, 0));
    autopilot_line& one = autopilot_row_slots(1)[5];
    autopilot_line& three = autopilot_row_slots(3)[7];
    r->ap.picked_ids[1] = one.id;
    // On its line through gates 0, 1, 2: segment 1 (gate 1 to gate 2) is
    // measured at gate 2 with the times of segments 1 and 2 from gate 0.
    ride(r, 0, 1150, {{400, 0}, {700, 1}, {1100, 2}});
    EXPECT_EQ(one.tested, 1);
    EXPECT_EQ(one.sum1, 300);
    EXPECT_EQ(one.sum2, 700);
    EXPECT_EQ(one.min1, 300);
    EXPECT_EQ(one.min2, 700);
    EXPECT_EQ(one.stalls, 0);
    EXPECT_EQ(lines_in_row(0), 0);  // robots teach nothing

    // More than 4 ft off its path at gate 3: a stall for the line of the
    // segment it was riding (3, from gate 2), and the ring is cleared.
    robot_on_path(r, -4.5f);
    r->ap.picked_ids[2] = one.id;
    r->ap.picked_ids[3] = three.id;
    ride(r, 1150, 1500, {{1400, 3}});
    EXPECT_EQ(three.stalls, 1);
    EXPECT_EQ(three.tested, 0);
    for (int id : r->ap.picked_ids)
        EXPECT_EQ(id, 0);
    EXPECT_EQ(one.tested, 1);

    // A line replaced meanwhile (id gone) or no pick: nothing counted.
    robot_on_path(r, 0);
    r->ap.picked_ids[3] = 999;
    ride(r, 1500, 1900, {{1800, 4}});
    EXPECT_EQ(one.stalls + three.stalls, 1);
    EXPECT_EQ(one.tested + three.tested, 1);
}

TEST(GateProgress, ARobotSkippingAGateStallsTheSegmentWhereTheGapIs)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike r;
    robot_on_path(r, 0);
    set_line(&autopilot_row_slots(1)[0], straight_samples(3, 0, 0, 1, 0));
    set_line(&autopilot_row_slots(2)[0], straight_samples(3, 0, 0, 1, 0));
    autopilot_line& one = autopilot_row_slots(1)[0];
    autopilot_line& two = autopilot_row_slots(2)[0];
    r->ap.picked_ids[1] = one.id;
    r->ap.picked_ids[2] = two.id;
    // Gate 1 skipped: at gate 2, gate a1 = 1 is unrecorded: the line of
    // segment 1 stalls; at gate 3 only a0 is unrecorded: nothing.
    ride(r, 0, 1500, {{400, 0}, {1100, 2}});
    EXPECT_EQ(one.stalls, 1);
    EXPECT_EQ(one.tested, 0);
    r->ap.picked_ids[2] = two.id;
    ride(r, 1500, 1900, {{1800, 3}});
    EXPECT_EQ(two.tested, 0);
    EXPECT_EQ(two.stalls, 0);
}

TEST(GateProgress, StallFlagAccounting)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    test_bike r;
    robot_on_path(r, 0);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    set_line(&autopilot_row_slots(1)[0], straight_samples(3, 0, 0, 1, 0));
    autopilot_line& zero = autopilot_row_slots(0)[0];
    autopilot_line& one = autopilot_row_slots(1)[0];
    // Before the first gate (no passage to look back to).
    r->ap.picked_ids[0] = zero.id;
    r->stall_flag = 1;
    ride(r, 0, 10, {});
    EXPECT_EQ(r->stall_flag, 2);
    EXPECT_EQ(zero.stalls, 1);
    EXPECT_EQ(r->ap.picked_ids[0], 0);
    // Half a second after gate 0: the lines of segments 1 and 0 stall.
    ride(r, 10, 400, {{300, 0}});
    EXPECT_EQ(r->stall_flag, 0);
    r->ap.picked_ids[0] = zero.id;
    r->ap.picked_ids[1] = one.id;
    r->stall_flag = 1;
    ride(r, 400, 401, {});
    EXPECT_EQ(zero.stalls, 2);
    EXPECT_EQ(one.stalls, 1);
    // Two seconds after it: only the current segment's.
    r->ap.picked_ids[0] = zero.id;
    r->ap.picked_ids[1] = one.id;
    r->stall_flag = 1;
    ride(r, 556, 557, {});
    EXPECT_EQ(zero.stalls, 2);
    EXPECT_EQ(one.stalls, 2);
    EXPECT_EQ(r->ap.picked_ids[0], 0);  // the whole ring is cleared
}

TEST(GateProgress, FinishAfterTheLapTarget)
{
    track_folder_fixture t(kGates);
    hooks_set h;
    fake.lap_target = 2;
    test_bike b;
    ride(b, 0, 1700, lap_passes(100, 100, 15));
    EXPECT_EQ(b->ap.gates_passed, 15);
    EXPECT_EQ(b->finished, 0);
    ride(b, 1700, 1710, {{1700, 7}});
    EXPECT_EQ(b->ap.gates_passed, 16);
    EXPECT_EQ(b->finished, 1);
    // A finished rider's progress stands still.
    const int calls = fake.standings_calls;
    ride(b, 1710, 1800, {{1750, 0}});
    EXPECT_EQ(b->ap.gates_passed, 16);
    EXPECT_EQ(fake.standings_calls, calls);

    // Once the leader has completed the race, a robot finishes at its next
    // completed lap and slows down over the rest of its path.
    fake.leader = 16;
    test_bike r;
    robot_on_path(r, 0);
    r->ap.path_index = 10;
    ride(r, 0, 700, lap_passes(100, 80, 7));
    EXPECT_EQ(r->finished, 0);
    r.place(161, 1, 0, 1, 0, 30);
    step(r, 700);
    ASSERT_EQ(r->finished, 1);
    // From its path position (10) on: 0.75 (N - j)/(N - K) + 0.25.
    const line_sample* s = (const line_sample*)r->ap.robot_path.data;
    EXPECT_FLOAT_EQ(s[9].speed, 30.0f);
    EXPECT_FLOAT_EQ(s[10].speed, 30.0f);
    EXPECT_FLOAT_EQ(s[25].speed, 30.0f * (0.75f * 15 / 30 + 0.25f));
    EXPECT_FLOAT_EQ(s[39].speed, 30.0f * (0.75f * 1 / 30 + 0.25f));
}

TEST(GateProgress, NothingWithoutTimingGates)
{
    track_folder_fixture t("");
    hooks_set h;
    test_bike b;
    ride(b, 0, 100, {{50, 0}});
    EXPECT_EQ(b->ap.gates_passed, 0);
    EXPECT_EQ(b->ap.samples[0].count, 0);
    EXPECT_EQ(fake.standings_calls, 0);
}

namespace {

// A ring of radius 60 round (100, 100), ridden anticlockwise as seen from
// above (+x toward -z); three checkpoints of radius 15 on it, the finish
// (checkpoint 2) 40 ft past the grid.
const float kRingR = 60, kGrid = 3.6f, kFinish = kGrid + 40 / kRingR;
const float kAngles[3] = {kFinish + 2.1f, kFinish + 4.2f, kFinish};

void ring_point(float a, float* x, float* z, float* hx, float* hz)
{
    *x = 100 + kRingR * std::cos(a);
    *z = 100 - kRingR * std::sin(a);
    *hx = -std::sin(a);
    *hz = -std::cos(a);
}

std::string ring_gates(const std::string& first, const std::string& lap)
{
    float x, z, hx, hz;
    ring_point(kGrid, &x, &z, &hx, &hz);
    std::string t = "startinggate:\n[" + std::to_string(x) + " 0 " + std::to_string(z) + "] 0\ncheckpoints:\n";
    for (float a : kAngles) {
        ring_point(a, &x, &z, &hx, &hz);
        t += "15 [" + std::to_string(x) + " 0 " + std::to_string(z) + "] [" + std::to_string(hx) + " 0 " +
             std::to_string(hz) + "]\n";
    }
    return t + "firstlap:\n" + first + "\nnormallap:\n" + lap + "\n";
}

int laps_completed(test_bike& b)
{
    const int F = track_gates.first_count, L = track_gates.lap_count;
    return b->ap.gates_passed < F ? 0 : 1 + (b->ap.gates_passed - F) / L;
}

}  // namespace

// Short laps: no lap counts without being ridden, wherever the rider stands,
// from the grid or right after the lap it rode; ridden laps still count.
TEST(GateProgress, ALapIsNotCompletedStandingStill)
{
    const struct {
        const char *first, *lap;
    } layouts[] = {{"0 1 2", "0 1 2"}, {"2 0 1 2", "0 1 2"}, {"0 1 2", "1 2"}, {"0 2", "0 2"}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(layout.first) + " / " + layout.lap);
        track_folder_fixture t(ring_gates(layout.first, layout.lap));
        hooks_set h;
        fake.lap_target = 10;
        test_bike b;
        for (int gx = 30; gx <= 170; gx += 5)
            for (int gz = 30; gz <= 170; gz += 5) {
                restart(b);
                for (int tick = 0; tick < 200; tick++) {
                    b.place((float)gx, 1, (float)gz, 1, 0, 0);
                    step(b, tick);
                }
                ASSERT_EQ(laps_completed(b), 0) << "standing at " << gx << " " << gz;
            }
        // Three laps ridden round the ring count three, and standing in the
        // finish afterwards adds none.
        restart(b);
        int tick = 0;
        for (float a = kGrid; a < kGrid + 3 * 6.2832f + 0.8f; a += 0.01f, tick++) {
            float x, z, hx, hz;
            ring_point(a, &x, &z, &hx, &hz);
            b.place(x, 1, z, hx, hz, 30);
            step(b, tick);
        }
        const int ridden = laps_completed(b);
        EXPECT_GE(ridden, 3);
        float x, z, hx, hz;
        ring_point(kFinish + 0.1f, &x, &z, &hx, &hz);
        for (int k = 0; k < 400; k++, tick++) {
            b.place(x, 1, z, hx, hz, 0);
            step(b, tick);
        }
        EXPECT_EQ(laps_completed(b), ridden);
    }
}
