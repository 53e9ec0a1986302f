// Replays of real races on the default track: ten scripted riders recorded
// for a minute and played back, the race rules re-derived from the replay,
// seeking, the "namedemo" name and the online writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_state.h"
#include "foundation/data_file.h"
#include "game/net/rider_history.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "game/menus/menu_lists.h"
#include "game/support/race_test_util.h"
#include "game/support/replay_test_util.h"
#include "track/ground.h"
#include "track/support/track_test_shared.h"
#include "track/track_load.h"
#include "track/timing_gates.h"

using namespace replay_test;

namespace {

const int kRiders = 10;
const int kTicks = 60 * 128;

struct pos3 {
    double p[3];
};

// The live race, tick by tick: every rider's frame position, then the
// progress at the end.
std::vector<std::vector<pos3>> live; // [tick][rider]
std::vector<std::vector<int>> live_gates;
std::vector<int> live_order;
int live_start_tick;

int roost_frequency = 3;
float roost_seen = -1;
void watch_roost(bike*, int) { roost_seen = roost_frequency; }

std::vector<int> gate_ticks(const bike* b)
{
    std::vector<int> t;
    for (int g = 0; g < race_gates_passed(b); g++)
        t.push_back(race_gate_tick(b, g));
    return t;
}

std::vector<int> standings_order()
{
    std::vector<int> o;
    for (int i = 0; i < race.standings_count; i++)
        o.push_back(race.standings[i].slot);
    return o;
}

void snapshot(std::vector<pos3>* row)
{
    row->resize(kRiders);
    for (int r = 0; r < kRiders; r++)
        frame_pos(riders.bikes[r], (*row)[r].p);
}

class ReplayRace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        replay_ready();
        race_hooks.follow_line = steer_for_gates;
        int roles[RACE_SLOTS];
        race_test::robot_roles(roles, kRiders);
        race_restart(roles, 0, 0, 0, 3, 0);
        // Without dab support (not built yet) a bike waiting 13 s at the
        // gate topples: the gate drops at once, and the recording begins
        // as a restart begins it.
        race_clock.start_tick = 32;
        demo_begin_record();
        demo_record_tick();
        live_start_tick = race_clock.start_tick;
        live.assign(kTicks + 1, {});
        snapshot(&live[0]);
        race_hooks.follow_line = steer_for_gates;
        for (int t = 1; t <= kTicks; t++) {
            race_step();
            snapshot(&live[t]);
        }
        race_hooks.follow_line = nullptr;
        for (int r = 0; r < kRiders; r++)
            live_gates.push_back(gate_ticks(riders.bikes[r]));
        live_order = standings_order();
        demo_end_record();
    }
    static void TearDownTestSuite()
    {
        demo_close_playback();
        race_test::free_riders();
        track_free();
    }
    void SetUp() override
    {
        replay_hooks.roost_frequency = nullptr;
        race_hooks.roost_emit = nullptr;
    }
    void play(int record = 0, int player = 0)
    {
        demo_set_replay_to_play(replay_default_name);
        int roles[RACE_SLOTS] = {};
        if (player)
            roles[0] = 1;
        race_restart(roles, 1, record, 0, 3, 0);
    }
    // Largest distance of any rider's frame from the live race at a tick.
    double worst_at(int tick)
    {
        double worst = 0;
        for (int r = 0; r < kRiders; r++) {
            double p[3];
            frame_pos(riders.bikes[r], p);
            for (int k = 0; k < 3; k++)
                worst = fmax(worst, fabs(p[k] - live[tick][r].p[k]));
        }
        return worst;
    }
    double quantum() { return current_ground->extent / 16777215.0 * 1.001 + 1e-6; }
};

TEST_F(ReplayRace, TheRecordingHoldsEveryTick)
{
    const std::string file = read_user_file("demos/default.rvdemo");
    char head[64];
    snprintf(head, sizeof head, "RV05 %d 0 3 %d\nhollowcrest\n", kRiders, live_start_tick);
    ASSERT_EQ(file.compare(0, strlen(head), head), 0) << file.substr(0, 40);
    // Ten rider descriptions, then a record set per tick from tick 0.
    size_t at = strlen(head);
    for (int r = 0; r < 2 * kRiders; r++)
        at = file.find('\n', at) + 1;
    EXPECT_EQ(file.size() - at, (size_t)(kTicks + 1) * kRiders * BIKESTATE_BYTES);
    // The riders really raced.
    int gates = 0;
    for (const auto& g : live_gates)
        gates += (int)g.size();
    EXPECT_GT(gates, kRiders) << "the scripted riders pass gates";
    printf("[measure] gates passed in the recorded minute: %d\n", gates);
}

