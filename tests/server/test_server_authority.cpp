// The race server judges every gate a client reports against the race: a
// client that lies about its gates (before the drop, ahead of the clock,
// out of the course's order, twice, a finish after one gate) changes
// nothing, and the results are the honest riders'.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/support/test_files.h"
#include "server/support/server_harness.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

// Opens the race of `laps` laps on alpha, five gates a lap (gate 4 closes
// it), after 1 s of warm-up; its results in a fresh folder.
bool open_alpha(server_harness& h, int laps)
{
    h.s->settings.laps = laps;
    h.s->settings.warmup = 1;
    h.s->settings.log_dir = rv_temp_dir();
    return h.open({"alpha"}, 5, 5);
}

struct report {
    int index;
    int tick;     // from the drop (ticks); kDropZero: tick 0 of the race
    int send_at;  // from the drop
};
constexpr int kDropZero = -1000000;

TEST(ServerAuthority, LyingGateReportsLeaveTheHonestResults)
{
    const struct {
        const char* what;
        std::vector<report> lies;
        size_t kept;   // the liar's gates the server holds at the end
        int refused;
    } rows[] = {
        {"the lap's last gate at tick 0", {{4, kDropZero, 50}}, 0, 1},
        {"a gate before the drop", {{0, -10, -5}}, 0, 1},
        {"a gate ahead of the clock", {{0, 400, 20}}, 0, 1},
        {"a gate beyond the next ones", {{3, 150, 150}}, 0, 1},
        {"a gate twice", {{0, 120, 120}, {0, 130, 130}}, 1, 1},
        {"a finish after one gate", {{0, 120, 120}, {4, 140, 140}}, 1, 1},
        {"a gate earlier than the one before", {{0, 200, 200}, {1, 150, 210}}, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        server_harness h;
        h.s->settings.finish_wait = 1;
        ASSERT_TRUE(open_alpha(h, 1));
        proto_client* liar = h.add("kx125\n9\nCheater");
        proto_client* hal = h.add("crf450\n7\nHal");
        ASSERT_TRUE(h.run_until([&] { return liar->state == 11 && hal->state == 11; }, 128 * 4));
        const int st = (int)h.s->start_tick;
        ASSERT_GT(st, 20);
        for (const report& r : row.lies)
            h.gate_sent_at(liar, (uint32_t)r.index, (uint32_t)(r.tick == kDropZero ? 0 : st + r.tick),
                           (uint32_t)(st + r.send_at));
        for (int g = 0; g < 5; g++)
            h.gate_at(hal, (uint32_t)g, (uint32_t)(st + 100 + 100 * g));
        ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 12));
        ASSERT_EQ(h.s->racers.size(), 2u);
        const server_racer& l = h.s->racers[liar->entry];
        EXPECT_EQ(l.gates.size(), row.kept);
        EXPECT_EQ(l.refused, row.refused);
        EXPECT_EQ(l.finished, 0);
        EXPECT_EQ(h.s->leader_finish, st + 500);
        const std::string results = slurp(h.s->settings.log_dir + "/results.txt");
        const std::string table = "   7 |       crf450 |    1 |   0:03.906 |    0 |   0:00.000\r\n"
                                  "   9 |        kx125 |    0 |        DNF |      |           \r\n";
        EXPECT_NE(results.find(table), std::string::npos) << results;
        EXPECT_NE(results.find("\r\n5\r\n   0.781    1.562    2.343    3.125    3.906\r\n"), std::string::npos)
            << results;
        // The liar's game hears the honest winner.
        ASSERT_TRUE(h.run_until([&] { return liar->texts.size() >= 2; }, 128 * 2));
        bool winner = false;
        for (const std::string& t : liar->texts)
            winner = winner || t == "1. Hal 0:03.906";
        EXPECT_TRUE(winner);
    }
}

// A rider who misses a gate may ride back through it (the gate test's own
// reach): the server takes the filled gate and the ones after it again; a
// lap's closing gate is never skipped.
TEST(ServerAuthority, ASkippedGateFilledInIsTakenAClosingGateNeverSkipped)
{
    server_harness h;
    ASSERT_TRUE(open_alpha(h, 2));
    proto_client* a = h.add("kx125\n1\nA");
    ASSERT_TRUE(h.run_until([&] { return a->state == 11; }, 128 * 3));
    const int st = (int)h.s->start_tick;
    const int reports[][2] = {{0, 100}, {2, 200}, {1, 260}, {2, 300}, {3, 340}, {5, 380},
                              {4, 420}, {5, 460}, {6, 500}, {7, 540}, {8, 580}, {9, 620}};
    for (const auto& r : reports)
        h.gate_at(a, (uint32_t)r[0], (uint32_t)(st + r[1]));
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 10));
    const server_racer& r = h.s->racers[0];
    std::vector<int> want;
    for (int t : {100, 260, 300, 340, 420, 460, 500, 540, 580, 620})
        want.push_back(st + t);
    EXPECT_EQ(r.gates, want);
    EXPECT_EQ(r.refused, 1);  // gate 5 past the unrecorded gate 4
    EXPECT_EQ(r.finished, 1);
}

// The server judges by the game's rules: a rider who skips two gates and
// arrives far sooner than the field over that stretch gets the cut-track
// penalty and loses the win he would have had on gate ticks alone.
TEST(ServerAuthority, ACutTrackPenaltyDecidesTheServersResults)
{
    server_harness h;
    ASSERT_TRUE(open_alpha(h, 1));
    proto_client* honest = h.add("crf450\n7\nHal");
    proto_client* cutter = h.add("kx125\n9\nCut");
    ASSERT_TRUE(h.run_until([&] { return honest->state == 11 && cutter->state == 11; }, 128 * 4));
    const int st = (int)h.s->start_tick;
    for (int g = 0; g < 5; g++)
        h.gate_at(honest, (uint32_t)g, (uint32_t)(st + 100 + 100 * g));
    // Gates 1 and 2 skipped: gate 3 150 ticks after gate 0, where the field
    // takes 300; 300 + 128 - 150 = 278 ticks of penalty.
    h.gate_at(cutter, 0, (uint32_t)(st + 100));
    h.gate_at(cutter, 3, (uint32_t)(st + 250));
    h.gate_at(cutter, 4, (uint32_t)(st + 350));
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 8));
    const std::string results = slurp(h.s->settings.log_dir + "/results.txt");
    EXPECT_NE(results.find("   7 |       crf450 |    1 |   0:03.906 |    0 |   0:00.000\r\n"
                           "   9 |        kx125 |    1 |   0:04.906 |    0 |   0:00.000\r\n"),
              std::string::npos)
        << results;
    EXPECT_NE(results.find("\r\n5\r\n   0.781       -1       -1    1.953    2.734\r\n"), std::string::npos)
        << results;
}

}  // namespace
