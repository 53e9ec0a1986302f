// Racing clients that break the protocol on purpose, over 127.0.0.1: a
// resent rider with a wrong password proof, reliable messages ahead of
// their turn, rider states inside the ground, junk from a rider's address,
// connections that only vote, numbers that would break the results. Each
// time the race goes on and the results are the honest riders'.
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
    std::vector<std::string> early;       // further riders joining with them
    std::vector<proto_client*> extra;
    uint32_t st = 0;
    bool start(const std::vector<std::string>& tracks = {"alpha"})
    {
        h.s->settings.laps = 1;
        h.s->settings.warmup = 1;
        h.s->settings.finish_wait = 60;
        h.s->settings.log_dir = rv_temp_dir();
        if (!h.open(tracks, 3, 2))
            return false;
        a = h.add("kx125\n1\nAnn");
        b = h.add("kx125\n2\nBo");
        c = h.add("kx125\n3\nCy");
        for (const std::string& d : early)
            extra.push_back(h.add(d));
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

// Ann floods the server with 8 datagrams a tick (1,024 a second) from
// Bo's address that do not carry his id: states, connects, a disconnect.
// Bo's states still reach Cy at the rate his game sends them, he stays in
// the race, and the junk is counted under his slot in the log.
TEST(ServerHostile, JunkFromARidersAddressLeavesHisStatesTheirRate)
{
    const std::string log_path = start_log();
    race3 r;
    ASSERT_TRUE(r.start());
    r.until_tick(r.st + 16);
    const int before = r.c->fresh_rows[r.b->slot];
    std::vector<uint8_t> state = header(r.b, NET_C_STATE);
    net_put32(state.data() + 5, r.b->id ^ 0x5a5a5a5au);
    state.resize(NET_LEN_STATE);
    std::vector<uint8_t> connect(NET_LEN_CONNECT, 0);
    net_put32(connect.data() + 5, NET_CLIENT_VERSION);
    std::vector<uint8_t> bye = header(r.b, NET_C_DISCONNECT);
    net_put32(bye.data() + 5, r.b->id + 1);
    const uint32_t t0 = r.h.s->tick;
    for (int tick = 0; tick < 512; tick++) {
        for (int k = 0; k < 6; k++) {
            net_put32(state.data() + 17, t0 + (uint32_t)tick + 1000);
            raw(r.b, state);
        }
        raw(r.b, connect);
        raw(r.b, bye);
        r.h.step();
    }
    // 4 s of his states at one every fourth tick: 128.
    const int fresh = r.c->fresh_rows[r.b->slot] - before;
    EXPECT_GE(fresh, 120) << "Bo's states reaching Cy";
    EXPECT_TRUE(racing(r.b));
    const server_client* b = server_find(r.h.s.get(), r.b->slot);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, r.b->id);
    EXPECT_EQ(b->junk, 512 * 8);
    r.h.run_until([] { return false; }, 128 * 10);
    const std::string log = rv_read_file(log_path);
    EXPECT_NE(log.find("Junk: "), std::string::npos) << log;
    EXPECT_NE(log.find(" datagrams from the address of slot " + std::to_string(r.b->slot) + " Bo without its slot and id"),
              std::string::npos)
        << log;
}

