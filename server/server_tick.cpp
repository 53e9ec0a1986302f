// One server tick: the race, the world states and times, the reliable
// resends and the timeouts.
#include <cstring>

#include "server/server.h"

namespace {

constexpr double kResend = 0.25;

void send_world(server_state* s, const server_client& c)
{
    uint8_t d[NET_DATAGRAM_MAX];
    int rows = 0;
    auto flush = [&] {
        d[0] = NET_S_WORLD;
        net_put32(d + 1, s->race_id);
        net_put32(d + 5, s->tick);
        net_put32(d + 9, c.last_tick);
        net_put32(d + 13, (uint32_t)rows);
        server_send(s, c.addr, d, NET_WORLD_HEADER + NET_STATE_ROW * rows);
        rows = 0;
    };
    int any = 0;
    for (const server_client& o : s->clients) {
        if (!o.used || &o == &c || !o.has_state || o.stage < 9 || o.race_id != s->race_id)
            continue;
        uint8_t* r = d + NET_WORLD_HEADER + NET_STATE_ROW * rows;
        net_put16(r, (uint16_t)o.slot);
        net_put16(r + 2, (uint16_t)o.ping);
        net_put32(r + 4, o.last_tick);
        memcpy(r + 8, o.state, NET_STATE_BYTES);
        any = 1;
        if (++rows == NET_WORLD_ROWS_MAX)
            flush();
    }
    if (rows > 0 || !any)
        flush();
}

void resend(server_state* s, server_client& c)
{
    int n = 0;
    for (server_out& m : c.out) {
        if (n++ >= SERVER_OUT_WINDOW)
            break;
        if (m.sent < 0 || s->now - m.sent >= kResend) {
            if (m.sent < 0)
                m.first_sent = s->now;
            m.sent = s->now;
            server_send(s, c.addr, m.bytes.data(), (int)m.bytes.size());
        }
    }
}

// Datagrams from riders' addresses without their slot and id (forged, or
// a stale program), per rider: one line each, at most every 10 s.
void log_junk(server_state* s, double now)
{
    if (now - s->junk_log_at < 10)
        return;
    bool any = false;
    for (server_client& c : s->clients) {
        if (!c.used || c.junk == c.junk_logged)
            continue;
        server_log("Junk: %lld datagrams from the address of slot %u %s without its slot and id", c.junk - c.junk_logged,
                   c.slot, c.rider.name.c_str());
        c.junk_logged = c.junk;
        any = true;
    }
    if (any)
        s->junk_log_at = now;
}

} // namespace

void server_tick(server_state* s, double now)
{
    s->now = now;
    s->tick++;
    server_race_step(s);
    for (server_client& c : s->clients) {
        if (!c.used)
            continue;
        // A rider sends its state 32 times a second; a client that only
        // watches sends nothing but acknowledgements, so it is dead when
        // its oldest message stays unacknowledged (or after a minute of silence).
        const bool watching = c.stage >= 9 && (c.entry_race != s->race_id || c.entry >= NET_SLOTS);
        const bool unanswered = !c.out.empty() && c.out.front().first_sent >= 0 &&
                                now - c.out.front().first_sent > s->settings.timeout;
        const double silence = now - c.heard;
        if (watching ? (unanswered || silence > 60 + s->settings.timeout) : silence > s->settings.timeout) {
            server_drop(s, &c, "timed out");
            continue;
        }
        if (c.stage >= 9 && c.race_id == s->race_id) {
            if (s->tick % NET_STATE_EVERY == 0)
                send_world(s, c);
            if (s->tick % 16 == 0)
                server_send_time(s, c);
        }
        if (!c.out.empty())
            resend(s, c);
    }
    // What a flood costs the log: one line per 10 s at most.
    if (s->dropped != s->dropped_logged && now - s->drop_log_at >= 10) {
        server_log("Dropped %lld datagrams from strangers, bad lengths or beyond the rate", s->dropped - s->dropped_logged);
        s->dropped_logged = s->dropped;
        s->drop_log_at = now;
    }
    log_junk(s, now);
    server_log_rider_states(s, now);
}
