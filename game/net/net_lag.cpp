// Taking datagrams from the server, directly or through the simulated lag
// and loss of "--fake-lag" and "--fake-loss".
#include <cstring>

#include "game/net/net_client.h"
#include "foundation/crt_rand.h"
#include "game/net/net_internal.h"

namespace {

// Datagrams taken from the socket in one call at most: a flood cannot hold
// the tick.
constexpr int kTakeLimit = 4096;

// What the receive call will show when it ends.
const char* take_failure = nullptr;

// One datagram from the socket that the server sent: its length, or -1.
// Only the server's datagrams count: anything from elsewhere, too long or
// not, is dropped before a word is said of it.
int take_socket(uint8_t* buf, udp_address* from)
{
    net_link_state& n = net_link;
    for (int k = 0; k < kTakeLimit; k++) {
        const int len = udp_recv(n.socket, buf, NET_DATAGRAM_MAX, from);
        const char* error = len < 0 ? udp_last_error() : nullptr;
        const bool too_long = error && strcmp(error, "WSAEMSGSIZE") == 0;
        if (len < 0 && !too_long) {
            if (error)
                take_failure = error;
            return -1;
        }
        if (!udp_address_equal(from, &n.server)) {
            n.datagrams_dropped++;
            continue;
        }
        if (too_long) {
            take_failure = error;
            continue;
        }
        return len;
    }
    return -1;
}

} // namespace

const char* net_take_failure(void)
{
    const char* text = take_failure;
    take_failure = nullptr;
    return text;
}

int net_loss_draw(void)
{
    return crt_rand_next(&net_link.loss_rand);
}

int net_take(uint8_t* buf, udp_address* from)
{
    net_link_state& n = net_link;
    if (n.fake_lag <= 0 && n.fake_loss <= 0)
        return take_socket(buf, from);
    if (n.lag_queue.size() != NET_LAG_SLOTS)
        n.lag_queue.assign(NET_LAG_SLOTS, lag_entry{});
    const double now = net_now();
    while (n.lag_count < NET_LAG_SLOTS) {
        lag_entry& e = n.lag_queue[(size_t)((n.lag_head + n.lag_count) % NET_LAG_SLOTS)];
        const int len = take_socket(e.bytes, &e.from);
        if (len < 0)
            break;
        // Loss 100 drops every datagram: the draw is below 32768 always.
        if (net_loss_draw() * 100 < n.fake_loss * 32768) {
            n.datagrams_dropped++;
            continue;
        }
        e.length = len;
        e.arrival = now;
        n.lag_count++;
    }
    if (n.lag_count == 0)
        return -1;
    lag_entry& e = n.lag_queue[(size_t)n.lag_head];
    if (!(e.arrival + n.fake_lag < now))
        return -1;
    memcpy(buf, e.bytes, (size_t)e.length);
    *from = e.from;
    n.lag_head = (n.lag_head + 1) % NET_LAG_SLOTS;
    n.lag_count--;
    return e.length;
}
