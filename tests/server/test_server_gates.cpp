// The server's gate check: a gate counts only where the rider's own states
// crossed it. Whole robot races on every shipped track, their states sent
// as a game sends them (every fourth tick, late, some lost), keep every gate
// the robots passed; traces that jump, race or miss the gate keep none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/sim_clock.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"
#include "game/support/robot_race.h"
#include "platform/support/test_files.h"
#include "platform/volp_log.h"
#include "server/server.h"
#include "server/server_tracks.h"
#include "server/support/server_harness.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

// A robot race seen by a server in the same process: each robot is a
// racing client whose states and gate reports arrive `delay` ticks after
// the game sent them, one state in `lose_every` lost.
struct server_watch {
    std::unique_ptr<server_state> s{new server_state};
    int robots = 0;
    int delay = 12, lose_every = 7;
    struct arrival {
        int at, slot, kind; // kind 0 state, 1 gate
        uint32_t tick, index;
        uint8_t state[NET_STATE_BYTES];
    };
    std::deque<arrival> wire;
    std::vector<int> reported; // gates reported per robot
    int sent = 0;
    double fastest = 0;        // feet per second between two states taken
    double widest = 0;         // a riding rider's distance from his frame

    void begin(int n)
    {
        robots = n;
        server_track_from_loaded(track_dir ? track_dir : "", &s->track);
        s->hooks.send = [](server_state*, const sockaddr_in&, const uint8_t*, int len, void*) { return len; };
        s->phase = SERVER_RACING;
        s->start_tick = (uint32_t)race_clock.start_tick;
        s->laps = (uint32_t)race.laps;
        s->lap_target = race.laps;
        s->half_way_lap = (race.laps + 1) / 2;
        for (int i = 0; i < n; i++) {
            server_client& c = s->clients[i];
            c.used = 1;
            c.slot = (uint32_t)i;
            c.id = (uint32_t)(i + 1);
            c.stage = 9;
            c.race_id = c.entry_race = s->race_id;
            c.entry = (uint32_t)i;
            c.rider.name = "robot " + std::to_string(i);
            server_racer r;
            r.slot = c.slot;
            r.id = c.id;
            r.rider = c.rider;
            s->racers.push_back(r);
        }
        reported.assign((size_t)n, 0);
    }
    // What is still on the wire arrives; then every report is judged.
    void finish()
    {
        for (int i = 0; i < 64; i++) {
            race_clock.tick++;
            deliver(race_clock.tick);
        }
        server_judge_gates(s.get(), 1);
    }
    void step()
    {
        const int now = race_clock.tick;
        for (int i = 0; i < robots; i++) {
            bike* b = riders.bikes[i];
            if (!b)
                continue;
            // A game reports each gate as it records it and sends its state
            // every fourth tick.
            const int passed = race_gates_passed(b);
            for (int g = reported[(size_t)i]; g < passed; g++)
                if (race_gate_tick(b, g) >= 0)
                {
                    arrival a = {now + delay, i, 1, (uint32_t)race_gate_tick(b, g), (uint32_t)g, {}};
                    wire.push_back(a);
                }
            reported[(size_t)i] = passed;
            if (now % NET_STATE_EVERY == 0 && sent++ % lose_every != lose_every - 1) {
                arrival a = {now + delay, i, 0, (uint32_t)now, 0, {}};
                bikestate_pack(b, a.state);
                wire.push_back(a);
            }
        }
        deliver(now);
    }
    void deliver(int now)
    {
        s->tick = (uint32_t)now;
        s->now = now / 128.0;
        while (!wire.empty() && wire.front().at <= now) {
            const arrival a = wire.front();
            wire.pop_front();
            server_client& c = s->clients[a.slot];
            if (a.kind == 1) {
                server_gate_report(s.get(), &c, a.index, a.tick);
                continue;
            }
            const std::deque<server_trace_point>& trace = s->racers[(size_t)a.slot].trace;
            const std::deque<server_trace_point> before = trace;
            if (!server_take_rider_state(s.get(), &c, a.tick, a.state))
                continue;
            double frame[3], rider[3];
            net_state_positions(s->track.surface.get(), a.state, frame, rider);
            if (!net_state_crashed(a.state))
                widest = std::max(widest, std::hypot(rider[0] - frame[0], rider[1] - frame[1], rider[2] - frame[2]));
            if (!before.empty() && !trace.back().jumped) {
                const server_trace_point& p = before.back();
                const server_trace_point& q = trace.back();
                fastest = std::max(fastest, std::hypot(q.x - p.x, q.z - p.z) * 128.0 / (q.tick - p.tick));
            }
        }
        server_judge_gates(s.get(), 0);
        // Nobody acknowledges here: what goes to the others is let go.
        for (int i = 0; i < robots; i++)
            s->clients[i].out.clear();
    }
};

