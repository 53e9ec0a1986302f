// The online client: the bytes of every client datagram, and a scenario
// table against the test race server on 127.0.0.1 (joining, refusals,
// restart, reliable ordering, world states, the clock, lag and loss).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "bike/bike.h"
#include "bike/sim_clock.h"
#include "game/app/game_clock.h"
#include "game/net/net_client.h"
#include "game/net/rider_history.h"
#include "game/net/support/net_test_util.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "foundation/msg_ring.h"
#include "presentation/settings_options.h"

using net_test::client_fixture;
using net_test::hex;

namespace {

std::string hex_of(const std::vector<uint8_t>& d) { return hex(d.data(), (int)d.size()); }

// The last datagram of a type the client sent.
const std::vector<uint8_t>* last_of(const std::vector<std::vector<uint8_t>>& sent, uint8_t type)
{
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (!it->empty() && (*it)[0] == type)
            return &*it;
    return nullptr;
}

int count_of(const std::vector<std::vector<uint8_t>>& sent, uint8_t type)
{
    int n = 0;
    for (const auto& d : sent)
        n += !d.empty() && d[0] == type;
    return n;
}

// Password proofs as RIPEMD-160 gives them (digests from another tool).
TEST(NetProof, Vectors)
{
    uint8_t p[4];
    net_password_proof("test-pw", 0x12345678u, p);
    EXPECT_EQ(hex(p, 4), "45c9b6fc"); // digest fcb6c945a6b2...
    net_password_proof("a", 1, p);
    EXPECT_EQ(hex(p, 4), "91a171ad"); // digest ad71a191048a...
    net_password_proof("", 1, p);
    EXPECT_EQ(hex(p, 4), "00000000");
    net_password_proof(nullptr, 1, p);
    EXPECT_EQ(hex(p, 4), "00000000");
}

class NetClient : public client_fixture {};

TEST_F(NetClient, DescriptionLongShortAndLimits)
{
    net_clear_riders();
    char text[] = "crf450(2011)|@rider_body-nosuch.png|@x.png|@wheels-nosuch.png|@rider_head-no.png\n4321\nRider\x07One\nmore";
    net_parse_rider_info(7, text);
    const rider_info& r = net_riders[7];
    EXPECT_TRUE(r.known);
    EXPECT_STREQ(r.model, "crf450(2011)");
    EXPECT_STREQ(r.number, "432");             // three characters at most
    EXPECT_STREQ(r.name, "Rider One");         // control characters blanked
    EXPECT_EQ(r.gear, nullptr);                // not in the local lists: default
    EXPECT_EQ(r.helmet, nullptr);
    char unknown[] = "nosuchbike\n7\nX";
    net_parse_rider_info(7, unknown);
    EXPECT_EQ(r.model, nullptr);
    EXPECT_STREQ(r.number, "7");
    char bad_slot[] = "kx125\n1\nY";
    net_parse_rider_info(160, bad_slot);      // out of range: nothing
    net_parse_rider_info(-1, bad_slot);

    // Formatting: the long form below the limit, else the short form.
    net_hook_table saved = net_hooks;
    static std::string longname;
    net_hooks.player_fields = [](const char* f[7]) {
        f[0] = "kx125";
        f[1] = "@rider_body-a.png";
        f[2] = "@kx125-b.png";
        f[3] = "@wheels-c.png";
        f[4] = "@rider_head-d.png";
        f[5] = "12";
        f[6] = longname.c_str();
    };
    char buf[1024];
    longname = "Sam";
    int n = net_format_client_info(buf, NET_DESC_INFO_LIMIT);
    EXPECT_STREQ(buf, "kx125|@rider_body-a.png|@kx125-b.png|@wheels-c.png|@rider_head-d.png\n12\nSam");
    EXPECT_EQ(n, (int)strlen(buf));
    // The seven texts plus 6 reach the limit: the short form.
    const int fixed = 5 + 17 + 12 + 13 + 17 + 2 + 6;
    longname.assign((size_t)(NET_DESC_RELIABLE_LIMIT - fixed), 'n');
    n = net_format_client_info(buf, NET_DESC_RELIABLE_LIMIT);
    EXPECT_EQ(std::string(buf, 9), "kx125\n12\n");
    longname.pop_back();
    n = net_format_client_info(buf, NET_DESC_RELIABLE_LIMIT);
    EXPECT_EQ(std::string(buf, 6), "kx125|");
    EXPECT_LE(n, NET_DESC_RELIABLE_LIMIT);
    longname.assign(2000, 'n');
    n = net_format_client_info(buf, NET_DESC_RELIABLE_LIMIT);
    EXPECT_EQ(n, NET_DESC_RELIABLE_LIMIT);
    net_hooks = saved;
}

// Every client datagram, byte for byte.
TEST_F(NetClient, GoldenPackets)
{
    net_hook_table saved = net_hooks;
    net_hooks.player_fields = [](const char* f[7]) {
        f[0] = "kx125";
        f[5] = "7";
        f[6] = "Al";
    };
    net_set_password("test-pw");
    connect();
    step(false);
    ASSERT_GE(net_link.socket, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(hex_of(sent[0]), "00" "01" "000000" "0e000000"); // type 0, password flag, version 14
    net_link_state& n = net_link;
    n.slot = 3;
    n.id = 0x12345678;
    n.race_id = 5;
    n.rider_ack_slot = 9;
    struct row {
        int state;
        const char* bytes;
    } rows[] = {
        {NET_IDENTIFYING, "00" "03000000" "78563412" "45c9b6fc" "6b78313235" "7c7c7c7c" "0a37" "0a416c"},
        {NET_TRACK_KNOWN, "05" "03000000" "78563412" "05000000"},
        {NET_RIDERS, "07" "03000000" "78563412" "05000000" "09000000"},
        {NET_SET_UP, "09" "03000000" "78563412" "05000000"},
        {NET_RESTARTING, "0e" "03000000" "78563412" "05000000"},
        {NET_LEAVING, "0f" "03000000" "78563412"},
    };
    for (const row& r : rows) {
        sent.clear();
        n.state = r.state;
        n.last_send = 0;
        net_update();
        ASSERT_FALSE(sent.empty()) << r.state;
        std::string want = r.bytes;
        if (r.state == NET_IDENTIFYING)
            want = "03" + want.substr(2);
        EXPECT_EQ(hex_of(sent.back()), want) << r.state;
    }
    EXPECT_FALSE(n.description_changed);

    // Restart request, reliable message, acknowledgement.
    n.state = NET_RACING;
    sent.clear();
    net_request_restart();
    EXPECT_EQ(hex_of(sent.back()), "0d" "03000000" "78563412" "01000000");
    sent.clear();
    ASSERT_EQ(net_send_chat("hi"), 1);
    n.race_entry = NET_NONE;
    net_update();
    ASSERT_TRUE(last_of(sent, 17));
    EXPECT_EQ(hex_of(*last_of(sent, 17)), "11" "03000000" "78563412" "00000000" "13" "6869");
    // A server reliable message is acknowledged with its number.
    uint8_t rel[8] = {17, 4, 0, 0, 0, 19, 'x', 0};
    n.in_expected = 4;
    sent.clear();
    // Deliver through the real socket from the server's address.
    n.server.addr.sin_port = htons((uint16_t)srv.port);
    sockaddr_in me = {};
    socklen_t ml = sizeof me;
    getsockname(n.socket, (sockaddr*)&me, &ml);
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rs_send_to(&srv, me, rel, 7);
    net_receive();
    ASSERT_TRUE(last_of(sent, 18));
    EXPECT_EQ(hex_of(*last_of(sent, 18)), "12" "03000000" "78563412" "04000000");

    // Own state: 60 bytes with the newest server tick and the race tick.
    bike* b = nullptr;
    for (int s = 0; s < RACE_SLOTS && !b; s++)
        b = riders.bikes[s];
    if (b) {
        net_hooks.slot_bike = [](int s) -> bike* {
            for (int k = 0; k < RACE_SLOTS; k++)
                if (riders.bikes[k])
                    return s == 3 ? riders.bikes[k] : nullptr;
            return nullptr;
        };
        n.race_entry = 0;
        n.newest_server_tick = 0x1000;
        race_clock.tick = 0x2004;
        sent.clear();
        net_send_state();
        ASSERT_TRUE(last_of(sent, 11));
        const auto& d = *last_of(sent, 11);
        ASSERT_EQ(d.size(), 60u);
        EXPECT_EQ(hex(d.data(), 21), "0b" "03000000" "78563412" "05000000" "00100000" "04200000");
        uint8_t st[BIKESTATE_BYTES];
        bikestate_pack(b, st);
        EXPECT_EQ(memcmp(d.data() + 21, st, 39), 0);
        race_clock.tick = 0x2005; // not a fourth tick: nothing
        sent.clear();
        net_send_state();
        EXPECT_FALSE(last_of(sent, 11));
    }
    // Disconnect at exit: type 15 once, then offline.
    sent.clear();
    net_disconnect();
    EXPECT_EQ(count_of(sent, 15), 1);
    EXPECT_EQ(net_link.socket, -1);
    net_hooks = saved;
}

// Joining and the refusals, one server behaviour per row.
TEST_F(NetClient, JoinScenarios)
{
    struct row {
        const char* name;
        std::function<void(race_server&)> setup;
        const char* client_password;
        const char* message; // what the client shows
        int end_state;       // after the run (-1: offline again)
    } rows[] = {
        {"joins", [](race_server&) {}, "", "3 laps", NET_RACING},
        {"full", [](race_server& s) { s.s->settings.max_riders = 0; }, "", "Server is full", NET_CONNECTING},
        {"old version", [](race_server& s) { s.version = 7; }, "", "Server version does not match client version", -1},
        {"bad proof", [](race_server& s) { s.s->settings.password = "secret"; }, "wrong", "Wrong password", -1},
        {"good proof", [](race_server& s) { s.s->settings.password = "secret"; }, "secret", "3 laps", NET_RACING},
        {"unknown track", [](race_server& s) { s.s->track.dir = "nosuchtrack\x1b[2J"; }, "", "Can't find track 'nosuchtrack [2J'", -1},
        {"modified track", [](race_server& s) { s.s->track.hash[0] ^= 1; }, "",
         "Client track modified - does not match server's track (hollowcrest)", -1},
        {"timed race", [](race_server& s) { s.s->race_ticks = 128 * 60 * 3; s.s->laps = 2; }, "", "3 minutes + 2 laps", NET_RACING},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        r.setup(srv);
        net_set_password(r.client_password);
        connect();
        run_until([&] { return said(r.message); }, 800);
        EXPECT_TRUE(said(r.message)) << r.message;
        // Let the leaving run its course (the server answers type 15).
        run_until([&] { return r.end_state == -1 ? net_link.socket < 0 : false; }, 600);
        if (r.end_state == -1) {
            EXPECT_EQ(net_link.socket, -1);
            EXPECT_TRUE(net_link.connect_target.empty());
        } else {
            EXPECT_EQ(net_link.state, r.end_state);
        }
        if (std::string(r.name) == "full") {
            EXPECT_GE(count_of(sent, 0), 4); // keeps knocking once a second
        }
        if (std::string(r.name) == "old version") {
            EXPECT_GE(count_of(sent, 15), 1);
        }
    }
}

// A server that never answers the disconnect: offline after about 3 s.
TEST_F(NetClient, LeavingADeadServerTimesOut)
{
    srv.version = 7;
    srv.before = [](race_server&, rs_client*, const uint8_t* d, int len) { return len > 0 && d[0] == 15 ? 1 : 0; };
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_LEAVING; }, 400));
    const double t0 = game_clock;
    ASSERT_TRUE(run_until([] { return net_link.socket < 0; }, 128 * 6));
    EXPECT_NEAR(game_clock - t0, 3.0, 0.2);

    EXPECT_GE(count_of(sent, 15), 3); // once a second meanwhile
}

