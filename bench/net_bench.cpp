// The online client on loopback: 1024 world states of the largest size
// through the simulated-lag queue, the client's network cost per tick
// (net_update: receiving and applying world states, the own state, the
// history) in a race on "hollowcrest" with 40 remote riders, and the race
// step's cost with seven remote riders when one of them sends rows that
// would wedge a bike into the ground or into the own rider.
//
// Only 127.0.0.1 is used: a bound socket here plays the server.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_clock.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "game/app/app_hooks.h"
#include "game/app/game_clock.h"
#include "game/net/net_client.h"
#include "game/net/rider_history.h"
#include "game/race/race.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"

namespace {

int server_sock = -1;
sockaddr_in client_addr;

// The bench's "server": bound on loopback; the client's address is learnt
// from its first datagram.
bool open_server(udp_address* addr)
{
    server_sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(server_sock, (sockaddr*)&a, sizeof a) != 0 || getsockname(server_sock, (sockaddr*)&a, &n) != 0)
        return false;
    int big = 4 << 20;
    setsockopt(server_sock, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    memset(addr, 0, sizeof *addr);
    addr->length = 16;
    addr->addr = a;
    return true;
}

void learn_client(void)
{
    uint8_t d[2048];
    socklen_t n = sizeof client_addr;
    for (int i = 0; i < 1000; i++) {
        if (recvfrom(server_sock, d, sizeof d, MSG_DONTWAIT, (sockaddr*)&client_addr, &n) >= 0)
            return;
        usleep(1000);
    }
}

void drain_server(void)
{
    uint8_t d[2048];
    while (recv(server_sock, d, sizeof d, MSG_DONTWAIT) >= 0) {
    }
}

// A world state of `rows` rows for slots first.. at tick t.
int world_state(uint8_t* d, int first, int rows, uint32_t t, const uint8_t* state)
{
    d[0] = 11;
    net_put32(d + 1, net_link.race_id);
    net_put32(d + 5, t);
    net_put32(d + 9, 0);
    net_put32(d + 13, (uint32_t)rows);
    for (int i = 0; i < rows; i++) {
        uint8_t* r = d + 17 + 47 * i;
        r[0] = (uint8_t)(first + i);
        r[1] = 0;
        r[2] = 4;
        r[3] = 0;
        net_put32(r + 4, t);
        memcpy(r + 8, state, 39);
    }
    return 17 + 47 * rows;
}

void send_to_client(const uint8_t* d, int len)
{
    sendto(server_sock, d, (size_t)len, 0, (const sockaddr*)&client_addr, sizeof client_addr);
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/rv-net-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    setenv("XDG_DATA_HOME", dir, 1);
    if (!physics_world_create()) {
        fprintf(stderr, "net_bench: no physics world\n");
        return 1;
    }
    statue_contacts_connect();
    app_hooks_install();
    track_list_build();
    menu_option.track.index = track_list_find("hollowcrest");
    if (menu_option.track.index < 0) {
        fprintf(stderr, "net_bench: hollowcrest is not in the track list\n");
        return 1;
    }

    // The link as joined: slot 0 races, slots 1..40 are remote riders.
    net_link_state& n = net_link;
    if (!open_server(&n.server))
        return 1;
    n.socket = udp_open();
    n.connect_target = "bench";
    n.slot = 0;
    n.id = 1;
    n.race_id = 1;
    n.race_entry = 0;
    n.state = NET_RACING;
    n.track_dir = track_list_dir(menu_option.track.index);
    for (int s = 0; s <= 40; s++) {
        n.roles[s] = s == 0 ? NET_ROLE_PLAYER : NET_ROLE_REMOTE;
        net_riders[s] = {};
        net_riders[s].known = 1;
    }
    race_restart(n.roles, 0, 0, 0, 3, 0);
    uint8_t hello[1] = {0};
    udp_send(n.socket, hello, 1, &n.server);
    learn_client();
    uint8_t state[39];
    bikestate_pack(riders.bikes[1], state);

    // 1. Lag queue: 1024 world states of 21 rows (1004 bytes) with 0.1 s lag.
    net_set_fake(0.1, 0);
    uint8_t d[1024];
    uint8_t buf[1024];
    udp_address from;
    const int len = world_state(d, 1, 21, 100, state);
    double lag_time = 0;
    int released = 0;
    game_clock = 1000;
    for (int batch = 0; batch < 16; batch++) {
        // Batches the client socket's buffer holds whole.
        for (int i = 0; i < 64; i++)
            send_to_client(d, len);
        usleep(2000);
        const double t0 = bench_now();
        while (net_take(buf, &from) >= 0)
            released++;
        game_clock += 0.2; // all of them due now
        while (net_take(buf, &from) >= 0)
            released++;
        lag_time += bench_now() - t0;
    }
    printf("lag queue: %d of 1024 world states of %d bytes through, %.2f us each\n", released, len,
           lag_time / (released ? released : 1) * 1e6);
    net_set_fake(0, 0);

    // 2. Per tick with 40 remote riders: world states every fourth tick
    // (21 + 19 rows), the client's update, the race step.
    const int ticks = 1280;
    double net_time = 0, race_time = 0;
    n.server_tick_estimate = race_clock.tick = 1;
    n.newest_server_tick = 1;
    for (int t = 0; t < ticks; t++) {
        const uint32_t st = (uint32_t)race_clock.tick + 2;
        if (t % 4 == 0) {
            send_to_client(d, world_state(d, 1, 21, st, state));
            send_to_client(d, world_state(d, 22, 19, st, state));
        }
        game_clock += 1.0 / 128;
        const double t0 = bench_now();
        net_update();
        const double t1 = bench_now();
        race_step();
        race_time += bench_now() - t1;
        net_time += t1 - t0;
        if (t % 64 == 0)
            drain_server();
    }
    int fresh = 0;
    for (int s = 1; s <= 40; s++)
        fresh += rider_histories[s].last_update_tick > 0;
    printf("40 remote riders (%d updated): net_update %.1f us per tick, race step %.1f us per tick\n", fresh,
           net_time / ticks * 1e6, race_time / ticks * 1e6);

    // 3. Seven remote riders at rest on the ground and the own rider on the
    // grid, 10 s of race each: all rows clean; rider 3's rows at the bottom
    // of the height range under the own rider, steering and suspension at
    // an end (inside the ground); and his frame on the own rider's frame.
    // The race step (the world's physics) per tick must stay near the clean
    // figure: such rows are refused before they reach the world.
    for (int s = 0; s <= 40; s++)
        n.roles[s] = s == 0 ? NET_ROLE_PLAYER : s <= 7 ? NET_ROLE_REMOTE : 0;
    enum { CLEAN, UNDER, ON_TOP };
    auto race_cost = [&](int bad_rows) {
        race_restart(n.roles, 0, 0, 0, 3, 0);
        n.server_tick_estimate = race_clock.tick = 1;
        n.newest_server_tick = 1;
        riderhist_reset();
        uint8_t clean[8][39], bad[39];
        for (int s = 1; s <= 7; s++)
            bikestate_pack(riders.bikes[s], clean[s]);
        bikestate_pack(riders.bikes[0], bad);
        if (bad_rows == UNDER)
            bad[3] = bad[4] = bad[5] = 0;
        bad[17] = bad[18] = bad[19] = 0xff;
        double t = 0;
        for (int k = 0; k < ticks; k++) {
            if (k % 4 == 0) {
                const uint32_t st = (uint32_t)race_clock.tick + 2;
                world_state(d, 1, 7, st, clean[1]);
                for (int s = 1; s <= 7; s++)
                    memcpy(d + 17 + 47 * (s - 1) + 8, s == 3 && bad_rows != CLEAN ? bad : clean[s], 39);
                send_to_client(d, 17 + 47 * 7);
            }
            game_clock += 1.0 / 128;
            net_update();
            const double t0 = bench_now();
            race_step();
            t += bench_now() - t0;
            if (k % 64 == 0)
                drain_server();
        }
        return t / ticks;
    };
    const long long refused0 = n.states_refused;
    const double clean_cost = race_cost(CLEAN);
    const long long refused1 = n.states_refused;
    const double under_cost = race_cost(UNDER);
    const long long refused2 = n.states_refused;
    const double on_top_cost = race_cost(ON_TOP);
    printf("7 remote riders, race step per tick: clean %.1f us (%lld rows refused); rider 3 under the own rider inside "
           "the ground %.1f us (%.2f times, %lld refused); on the own rider %.1f us (%.2f times, %lld refused)\n",
           clean_cost * 1e6, refused1 - refused0, under_cost * 1e6, under_cost / clean_cost, refused2 - refused1,
           on_top_cost * 1e6, on_top_cost / clean_cost, n.states_refused - refused2);

    net_disconnect();
    close(server_sock);
    return 0;
}
