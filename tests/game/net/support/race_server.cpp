/*
 * Wraps the real server state for the tests and puts two hooks into it, one ahead of the server's
 * handling of a datagram and one in place of its sending. rs_open creates the state that the
 * pumping and sending calls use until rs_close frees it. The server's own replies go through the
 * send hook, where the test's knobs act, while rs_send and rs_send_to write to the socket directly
 * and are not affected by them.
 */
#include "game/net/support/race_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Only the message whose number the server expects next is recorded, so a resend of one already
// taken is not noted twice. The header has 14 bytes (type 1, slot 4, id 4, number 4, kind 1): chat
// text starts at 14, and the gate index, 4 bytes into the body, at 18.
int before_hook(server_state*, server_client* c, const uint8_t* d, int len, void* user)
{
    race_server& r = *(race_server*)user;
    if (r.before && r.before(r, c, d, len))
        return 1;
    // What each client sent, as the server takes it in order.
    if (c && c->stage >= 3 && len >= NET_LEN_C_RELIABLE && d[0] == NET_C_RELIABLE && net_get32(d + 1) == c->slot &&
        net_get32(d + 5) == c->id && net_get32(d + 9) == c->in_expected) {
        if (d[13] == NET_KIND_CHAT)
            r.records[c->slot].chat.emplace_back((const char*)d + 14, (size_t)(len - 14));
        else if (d[13] == NET_KIND_GATES && len >= 26)
            r.records[c->slot].gates.push_back(net_get32(d + 18));
    }
    return 0;
}

int send_hook(server_state* s, const sockaddr_in& to, const uint8_t* d, int len, void* user)
{
    race_server& r = *(race_server*)user;
    if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return -1; // loopback only, whatever a test asks
    // Returning len reports the datagram as sent, so the server sees a loss on the way and not a
    // failed send.
    if (r.withhold_acks && len > 0 && d[0] == NET_S_ACK)
        return len;
    if (r.drop_percent > 0) {
        // The upper bits modulo 100 give 0 to 99, so a drop_percent of 25 drops on 25 of the 100
        // values and 100 drops everything. With the same seed and the same sends, the same
        // datagrams are lost.
        r.drop_seed = r.drop_seed * 1103515245u + 12345u;
        if ((int)((r.drop_seed >> 16) % 100) < r.drop_percent)
            return len;
    }
    uint8_t copy[NET_DATAGRAM_MAX];
    if (len == NET_LEN_ACCEPT && d[0] == NET_S_ACCEPT && r.version != NET_SERVER_VERSION) {
        memcpy(copy, d, (size_t)len);
        net_put32(copy + 9, r.version);
        d = copy;
    }
    return (int)sendto(s->sock, d, (size_t)len, 0, (const sockaddr*)&to, sizeof to);
}

} // namespace

double rs_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

int rs_open(race_server* r, const uint8_t hash[20])
{
    r->s = new server_state;
    server_state& s = *r->s;
    s.settings.bind = "127.0.0.1";
    s.settings.port = 0;
    s.settings.warmup = 5;
    s.settings.timeout = 600;
    s.settings.max_riders = 8;
    server_track t;
    t.dir = "hollowcrest";
    if (hash)
        memcpy(t.hash, hash, 20);
    s.rotation.push_back(t);
    s.hooks.before = before_hook;
    s.hooks.send = send_hook;
    // The hooks get r back through this pointer, so the race_server must stay at its address while
    // it is open.
    s.hooks.user = r;
    std::string error;
    if (!server_open(&s, &error)) {
        delete r->s;
        r->s = nullptr;
        return 0;
    }
    r->port = s.port;
    server_begin(&s, rs_now());
    return 1;
}

void rs_close(race_server* r)
{
    if (!r->s)
        return;
    server_close(r->s);
    delete r->s;
    r->s = nullptr;
}

int rs_receive(race_server* r) { return server_receive(r->s, rs_now()); }

void rs_tick(race_server* r, int ticks)
{
    // heard is renewed before each tick, so that these silent clients don't run into the timeout.
    for (int k = 0; k < ticks; k++) {
        // A client that exists only here follows every restart at once.
        for (uint32_t slot : r->fakes)
            if (server_client* c = server_find(r->s, slot)) {
                c->race_id = c->entry_race = r->s->race_id;
                c->heard = rs_now();
            }
        server_tick(r->s, rs_now());
    }
}

void rs_send_to(race_server* r, const sockaddr_in& to, const void* bytes, int length)
{
    if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return;
    sendto(r->s->sock, bytes, (size_t)length, 0, (const sockaddr*)&to, sizeof to);
}

void rs_send(race_server* r, const rs_client& c, const void* bytes, int length)
{
    rs_send_to(r, c.addr, bytes, length);
}

void rs_send_foreign(const sockaddr_in& to, const void* bytes, int length)
{
    if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return;
    const int f = socket(AF_INET, SOCK_DGRAM, 0);
    if (f < 0)
        return;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so this sender differs from the server's address
    // by its port alone.
    bind(f, (sockaddr*)&a, sizeof a);
    sendto(f, bytes, (size_t)length, 0, (const sockaddr*)&to, sizeof to);
    close(f);
}

void rs_queue_reliable(race_server* r, rs_client& c, uint8_t kind, const void* body, int length)
{
    server_queue(r->s, &c, kind, body, length);
}

void rs_restart(race_server* r) { server_next_race(r->s, 0); }

rs_client* rs_find(race_server* r, uint32_t slot) { return server_find(r->s, slot); }

void rs_add_client(race_server* r, const rs_client& c)
{
    server_state& s = *r->s;
    server_client& n = s.clients[c.slot];
    n = c;
    n.used = 1;
    n.race_id = s.race_id;
    n.heard = rs_now();
    n.greeted = 1;
    n.rider = server_parse_rider(n.desc);
    n.entry_race = s.race_id;
    r->fakes.push_back(n.slot);
    // The given entry only says that the client races; its value is replaced by the next index in
    // racers. With two racers there, entry 0 becomes 2.
    if (n.entry < NET_SLOTS) {
        n.entry = (uint32_t)s.racers.size();
        server_racer racer;
        racer.slot = n.slot;
        racer.id = n.id;
        racer.rider = n.rider;
        s.racers.push_back(racer);
    }
}

int rs_count(race_server* r) { return server_client_count(r->s); }

rs_client* rs_newest(race_server* r)
{
    rs_client* best = nullptr;
    // With equal join times the later table slot wins because of >=; the result is null when no
    // slot is used.
    for (server_client& c : r->s->clients)
        if (c.used && (!best || c.joined >= best->joined))
            best = &c;
    return best;
}
