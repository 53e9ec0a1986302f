// State exchange and the clock: the own state every fourth tick, the
// server's world states applied to remote riders, and the server tick.
#include <climits>
#include <cstring>

#include "bike/bike.h"
#include "bike/sim_clock.h"
#include "foundation/msg_ring.h"
#include "game/net/net_client.h"
#include "game/net/net_internal.h"
#include "protocol/net_state_check.h"
#include "game/net/rider_history.h"
#include "platform/volp_log.h"
#include "track/ground.h"

namespace {

bike* slot_bike(uint32_t slot)
{
    return slot < NET_SLOTS && net_hooks.slot_bike ? net_hooks.slot_bike((int)slot) : nullptr;
}

// Stores a state at the slot's newest entry when its tick is new.
void history_store(int slot, int tick, const uint8_t* state)
{
    rider_history& h = rider_histories[slot];
    if (h.entries[h.newest].tick != tick)
        riderhist_store(slot, tick, state);
}

// The loaded ground, when there is one.
const ground* client_ground(void) { return current_ground->heights ? current_ground : nullptr; }

// Feet between a remote frame and the own one below which the row is
// refused: two frames never come this close (riders side by side keep
// about 3 ft), and the own bike wedged into another one costs the contact
// solver many times a tick's budget.
constexpr double kClearance = 2.5;

// A row's verdict before it moves a bike: its slot's last row applied is
// the newest entry of its history.
int check_row(int slot, int tick, const uint8_t* state)
{
    const rider_history& h = rider_histories[slot];
    const rider_history_entry& last = h.entries[h.newest];
    const bool known = h.last_update_tick > 0 && last.tick == h.last_update_tick;
    const ground* g = client_ground();
    int verdict = net_check_state(g, state, known ? last.state : nullptr, known ? tick - h.last_update_tick : 0);
    if (bike* own = slot_bike(net_link.slot); own && verdict != NET_STATE_REFUSED && net_link.race_entry < NET_SLOTS) {
        double frame[3], rider[3];
        net_state_positions(g, state, frame, rider);
        const dReal* p = dBodyGetPosition(own->bodies[BIKE_FRAME]);
        const double dx = frame[0] - p[0], dy = frame[1] - p[1], dz = frame[2] - p[2];
        if (dx * dx + dy * dy + dz * dz < kClearance * kClearance) {
            verdict = NET_STATE_REFUSED;
            net_link.states_too_close++;
        }
    }
    net_link.states_refused += verdict == NET_STATE_REFUSED;
    net_link.states_jumped += verdict == NET_STATE_JUMPED;
    return verdict;
}

// What was refused, in the log at most every 10 s of race.
void log_row_checks(void)
{
    net_link_state& n = net_link;
    if (n.states_refused == n.states_refused_logged && n.states_jumped == n.states_jumped_logged)
        return;
    if (race_clock.tick - n.states_log_tick < 1280 && race_clock.tick >= n.states_log_tick)
        return;
    const long long close = n.states_too_close - n.states_too_close_logged;
    volp_log("Remote rider states: %lld refused (inside the ground, off the seat or without an orientation), %lld "
             "refused (too close to the own bike), %lld taken without their speed (a jump)\n",
             n.states_refused - n.states_refused_logged - close, close, n.states_jumped - n.states_jumped_logged);
    n.states_refused_logged = n.states_refused;
    n.states_too_close_logged = n.states_too_close;
    n.states_jumped_logged = n.states_jumped;
    n.states_log_tick = race_clock.tick;
}

void show_race_length(void)
{
    const net_link_state& n = net_link;
    const int minutes = (int)((double)n.race_ticks * (1.0 / 128) / 60 + 0.5);
    if (n.race_ticks == 0)
        msg_printf("%d laps", n.laps);
    else if (n.laps == 0)
        msg_printf("%d minutes", minutes);
    else
        msg_printf("%d minutes + %d laps", minutes, n.laps);
}

} // namespace