// A trace of the states a forged rider sends every fourth tick from tick
// `from` to `to` on its planned ride; `keep` says which it sends.
std::deque<server_trace_point> trace_of(const server_track& t, const std::vector<std::pair<uint32_t, uint32_t>>& ride,
                                        int start, int from, int to, bool (*keep)(int tick) = nullptr)
{
    std::deque<server_trace_point> d;
    for (int k = from; k <= to; k += 4) {
        if (keep && !keep(k))
            continue;
        float x, z;
        server_test_ride_at(t, ride, start, k, &x, &z);
        d.push_back({k, x, z, 0});
    }
    return d;
}

TEST(ServerGates, ATraceSupportsAGateOnlyWhereItRodeThrough)
{
    server_track t;
    server_test_course(&t, 3, 3);
    const int st = 1000;
    // An honest ride: gates 0, 1, 2 at 100, 200, 300 ticks after the drop.
    const std::vector<std::pair<uint32_t, uint32_t>> ride = {{st + 100, 0}, {st + 200, 1}, {st + 300, 2}};
    const auto honest = trace_of(t, ride, st, st - 200, st + 400);
    // The same rider teleported into gate 1 (from far off) and waiting there.
    auto teleport = trace_of(t, {{st + 100, 0}}, st, st - 200, st + 120);
    float gx, gz;
    server_test_ride_at(t, ride, st, st + 200, &gx, &gz);
    for (int k = st + 124; k <= st + 300; k += 4)
        teleport.push_back({k, gx, gz, (uint8_t)(k == st + 124)});
    // Ridden from the far side of the ring at 40 ft per state, unflagged.
    auto racing = trace_of(t, {{st + 100, 0}}, st, st - 200, st + 100);
    for (int k = st + 104, i = 5; i >= 0; k += 4, i--)
        racing.push_back({k, gx + 40.0f * (float)i, gz, 0});
    // Standing in gate 1 from its first state after the drop.
    std::deque<server_trace_point> parked;
    for (int k = st + 4; k <= st + 300; k += 4)
        parked.push_back({k, gx, gz, 0});
    const auto lossy = trace_of(t, ride, st, st - 200, st + 400, [](int k) { return k % 16 == 0; });
    const struct {
        const char* what;
        const std::deque<server_trace_point>* trace;
        int gate, tick;
        const char* why; // null: supported
    } rows[] = {
        {"each gate at its tick", &honest, 0, st + 100, nullptr},
        {"gate 1", &honest, 1, st + 200, nullptr},
        {"gate 2 a few ticks off", &honest, 2, st + 305, nullptr},
        {"three states of four lost", &lossy, 1, st + 200, nullptr},
        {"gate 1 40 ticks early", &honest, 1, st + 160, "not through the gate then"},
        {"the next lap's gate 0 where gate 2 was", &honest, 3, st + 300, "not through the gate then"},
        {"after the last state", &honest, 0, st + 500, "no states of the rider then"},
        {"no states at all", nullptr, 0, st + 100, "no states of the rider then"},
        {"a teleport into the gate", &teleport, 1, st + 200, "across a jump of its states"},
        {"faster than a bike into it", &racing, 1, st + 124, "faster than a bike"},
        {"standing in it since the drop", &parked, 1, st + 200, "in the gate without riding into it"},
    };
    const std::deque<server_trace_point> none;
    for (const auto& r : rows) {
        const char* why = server_gate_unsupported(t, r.trace ? *r.trace : none, r.gate, r.tick, st);
        EXPECT_STREQ(why, r.why) << r.what;
    }
}