// Racing with a second (fake) rider: world states, the clock, chat,
// restart and the server's disconnect.
TEST_F(NetClient, RaceWorldStatesClockAndRestart)
{
    // A second client that exists only in the server: slot 0, with a state.
    add_server_only(0, 99, "kx125\n5\nGhost", 0);
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    const uint32_t own = net_link.slot;
    EXPECT_EQ(own, 1u);
    EXPECT_STREQ(net_riders[0].name, "Ghost");
    EXPECT_EQ(net_link.roles[0], NET_ROLE_REMOTE);
    EXPECT_EQ(net_link.roles[1], NET_ROLE_PLAYER);
    ASSERT_TRUE(riders.bikes[0]);
    ASSERT_TRUE(riders.bikes[1]);
    EXPECT_EQ(riders.mode[0], RIDER_EXTERNAL);
    EXPECT_EQ(riders.mode[1], RIDER_LOCAL);
    // The race clock took the server's tick.
    EXPECT_NEAR(race_clock.tick, (int)srv.s->tick, 8);

    // The remote rider's state arrives: its history moves on.
    rs_client* o = rs_find(&srv, 0);
    bikestate_pack(riders.bikes[0], o->state); // where it waits, apart from the own rider
    o->has_state = 1;
    o->last_tick = srv.s->tick;
    o->ping = 8; // as measured by the server: the rows carry it
    step();
    step();
    step();
    step();
    EXPECT_EQ(rider_histories[0].last_update_tick, (int)o->last_tick);
    EXPECT_EQ(rider_histories[0].ping, 8);
    const int newest = rider_histories[0].newest;
    for (int k = 0; k < 8; k++)
        step(); // the same tick again: nothing moves
    EXPECT_EQ(rider_histories[0].newest, newest);

    // Own state every fourth tick reaches the server.
    rs_client* me = rs_find(&srv, own);
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->has_state);
    EXPECT_GT(me->last_tick, 0u);
    EXPECT_EQ(me->last_tick % 4, 0u);
    // The own ping from the echo.
    EXPECT_GE(rider_histories[own].ping, 0);
    EXPECT_LT(rider_histories[own].ping, 16);

    // Chat goes out reliably and comes back from the server.
    EXPECT_EQ(net_send_chat("hello all"), 1);
    ASSERT_TRUE(run_until([&] { return said(": hello all"); }, 400));
    ASSERT_EQ(srv.records[me->slot].chat.size(), 1u);
    EXPECT_EQ(srv.records[me->slot].chat[0], "hello all");

    // The clock stepping back changes nothing.
    net_receive();
    const uint32_t newest_tick = net_link.newest_server_tick;
    uint8_t t[13] = {10};
    rs_put32(t + 1, srv.s->race_id);
    rs_put32(t + 5, newest_tick - 100);
    rs_put32(t + 9, 0);
    rs_send(&srv, *me, t, 13);
    net_receive();
    EXPECT_EQ(net_link.newest_server_tick, newest_tick);
    // A tick beyond INT32_MAX is refused.
    rs_put32(t + 5, 0x80000001u);
    rs_send(&srv, *me, t, 13);
    net_receive();
    EXPECT_EQ(net_link.newest_server_tick, newest_tick);

    // Server restart: a new race id, state 14, then the race again.
    rs_restart(&srv);
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RESTARTING; }, 50));
    ASSERT_TRUE(run_until([&] { return net_link.state == NET_RACING && net_link.race_id == srv.s->race_id; }, 1500));
    EXPECT_EQ(net_link.race_id, srv.s->race_id);

    // The server's disconnect: offline, every value back.
    uint8_t bye[1] = {15};
    rs_send(&srv, *me, bye, 1);
    step();
    EXPECT_EQ(net_link.socket, -1);
    EXPECT_EQ(net_link.slot, (uint32_t)NET_NONE);
    EXPECT_EQ(net_link.race_id, 0u);
    EXPECT_EQ(net_link.server_tick_estimate, 0);
    EXPECT_TRUE(said("Disconnected"));
}

