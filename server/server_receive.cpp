// Every datagram from the network: length-checked against its layout before
// a field is read; a sender that is not a client can only connect.
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// Datagrams a client may send per second, and the burst it may save up
// (its states alone are 32 a second).
constexpr double kClientRate = 160, kClientBurst = 320;
// Connects a stranger may send per second.
constexpr double kStrangerRate = 2, kStrangerBurst = 4;

bool same(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

server_client* by_addr(server_state* s, const sockaddr_in& a)
{
    for (server_client& c : s->clients)
        if (c.used && same(c.addr, a))
            return &c;
    return nullptr;
}

bool take_token(double* tokens, double* at, double now, double rate, double burst)
{
    *tokens += (now - *at) * rate;
    *at = now;
    if (*tokens > burst)
        *tokens = burst;
    if (*tokens < 1)
        return false;
    *tokens -= 1;
    return true;
}

// A stranger's allowance: the table keeps the most recent senders; a new
// one takes the place of the one heard least recently.
bool stranger_may(server_state* s, const sockaddr_in& a)
{
    server_stranger* oldest = &s->strangers[0];
    for (server_stranger& t : s->strangers) {
        if (same(t.addr, a))
            return take_token(&t.tokens, &t.at, s->now, kStrangerRate, kStrangerBurst);
        if (t.at < oldest->at)
            oldest = &t;
    }
    oldest->addr = a;
    oldest->tokens = kStrangerBurst;
    oldest->at = s->now;
    return take_token(&oldest->tokens, &oldest->at, s->now, kStrangerRate, kStrangerBurst);
}

void send_accept(server_state* s, const server_client& c)
{
    uint8_t a[NET_LEN_ACCEPT] = {NET_S_ACCEPT};
    net_put32(a + 1, c.slot);
    net_put32(a + 5, c.id);
    net_put32(a + 9, NET_SERVER_VERSION);
    server_send(s, c.addr, a, sizeof a);
}

void send_message(server_state* s, const sockaddr_in& to, const char* text)
{
    uint8_t d[NET_DATAGRAM_MAX];
    d[0] = NET_S_MESSAGE;
    const int n = (int)strnlen(text, NET_DATAGRAM_MAX - 1);
    memcpy(d + 1, text, (size_t)n);
    server_send(s, to, d, 1 + n);
}

void take_connect(server_state* s, const sockaddr_in& from, const uint8_t* d, int len)
{
    if (len < NET_LEN_CONNECT)
        return;
    if (net_get32(d + 5) != NET_CLIENT_VERSION) {
        s->refused++;
        send_message(s, from, "Old client version: this server speaks version 14\n");
        return;
    }
    int riders = 0;
    server_client* freed = nullptr;
    for (server_client& c : s->clients) {
        riders += c.used;
        if (!c.used && !freed)
            freed = &c;
    }
    if (riders >= s->settings.max_riders || !freed) {
        s->refused++;
        const uint8_t full[1] = {NET_S_FULL};
        server_send(s, from, full, 1);
        return;
    }
    const uint32_t id = server_new_id(s);
    if (id == 0) {
        // Without the system's random source an id could be guessed: nobody joins.
        s->refused++;
        server_log("Refused: a join from %s (no random id from the system)", server_address_text(from).c_str());
        const uint8_t full[1] = {NET_S_FULL};
        server_send(s, from, full, 1);
        return;
    }
    server_client& c = *freed;
    const uint32_t slot = c.slot;
    c = server_client{};
    c.used = 1;
    c.slot = slot;
    c.addr = from;
    c.id = id;
    c.stage = 2;
    c.password_flag = d[1] != 0;
    c.heard = c.joined = s->now;
    c.tokens = kClientBurst;
    c.tokens_at = s->now;
    c.knock_tokens = kStrangerBurst;
    c.knock_at = s->now;
    server_log("Join: slot %u from %s", c.slot, server_address_text(from).c_str());
    send_accept(s, c);
}

// The race packet under the race id the client knows (a client that asks
// under an older one goes through the set-up and then hears of the restart).
void send_race(server_state* s, const server_client& c, uint32_t race_id)
{
    uint8_t d[NET_DATAGRAM_MAX];
    d[0] = NET_S_RACE;
    net_put32(d + 1, race_id);
    net_put32(d + 5, s->race_ticks);
    net_put32(d + 9, s->laps);
    net_put32(d + 13, s->start_tick);
    memcpy(d + 17, s->track.hash, 20);
    const int n = (int)std::min(s->track.dir.size(), (size_t)NET_DATAGRAM_MAX - NET_LEN_RACE);
    memcpy(d + NET_LEN_RACE, s->track.dir.data(), (size_t)n);
    server_send(s, c.addr, d, NET_LEN_RACE + n);
}

void send_time(server_state* s, const server_client& c)
{
    uint8_t t[NET_LEN_TIME] = {NET_S_TIME};
    net_put32(t + 1, s->race_id);
    net_put32(t + 5, s->tick);
    net_put32(t + 9, c.last_tick);
    server_send(s, c.addr, t, sizeof t);
}

// The client's entry in the current race: riders who come before the gate
// drop race; later ones watch until the next race (the others' games would
// not know their riders).
uint32_t entry_for(server_state* s, server_client& c, uint32_t race_id)
{
    if (race_id != s->race_id)
        return NET_NONE;
    if (c.entry_race == race_id)
        return c.entry;
    c.entry_race = race_id;
    c.entry = NET_NONE;
    if (s->phase == SERVER_WARMUP && s->racers.size() < NET_SLOTS) {
        server_racer r;
        r.slot = c.slot;
        r.id = c.id;
        r.rider = c.rider;
        c.entry = (uint32_t)s->racers.size();
        s->racers.push_back(std::move(r));
        server_log("Entry: %s in slot %u races as entry %u of race %u", c.rider.name.c_str(), c.slot, c.entry,
                   race_id);
    }
    return c.entry;
}

// The next other identified rider's description after `after` (160: from
// the first), else the own entry.
void send_next_rider(server_state* s, server_client& c, uint32_t race_id, uint32_t after)
{
    uint8_t d[NET_DATAGRAM_MAX];
    for (uint32_t i = after == NET_NONE ? 0 : after + 1; i < NET_SLOTS; i++) {
        const server_client& o = s->clients[i];
        if (!o.used || &o == &c || o.stage < 3)
            continue;
        d[0] = NET_S_RIDER;
        net_put32(d + 1, race_id);
        net_put32(d + 5, o.slot);
        const int n = (int)std::min(o.desc.size(), (size_t)NET_DATAGRAM_MAX - NET_LEN_RIDER);
        memcpy(d + NET_LEN_RIDER, o.desc.data(), (size_t)n);
        server_send(s, c.addr, d, NET_LEN_RIDER + n);
        return;
    }
    d[0] = NET_S_OWN_ENTRY;
    net_put32(d + 1, race_id);
    net_put32(d + 5, entry_for(s, c, race_id));
    const int n = (int)std::min(c.desc.size(), (size_t)NET_DATAGRAM_MAX - NET_LEN_RIDER);
    memcpy(d + NET_LEN_RIDER, c.desc.data(), (size_t)n);
    server_send(s, c.addr, d, NET_LEN_RIDER + n);
}

void greet(server_state* s, server_client& c)
{
    if (c.greeted)
        return;
    c.greeted = 1;
    // A client starts every link with the default rules: only others are sent.
    char rule[64];
    if (s->settings.off_course_scale != 1.5f) {
        snprintf(rule, sizeof rule, "off_course_scale %f", (double)s->settings.off_course_scale);
        server_queue(s, &c, NET_KIND_RULE, rule, (int)strlen(rule));
    }
    if (s->settings.off_course_bias != 10.0f) {
        snprintf(rule, sizeof rule, "off_course_bias %f", (double)s->settings.off_course_bias);
        server_queue(s, &c, NET_KIND_RULE, rule, (int)strlen(rule));
    }
    if (!s->settings.arcade)
        server_queue(s, &c, NET_KIND_RULE, "no_arcade", 9);
    if (!s->settings.motd.empty()) {
        const std::string m = server_clean(s->settings.motd.data(), (int)s->settings.motd.size(), NET_CHAT_MAX, 0);
        server_queue(s, &c, NET_KIND_CHAT, m.data(), (int)m.size());
    }
    char hello[160];
    snprintf(hello, sizeof hello, "%s joined", c.rider.name.c_str());
    for (server_client& o : s->clients)
        if (o.used && o.stage >= 3 && &o != &c)
            server_queue(s, &o, NET_KIND_CHAT, hello, (int)strlen(hello));
    // Riders known since this client connected were announced while it was
    // still identifying: it hears of them now.
    for (server_client& o : s->clients)
        if (o.used && o.stage >= 3 && &o != &c && o.identified >= c.joined) {
            snprintf(hello, sizeof hello, "%s joined", o.rider.name.c_str());
            server_queue(s, &c, NET_KIND_CHAT, hello, (int)strlen(hello));
        }
}

void take_info(server_state* s, server_client& c, const uint8_t* d, int len)
{
    if (len < NET_LEN_INFO)
        return;
    uint8_t want[4];
    net_password_proof(s->settings.password.c_str(), c.id, want);
    if (memcmp(want, d + 9, 4) != 0 && c.stage >= 3) {
        // A rider already in: the packet is refused and he keeps his place
        // (his own game never sends another proof than the first).
        s->refused++;
        if (!c.proof_refused++)
            server_log("Refused: slot %u %s resent its rider with a wrong password proof", c.slot,
                       c.rider.name.c_str());
        return;
    }
    if (memcmp(want, d + 9, 4) != 0) {
        server_log("Refused: slot %u from %s gave a wrong password proof", c.slot, server_address_text(c.addr).c_str());
        send_message(s, c.addr, s->settings.password.empty() ? "This server has no password\n" : "Wrong password\n");
        s->refused++;
        server_drop(s, &c, "refused");
        return;
    }
    const std::string before = c.stage >= 3 ? c.rider.number : "";
    c.desc = server_clean((const char*)d + NET_LEN_INFO, len - NET_LEN_INFO, NET_DESC_INFO_LIMIT, 1);
    c.rider = server_parse_rider(c.desc);
    if (c.stage < 3) {
        c.stage = 3;
        c.identified = s->now;
        greet(s, c);
        server_assign_number(s, &c, before);
        server_log("Rider: slot %u is %s, number %s on %s", c.slot, c.rider.name.c_str(), c.rider.number.c_str(),
                   c.rider.model.c_str());
        // The riders already set up learn of the new one only through a
        // restart: during the warm-up the race begins again for all.
        bool others = false;
        for (const server_client& o : s->clients)
            others = others || (o.used && &o != &c && o.stage >= 3);
        if (others && s->phase == SERVER_WARMUP)
            s->refresh_pending = 1;
    } else {
        server_assign_number(s, &c, before);
    }
    send_race(s, c, s->race_id);
}

void take_state(server_state* s, server_client& c, const uint8_t* d, int len)
{
    if (len < NET_LEN_STATE || c.stage < 9)
        return;
    const uint32_t race_id = net_get32(d + 9);
    if (race_id != s->race_id) {
        if (race_id < s->race_id) {
            uint8_t r[NET_LEN_RESTART] = {NET_S_RESTART};
            net_put32(r + 1, s->race_id);
            server_send(s, c.addr, r, sizeof r);
        }
        return;
    }
    const uint32_t echo = net_get32(d + 13), t = net_get32(d + 17);
    if (echo > 0 && echo <= s->tick) {
        // Two-way delay: the server tick it last saw against now (the
        // world state goes every fourth tick, so up to 3 ticks of it are
        // waiting, not travel).
        int sample = (int)(s->tick - echo) - 2;
        if (sample < 0)
            sample = 0;
        if (sample > 0xffff)
            sample = 0xffff;
        c.ping = c.ping == 0 ? sample : (3 * c.ping + sample + 2) / 4;
    }
    if (t > c.last_tick || !c.has_state)
        server_take_rider_state(s, &c, t, d + 21);
}

void handle_reliable(server_state* s, server_client& c, const uint8_t* d, int len);

void take_reliable(server_state* s, server_client& c, const uint8_t* d, int len)
{
    if (len < NET_LEN_C_RELIABLE)
        return;
    // Nothing is acknowledged before the rider is known: the client sends it
    // again, and by then its chat has a name to go under.
    if (c.stage < 3)
        return;
    const uint32_t seq = net_get32(d + 9);
    // Only what is kept, or was handled before, is acknowledged: a message
    // beyond the window comes again.
    if (seq > c.in_expected && seq - c.in_expected > SERVER_HOLD_WINDOW)
        return;
    if (seq > c.in_expected) {
        auto it = c.held.begin();
        while (it != c.held.end() && it->first < seq)
            ++it;
        if (it == c.held.end() || it->first != seq)
            c.held.insert(it, {seq, std::vector<uint8_t>(d, d + len)});
    }
    uint8_t ack[NET_LEN_S_ACK] = {NET_S_ACK};
    net_put32(ack + 1, seq);
    server_send(s, c.addr, ack, sizeof ack);
    if (seq != c.in_expected)
        return;
    handle_reliable(s, c, d, len);
    // Then the held ones that now come in order (a handled one may have
    // dropped the client).
    while (c.used && !c.held.empty() && c.held.front().first == c.in_expected) {
        const std::vector<uint8_t> m = std::move(c.held.front().second);
        c.held.erase(c.held.begin());
        handle_reliable(s, c, m.data(), (int)m.size());
    }
}

// One reliable message in its order.
void handle_reliable(server_state* s, server_client& c, const uint8_t* d, int len)
{
    c.in_expected++;
    const uint8_t kind = d[13];
    const uint8_t* body = d + NET_LEN_C_RELIABLE;
    const int n = len - NET_LEN_C_RELIABLE;
    if (kind == NET_KIND_CHAT) {
        // A burst of a few lines, then one a second: faster than a person types.
        c.chat_tokens = std::min(SERVER_CHAT_BURST, c.chat_tokens + (s->now - c.last_chat));
        c.last_chat = s->now;
        if (c.chat_tokens < 1.0)
            return;
        c.chat_tokens -= 1.0;
        const std::string text = server_clean((const char*)body, n, SERVER_CHAT_MAX, 0);
        const std::string line = c.rider.name + ": " + text;
        server_log("Chat: slot %u %s", c.slot, line.c_str());
        server_queue_all(s, NET_KIND_CHAT, line.data(), (int)line.size());
    } else if (kind == NET_KIND_GATES && n >= 12) {
        if (net_get32(body) == s->race_id)
            server_gate_report(s, &c, net_get32(body + 4), net_get32(body + 8));
    } else if (kind == NET_KIND_DESCRIPTION && c.stage >= 3) {
        const std::string before = c.rider.number;
        c.desc = server_clean((const char*)body, n, NET_DESC_RELIABLE_LIMIT, 1);
        c.rider = server_parse_rider(c.desc);
        server_assign_number(s, &c, before);
    }
}

void take_ack(server_state* s, server_client& c, const uint8_t* d, int len)
{
    if (len < NET_LEN_C_ACK)
        return;
    const uint32_t seq = net_get32(d + 9);
    for (auto it = c.out.begin(); it != c.out.end() && it - c.out.begin() < SERVER_OUT_WINDOW; ++it)
        if (it->sequence == seq && it->sent >= 0) {
            c.out.erase(it);
            c.acked++;
            return;
        }
}

// A voter on a restart: a rider entered in the race whose game rides in it
// (its states come), not one who watches or only holds a connection.
bool votes_on_restart(const server_state* s, const server_client& o)
{
    if (!o.used || o.stage < 9 || o.race_id != s->race_id || !o.has_state)
        return false;
    if (o.entry_race != s->race_id || o.entry >= s->racers.size())
        return false;
    const server_racer& r = s->racers[o.entry];
    return r.present && r.slot == o.slot && r.id == o.id;
}

void take_restart_request(server_state* s, server_client& c)
{
    // restart_vote: 1 voted, 2 told that he has no vote.
    if (c.stage < 3 || c.restart_vote == 1)
        return;
    if (!votes_on_restart(s, c)) {
        if (c.restart_vote == 2)
            return;
        c.restart_vote = 2;
        server_log("Restart request: slot %u %s does not ride in race %u", c.slot, c.rider.name.c_str(), s->race_id);
        const char* text = "Only riders in the race vote on a restart";
        server_queue(s, &c, NET_KIND_CHAT, text, (int)strlen(text));
        return;
    }
    c.restart_vote = 1;
    int votes = 0, riders = 0;
    for (const server_client& o : s->clients)
        if (votes_on_restart(s, o)) {
            riders++;
            votes += o.restart_vote == 1;
        }
    server_log("Restart request: slot %u %s (%d of %d)", c.slot, c.rider.name.c_str(), votes, riders);
    char text[160];
    snprintf(text, sizeof text, "%s asks for a restart (%d of %d)", c.rider.name.c_str(), votes, riders);
    server_queue_all(s, NET_KIND_CHAT, text, (int)strlen(text));
    if (2 * votes <= riders)
        return;
    const bool finisher = std::any_of(s->racers.begin(), s->racers.end(), [](const server_racer& r) { return r.finished != 0; });
    if (s->phase == SERVER_RACING && (finisher || s->leader_finish >= 0)) {
        // A race someone finished ends with its results; the same track
        // follows the pause.
        server_end_race(s, "a restart was voted");
        s->restart_after_pause = 1;
    } else {
        server_next_race(s, 0);
    }
}

void handle(server_state* s, const sockaddr_in& from, const uint8_t* d, int len)
{
    server_client* c = by_addr(s, from);
    if (s->hooks.before && s->hooks.before(s, c, d, len, s->hooks.user))
        return;
    if (len < 1)
        return;
    if (!c) {
        // Strangers may only knock, and only so often.
        if (!stranger_may(s, from)) {
            s->dropped++;
            return;
        }
        if (d[0] == NET_C_CONNECT) {
            take_connect(s, from, d, len);
            return;
        }
        s->dropped++;
        // A client that was dropped (it went silent too long) learns it
        // from its next datagrams: one byte, no more than the allowance.
        if (len >= NET_LEN_HEADER && d[0] != NET_C_DISCONNECT) {
            const uint8_t bye[1] = {NET_S_DISCONNECTED};
            server_send(s, from, bye, 1);
        }
        return;
    }
    // Anyone can send from a rider's address: what does not carry his slot
    // and id is never charged to his allowance, or his states and gates
    // could be starved by a flood of it.
    if (d[0] == NET_C_CONNECT) {
        // Its accept was lost: the same slot and id again, as often as a
        // stranger may knock.
        if (len >= NET_LEN_CONNECT && c->stage == 2 &&
            take_token(&c->knock_tokens, &c->knock_at, s->now, kStrangerRate, kStrangerBurst)) {
            c->heard = s->now;
            send_accept(s, *c);
        } else {
            c->junk++;
        }
        return;
    }
    if (len < NET_LEN_HEADER || net_get32(d + 1) != c->slot || net_get32(d + 5) != c->id) {
        // Counted, never answered.
        c->junk++;
        return;
    }
    if (!take_token(&c->tokens, &c->tokens_at, s->now, kClientRate, kClientBurst)) {
        s->dropped++;
        return;
    }
    c->heard = s->now;
    switch (d[0]) {
    case NET_C_INFO:
        take_info(s, *c, d, len);
        break;
    case NET_C_TRACK_ACK:
        // Answered for the race the client names, so that one caught by a
        // restart half-way still reaches its set-up and then hears of it.
        if (len >= NET_LEN_RACE_ID && c->stage >= 3)
            send_next_rider(s, *c, net_get32(d + 9), NET_NONE);
        break;
    case NET_C_RIDER_ACK:
        if (len >= NET_LEN_RIDER_ACK && c->stage >= 3)
            send_next_rider(s, *c, net_get32(d + 9), net_get32(d + 13));
        break;
    case NET_C_SET_UP:
        if (len >= NET_LEN_RACE_ID && c->stage >= 3) {
            const uint32_t race_id = net_get32(d + 9);
            if (race_id == s->race_id) {
                if (c->race_id != race_id || c->stage < 9) {
                    c->stage = 9;
                    c->race_id = race_id;
                    c->has_state = 0;
                    c->last_tick = 0;
                }
                send_time(s, *c);
            } else if (race_id < s->race_id) {
                c->stage = 9;
                c->race_id = race_id;
                uint8_t r[NET_LEN_RESTART] = {NET_S_RESTART};
                net_put32(r + 1, s->race_id);
                server_send(s, c->addr, r, sizeof r);
            }
        }
        break;
    case NET_C_STATE:
        take_state(s, *c, d, len);
        break;
    case NET_C_RESTART_REQUEST:
        if (len >= NET_LEN_RACE_ID)
            take_restart_request(s, *c);
        break;
    case NET_C_RESTART_ACK:
        if (len >= NET_LEN_RACE_ID && c->stage >= 3 && net_get32(d + 9) <= s->race_id) {
            c->stage = 3;
            send_race(s, *c, net_get32(d + 9));
        }
        break;
    case NET_C_DISCONNECT:
        server_drop(s, c, "left");
        break;
    case NET_C_RELIABLE:
        take_reliable(s, *c, d, len);
        break;
    case NET_C_ACK:
        take_ack(s, *c, d, len);
        break;
    default:
        break;
    }
}

} // namespace

int server_receive(server_state* s, double now)
{
    s->now = now;
    int n = 0;
    uint8_t d[NET_DATAGRAM_MAX + 1];
    while (n < SERVER_RECEIVE_MAX && s->sock >= 0) {
        sockaddr_in from = {};
        socklen_t fl = sizeof from;
        // One byte more than a datagram may have: a longer one is cut and
        // then refused for its length.
        const ssize_t len = recvfrom(s->sock, d, sizeof d, MSG_TRUNC, (sockaddr*)&from, &fl);
        if (len < 0)
            break;
        n++;
        s->received++;
        s->bytes_received += len;
        if (len > NET_DATAGRAM_MAX || fl != sizeof from || from.sin_family != AF_INET) {
            s->dropped++;
            continue;
        }
        handle(s, from, d, (int)len);
    }
    return n;
}

void server_send_time(server_state* s, const server_client& c) { send_time(s, c); }
