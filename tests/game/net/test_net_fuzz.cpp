// Garbage from the server's address in every client state: random types,
// lengths 0..1023 and bytes. The client must neither crash nor grow
// without bound (run under ASan/UBSan by the sanitizer build).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "foundation/strpool.h"
#include "game/app/game_clock.h"
#include "game/net/net_client.h"
#include "game/net/support/net_test_util.h"

namespace {

class NetFuzz : public net_test::client_fixture {};

uint32_t seed = 12345;
uint32_t draw(void)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

TEST_F(NetFuzz, RandomDatagramsInEveryState)
{
    connect();
    step(false); // the socket opens, the server hears the connect
    ASSERT_GE(net_link.socket, 0);
    rs_receive(&srv);
    ASSERT_EQ(rs_count(&srv), 1);
    sockaddr_in to = rs_newest(&srv)->addr;
    net_hook_table saved = net_hooks;
    static int restarts = 0;
    net_hooks.race_restart = [](const int*, int, int) { restarts++; };
    // The skin lists are pooled once, on their first use.
    char warm[] = "kx125|a|b|c|d\n1\nx";
    net_parse_rider_info(0, warm);
    const int pool_before = strpool_list()->count;
    const int states[] = {NET_CONNECTING, NET_IDENTIFYING, NET_TRACK_KNOWN, NET_RIDERS,
                          NET_SET_UP,     NET_RACING,      NET_RESTARTING,  NET_LEAVING};
    const uint8_t types[] = {1, 2, 4, 6, 8, 10, 11, 13, 14, 16, 17, 18, 21, 24, 255,
                             1, 2, 4, 6, 8, 10, 11, 14, 16, 17, 18, 17, 11, 15};
    uint8_t d[NET_DATAGRAM_MAX];
    int taken = 0, reconnects = 0;
    for (int round = 0; round < 3; round++) {
        for (int st : states) {
            for (int i = 0; i < 800; i++) {
                // Keep the link in this state with a known slot and race.
                net_link.state = st;
                net_link.slot = 1;
                net_link.id = 7;
                if (net_link.race_id == 0)
                    net_link.race_id = 1;
                const int len = (int)(draw() % (NET_DATAGRAM_MAX + 1));
                for (int k = 0; k < len; k++)
                    d[k] = (uint8_t)draw();
                if (len > 0)
                    d[0] = types[draw() % sizeof types];
                // Often a plausible header: the current race id and a small slot.
                if (len >= 9 && (draw() & 1)) {
                    rs_put32(d + 1, net_link.race_id);
                    rs_put32(d + 5, draw() % 200);
                }
                if (len >= 6 && d[0] == 17 && (draw() & 1)) {
                    rs_put32(d + 1, net_link.in_expected + draw() % 100);
                    d[5] = (uint8_t)(draw() % 3 == 0 ? 21 : draw() % 2 ? 24 : 19);
                    if (len >= 14 && d[5] == 21)
                        rs_put32(d + 6, net_link.race_id);
                }
                rs_send_to(&srv, to, d, len);
                net_receive();
                taken++;
                if (net_link.socket < 0) {
                    // Disconnected (type 15): join again.
                    SetUp();
                    connect();
                    step(false);
                    ASSERT_GE(net_link.socket, 0);
                    rs_receive(&srv);
                    ASSERT_GT(rs_count(&srv), 0);
                    to = rs_newest(&srv)->addr;
                    reconnects++;
                }
                ASSERT_LE(net_link.held.size(), (size_t)NET_HOLD_WINDOW);
                ASSERT_LE(net_link.out_queue.size(), 2000u);
                game_clock += 1.0 / 128;
            }
        }
    }
    printf("fuzz: %d datagrams, %d reconnects, %d restarts\n", taken, reconnects, restarts);
    EXPECT_GT(taken, 10000);
    EXPECT_GT(net_link.datagrams_in + reconnects, 100);
    if (strpool_list()->count != pool_before)
        ADD_FAILURE() << "pooled: " << *(const char**)util_array_at(strpool_list(), strpool_list()->count - 1);
    // No name from the garbage was pooled.
    net_hooks = saved;
}

} // namespace
