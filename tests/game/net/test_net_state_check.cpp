// Rider states from the network before they reach a world: the verdicts on
// a small ground, and 10 s of a remote rider's rows inside hollowcrest's
// ground refused by the client while his clean rows still move his bike;
// a row on the own rider refused too.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "game/net/net_client.h"
#include "protocol/net_state_check.h"
#include "game/net/rider_history.h"
#include "game/net/support/net_test_util.h"
#include "game/race/race.h"
#include "platform/support/test_files.h"
#include "platform/volp_log.h"
#include "track/ground.h"

namespace {

// A state over a 1024 ft ground with H0 = 0: the frame at (x, y, z) feet,
// the rider `rider_dy` feet above it, both level.
std::vector<uint8_t> state_at(double x, double y, double z, double rider_dy = 1.5)
{
    std::vector<uint8_t> p(NET_STATE_BYTES, 0);
    auto put = [&](int at, int bytes, uint32_t v) {
        for (int i = 0; i < bytes; i++)
            p[at + i] = (uint8_t)(v >> (8 * i));
    };
    const double at[3] = {x, y, z};
    for (int k = 0; k < 3; k++)
        put(3 * k, 3, (uint32_t)(at[k] / 1024 * 16777215));
    for (int q : {9, 26}) {
        put(q, 2, 65535);
        for (int k = 1; k < 4; k++)
            put(q + 2 * k, 2, 32768);
    }
    put(20, 2, 32768);
    put(22, 2, (uint32_t)((rider_dy + 16) / 32 * 65535));
    put(24, 2, 32768);
    return p;
}

// A half turn about y: w 0, y 1.
std::vector<uint8_t> turned(std::vector<uint8_t> p)
{
    p[9] = 0x80, p[10] = 0x7f;  // w 0
    p[13] = 0xff, p[14] = 0xff; // y 1
    return p;
}

// The frame's quaternion all zeros: no orientation at all.
std::vector<uint8_t> unturned(std::vector<uint8_t> p)
{
    for (size_t i = 9; i < 17; i++)
        p.at(i) = 0; // at(): GCC 12 warns falsely of a write past the end otherwise
    return p;
}

// A crashed rider's flags: his body tumbles free of the seat.
std::vector<uint8_t> crashed(std::vector<uint8_t> p)
{
    p[36] = 0x77;
    return p;
}

TEST(NetStateCheck, Verdicts)
{
    // 9 x 9 vertices 128 ft apart rising 1 ft in 10 along x: the surface
    // between the vertices is a slope, far above a block's lowest corner.
    ground g;
    ground_reset(&g);
    std::vector<float> h(81);
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++)
            h[(size_t)(i + 9 * j)] = 12.8f * (float)i;
    g.heights = h.data();
    g.N = 9;
    g.n = 2;
    g.cell_size = 128;
    g.extent = 1024;
    g.min_height = 0;
    g.max_height = 102.4f;
    ASSERT_NEAR(terrain_height_at(&g, 572, 512), 57.2f, 1e-3);
    const std::vector<uint8_t> level = state_at(572, 59, 512);
    const std::vector<uint8_t> no_turn = unturned(level);
    const struct {
        const char* what;
        const ground* g;
        std::vector<uint8_t> state, previous;
        int ticks, verdict;
    } rows[] = {
        {"on the slope", &g, level, {}, 0, NET_STATE_TAKEN},
        {"a foot into it", &g, state_at(572, 56.2, 512), {}, 0, NET_STATE_TAKEN},
        {"7 ft into the slope, above the cell's low corner", &g, state_at(572, 50, 512), {}, 0, NET_STATE_REFUSED},
        {"at the bottom of the height range", &g, state_at(572, 0, 512), {}, 0, NET_STATE_REFUSED},
        {"the same over the low edge", &g, state_at(10, 1, 10), {}, 0, NET_STATE_TAKEN},
        {"a riding rider 15 ft off his seat", &g, state_at(572, 59, 512, 15), {}, 0, NET_STATE_REFUSED},
        {"a crashed one 15 ft off it", &g, crashed(state_at(572, 59, 512, 15)), {}, 0, NET_STATE_TAKEN},
        {"a crashed one deep in the ground", &g, crashed(state_at(572, 66, 512, -15)), {}, 0, NET_STATE_REFUSED},
        {"no orientation", &g, no_turn, {}, 0, NET_STATE_REFUSED},
        {"no ground known: only the shape", nullptr, state_at(572, 0, 512), {}, 0, NET_STATE_TAKEN},
        {"no ground known, no orientation", nullptr, no_turn, {}, 0, NET_STATE_REFUSED},
        {"2 ft in 4 ticks", &g, state_at(574, 59.2, 512), level, 4, NET_STATE_TAKEN},
        {"100 ft in 4 ticks", &g, state_at(672, 69, 512), level, 4, NET_STATE_JUMPED},
        {"100 ft in 128 ticks", &g, state_at(672, 69, 512), level, 128, NET_STATE_TAKEN},
        {"a half turn in 4 ticks", &g, turned(level), level, 4, NET_STATE_JUMPED},
        {"a half turn in 64 ticks", &g, turned(level), level, 64, NET_STATE_TAKEN},
        {"a crashed rider's body 30 ft in 4 ticks", &g, crashed(state_at(572, 59, 512, 15)),
         crashed(state_at(572, 59, 512, -15)), 4, NET_STATE_JUMPED},
    };
    for (const auto& r : rows)
        EXPECT_EQ(net_check_state(r.g, r.state.data(), r.previous.empty() ? nullptr : r.previous.data(), r.ticks),
                  r.verdict)
            << r.what;
}