TEST_F(ReplayRace, PlaybackFollowsTheLiveRaceAndItsRules)
{
    play();
    for (int r = 0; r < kRiders; r++) {
        ASSERT_NE(riders.bikes[r], nullptr);
        EXPECT_EQ(riders.mode[r], RIDER_EXTERNAL);
    }
    EXPECT_EQ(race_clock.start_tick, live_start_tick);
    double worst = worst_at(0);
    for (int t = 1; t <= kTicks; t++) {
        race_step();
        worst = fmax(worst, worst_at(t));
    }
    EXPECT_LE(worst, quantum());
    // Gate progress looks at the pose a step holds before its tick's record
    // arrives: a replayed passage comes one tick after the live one, so one
    // more step brings in a passage of the last tick.
    race_step();
    // Laps and standings from the replayed riders agree with the live race.
    for (int r = 0; r < kRiders; r++) {
        const std::vector<int> g = gate_ticks(riders.bikes[r]);
        ASSERT_EQ(g.size(), live_gates[r].size()) << "rider " << r;
        // A tick late, give or take one more for the front wheel's
        // quantised pose at the gate's edge.
        for (size_t i = 0; i < g.size(); i++) {
            EXPECT_GE(g[i] - live_gates[r][i], 0) << "rider " << r << " gate " << i;
            EXPECT_LE(g[i] - live_gates[r][i], 2) << "rider " << r << " gate " << i;
        }
    }
    EXPECT_EQ(standings_order(), live_order);
}

TEST_F(ReplayRace, SeekingBackAndForward)
{
    play();
    while (race_clock.tick < 500)
        race_step();
    // Back 1 s at tick 500: sets 370 and 371 applied, the tick 372.
    demo_seek(-1);
    EXPECT_EQ(race_clock.tick, 372);
    EXPECT_LE(worst_at(371), quantum());
    race_step();
    EXPECT_LE(worst_at(372), quantum());
    // Gate passages after the tick sought back to are undone.
    // The first gate passage of the live race after tick 600.
    int G = 0;
    for (const auto& g : live_gates)
        for (int t : g)
            if (t > 600 && (G == 0 || t < G))
                G = t;
    ASSERT_GT(G, 0);
    const int from_tick = G + 60, back_to = from_tick - 128;
    while (race_clock.tick < from_tick)
        race_step();
    auto later_than = [](int t) {
        int n = 0;
        for (int r = 0; r < kRiders; r++)
            for (int g = 0; g < race_gates_passed(riders.bikes[r]); g++)
                n += race_gate_tick(riders.bikes[r], g) > t;
        return n;
    };
    ASSERT_GT(later_than(back_to), 0) << "a gate passed in the last second";
    demo_seek(-1);
    EXPECT_EQ(race_clock.tick, back_to);
    EXPECT_EQ(later_than(back_to), 0);
    while (race_clock.tick < from_tick)
        race_step();
    EXPECT_GT(later_than(back_to), 0) << "and passed again";
    demo_seek(-1);
    while (race_clock.tick < 372)
        demo_seek(-1);
    demo_seek(-100); // far before the start: back to set 0
    EXPECT_EQ(race_clock.tick, 2);
    EXPECT_LE(worst_at(1), quantum());
    while (race_clock.tick < 372)
        race_step();
    // Forward 1 s, by seeking the file.
    const int f0 = race_clock.tick;
    demo_seek(+1);
    EXPECT_EQ(race_clock.tick, f0 + 128);
    EXPECT_LE(worst_at(f0 + 127), quantum());
    // Forward 1 s by running the race, with no roost meanwhile.
    replay_accurate_skip = 1;
    replay_hooks.roost_frequency = &roost_frequency;
    race_hooks.roost_emit = watch_roost;
    const int from = race_clock.tick;
    demo_seek(+1);
    replay_accurate_skip = 0;
    EXPECT_EQ(race_clock.tick, from + 128);
    EXPECT_EQ(roost_seen, 0);
    EXPECT_EQ(roost_frequency, 3);
    // Seeking back accurately is still a file seek.
    replay_accurate_skip = 1;
    demo_seek(-1);
    replay_accurate_skip = 0;
    EXPECT_EQ(race_clock.tick, from);
    // Up to the end, then a skip past it does nothing.
    while (race_clock.tick + 256 < kTicks)
        demo_seek(+1);
    const int near_end = race_clock.tick;
    track_test::message_log log;
    demo_seek(+1);
    demo_seek(+1);
    EXPECT_LE(race_clock.tick, kTicks);
    EXPECT_GE(race_clock.tick, near_end);
    const int before = race_clock.tick;
    demo_seek(+3);
    EXPECT_EQ(race_clock.tick, before);
    EXPECT_TRUE(log.contains("Can't skip past the end of the replay"));
    // The riders go on from where they were.
    race_step();
    EXPECT_LE(worst_at(race_clock.tick - 1), quantum());
}

