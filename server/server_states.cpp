// The riders' states as they come: each checked against the race's ground
// before the others' games get it, what was refused counted per rider and
// summarised in the log.
#include <cstring>

#include "server/server.h"

int server_take_rider_state(server_state* s, server_client* c, uint32_t t, const uint8_t* state)
{
    const int ticks = c->has_state ? (int)(t - c->last_tick) : 0;
    int verdict = net_check_state(s->track.surface.get(), state, c->has_state ? c->state : nullptr, ticks);
    // A game's clock follows the server's from behind: a state stamped
    // far ahead of it would vouch for gates not yet ridden.
    if (t > s->tick + SERVER_GATE_AHEAD || t > 0x7fffffffu)
        verdict = NET_STATE_REFUSED;
    if (verdict == NET_STATE_REFUSED) {
        // The last good state stays what the others see.
        c->states_refused++;
        return 0;
    }
    if (verdict == NET_STATE_JUMPED)
        c->states_jumped++;
    // The racer's record of where he rode, for his gate reports.
    if (c->entry_race == s->race_id && c->entry < s->racers.size() && s->racers[c->entry].id == c->id) {
        std::deque<server_trace_point>& trace = s->racers[c->entry].trace;
        if (!c->has_state)
            trace.clear();
        double frame[3], rider[3];
        net_state_positions(s->track.surface.get(), state, frame, rider);
        trace.push_back({(int)t, (float)frame[0], (float)frame[2], (uint8_t)(verdict == NET_STATE_JUMPED)});
        if (trace.size() > SERVER_TRACE_MAX)
            trace.pop_front();
    }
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
        server_log("States: slot %u %s: %lld refused (inside the ground, off the seat, ahead of the clock or "
                   "without an orientation), %lld taken without their speed (a jump)",
                   c.slot, c.rider.name.c_str(), c.states_refused - c.states_refused_logged,
                   c.states_jumped - c.states_jumped_logged);
        c.states_refused_logged = c.states_refused;
        c.states_jumped_logged = c.states_jumped;
        any = true;
    }
    if (any)
        s->states_log_at = now;
}
