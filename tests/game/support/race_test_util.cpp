#include "game/support/race_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/race_rules.h"

namespace race_test {

void clear_race()
{
    riders = {};
    race = {};
    race_clock = {};
}

void progress_fixture::SetUp()
{
    saved_gates_ = track_gates;
    clear_race();
    gates(4, 3);
}

void progress_fixture::TearDown()
{
    for (bike* b : made_) {
        util_array_free(&b->ap.gate_passages);
        free(b);
    }
    made_.clear();
    clear_race();
    track_gates = saved_gates_;
}

void progress_fixture::gates(int first, int lap)
{
    track_gates.checkpoint_count = first + lap;  // any count above 0: the track has timing
    track_gates.first_count = first;
    track_gates.lap_count = lap;
}

bike* progress_fixture::rider(int slot, const std::vector<int>& ticks)
{
    bike* b = (bike*)calloc(1, sizeof(bike));
    util_array_init(&b->ap.gate_passages, (int)sizeof(int));
    b->slot = slot;
    snprintf(b->number, sizeof b->number, "%d", (10 + slot) % 1000);
    b->info.name = "kx125";
    made_.push_back(b);
    riders.bikes[slot] = b;
    riders.mode[slot] = RIDER_ROBOT;
    pass(b, ticks);
    return b;
}

void progress_fixture::pass(bike* b, const std::vector<int>& ticks)
{
    for (int t : ticks) {
        const int n = b->ap.gates_passed;
        race_set_gate_tick(b, n, t);
        b->ap.gates_passed = n + 1;
    }
}

}  // namespace race_test