// Server reliable messages 0, 2, 2, 1: handled 0, 1, 2, each acknowledged;
// gaps beyond the window dropped unacknowledged; a foreign sender ignored.
TEST_F(NetClient, ReliableOrderingDuplicatesAndGaps)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    ASSERT_TRUE(me);
    auto send_rel = [&](uint32_t seq, const char* text) {
        std::vector<uint8_t> d(6 + strlen(text));
        d[0] = 17;
        rs_put32(d.data() + 1, seq);
        d[5] = 19;
        memcpy(d.data() + 6, text, strlen(text));
        rs_send(&srv, *me, d.data(), (int)d.size());
    };
    sent.clear();
    send_rel(0, "m-zero");
    send_rel(2, "m-two");
    send_rel(2, "m-two");
    send_rel(1, "m-one");
    send_rel(5000, "m-far");
    net_receive();
    EXPECT_EQ(count_of(sent, 18), 4); // not the far one: it was not kept
    EXPECT_EQ(net_link.in_expected, 3u);
    EXPECT_TRUE(said("m-zero"));
    EXPECT_TRUE(said("m-one"));
    EXPECT_TRUE(said("m-two"));
    EXPECT_FALSE(said("m-far"));
    EXPECT_TRUE(net_link.held.empty());
    // A foreign sender on loopback is not the server.
    sockaddr_in to = {};
    socklen_t tl = sizeof to;
    getsockname(net_link.socket, (sockaddr*)&to, &tl);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> d = {17, 3, 0, 0, 0, 19, 'f', 'o', 'e'};
    rs_send_foreign(to, d.data(), (int)d.size());
    net_receive();
    EXPECT_FALSE(said("foe"));
    EXPECT_EQ(net_link.in_expected, 3u);
    EXPECT_GE(net_link.datagrams_dropped, 1);
}