void net_clock_step(void)
{
    net_link_state& n = net_link;
    if (n.server_tick_estimate > 0 && n.server_tick_estimate < INT_MAX)
        n.server_tick_estimate++;
    bike* b = slot_bike(n.slot);
    if (n.race_entry < NET_SLOTS && b) {
        uint8_t s[BIKESTATE_BYTES];
        bikestate_pack(b, s);
        history_store((int)n.slot, race_clock.tick, s);
    }
}

void net_send_state(void)
{
    net_link_state& n = net_link;
    bike* b = slot_bike(n.slot);
    if (n.race_entry == NET_NONE || n.slot == NET_NONE || !b || race_clock.tick % 4 != 0)
        return;
    uint8_t d[NET_LEN_STATE];
    d[0] = NET_C_STATE;
    net_put32(d + 1, n.slot);
    net_put32(d + 5, n.id);
    net_put32(d + 9, n.race_id);
    net_put32(d + 13, n.newest_server_tick);
    net_put32(d + 17, (uint32_t)race_clock.tick);
    bikestate_pack(b, d + 21);
    net_send_raw(d, NET_LEN_STATE);
}

void net_take_time_or_world(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    const int world = d[0] == 11;
    if (len < (world ? NET_WORLD_HEADER : 13) || (n.state != NET_SET_UP && n.state != NET_RACING) ||
        net_get32(d + 1) != n.race_id)
        return;
    const uint32_t server_tick = net_get32(d + 5), echo = net_get32(d + 9);
    if (server_tick > INT32_MAX)
        return;
    const bool echo_ok = echo != 0 && echo <= INT32_MAX;
    if (!world) {
        if (echo_ok && n.slot < NET_SLOTS)
            rider_histories[n.slot].ping = race_clock.tick - (int)echo;
    } else {
        const uint32_t rows = net_get32(d + 13);
        for (uint32_t i = 0; i < rows; i++) {
            if ((long long)NET_WORLD_HEADER + (long long)NET_STATE_ROW * (i + 1) > len) {
                msg_print("State packet too small");
                break;
            }
            if (echo_ok && n.slot < NET_SLOTS)
                rider_histories[n.slot].ping = race_clock.tick - (int)echo;
            const uint8_t* r = d + NET_WORLD_HEADER + NET_STATE_ROW * i;
            const uint32_t slot = net_get16(r);
            const uint32_t tick = net_get32(r + 4);
            if (slot >= NET_SLOTS || slot == n.slot || tick > INT32_MAX)
                continue;
            bike* b = slot_bike(slot);
            if (!b || !net_hooks.slot_mode || net_hooks.slot_mode((int)slot) != 1)
                continue;
            rider_history& h = rider_histories[slot];
            if ((int)tick <= h.last_update_tick)
                continue;
            const int verdict = check_row((int)slot, (int)tick, r + 8);
            if (verdict == NET_STATE_REFUSED)
                continue;
            if (n.race_entry != NET_NONE) {
                // The first state after a reset says nothing of the speed:
                // the bike came from its parking spot; nor does a jump.
                const int span =
                    h.last_update_tick > 0 && verdict == NET_STATE_TAKEN ? (int)tick - h.last_update_tick : 0;
                bikestate_unpack(b, r + 8, 5, span);
            }
            h.ping = net_get16(r + 2);
            h.last_update_tick = (int)tick;
            history_store((int)slot, (int)tick, r + 8);
        }
    }
    log_row_checks();
    if (n.newest_server_tick == 0)
        race_clock.tick = (int)server_tick;
    if (server_tick > n.newest_server_tick) {
        n.newest_server_tick = server_tick;
        n.server_tick_estimate = (int)server_tick;
    }
    if (n.state == NET_SET_UP) {
        show_race_length();
        n.state = NET_RACING;
    }
}

double net_tick_lag(int* before_start)
{
    if (before_start)
        *before_start = race_clock.tick < net_link.start_tick;
    return (double)(net_link.server_tick_estimate - race_clock.tick - 1) * (1.0 / 128);
}
