// The riders' states as they come: each checked against the race's ground
// before the others' games get it, what was refused counted per rider and
// summarised in the log.
#include <cstring>

#include "server/server.h"

int server_take_rider_state(server_state* s, server_client* c, uint32_t t, const uint8_t* state)
{
    const int ticks = c->has_state ? (int)(t - c->last_tick) : 0;
    const int verdict = net_check_state(s->track.floor, state, c->has_state ? c->state : nullptr, ticks);
    if (verdict == NET_STATE_REFUSED) {
        // The last good state stays what the others see.
        c->states_refused++;
        return 0;
    }
    if (verdict == NET_STATE_JUMPED)
        c->states_jumped++;
    c->last_tick = t;
    memcpy(c->state, state, NET_STATE_BYTES);
    c->has_state = 1;
    return 1;
}

void server_log_rider_states(server_state* s, double now)
{
    if (now - s->states_log_at < 10)
        return;
    bool any = false;
    for (server_client& c : s->clients) {
        if (!c.used || (c.states_refused == c.states_refused_logged && c.states_jumped == c.states_jumped_logged))
            continue;
        server_log("States: slot %u %s: %lld refused (inside the ground or without an orientation), %lld taken "
                   "without their speed (a jump)",
                   c.slot, c.rider.name.c_str(), c.states_refused - c.states_refused_logged,
                   c.states_jumped - c.states_jumped_logged);
        c.states_refused_logged = c.states_refused;
        c.states_jumped_logged = c.states_jumped;
        any = true;
    }
    if (any)
        s->states_log_at = now;
}