// The message ring's lines written since a write index, oldest first.
std::vector<std::string> ring_since(int mark)
{
    std::vector<std::string> out;
    const int n = (msg_ring_get()->write_index - mark + MSG_RING_LINES) % MSG_RING_LINES;
    for (int back = n; back >= 1; back--)
        out.push_back(msg_ring_line(back));
    return out;
}

// The client's own address on loopback, where a foreign socket can reach it.
sockaddr_in client_address(void)
{
    sockaddr_in to = {};
    socklen_t tl = sizeof to;
    getsockname(net_link.socket, (sockaddr*)&to, &tl);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// Oversized datagrams: a foreign socket's are dropped without a word, the
// server's show "WSAEMSGSIZE" once per receive call, however many came.
TEST_F(NetClient, OversizedFloodsNeitherFloodTheRingNorTheLog)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    ASSERT_TRUE(me);
    const sockaddr_in to = client_address();
    std::vector<uint8_t> big(NET_DATAGRAM_MAX + 400, 17);
    const int foe = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(foe, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(foe, (sockaddr*)&a, sizeof a), 0);
    const int flood = 60;
    for (int i = 0; i < flood; i++)
        ASSERT_EQ(sendto(foe, big.data(), big.size(), 0, (const sockaddr*)&to, sizeof to), (ssize_t)big.size());
    close(foe);
    const long long dropped = net_link.datagrams_dropped;
    int mark = msg_ring_get()->write_index;
    net_receive();
    EXPECT_EQ(ring_since(mark), std::vector<std::string>{});
    EXPECT_EQ(net_link.datagrams_dropped - dropped, flood);

    // The server's own: one line per call, and what follows still arrives,
    // a text of the server's shown as it came even when it says the word.
    const char* texts[] = {"past", nullptr, "WSAEMSGSIZE"};
    for (int call = 0; call < 3; call++) {
        for (int i = 0; i < 30; i++)
            rs_send(&srv, *me, big.data(), (int)big.size());
        std::vector<std::string> want = {"WSAEMSGSIZE"};
        if (texts[call]) {
            const std::string d = std::string("\x11\0\0\0\0\x13", 6) + texts[call];
            std::vector<uint8_t> rel(d.begin(), d.end());
            rs_put32(rel.data() + 1, net_link.in_expected);
            rs_send(&srv, *me, rel.data(), (int)rel.size());
            want.insert(want.begin(), texts[call]);
        }
        mark = msg_ring_get()->write_index;
        net_receive();
        EXPECT_EQ(ring_since(mark), want) << call;
    }
}