// A game's gate report may come before the states that show the passage
// (reliable against unreliable): it waits for them and is taken, also when
// the game leaves before they come; one the states never show is refused
// with its reason once the wait is over, and the rider races on.
TEST(ServerGates, AReportBeforeItsStatesWaitsForThemOneTheyNeverShowIsRefused)
{
    const std::string log_path = rv_temp_dir() + "/server.log";
    volp_log_reset_for_test();
    volp_log("VOLP_LOGFILE=%s", log_path.c_str());
    server_harness h;
    h.s->settings.laps = 1;
    h.s->settings.warmup = 1;
    h.s->settings.log_dir = rv_temp_dir();
    ASSERT_TRUE(h.open({"alpha"}, 3, 3));
    proto_client* a = h.add("kx125\n1\nAnn");
    ASSERT_TRUE(h.run_until([&] { return a->state == 11 && h.s->phase == SERVER_RACING; }, 128 * 4));
    const uint32_t st = h.s->start_tick;
    for (uint32_t g = 0; g < 3; g++)
        h.ride_through(a, g, st + 100 + 100 * g);
    // Gate 0 reported 50 ticks ahead of its passage (the clock allows 64).
    h.run_until([&] { return h.s->tick >= st + 50; }, 128);
    pc_gate(a, 0, st + 100);
    h.run_until([&] { return h.s->tick >= st + 60; }, 128);
    const server_racer& r = h.s->racers[a->entry];
    EXPECT_EQ(r.pending.size(), 1u);
    EXPECT_TRUE(r.gates.empty());
    h.run_until([&] { return !r.gates.empty(); }, 128);
    ASSERT_EQ(r.gates, std::vector<int>{(int)st + 100});
    // Gate 1 claimed 60 ticks before he gets there: refused after the wait.
    pc_gate(a, 1, st + 140);
    h.run_until([&] { return r.refused > 0; }, 256);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(r.gates.size(), 1u);
    // He rides on and his real gates count, the last one too though his
    // game leaves a few ticks after it, before the states that follow it.
    h.gate_sent_at(a, 1, st + 200, st + 200);
    h.gate_sent_at(a, 2, st + 300, st + 300);
    h.run_until([&] { return h.s->tick >= st + 305; }, 128 * 3);
    EXPECT_FALSE(r.finished);
    pc_disconnect(a);
    ASSERT_TRUE(h.run_until([&] { return r.finished; }, 128));
    EXPECT_EQ(r.present, 0);
    EXPECT_EQ(r.gates, (std::vector<int>{(int)st + 100, (int)st + 200, (int)st + 300}));
    volp_log_close();
    const std::string log = rv_read_file(log_path);
    const std::string want = "Refused: gate 1 at tick " + std::to_string(st + 140) + " from Ann in race " +
                             std::to_string(h.s->race_id) + " (not through the gate then)";
    EXPECT_NE(log.find(want), std::string::npos) << log;
}

TEST(ServerGates, EveryGateOfWholeRobotRacesOnEveryShippedTrackIsKept)
{
    race_test::use_stage_game();
    track_list_build();
    ASSERT_GT(track_list_count(), 0);
    for (int t = 0; t < track_list_count(); t++) {
        const std::string dir = track_list_dir(t);
        SCOPED_TRACE(dir);
        ASSERT_TRUE(race_test::choose_track(dir.c_str()));
        static server_watch* watch;
        server_watch w;
        watch = &w;
        bool begun = false;
        static bool* begun_at;
        begun_at = &begun;
        const int kRobots = 8;
        const race_test::robot_race_result r = race_test::run_robot_race(
            kRobots, 2, 0, 400, 77, [](void*) {
                if (!*begun_at) {
                    watch->begin(8);
                    *begun_at = true;
                }
                watch->step();
            });
        w.finish();
        int gates = 0;
        for (int i = 0; i < kRobots; i++) {
            bike* b = riders.bikes[i];
            ASSERT_TRUE(b);
            const server_racer& sr = w.s->racers[(size_t)i];
            EXPECT_EQ(sr.refused, 0) << "robot " << i;
            // A finished rider's game reports no more gates.
            const int passed = sr.finished ? (int)sr.gates.size() : race_gates_passed(b);
            EXPECT_EQ(sr.finished, b->finished) << "robot " << i;
            for (int g = 0; g < passed; g++) {
                if (race_gate_tick(b, g) < 0)
                    continue;
                gates++;
                ASSERT_LT(g, (int)sr.gates.size()) << "robot " << i;
                EXPECT_EQ(sr.gates[(size_t)g], race_gate_tick(b, g)) << "robot " << i << " gate " << g;
            }
        }
        printf("%s: %d robots, %d gates passed, all kept; fastest between states %.1f ft/s, a riding rider at most "
               "%.2f ft from his frame\n",
               dir.c_str(), kRobots, gates, w.fastest, w.widest);
        EXPECT_GT(gates, kRobots * 2 * r.lap_gates / 2);
        race_test::free_riders();
        track_free();
    }
}

} // namespace
