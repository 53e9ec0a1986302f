// The race server with light protocol clients on 127.0.0.1: a race from the
// join to the results and the next track, the refusals, dead clients and
// their slots, the time limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/support/test_files.h"
#include "server/support/server_harness.h"

namespace {

bool racing(const proto_client* c) { return c->state == 11; }

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

// Three gates in the first lap, two in every later one.
TEST(ServerRace, OneLapRaceToResultsThenTheNextTrack)
{
    server_harness h;
    h.s->settings.laps = 1;
    h.s->settings.warmup = 2;
    h.s->settings.pause = 1;
    h.s->settings.log_dir = rv_temp_dir();
    ASSERT_TRUE(h.open({"alpha", "beta"}, 3, 2));
    proto_client* a = h.add("kx125|g|b|w|h\n11\nAnn");
    proto_client* b = h.add("crf450\n22\nBo\x1b[2J");
    proto_client* c = h.add("kx250\n33\nCy");
    ASSERT_TRUE(h.run_until([&] { return racing(a) && racing(b) && racing(c); }, 128 * 3));
    EXPECT_EQ(a->track, "alpha");
    // 2 s of warm-up (each join gives the others time to set up again).
    const uint32_t st = a->start_tick;
    EXPECT_GE(st, 256u);
    EXPECT_LE(st, 256u + 16);
    // Each later join began the warm-up again for all: everyone knows
    // everyone, and every rider has an entry of its own.
    EXPECT_EQ(a->race_id, h.s->race_id);
    EXPECT_LT(a->entry, 3u);
    EXPECT_LT(b->entry, 3u);
    EXPECT_LT(c->entry, 3u);
    EXPECT_NE(a->entry, b->entry);
    EXPECT_NE(a->entry, c->entry);
    EXPECT_NE(b->entry, c->entry);
    // Every rider sees the others in the world states.
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_RACING; }, 128 * 3));
    h.run_until([] { return false; }, 16);
    EXPECT_GT(a->world_rows_seen, 0);

    h.gate_at(c, 0, st + 44);
    for (uint32_t g = 0; g < 3; g++) {
        h.gate_at(a, g, st + 44 + 100 * g);
        h.gate_at(b, g, st + 54 + 110 * g);
    }
    h.run_until([&] { return h.s->tick > st + 64; }, 128 * 2);
    pc_disconnect(c); // leaves mid-race: unfinished in the results
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 10));
    const std::string results = slurp(h.s->settings.log_dir + "/results.txt");
    EXPECT_EQ(results.rfind("Time=0.00|Laps=1|Track=alpha|Date=", 0), 0u) << results;
    // Ann 244 ticks after the drop, Bo 274.
    EXPECT_NE(results.find("  11 |        kx125 |    1 |   0:01.906 |    0 |   0:00.000\r\n"
                           "  22 |       crf450 |    1 |   0:02.140 |    0 |   0:00.000\r\n"
                           "  33 |        kx250 |    0 |        DNF |      |       left\r\n"),
              std::string::npos)
        << results;
    EXPECT_NE(results.find("\r\n3\r\n   0.343    1.125    1.906\r\n"), std::string::npos) << results;
    // The clients hear the result and get every rider's gates.
    ASSERT_TRUE(h.run_until([&] { return b->texts.size() >= 3 && !a->gate_lists.empty(); }, 128 * 3));
    bool winner = false;
    for (const std::string& t : a->texts)
        winner = winner || t.rfind("1. Ann 0:01.906", 0) == 0;
    EXPECT_TRUE(winner);
    for (const std::string& t : b->texts)
        EXPECT_EQ(t.find('\x1b'), std::string::npos); // names cleaned
    // After the pause: the next race on the next track of the rotation.
    const int restarts = a->restarts;
    ASSERT_TRUE(h.run_until([&] { return a->restarts == restarts + 1 && racing(a) && racing(b); }, 128 * 5));
    EXPECT_EQ(a->track, "beta");
    EXPECT_EQ(a->race_id, h.s->race_id);
    EXPECT_EQ(server_client_count(h.s.get()), 2);
}

TEST(ServerRace, DeadClientTimesOutAndItsSlotIsReused)
{
    server_harness h;
    h.s->settings.max_riders = 2;
    h.s->settings.timeout = 3;
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    proto_client* a = h.add("kx125\n1\nA");
    proto_client* b = h.add("kx125\n2\nB");
    ASSERT_TRUE(h.run_until([&] { return racing(a) && racing(b); }, 128 * 3));
    proto_client* late = h.add("kx125\n3\nC");
    ASSERT_TRUE(h.run_until([&] { return late->full > 0; }, 128 * 2)); // two riders at most
    const uint32_t b_slot = b->slot;
    h.paused.push_back(1); // b's program dies
    const double died = h.now;
    ASSERT_TRUE(h.run_until([&] { return !server_find(h.s.get(), b_slot); }, 128 * 5));
    EXPECT_NEAR(h.now - died, 3.0, 0.1);
    ASSERT_TRUE(h.run_until([&] { return racing(late); }, 128 * 4));
    EXPECT_EQ(late->slot, b_slot);
    EXPECT_NE(late->id, b->id);
    EXPECT_TRUE(h.run_until([&] { return racing(a); }, 128 * 2));
}