// A server's too-long datagram and then its "Disconnected" in one receive
// call: the closed link's failure is not shown later by the next link.
TEST_F(NetClient, FailureOfAClosedLinkStaysWithIt)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    ASSERT_TRUE(me);
    std::vector<uint8_t> big(NET_DATAGRAM_MAX + 400, 17);
    rs_send(&srv, *me, big.data(), (int)big.size());
    const uint8_t bye[1] = {15};
    rs_send(&srv, *me, bye, 1);
    int mark = msg_ring_get()->write_index;
    net_receive();
    EXPECT_EQ(ring_since(mark), std::vector<std::string>{"Disconnected\n"});
    ASSERT_LT(net_link.socket, 0);
    mark = msg_ring_get()->write_index;
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    for (const std::string& line : ring_since(mark))
        EXPECT_EQ(line.find("WSAEMSGSIZE"), std::string::npos) << line;
}

// 72 reliable messages from the server in reverse order, resent until
// acknowledged: every one is shown once and in order. A message is
// acknowledged only when it was kept, so those too far ahead come again.
TEST_F(NetClient, SeventyTwoReliableMessagesOutOfOrderAllArrive)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    ASSERT_TRUE(me);
    const uint32_t base = net_link.in_expected;
    const int total = 72;
    std::vector<int> acked(total, 0);
    const int mark = msg_ring_get()->write_index;
    int rounds = 0;
    for (; rounds < 10 && std::count(acked.begin(), acked.end(), 1) < total; rounds++) {
        sent.clear();
        for (int k = total - 1; k >= 0; k--) {
            if (acked[(size_t)k])
                continue;
            char text[16];
            snprintf(text, sizeof text, "rel-%d", k);
            std::vector<uint8_t> d(6 + strlen(text));
            d[0] = 17;
            rs_put32(d.data() + 1, base + (uint32_t)k);
            d[5] = 19;
            memcpy(d.data() + 6, text, strlen(text));
            rs_send(&srv, *me, d.data(), (int)d.size());
        }
        net_receive();
        for (const auto& d : sent)
            if (d.size() >= 13 && d[0] == 18 && rs_get32(d.data() + 9) - base < (uint32_t)total)
                acked[rs_get32(d.data() + 9) - base] = 1;
        EXPECT_LE(net_link.held.size(), (size_t)NET_HOLD_WINDOW);
    }
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(net_link.in_expected, base + total);
    EXPECT_TRUE(net_link.held.empty());
    std::vector<std::string> shown, want;
    for (const std::string& line : ring_since(mark))
        if (line.rfind("rel-", 0) == 0)
            shown.push_back(line);
    for (int k = 0; k < total; k++)
        want.push_back("rel-" + std::to_string(k));
    EXPECT_EQ(shown, want);
}