TEST_F(ReplayRace, NoSeekWhileRecordingOrRacingAgainstTheReplay)
{
    // Race Against: the player rides his own bike among the replay's riders.
    play(0, 1);
    ASSERT_EQ(riders.mode[0], RIDER_LOCAL);
    ASSERT_NE(riders.bikes[kRiders], nullptr);
    for (int i = 0; i < 300; i++)
        race_step();
    demo_seek(-1);
    EXPECT_EQ(race_clock.tick, 300) << "racing against the replay";
    demo_seek(+1);
    EXPECT_EQ(race_clock.tick, 300);

    // Recording while a copy of the minute plays.
    const std::string minute = read_user_file("demos/default.rvdemo");
    write_user_file("demos/minute.rvdemo", minute);
    demo_set_replay_to_play("@demos/minute.rvdemo");
    int roles[RACE_SLOTS] = {};
    race_restart(roles, 1, 1, 0, 3, 0);
    ASSERT_NE(replay.record, nullptr);
    for (int i = 0; i < 300; i++)
        race_step();
    demo_seek(-1);
    EXPECT_EQ(race_clock.tick, 300) << "recording";
    demo_end_record();
    write_user_file("demos/default.rvdemo", minute);

    // Recording while the default recording itself plays would empty it.
    track_test::message_log log;
    play(1);
    EXPECT_EQ(replay.record, nullptr);
    EXPECT_TRUE(log.contains("Not recording: the replay being played is the default recording"));
    for (int i = 0; i < 10; i++)
        race_step();
    EXPECT_LE(worst_at(10), quantum()) << "the replay plays on";
    EXPECT_EQ(read_user_file("demos/default.rvdemo"), minute);
}

TEST_F(ReplayRace, NamedemoRenamesTheRecordingButNeverOverAFile)
{
    const std::string minute = read_user_file("demos/default.rvdemo");
    remove_user_file("demos/mine.rvdemo");
    // Playback Race lists what is recorded now, by the name it ends with.
    demo_list = {{"@demos/zed.rvdemo", "zed"}};
    auto listed = [] {
        std::vector<std::string> names;
        for (const demo_list_entry& d : demo_list)
            names.push_back(d.path + "=" + d.name);
        return names;
    };
    int roles[RACE_SLOTS];
    race_test::robot_roles(roles, 2);
    race_restart(roles, 0, 1, 0, 1, 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"@demos/default.rvdemo=default", "@demos/zed.rvdemo=zed"}));
    for (int i = 0; i < 10; i++)
        race_step();
    demo_set_name("mine.rvdemo");
    demo_end_record();
    EXPECT_EQ(replay.demo_name[0], 0);
    const std::string mine = read_user_file("demos/mine.rvdemo");
    EXPECT_EQ(mine.compare(0, 7, "RV05 2 "), 0);
    EXPECT_EQ(read_user_file("demos/default.rvdemo"), "");
    EXPECT_EQ(listed(), (std::vector<std::string>{"@demos/mine.rvdemo=mine", "@demos/zed.rvdemo=zed"}));
    // The same name again: the new recording stays the default one.
    race_restart(roles, 0, 1, 0, 1, 0);
    for (int i = 0; i < 20; i++)
        race_step();
    demo_set_name("mine.rvdemo");
    demo_end_record();
    EXPECT_EQ(read_user_file("demos/mine.rvdemo"), mine);
    EXPECT_GT(read_user_file("demos/default.rvdemo").size(), mine.size());
    EXPECT_EQ(listed(), (std::vector<std::string>{"@demos/default.rvdemo=default", "@demos/mine.rvdemo=mine",
                                                  "@demos/zed.rvdemo=zed"}));
    demo_list.clear();
    write_user_file("demos/default.rvdemo", minute);
}

int online_yes(void) { return 1; }
int in_race(void) { return 3; }
int spectating(void) { return RACE_SLOTS; }

