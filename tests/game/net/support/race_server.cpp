#include "game/net/support/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/ripemd160.h"

namespace {

bool same(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

rs_client* by_addr(race_server* s, const sockaddr_in& a)
{
    for (rs_client& c : s->clients)
        if (!c.gone && same(c.addr, a))
            return &c;
    return nullptr;
}

void send_race(race_server* s, rs_client& c)
{
    uint8_t d[1024];
    d[0] = 4;
    rs_put32(d + 1, s->race_id);
    rs_put32(d + 5, s->race_ticks);
    rs_put32(d + 9, s->laps);
    rs_put32(d + 13, s->start_tick);
    memcpy(d + 17, s->track_hash, 20);
    memcpy(d + 37, s->track.data(), s->track.size());
    rs_send(s, c, d, 37 + (int)s->track.size());
}

// The next other rider's description after `after` (160: from the start),
// else the own entry.
void send_next_rider(race_server* s, rs_client& c, uint32_t after)
{
    const rs_client* next = nullptr;
    for (const rs_client& o : s->clients)
        if (!o.gone && &o != &c && o.stage >= 3 && (after == 160 || o.slot > after) && (!next || o.slot < next->slot))
            next = &o;
    uint8_t d[1024];
    if (next) {
        d[0] = 6;
        rs_put32(d + 1, s->race_id);
        rs_put32(d + 5, next->slot);
        memcpy(d + 9, next->desc.data(), next->desc.size());
        rs_send(s, c, d, 9 + (int)next->desc.size());
        return;
    }
    d[0] = 8;
    rs_put32(d + 1, s->race_id);
    rs_put32(d + 5, c.entry);
    memcpy(d + 9, c.desc.data(), c.desc.size());
    rs_send(s, c, d, 9 + (int)c.desc.size());
}

void broadcast_reliable(race_server* s, const rs_client* except, uint8_t kind, const void* body, int len)
{
    for (rs_client& o : s->clients)
        if (!o.gone && &o != except && o.stage >= 2)
            rs_queue_reliable(s, o, kind, body, len);
}

void handle_reliable(race_server* s, rs_client& c, const uint8_t* d, int len)
{
    if (len < 14)
        return;
    const uint32_t seq = rs_get32(d + 9);
    if (!s->withhold_acks) {
        uint8_t ack[5] = {18};
        rs_put32(ack + 1, seq);
        rs_send(s, c, ack, 5);
    }
    if (seq != c.in_expected)
        return; // a repeat or a gap: the client resends in order
    c.in_expected++;
    const uint8_t kind = d[13];
    const std::string body((const char*)d + 14, (size_t)(len - 14));
    if (kind == 19) {
        c.chat.push_back(body);
        s->log.push_back("chat " + std::to_string(c.slot) + ": " + body);
        const std::string line = "rider " + std::to_string(c.slot) + ": " + body;
        broadcast_reliable(s, nullptr, 19, line.data(), (int)line.size());
    } else if (kind == 21 && len >= 26) {
        const uint32_t index = rs_get32(d + 18), t = rs_get32(d + 22);
        c.gates.push_back(index);
        uint8_t b[20];
        rs_put32(b, s->race_id);
        rs_put32(b + 4, 1);
        rs_put32(b + 8, c.slot);
        rs_put32(b + 12, index);
        rs_put32(b + 16, t);
        broadcast_reliable(s, &c, 21, b, 20);
    } else if (kind == 3) {
        c.desc = body;
    }
}

void handle(race_server* s, const sockaddr_in& from, const uint8_t* d, int len)
{
    rs_client* c = by_addr(s, from);
    if (s->before && s->before(*s, c, d, len))
        return;
    if (len < 1)
        return;
    const uint8_t type = d[0];
    if (type == 0) {
        if (len < 9)
            return;
        if (c) {
            uint8_t a[13] = {2};
            rs_put32(a + 1, c->slot);
            rs_put32(a + 5, c->id);
            rs_put32(a + 9, s->version);
            rs_send(s, *c, a, 13);
            return;
        }
        int live = 0;
        for (const rs_client& o : s->clients)
            live += !o.gone;
        if (live >= s->max_clients) {
            uint8_t full[1] = {1};
            rs_send_to(s, from, full, 1);
            return;
        }
        rs_client n;
        n.addr = from;
        n.slot = (uint32_t)s->clients.size();
        n.id = 0x12345678u + n.slot * 0x01010101u;
        n.stage = 2;
        int entries = 0;
        for (const rs_client& o : s->clients)
            entries += !o.gone && o.entry < 160;
        n.entry = s->warmup_entries ? 160 : (uint32_t)entries;
        s->clients.push_back(n);
        s->log.push_back("join " + std::to_string(n.slot));
        uint8_t a[13] = {2};
        rs_put32(a + 1, n.slot);
        rs_put32(a + 5, n.id);
        rs_put32(a + 9, s->version);
        rs_send(s, s->clients.back(), a, 13);
        return;
    }
    if (!c || len < 9 || rs_get32(d + 1) != c->slot || rs_get32(d + 5) != c->id)
        return;
    switch (type) {
    case 3: {
        if (len < 13)
            return;
        uint8_t want[4];
        rs_proof(s->password, c->id, want);
        if (memcmp(want, d + 9, 4) != 0) {
            s->log.push_back("bad proof " + std::to_string(c->slot));
            const char* m = "\x10" "Wrong password";
            rs_send(s, *c, m, (int)strlen(m));
            return;
        }
        c->desc.assign((const char*)d + 13, (size_t)(len - 13));
        if (c->stage < 3)
            c->stage = 3;
        send_race(s, *c);
        break;
    }
    case 5:
        if (len >= 13 && rs_get32(d + 9) == s->race_id)
            send_next_rider(s, *c, 160);
        break;
    case 7:
        if (len >= 17 && rs_get32(d + 9) == s->race_id)
            send_next_rider(s, *c, rs_get32(d + 13));
        break;
    case 9:
        if (len >= 13 && rs_get32(d + 9) == s->race_id) {
            c->stage = 9;
            c->race_id = s->race_id;
            uint8_t t[13] = {10};
            rs_put32(t + 1, s->race_id);
            rs_put32(t + 5, s->tick);
            rs_put32(t + 9, c->last_tick);
            rs_send(s, *c, t, 13);
        }
        break;
    case 11:
        if (len >= 60 && rs_get32(d + 9) == s->race_id) {
            const uint32_t t = rs_get32(d + 17);
            if (t > c->last_tick || !c->has_state) {
                c->last_tick = t;
                memcpy(c->state, d + 21, 39);
                c->has_state = 1;
            }
        }
        break;
    case 13:
        s->log.push_back("restart request " + std::to_string(c->slot));
        rs_restart(s);
        break;
    case 14:
        if (len >= 13 && rs_get32(d + 9) == s->race_id) {
            c->stage = 3;
            send_race(s, *c);
        }
        break;
    case 15: {
        uint8_t bye[1] = {15};
        rs_send(s, *c, bye, 1);
        c->gone = 1;
        s->log.push_back("leave " + std::to_string(c->slot));
        break;
    }
    case 17:
        handle_reliable(s, *c, d, len);
        break;
    case 18:
        if (len >= 13 && !c->out.empty() && rs_get32(c->out.front().data() + 1) == rs_get32(d + 9)) {
            c->out.pop_front();
            c->out_sent = -1;
        }
        break;
    default:
        break;
    }
}

void send_world(race_server* s, rs_client& c)
{
    uint8_t d[1024];
    int rows = 0;
    auto flush = [&] {
        d[0] = 11;
        rs_put32(d + 1, s->race_id);
        rs_put32(d + 5, s->tick);
        rs_put32(d + 9, c.last_tick);
        rs_put32(d + 13, (uint32_t)rows);
        rs_send(s, c, d, 17 + 47 * rows);
        rows = 0;
    };
    for (const rs_client& o : s->clients) {
        if (o.gone || &o == &c || !o.has_state || o.stage < 9)
            continue;
        uint8_t* r = d + 17 + 47 * rows;
        r[0] = (uint8_t)o.slot;
        r[1] = (uint8_t)(o.slot >> 8);
        r[2] = 8;
        r[3] = 0;
        rs_put32(r + 4, o.last_tick);
        memcpy(r + 8, o.state, 39);
        if (++rows == 21)
            flush();
    }
    flush();
}

} // namespace

void rs_put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t rs_get32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void rs_proof(const std::string& password, uint32_t id, uint8_t out[4])
{
    memset(out, 0, 4);
    if (password.empty())
        return;
    std::string bytes = password;
    for (int i = 0; i < 4; i++)
        bytes.push_back((char)(id >> (8 * i)));
    uint8_t digest[20];
    ripemd160_digest(bytes.data(), (int)bytes.size(), digest);
    for (int i = 0; i < 4; i++)
        out[i] = digest[3 - i];
}

double rs_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

int rs_open(race_server* s)
{
    s->sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (s->sock < 0)
        return 0;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    if (bind(s->sock, (sockaddr*)&a, sizeof a) != 0 || getsockname(s->sock, (sockaddr*)&a, &n) != 0) {
        close(s->sock);
        s->sock = -1;
        return 0;
    }
    fcntl(s->sock, F_SETFL, fcntl(s->sock, F_GETFL, 0) | O_NONBLOCK);
    s->port = ntohs(a.sin_port);
    return 1;
}

void rs_close(race_server* s)
{
    if (s->sock >= 0)
        close(s->sock);
    s->sock = -1;
}

int rs_receive(race_server* s, int limit)
{
    int n = 0;
    uint8_t d[2048];
    while (n < limit) {
        sockaddr_in from = {};
        socklen_t fl = sizeof from;
        const ssize_t len = recvfrom(s->sock, d, sizeof d - 1, 0, (sockaddr*)&from, &fl);
        if (len < 0)
            break;
        // Only loopback peers are served.
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        s->received++;
        n++;
        handle(s, from, d, (int)len);
    }
    return n;
}

void rs_tick(race_server* s, int ticks, double resend)
{
    for (int k = 0; k < ticks; k++) {
        s->tick++;
        for (rs_client& c : s->clients) {
            if (c.gone || c.stage < 9 || c.race_id != s->race_id)
                continue;
            if (s->tick % 4 == 0)
                send_world(s, c);
            if (s->tick % 16 == 0) {
                uint8_t t[13] = {10};
                rs_put32(t + 1, s->race_id);
                rs_put32(t + 5, s->tick);
                rs_put32(t + 9, c.last_tick);
                rs_send(s, c, t, 13);
            }
        }
    }
    const double now = rs_now();
    for (rs_client& c : s->clients) {
        if (c.gone || c.out.empty())
            continue;
        if (c.out_sent < 0 || now - c.out_sent >= resend) {
            rs_send(s, c, c.out.front().data(), (int)c.out.front().size());
            c.out_sent = now;
        }
    }
}

void rs_send_to(race_server* s, const sockaddr_in& to, const void* bytes, int length)
{
    if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return; // loopback only, whatever a test asks
    if (s->drop_percent > 0) {
        s->drop_seed = s->drop_seed * 1103515245u + 12345u;
        if ((int)((s->drop_seed >> 16) % 100) < s->drop_percent)
            return;
    }
    sendto(s->sock, bytes, (size_t)length, 0, (const sockaddr*)&to, sizeof to);
    s->sent++;
}

void rs_send(race_server* s, const rs_client& c, const void* bytes, int length)
{
    rs_send_to(s, c.addr, bytes, length);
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
    bind(f, (sockaddr*)&a, sizeof a);
    sendto(f, bytes, (size_t)length, 0, (const sockaddr*)&to, sizeof to);
    close(f);
}

void rs_queue_reliable(race_server* s, rs_client& c, uint8_t kind, const void* body, int length)
{
    std::vector<uint8_t> d((size_t)(6 + length));
    d[0] = 17;
    rs_put32(d.data() + 1, c.out_sequence++);
    d[5] = kind;
    memcpy(d.data() + 6, body, (size_t)length);
    c.out.push_back(std::move(d));
}

void rs_restart(race_server* s)
{
    s->race_id++;
    s->tick = 0;
    for (rs_client& c : s->clients) {
        if (c.gone)
            continue;
        c.has_state = 0;
        c.last_tick = 0;
        uint8_t r[5] = {14};
        rs_put32(r + 1, s->race_id);
        rs_send(s, c, r, 5);
    }
    s->log.push_back("restart " + std::to_string(s->race_id));
}

rs_client* rs_find(race_server* s, uint32_t slot)
{
    for (rs_client& c : s->clients)
        if (!c.gone && c.slot == slot)
            return &c;
    return nullptr;
}