// Acknowledgements withheld: only the head is in flight, resent every
// half second; once acknowledged the next one goes.
TEST_F(NetClient, AcknowledgementsWithheld)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    srv.withhold_acks = 1;
    sent.clear();
    net_send_chat("one");
    net_send_chat("two");
    for (int i = 0; i < 128 * 2; i++)
        step();
    int ones = 0, twos = 0;
    for (const auto& d : sent)
        if (d[0] == 17) {
            ones += d[14] == 'o';
            twos += d[14] == 't';
        }
    EXPECT_GE(ones, 3);
    EXPECT_LE(ones, 5);
    EXPECT_EQ(twos, 0);
    // A wrong number removes nothing.
    rs_client* me = rs_find(&srv, net_link.slot);
    uint8_t ack[5] = {18};
    rs_put32(ack + 1, 7);
    rs_send(&srv, *me, ack, 5);
    net_receive();
    EXPECT_EQ(net_link.out_queue.size(), 2u);
    srv.withhold_acks = 0;
    ASSERT_TRUE(run_until([] { return net_link.out_queue.empty(); }, 400));
    ASSERT_EQ(srv.records[me->slot].chat.size(), 2u);
    EXPECT_EQ(srv.records[me->slot].chat[1], "two");
}

// Chat typed once the socket is open waits, even before the accept, then
// carries the header the server gave.
TEST_F(NetClient, ChatBeforeTheConnection)
{
    EXPECT_EQ(net_send_chat("early"), -1); // no socket
    connect();
    step();
    ASSERT_GE(net_link.socket, 0);
    ASSERT_GE(net_link.slot, NET_SLOTS); // not accepted yet
    EXPECT_EQ(net_send_chat("early"), 1);
    ASSERT_TRUE(run_until([] { return net_link.slot < NET_SLOTS; }, 200));
    // Queued again before the race: both arrive, in order, with the right
    // slot and id.
    EXPECT_EQ(net_send_chat("queued"), 1);
    ASSERT_TRUE(run_until([&] { return srv.records[0].chat.size() == 2; }, 1500));
    EXPECT_EQ(srv.records[0].chat[0], "early");
    EXPECT_EQ(srv.records[0].chat[1], "queued");
}

