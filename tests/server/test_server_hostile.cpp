// Racing clients that break the protocol on purpose, over 127.0.0.1: a
// resent rider with a wrong password proof, reliable messages ahead of
// their turn, rider states inside the ground. Each time the race goes on
// and the results are the honest riders'.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/support/test_files.h"
#include "platform/volp_log.h"
#include "server/server_tracks.h"
#include "server/support/server_harness.h"

namespace {

bool racing(const proto_client* c) { return c->state == 11; }

// A datagram from a client's own socket, as its program never sends it.
void raw(proto_client* c, const std::vector<uint8_t>& d)
{
    sendto(c->sock, d.data(), d.size(), 0, (const sockaddr*)&c->server, sizeof c->server);
}

std::vector<uint8_t> header(const proto_client* c, uint8_t type)
{
    std::vector<uint8_t> d(9);
    d[0] = type;
    net_put32(d.data() + 1, c->slot);
    net_put32(d.data() + 5, c->id);
    return d;
}

void put32(std::vector<uint8_t>& d, uint32_t v)
{
    d.resize(d.size() + 4);
    net_put32(d.data() + d.size() - 4, v);
}

std::vector<uint8_t> reliable(const proto_client* c, uint32_t seq, uint8_t kind, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> d = header(c, NET_C_RELIABLE);
    put32(d, seq);
    d.push_back(kind);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

std::vector<uint8_t> gate_body(uint32_t race_id, uint32_t index, uint32_t tick)
{
    std::vector<uint8_t> b;
    put32(b, race_id);
    put32(b, index);
    put32(b, tick);
    return b;
}

// The server's log from here on, in a file of its own.
std::string start_log()
{
    const std::string path = rv_temp_dir() + "/server.log";
    volp_log_reset_for_test();
    volp_log("VOLP_LOGFILE=%s", path.c_str());
    return path;
}

// The results row of a rider's number.
std::string row_of(const std::string& results, const std::string& number)
{
    const std::string key = std::string(4 - number.size(), ' ') + number + " |";
    for (size_t at = 0; (at = results.find(key, at)) != std::string::npos; at++)
        if (at == 0 || results[at - 1] == '\n') {
            const size_t end = results.find('\r', at);
            return results.substr(at, end - at);
        }
    return "";
}

// A one-lap race of three gates: a, b and c racing, the gate dropped.
struct race3 {
    server_harness h;
    proto_client *a = nullptr, *b = nullptr, *c = nullptr;
    uint32_t st = 0;
    bool start()
    {
        h.s->settings.laps = 1;
        h.s->settings.warmup = 1;
        h.s->settings.finish_wait = 60;
        h.s->settings.log_dir = rv_temp_dir();
        if (!h.open({"alpha"}, 3, 2))
            return false;
        a = h.add("kx125\n1\nAnn");
        b = h.add("kx125\n2\nBo");
        c = h.add("kx125\n3\nCy");
        if (!h.run_until([&] { return racing(a) && racing(b) && racing(c) && h.s->phase == SERVER_RACING; }, 128 * 6))
            return false;
        st = h.s->start_tick;
        return true;
    }
    // Runs until the server's clock is past the tick.
    void until_tick(uint32_t t)
    {
        h.run_until([&] { return h.s->tick > t; }, 128 * 10);
    }
    std::string results() const { return rv_read_file(h.s->settings.log_dir + "/results.txt"); }
};

TEST(ServerHostile, WrongProofFromARacingRiderIsRefusedAndHeStaysToLeaveProperly)
{
    const std::string log_path = start_log();
    race3 r;
    ASSERT_TRUE(r.start());
    const uint32_t b_slot = r.b->slot;
    // Bo's program resends its rider with another name and a wrong proof,
    // twice.
    for (int i = 0; i < 2; i++) {
        std::vector<uint8_t> info = header(r.b, NET_C_INFO);
        put32(info, 0xdeadbeef);
        const std::string desc = "kx125\n2\nNotBo";
        info.insert(info.end(), desc.begin(), desc.end());
        raw(r.b, info);
        r.h.run_until([] { return false; }, 8);
    }
    const server_client* b = server_find(r.h.s.get(), b_slot);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, r.b->id);
    EXPECT_EQ(b->rider.name, "Bo");
    EXPECT_GE(b->stage, 9);
    ASSERT_LT(b->entry, r.h.s->racers.size());
    EXPECT_EQ(r.h.s->racers[b->entry].present, 1);
    EXPECT_TRUE(r.b->messages.empty());
    EXPECT_TRUE(racing(r.b));

    // Ann and Cy ride the lap; Bo leaves after his first gate and is told so.
    for (uint32_t g = 0; g < 3; g++) {
        r.h.ride_through(r.a, g, r.st + 30 + 80 * g);
        r.h.ride_through(r.c, g, r.st + 40 + 80 * g);
    }
    r.h.ride_through(r.b, 0, r.st + 35);
    r.until_tick(r.st + 50);
    pc_gate(r.a, 0, r.st + 30);
    pc_gate(r.b, 0, r.st + 35);
    pc_gate(r.c, 0, r.st + 40);
    r.until_tick(r.st + 210);
    pc_disconnect(r.b);
    for (uint32_t g = 1; g < 3; g++) {
        pc_gate(r.a, g, r.st + 30 + 80 * g);
        pc_gate(r.c, g, r.st + 40 + 80 * g);
    }
    ASSERT_TRUE(r.h.run_until([&] { return r.h.s->phase == SERVER_PAUSE; }, 128 * 5)); // no finish wait
    EXPECT_TRUE(r.b->disconnected);
    const std::string results = r.results();
    EXPECT_EQ(row_of(results, "1").find("DNF"), std::string::npos) << results;
    EXPECT_EQ(row_of(results, "3").find("DNF"), std::string::npos) << results;
    EXPECT_NE(row_of(results, "2").find("DNF"), std::string::npos) << results;
    EXPECT_NE(row_of(results, "2").find("left"), std::string::npos) << results;
    const std::string log = rv_read_file(log_path);
    EXPECT_NE(log.find("Refused: slot " + std::to_string(b_slot) + " Bo resent its rider with a wrong password proof"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("resent its rider", log.find("resent its rider") + 1), std::string::npos) << "logged once";
    EXPECT_NE(log.find("Leave: slot " + std::to_string(b_slot) + ", Bo left"), std::string::npos) << log;
}

// Ann's reliable messages come 3, 2, 1, 2 again, one far ahead, then 0: the
// server acknowledges only what it keeps and handles 0 to 3 in order.
TEST(ServerHostile, ReliablesAheadOfTheirTurnAreHeldAndHandledInOrder)
{
    race3 r;
    ASSERT_TRUE(r.start());
    static std::vector<uint32_t> acks;
    static sockaddr_in ann;
    acks.clear();
    ann = r.h.s->clients[r.a->slot].addr;
    r.h.s->hooks.send = [](server_state* s, const sockaddr_in& to, const uint8_t* d, int len, void*) {
        if (to.sin_port == ann.sin_port && d[0] == NET_S_ACK && len == NET_LEN_S_ACK)
            acks.push_back(net_get32(d + 1));
        return (int)sendto(s->sock, d, (size_t)len, 0, (const sockaddr*)&to, sizeof to);
    };
    for (uint32_t g = 0; g < 3; g++) {
        r.h.ride_through(r.a, g, r.st + 30 + 80 * g);
        r.h.ride_through(r.c, g, r.st + 40 + 80 * g);
    }
    r.until_tick(r.st + 210);
    const uint32_t race = r.h.s->race_id;
    const std::string zero = "zero";
    raw(r.a, reliable(r.a, 3, NET_KIND_GATES, gate_body(race, 2, r.st + 190)));
    raw(r.a, reliable(r.a, 2, NET_KIND_GATES, gate_body(race, 1, r.st + 110)));
    raw(r.a, reliable(r.a, 1, NET_KIND_GATES, gate_body(race, 0, r.st + 30)));
    raw(r.a, reliable(r.a, 2, NET_KIND_GATES, gate_body(race, 1, r.st + 110)));
    raw(r.a, reliable(r.a, 3 + SERVER_HOLD_WINDOW, NET_KIND_CHAT, {'f', 'a', 'r'}));
    r.h.run_until([] { return false; }, 8);
    EXPECT_EQ(r.h.s->clients[r.a->slot].in_expected, 0u);
    EXPECT_EQ(std::set<uint32_t>(acks.begin(), acks.end()), (std::set<uint32_t>{1, 2, 3}));
    raw(r.a, reliable(r.a, 0, NET_KIND_CHAT, {zero.begin(), zero.end()}));
    r.h.run_until([] { return false; }, 8);
    EXPECT_EQ(r.h.s->clients[r.a->slot].in_expected, 4u);
    EXPECT_EQ(std::count(acks.begin(), acks.end(), 3 + SERVER_HOLD_WINDOW), 0);
    EXPECT_TRUE(r.h.s->clients[r.a->slot].held.empty());
    EXPECT_NE(std::find(r.b->texts.begin(), r.b->texts.end(), "Ann: zero"), r.b->texts.end());
    for (const std::string& t : r.b->texts)
        EXPECT_EQ(t.find("far"), std::string::npos);
    // Cy rides his lap honestly, Bo never finishes and leaves.
    for (uint32_t g = 0; g < 3; g++)
        pc_gate(r.c, g, r.st + 40 + 80 * g);
    pc_disconnect(r.b);
    ASSERT_TRUE(r.h.run_until([&] { return r.h.s->phase == SERVER_PAUSE; }, 128 * 5));
    const std::string results = r.results();
    // Ann's lap closed at her third gate.
    EXPECT_NE(row_of(results, "1").find("0:01.484"), std::string::npos) << results;
    EXPECT_EQ(row_of(results, "3").find("DNF"), std::string::npos) << results;
    EXPECT_NE(row_of(results, "2").find("left"), std::string::npos) << results;
    r.h.s->hooks.send = nullptr;
}

// Bo's rows put his bike at the bottom of the height range under the
// ground's middle, steering and suspension at an end, for 10 s of race:
// every one is refused and counted, the others never see them.
TEST(ServerHostile, StatesInsideTheGroundAreRefusedCountedAndLogged)
{
    server_track hollowcrest;
    std::string error;
    ASSERT_TRUE(server_track_info("hollowcrest", &hollowcrest, &error)) << error;
    ASSERT_TRUE(hollowcrest.surface);
    const std::string log_path = start_log();
    race3 r;
    ASSERT_TRUE(r.start());
    r.h.s->track.surface = hollowcrest.surface;
    pc_set_ride(r.b, 1u << 23, 0, 1u << 23);
    r.b->ride[17] = r.b->ride[18] = r.b->ride[19] = 0xff;
    const int a_rows = r.a->world_rows_seen;
    const uint32_t t0 = r.h.s->tick;
    r.h.run_until([&] { return r.h.s->tick >= t0 + 1280; }, 2000);
    const server_client& b = r.h.s->clients[r.b->slot];
    EXPECT_NEAR((double)b.states_refused, 320, 2);
    EXPECT_EQ(b.states_jumped, 0);
    EXPECT_EQ(r.h.s->clients[r.a->slot].states_refused, 0);
    EXPECT_EQ(r.h.s->clients[r.c->slot].states_refused, 0);
    // What Ann sees of Bo is his last good state (from before the drop,
    // high over the ground), never one of these: her rows keep coming.
    EXPECT_EQ(b.state[3], 0xff);
    EXPECT_GT(r.a->world_rows_seen - a_rows, 300);
    EXPECT_TRUE(racing(r.a) && racing(r.b) && racing(r.c));
    const std::string log = rv_read_file(log_path);
    EXPECT_NE(log.find("States: slot " + std::to_string(r.b->slot) + " Bo: "), std::string::npos) << log;
    EXPECT_NE(log.find(" refused (inside the ground, off the seat, ahead of the clock or without an orientation)"),
              std::string::npos)
        << log;
}

} // namespace