TEST(ServerRace, PasswordProof)
{
    server_harness h;
    h.s->settings.password = "open sesame";
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    proto_client* wrong = h.add("kx125\n1\nW", "open sesam");
    proto_client* none = h.add("kx125\n2\nN");
    proto_client* right = h.add("kx125\n3\nR", "open sesame");
    ASSERT_TRUE(h.run_until([&] { return racing(right) && !wrong->messages.empty() && !none->messages.empty(); },
                            128 * 4));
    EXPECT_EQ(wrong->messages[0], "Wrong password\n");
    EXPECT_EQ(none->messages[0], "Wrong password\n");
    EXPECT_EQ(server_client_count(h.s.get()), 1);
}

// A timed race: once the time is up the leader finishes the lap in
// progress; the one who never finishes does not hold the race for ever.
TEST(ServerRace, TimeLimitEndsATimedRace)
{
    server_harness h;
    h.s->settings.laps = 0;
    h.s->settings.minutes = 3.0 / 60; // 384 ticks
    h.s->settings.warmup = 1;
    h.s->settings.finish_wait = 2;
    h.s->settings.log_dir = rv_temp_dir();
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    proto_client* a = h.add("kx125\n1\nA");
    proto_client* b = h.add("kx125\n2\nB");
    ASSERT_TRUE(h.run_until([&] { return racing(a) && racing(b); }, 128 * 3));
    EXPECT_EQ(a->race_ticks, 384u);
    const uint32_t st = a->start_tick;
    ASSERT_LT(st + 172, 384u);
    for (uint32_t g = 0; g < 3; g++)
        h.gate_at(a, g, st + 72 + 50 * g); // lap 1 closed before the time is up
    h.gate_at(a, 3, st + 292);
    h.gate_at(a, 4, st + 342); // lap 2 done: the finish
    ASSERT_TRUE(h.run_until([&] { return h.s->tick > 400; }, 128 * 6));
    ASSERT_LT(400u, st + 292);
    EXPECT_EQ(h.s->phase, SERVER_RACING);
    EXPECT_EQ(h.s->lap_target, 2);
    ASSERT_TRUE(h.run_until([&] { return h.s->leader_finish >= 0; }, 128 * 3));
    EXPECT_EQ(h.s->leader_finish, (int)st + 342);
    const double finished = h.now;
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 4));
    EXPECT_NEAR(h.now - finished, 2.0, 0.1);
    const std::string results = slurp(h.s->settings.log_dir + "/results.txt");
    EXPECT_NE(results.find("   1 |        kx125 |    2 |   0:02.671 |    2 |   0:01.328\r\n"
                           "   2 |        kx125 |    0 |        DNF |      |           \r\n"),
              std::string::npos)
        << results;
}

} // namespace

namespace {

// The finish judges a rider only at a lap-closing gate he passed: one who
// rides through gate 0 after the winner's finish is no finisher and the
// race goes on until he closes his lap.
TEST(ServerRace, GateZeroAfterTheWinnersFinishFinishesNobody)
{
    server_harness h;
    h.s->settings.laps = 1;
    h.s->settings.warmup = 1;
    h.s->settings.finish_wait = 60;
    h.s->settings.log_dir = rv_temp_dir();
    ASSERT_TRUE(h.open({"alpha"}, 3, 3));
    proto_client* a = h.add("kx125\n1\nA");
    proto_client* b = h.add("kx125\n2\nB");
    ASSERT_TRUE(h.run_until([&] { return racing(a) && racing(b) && h.s->phase == SERVER_RACING; }, 128 * 4));
    const uint32_t st = h.s->start_tick;
    for (uint32_t g = 0; g < 3; g++) {
        h.gate_at(a, g, st + 100 + 100 * g);
        h.gate_at(b, g, st + 350 + 100 * g);
    }
    ASSERT_TRUE(h.run_until([&] { return h.s->tick > st + 400; }, 128 * 5));
    ASSERT_EQ(h.s->leader_finish, (int)st + 300);
    const server_racer& rb = h.s->racers[b->entry];
    ASSERT_EQ(rb.gates.size(), 1u);
    EXPECT_EQ(rb.finished, 0);
    EXPECT_EQ(h.s->phase, SERVER_RACING);
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 4));
    EXPECT_EQ(rb.finished, 1);
    const std::string results = slurp(h.s->settings.log_dir + "/results.txt");
    EXPECT_NE(results.find("   2 |        kx125 |    1 |   0:04.296 |"), std::string::npos) << results;
}

} // namespace