TEST_F(ReplayRace, OnlineRemoteRidersFromTheirHistories)
{
    int roles[RACE_SLOTS];
    race_test::robot_roles(roles, 2);
    race_restart(roles, 0, 0, 0, 1, 0);
    riderhist_reset();
    for (int slot = 0; slot < 2; slot++) {
        riders.mode[slot] = RIDER_EXTERNAL; // remote riders, parked as a restart parks them
        bike_disable(riders.bikes[slot]);
    }
    // Slot 1's history: its state with x moving 1000 units a tick.
    uint8_t base[BIKESTATE_BYTES];
    bikestate_pack(riders.bikes[1], base);
    const unsigned x0 = bikestate_get(base, 0, 3);
    for (int t = 0; t <= 300; t++) {
        uint8_t s[BIKESTATE_BYTES];
        memcpy(s, base, sizeof s);
        bikestate_put(s, 0, 3, x0 + 1000u * (unsigned)t);
        riderhist_store(1, t, s);
    }
    rider_histories[1].last_update_tick = 300;
    race_hooks.online = online_yes;
    race_hooks.race_entry = spectating;
    // A spectator sees him 127 ticks late.
    race_clock.tick = 300;
    race_step();
    const double E = current_ground->extent;
    EXPECT_NEAR(dBodyGetPosition(riders.bikes[1]->bodies[BIKE_FRAME])[0],
                (x0 + 1000.0 * (300 - 127)) / 16777215.0 * E, 1e-3);
    // Racing, a rider not heard of for 10 ticks is dead-reckoned along his
    // frame's velocity from his previous positions.
    race_hooks.race_entry = in_race;
    bike* b = riders.bikes[1];
    uint8_t now[BIKESTATE_BYTES];
    bikestate_pack(b, now);
    bikestate_unpack(b, now, 5, 0); // previous positions = here
    dBodySetLinearVel(b->bodies[BIKE_FRAME], 12.8, 0, 0);
    const double x_before = b->prev_pos[BIKE_FRAME][0];
    race_clock.tick = rider_histories[1].last_update_tick + 10;
    race_step();
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[0], x_before + 1.0, 1e-3);
    race_hooks.online = nullptr;
    race_hooks.race_entry = nullptr;
}

int own_slot_2(void) { return 2; }

TEST_F(ReplayRace, OnlineRecordingTrailsByAHistoryDelay)
{
    int roles[RACE_SLOTS];
    race_test::robot_roles(roles, 3);
    race_restart(roles, 0, 0, 0, 1, 0);
    riderhist_reset();
    replay_hooks.online = online_yes;
    replay_hooks.race_entry = in_race;
    replay_hooks.own_slot = own_slot_2;
    demo_begin_record();
    ASSERT_EQ(replay.record_riders, 3);
    // Histories: slot 0 heard every tick, slot 1 last heard at tick 10,
    // slot 2 (this client) never updated from the server.
    auto state_of = [](int slot, int t) {
        std::vector<uint8_t> s(BIKESTATE_BYTES);
        for (int k = 0; k < BIKESTATE_BYTES; k++)
            s[k] = (uint8_t)(slot * 50 + t + k);
        s[36] = 0x10;
        return s;
    };
    for (int t = 0; t <= 200; t++) {
        race_clock.tick = t;
        for (int slot = 0; slot < 3; slot++)
            if (slot != 1 || t <= 10) {
                riderhist_store(slot, t, state_of(slot, t).data());
                if (slot != 2)
                    rider_histories[slot].last_update_tick = t;
            }
        demo_write_tick();
    }
    demo_end_record();
    replay_hooks = {};
    const std::string file = read_user_file("demos/default.rvdemo");
    size_t at = 0;
    for (int l = 0; l < 2 + 2 * 3; l++)
        at = file.find('\n', at) + 1;
    // Ticks 127..200 wrote the states of ticks 0..73.
    ASSERT_EQ(file.size() - at, (size_t)74 * 3 * BIKESTATE_BYTES);
    const uint8_t* rec = (const uint8_t*)file.data() + at;
    for (int set = 0; set < 74; set++) {
        const int tick = set + 127;
        for (int slot = 0; slot < 3; slot++) {
            const uint8_t* r = rec + (set * 3 + slot) * BIKESTATE_BYTES;
            std::vector<uint8_t> want = state_of(slot, slot == 1 && set > 10 ? 10 : set);
            // Slot 1 went silent after tick 10; a second later it loses its
            // position and engine. The own slot never does.
            const bool silent = slot == 1 && (tick - 10) * (1.0 / 128) >= 1.0;
            if (slot == 2)
                want = state_of(2, set);
            for (int k = 0; k < BIKESTATE_BYTES; k++) {
                const bool zeroed = silent && (k < 9 || k >= 37);
                EXPECT_EQ(r[k], zeroed ? 0 : want[k]) << "set " << set << " slot " << slot << " byte " << k;
            }
        }
    }
}

} // namespace