// World-state rows: remote, own, out of range, stale, beyond the datagram.
TEST_F(NetClient, WorldStateRows)
{
    add_server_only(0, 5);
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    uint8_t st[39];
    bikestate_pack(riders.bikes[0], st); // where it waits, apart from the own rider
    auto world = [&](std::vector<std::pair<int, uint32_t>> rows, int cut) {
        std::vector<uint8_t> d(17 + 47 * rows.size());
        d[0] = 11;
        rs_put32(d.data() + 1, srv.s->race_id);
        rs_put32(d.data() + 5, srv.s->tick);
        rs_put32(d.data() + 9, 0);
        rs_put32(d.data() + 13, (uint32_t)rows.size());
        for (size_t i = 0; i < rows.size(); i++) {
            uint8_t* r = d.data() + 17 + 47 * i;
            r[0] = (uint8_t)rows[i].first;
            r[1] = (uint8_t)(rows[i].first >> 8);
            r[2] = 3;
            rs_put32(r + 4, rows[i].second);
            memcpy(r + 8, st, 39);
        }
        rs_send(&srv, *me, d.data(), (int)d.size() - cut);
        net_receive();
    };
    const int own = (int)net_link.slot;
    riderhist_reset();
    const int own_newest = rider_histories[own].newest;
    world({{0, 500}, {own, 500}, {160, 500}, {65535, 500}}, 0);
    EXPECT_EQ(rider_histories[0].last_update_tick, 500);
    EXPECT_EQ(rider_histories[0].ping, 3);
    EXPECT_EQ(rider_histories[own].last_update_tick, 0); // never the own rider
    EXPECT_EQ(rider_histories[own].newest, own_newest);
    world({{0, 400}}, 0); // stale
    EXPECT_EQ(rider_histories[0].last_update_tick, 500);
    world({{0, 0x80000000u}}, 0); // beyond INT32_MAX
    EXPECT_EQ(rider_histories[0].last_update_tick, 500);
    world({{0, 510}, {0, 520}}, 10); // the second row is cut short
    EXPECT_EQ(rider_histories[0].last_update_tick, 510);
    EXPECT_TRUE(said("State packet too small"));
    // A row count far beyond the datagram.
    std::vector<uint8_t> d(17, 0);
    d[0] = 11;
    rs_put32(d.data() + 1, srv.s->race_id);
    rs_put32(d.data() + 5, srv.s->tick);
    rs_put32(d.data() + 13, 0xffffffffu);
    rs_send(&srv, *me, d.data(), 17);
    net_receive();
    EXPECT_EQ(net_link.state, NET_RACING);
}

// Kind-21 lap timing and kind-24 rules from the server.
TEST_F(NetClient, GateListsAndRules)
{
    add_server_only(0, 5);
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    // Entries: slot 0 gate 2 (kept), own slot (ignored), slot 200, a huge
    // gate index, a count far beyond the body.
    uint8_t b[8 + 12 * 4];
    rs_put32(b, srv.s->race_id);
    rs_put32(b + 4, 1000000);
    const uint32_t e[4][3] = {{0, 2, 900}, {net_link.slot, 1, 5}, {200, 1, 5}, {0, 0x7fffffffu, 5}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            rs_put32(b + 8 + 12 * i + 4 * k, e[i][k]);
    rs_queue_reliable(&srv, *me, 21, b, sizeof b);
    const char* rules[] = {"off_course_bias 4.5", "off_course_scale nan", "off_course_scale inf", "off_course_scale 2"};
    for (const char* r : rules)
        rs_queue_reliable(&srv, *me, 24, r, (int)strlen(r));
    rs_queue_reliable(&srv, *me, 24, "no_arcade", 9);
    ASSERT_TRUE(run_until([&] { return me->out.empty(); }, 600));
    bike* r0 = riders.bikes[0];
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0->ap.gates_passed, 3);
    EXPECT_EQ(r0->ap.gate_passages.count, 3);
    EXPECT_EQ(((int*)r0->ap.gate_passages.data)[2], 900);
    EXPECT_FLOAT_EQ(net_link.off_course_bias, 4.5f);
    EXPECT_FLOAT_EQ(net_link.off_course_scale, 2.0f);
    EXPECT_FLOAT_EQ(off_course_bias, 4.5f);
    EXPECT_EQ(net_link.no_arcade, 1);

    // Own passages go to the server as kind 21; a count cut back to 0 sends
    // nothing (no gate -1).
    bike* mine = riders.bikes[net_link.slot];
    ASSERT_TRUE(mine);
    race_set_gate_tick(mine, 0, 700);
    race_set_gate_tick(mine, 1, 800);
    mine->ap.gates_passed = 2;
    ASSERT_TRUE(run_until([&] { return !srv.records[me->slot].gates.empty(); }, 400));
    EXPECT_EQ(srv.records[me->slot].gates.back(), 1u);
    race_truncate(mine, 0);
    for (int i = 0; i < 200; i++)
        step();
    EXPECT_EQ(srv.records[me->slot].gates.size(), 1u);
    // A changed description goes as kind 3 while racing.
    me->desc.clear();
    net_description_changed();
    ASSERT_TRUE(run_until([&] { return net_link.out_queue.empty() && !net_link.description_changed; }, 400));
    for (int i = 0; i < 20; i++)
        step();
    EXPECT_FALSE(me->desc.empty());
}