class NetStateRows : public net_test::client_fixture {};

// Rider 3's rows put him at the bottom of the height range with his
// steering and suspension bytes set, every fourth tick for 10 s of race.
TEST_F(NetStateRows, RowsInsideTheGroundAreRefusedCountedAndLogged)
{
    const std::string log_path = rv_temp_dir() + "/lastlog.txt";
    volp_log_reset_for_test();
    volp_log("VOLP_LOGFILE=%s", log_path.c_str());
    add_server_only(3, 5);
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING && riders.bikes[3]; }, 1500));
    ASSERT_NE(net_link.slot, 3u);
    rs_client* me = rs_find(&srv, net_link.slot);
    bike* b = riders.bikes[3];
    uint8_t clean[NET_STATE_BYTES];
    bikestate_pack(b, clean);
    uint8_t bad[NET_STATE_BYTES];
    memcpy(bad, clean, sizeof bad);
    bad[3] = bad[4] = bad[5] = 0;
    bad[17] = bad[18] = bad[19] = 0xff;
    auto row = [&](const uint8_t* state, int tick) {
        uint8_t d[17 + 47] = {11};
        rs_put32(d + 1, srv.s->race_id);
        rs_put32(d + 5, srv.s->tick);
        rs_put32(d + 13, 1);
        d[17] = 3;
        rs_put32(d + 21, (uint32_t)tick);
        memcpy(d + 25, state, NET_STATE_BYTES);
        rs_send(&srv, *me, d, sizeof d);
    };
    row(clean, race_clock.tick);
    step();
    const int taken_at = rider_histories[3].last_update_tick;
    ASSERT_GT(taken_at, 0);
    // One that puts his frame on the own rider's is refused: it would wedge
    // the two bikes together.
    uint8_t on_me[NET_STATE_BYTES];
    bikestate_pack(riders.bikes[net_link.slot], on_me);
    const long long before_on_me = net_link.states_refused, close_before = net_link.states_too_close;
    row(on_me, race_clock.tick);
    step();
    EXPECT_EQ(net_link.states_refused, before_on_me + 1);
    EXPECT_EQ(net_link.states_too_close, close_before + 1);
    EXPECT_EQ(rider_histories[3].last_update_tick, taken_at);
    const double y = dBodyGetPosition(b->bodies[BIKE_FRAME])[1];
    const long long refused = net_link.states_refused;
    int sent = 0;
    for (int t = 0; t < 1280; t++) {
        if (race_clock.tick % 4 == 0) {
            row(bad, race_clock.tick);
            sent++;
        }
        step();
    }
    EXPECT_EQ(net_link.states_refused - refused, sent);
    EXPECT_EQ(rider_histories[3].last_update_tick, taken_at);
    // Straight after one more, before a race step: his bike is where his
    // last clean row put it, not in the ground.
    row(bad, race_clock.tick);
    net_receive();
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[1], y, 1.0);
    // A clean row is taken again.
    row(clean, race_clock.tick);
    step();
    EXPECT_GT(rider_histories[3].last_update_tick, taken_at);
    // The log's 10 s are up: the next packet logs what is left.
    net_link.states_log_tick = race_clock.tick - 1280;
    row(clean, race_clock.tick);
    step();
    ASSERT_EQ(net_link.states_refused_logged, net_link.states_refused);
    volp_log_close();
    // Each refusal is logged with its reason: the rows in the ground as
    // such, the one on the own bike as too close to it.
    const std::string log = rv_read_file(log_path);
    long long in_ground = 0, too_close = 0;
    for (size_t at = log.find("Remote rider states: "); at != std::string::npos;
         at = log.find("Remote rider states: ", at + 1)) {
        long long g = 0, c = 0, j = 0;
        ASSERT_EQ(sscanf(log.c_str() + at,
                         "Remote rider states: %lld refused (inside the ground, off the seat or without an orientation), "
                         "%lld refused (too close to the own bike), %lld taken without their speed (a jump)",
                         &g, &c, &j),
                  3)
            << log;
        in_ground += g;
        too_close += c;
    }
    EXPECT_EQ(too_close, 1) << log;
    EXPECT_EQ(in_ground, sent + 1) << log;
}

} // namespace