// A connection id says nothing of another: two servers in the same state
// give their first riders different ids, and a server's next id is not
// worked out from the one before (as it once was, by a scrambling step).
TEST(ServerHostile, ConnectionIdsFollowFromNothingBefore)
{
    auto scrambled = [](uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    server_harness one, two;
    ASSERT_TRUE(one.open({"alpha"}, 3, 2));
    ASSERT_TRUE(two.open({"alpha"}, 3, 2));
    proto_client* a = one.add("kx125\n1\nAnn");
    proto_client* b = one.add("kx125\n2\nBo");
    proto_client* c = two.add("kx125\n1\nCy");
    ASSERT_TRUE(one.run_until([&] { return a->state >= 3 && b->state >= 3; }, 256));
    ASSERT_TRUE(two.run_until([&] { return c->state >= 3; }, 256));
    for (uint32_t id : {a->id, b->id, c->id})
        EXPECT_NE(id, 0u);
    EXPECT_NE(a->id, c->id);
    EXPECT_NE(b->id, a->id);
    EXPECT_NE(b->id, scrambled(a->id));
    EXPECT_NE(a->id, scrambled(b->id));
}

// Gates for a rider of race3, at the ticks given, once the race clock is
// past the last. (Kept in one place: where the server credits only gates
// its own record of the rider's states crosses, this rides him there.)
void credit_gates(race3& r, proto_client* who, const std::vector<uint32_t>& ticks)
{
    for (size_t g = 0; g < ticks.size(); g++)
        r.h.gate_at(who, (uint32_t)g, ticks[g]);
    r.until_tick(ticks.back() + 16);
}

void ask_restart(proto_client* who)
{
    std::vector<uint8_t> d = header(who, NET_C_RESTART_REQUEST);
    put32(d, 1);
    raw(who, d);
}

bool said(const proto_client* c, const std::string& text)
{
    return std::find(c->texts.begin(), c->texts.end(), text) != c->texts.end();
}

// Ann wins; two extra connections and Bo ask for a restart: only Bo has a
// vote (1 of 3), whether the two joined after the drop (they watch) or in
// the warm-up and never ride (none of their states come). Once Cy asks
// too, the race ends with Ann's result, and the same track follows the
// pause.
TEST(ServerHostile, OnlyRidersVoteOnARestartAndAWonRaceKeepsItsResults)
{
    for (const bool in_warmup : {false, true}) {
        SCOPED_TRACE(in_warmup ? "joined in the warm-up" : "joined after the drop");
        const std::string log_path = start_log();
        race3 r;
        r.h.s->settings.pause = 1;
        // Their states never reach the server.
        r.h.s->hooks.before = [](server_state*, server_client* c, const uint8_t* d, int, void*) {
            return c && d[0] == NET_C_STATE && (c->rider.name == "Xa" || c->rider.name == "Yo") ? 1 : 0;
        };
        if (in_warmup)
            r.early = {"kx125\n8\nXa", "kx125\n9\nYo"};
        ASSERT_TRUE(r.start({"alpha", "beta"}));
        proto_client* x = in_warmup ? r.extra[0] : r.h.add("kx125\n8\nXa");
        proto_client* y = in_warmup ? r.extra[1] : r.h.add("kx125\n9\nYo");
        ASSERT_TRUE(r.h.run_until([&] { return racing(x) && racing(y); }, 128 * 3));
        EXPECT_EQ(x->entry < 160, in_warmup);
        credit_gates(r, r.a, {r.st + 30, r.st + 110, r.st + 190});
        ASSERT_EQ(r.h.s->phase, SERVER_RACING);
        const uint32_t race = r.h.s->race_id;
        for (proto_client* p : {x, y, r.b})
            ask_restart(p);
        ask_restart(x); // twice: still no vote, told once
        r.h.run_until([] { return false; }, 64);
        EXPECT_EQ(r.h.s->race_id, race);
        EXPECT_EQ(r.h.s->phase, SERVER_RACING);
        EXPECT_TRUE(said(r.a, "Bo asks for a restart (1 of 3)"));
        EXPECT_EQ(std::count(x->texts.begin(), x->texts.end(), "Only riders in the race vote on a restart"), 1);
        EXPECT_TRUE(said(y, "Only riders in the race vote on a restart"));

        ask_restart(r.c);
        ASSERT_TRUE(r.h.run_until([&] { return r.h.s->phase == SERVER_PAUSE; }, 64));
        EXPECT_EQ(r.h.s->race_id, race);
        const std::string results = r.results();
        EXPECT_EQ(row_of(results, "1").find("DNF"), std::string::npos) << results;
        EXPECT_NE(row_of(results, "2").find("DNF"), std::string::npos) << results;
        ASSERT_TRUE(r.h.run_until([&] { return said(r.b, "1. Ann 0:01.484"); }, 128));
        ASSERT_TRUE(r.h.run_until([&] { return r.h.s->race_id > race; }, 128 * 2));
        EXPECT_EQ(r.h.s->track.dir, "alpha");
        const std::string log = rv_read_file(log_path);
        EXPECT_NE(log.find("Race " + std::to_string(race) + " over on alpha (a restart was voted)"), std::string::npos)
            << log;
    }
}

// Numbers as the riders give them: a '|', one already taken, one taken
// after its control characters are gone, and a change of rider in the
// race to a taken one. Each rider is told, his game gets his number back
// in his own description, and the results keep six columns and one row
// per number.
TEST(ServerHostile, RiderNumbersAreCleanedAndNeverShared)
{
    const std::string log_path = start_log();
    server_harness h;
    h.s->settings.laps = 1;
    h.s->settings.warmup = 1;
    h.s->settings.log_dir = rv_temp_dir();
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    proto_client* a = h.add("kx125\n7|7\nAnn");
    proto_client* b = h.add("kx125\n77\nBo");
    proto_client* c = h.add("kx125\n\t78\x01\nCy");
    ASSERT_TRUE(h.run_until([&] { return racing(a) && racing(b) && racing(c) && h.s->phase == SERVER_RACING; },
                            128 * 6));
    struct want {
        proto_client* p;
        const char* number;
        const char* told;
    };
    for (const want& w : {want{a, "77", nullptr}, want{b, "78", "Number 77 is taken: you race as 78"},
                          want{c, "79", "Number 78 is taken: you race as 79"}}) {
        const server_client* sc = server_find(h.s.get(), w.p->slot);
        ASSERT_TRUE(sc);
        EXPECT_EQ(sc->rider.number, w.number);
        EXPECT_NE(w.p->own_desc.find(std::string("\n") + w.number + "\n"), std::string::npos) << w.p->own_desc;
        const int told = (int)std::count_if(w.p->texts.begin(), w.p->texts.end(),
                                            [](const std::string& t) { return t.rfind("Number ", 0) == 0; });
        EXPECT_EQ(told, w.told ? 1 : 0) << w.number;
        if (w.told) {
            EXPECT_TRUE(said(w.p, w.told)) << w.told;
        }
    }
    // Ann changes her rider while racing, to Cy's number.
    a->out.push_back({a->out_seq++, NET_KIND_DESCRIPTION, {}, 0});
    const std::string changed = "kx250\n79\nAnn";
    a->out.back().body.assign(changed.begin(), changed.end());
    ASSERT_TRUE(h.run_until([&] { return said(a, "Number 79 is taken: you race as 80"); }, 128));
    EXPECT_EQ(server_find(h.s.get(), a->slot)->rider.number, "80");
    EXPECT_NE(server_find(h.s.get(), a->slot)->desc.find("\n80\nAnn"), std::string::npos);

    for (proto_client* p : {a, b, c})
        pc_disconnect(p);
    ASSERT_TRUE(h.run_until([&] { return h.s->phase == SERVER_PAUSE; }, 128 * 3));
    const std::string results = rv_read_file(h.s->settings.log_dir + "/results.txt");
    int rows = 0;
    std::set<std::string> numbers;
    for (size_t at = results.find("\r\n", results.find("Best Time")) + 2; at < results.size();) {
        const size_t end = results.find("\r\n", at);
        const std::string line = results.substr(at, end - at);
        at = end + 2;
        if (line.empty())
            break;
        rows++;
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 5) << line;
        numbers.insert(line.substr(0, 4));
    }
    EXPECT_EQ(rows, 3) << results;
    EXPECT_EQ(numbers, (std::set<std::string>{"  77", "  78", "  79"})) << results;
    const std::string log = rv_read_file(log_path);
    EXPECT_NE(log.find("Number: slot " + std::to_string(b->slot) + " Bo asked for 77, races as 78"), std::string::npos)
        << log;
}

} // namespace
