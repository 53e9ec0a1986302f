// The Multiplayer screen's rider table reads each rider's ping as the race
// server measured it: a second rider whose datagrams take 80 ms to arrive
// shows about 10 ticks, the same the server keeps for it.
#include <gtest/gtest.h>

#include "game/net/net_client.h"
#include "game/app/game_clock.h"
#include "game/menus/menu_setup.h"
#include "game/net/support/net_test_util.h"
#include "game/net/support/race_server.h"
#include "server/support/proto_client.h"

namespace {

class NetPings : public net_test::client_fixture {};

TEST_F(NetPings, RiderTableShowsTheServersMeasuredPing)
{
    proto_client far;
    far.desc = "kx125\n9\nFar";
    far.delay = 0.08;
    ASSERT_TRUE(pc_open(&far, srv.port));
    connect();
    auto both = [&] {
        step();
        pc_step(&far, game_clock);
    };
    bool ready = false;
    for (int i = 0; i < 4000 && !ready; i++) {
        both();
        ready = net_link.state == NET_RACING && far.state == 11 && far.entry < NET_SLOTS &&
                far.slot < NET_SLOTS && net_link.roles[far.slot] == NET_ROLE_REMOTE &&
                net_link.race_id == srv.s->race_id;
    }
    ASSERT_TRUE(ready);
    for (int i = 0; i < 600; i++)
        both();
    const server_client* measured = rs_find(&srv, far.slot);
    ASSERT_TRUE(measured);
    EXPECT_GE(measured->ping, 7);
    EXPECT_LE(measured->ping, 14);
    int role = 0, ping = -1;
    const char *number = "", *bike = "", *name = "";
    ASSERT_TRUE(menu_setup_hooks.net_rider_row((int)far.slot, &role, &ping, &number, &bike, &name));
    EXPECT_EQ(role, NET_ROLE_REMOTE);
    EXPECT_STREQ(name, "Far");
    EXPECT_STREQ(number, "9");
    EXPECT_NEAR(ping, measured->ping, 2);
    pc_close(&far);
}

} // namespace