// The server's results come in parts; the client takes a whole text or
// nothing: parts out of place, a length beyond the announced one, another
// race's id or control bytes drop it.
std::vector<std::string> results_taken;

TEST_F(NetClient, ResultsInPartsTakenWholeOrNotAtAll)
{
    connect();
    ASSERT_TRUE(run_until([] { return net_link.state == NET_RACING; }, 1500));
    rs_client* me = rs_find(&srv, net_link.slot);
    results_taken.clear();
    void (*saved)(const char*, int) = net_hooks.results;
    net_hooks.results = [](const char* t, int n) { results_taken.emplace_back(t, (size_t)n); };
    auto part = [&](uint32_t race, const std::string& whole, uint32_t at, const std::string& text) {
        std::vector<uint8_t> b(12);
        rs_put32(b.data(), race);
        rs_put32(b.data() + 4, (uint32_t)whole.size());
        rs_put32(b.data() + 8, at);
        b.insert(b.end(), text.begin(), text.end());
        rs_queue_reliable(&srv, *me, NET_KIND_RESULTS, b.data(), (int)b.size());
    };
    const uint32_t race = srv.s->race_id;
    const std::string text = "Time=0.00|Laps=1|Track=hollowcrest|Date=1\r\n   7 |        kx125 |    1 |\r\n";
    part(race, text, 0, text.substr(0, 20));
    part(race, text, 20, text.substr(20));
    part(race, text, 0, text.substr(0, 20));
    part(race, text, 30, text.substr(30));          // not where the last part ended
    part(race + 1, text, 0, text);                  // another race
    part(race, text, 0, text.substr(0, 10) + '\x1b' + text.substr(11));
    part(race, "ab", 0, "abc");                     // beyond its length
    ASSERT_TRUE(run_until([&] { return me->out.empty(); }, 600));
    net_hooks.results = saved;
    ASSERT_EQ(results_taken.size(), 1u);
    EXPECT_EQ(results_taken[0], text);
}

// Lag and loss on the receiving side.
TEST_F(NetClient, LagAndLoss)
{
    net_set_fake(0.5, 0);
    connect();
    step(false);
    ASSERT_GE(net_link.socket, 0);
    rs_receive(&srv);
    ASSERT_EQ(rs_count(&srv), 1);
    const double accepted_at = game_clock;
    // The accept waits half a second of game clock.
    ASSERT_TRUE(run_until([] { return net_link.state == NET_IDENTIFYING; }, 200, false));
    EXPECT_NEAR(game_clock - accepted_at, 0.5, 2.0 / 128);
    TearDown();
    SetUp();
    net_set_fake(0, 100);
    connect();
    for (int i = 0; i < 128 * 3; i++)
        step();
    EXPECT_EQ(net_link.state, NET_CONNECTING);
    EXPECT_GE(net_link.datagrams_dropped, 2);
    EXPECT_EQ(net_link.datagrams_in, 0);
}

// A name to resolve goes to a worker thread (the name service is a fake
// here); the tick goes on meanwhile.
TEST_F(NetClient, NameResolvedOffTheTick)
{
    auto saved = udp_name_lookup;
    static std::atomic<int> release{0};
    udp_name_lookup = [](const char* host, in_addr* out) {
        for (int i = 0; i < 2000 && !release.load(); i++)
            usleep(1000);
        if (strcmp(host, "racehost") != 0)
            return 0;
        out->s_addr = htonl(INADDR_LOOPBACK);
        return 1;
    };
    net_set_connect_target(("racehost:" + std::to_string(srv.port)).c_str());
    for (int i = 0; i < 20; i++)
        step(); // does not wait for the lookup
    EXPECT_EQ(net_link.socket, -1);
    EXPECT_EQ(net_link.resolving, 1);
    release = 1;
    ASSERT_TRUE(run_until([] {
        usleep(100);
        return net_link.state == NET_RACING;
    }, 4000));
    // An unknown name: "Can't resolve address".
    TearDown();
    SetUp();
    net_set_connect_target("nohost:1");
    ASSERT_TRUE(run_until([] {
        usleep(1000);
        return net_link.connect_target.empty();
    }, 2000));
    EXPECT_TRUE(said("Can't resolve address"));
    udp_name_lookup = saved;
    release = 0;
}

} // namespace
