/*
 * Drives one simulated client through a state machine over a non-blocking UDP socket. On each step
 * pc_step first sends delayed datagrams that are due, then feeds what arrived to take, which moves
 * the state on, and last sends what the new state calls for. Setting last_send to -10 makes the
 * next periodic send due at once, so an answer leaves in the same step as the datagram that caused
 * it. Chat and gate reports wait in a queue whose head is resent until acknowledged. Slot and
 * entry numbers from 160 up mean none assigned.
 */
#include "server/support/proto_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "protocol/net_protocol.h"

namespace {

// Draws from a seeded generator, so the same seed and the same calls lose the same datagrams. The
// upper bits are used because the low bits of such a generator repeat quickly. From rng 1 the
// first draw is 16838, and 16838 % 100 = 38, so that datagram is lost from 39 percent up.
bool lose(proto_client* c)
{
    if (c->loss_percent <= 0)
        return false;
    c->rng = c->rng * 1103515245u + 12345u;
    return (int)((c->rng >> 16) % 100) < c->loss_percent;
}

// Loss is decided before the delay, so a lost datagram takes no place in the queue. The due time
// counts from c->clock, which pc_step must have set for the current step.
void send(proto_client* c, const uint8_t* d, int len)
{
    if (lose(c))
        return;
    if (c->delay > 0) {
        c->delayed.emplace_back(c->clock + c->delay, std::vector<uint8_t>(d, d + len));
        return;
    }
    sendto(c->sock, d, (size_t)len, 0, (const sockaddr*)&c->server, sizeof c->server);
}

void send_header(proto_client* c, uint8_t type, std::vector<uint32_t> words)
{
    // Type, slot and id take 9 bytes, which leaves room for 13 words.
    uint8_t d[64] = {type};
    net_put32(d + 1, c->slot);
    net_put32(d + 5, c->id);
    for (size_t i = 0; i < words.size(); i++)
        net_put32(d + 9 + 4 * i, words[i]);
    send(c, d, 9 + 4 * (int)words.size());
}

// Repeats the message that the current state waits to have answered, which is how the join
// survives loss. State 11 has no case because pc_step does its sending itself.
void send_periodic(proto_client* c)
{
    switch (c->state) {
    case 0: {
        uint8_t d[9] = {NET_C_CONNECT};
        d[1] = c->password.empty() ? 0 : 1;
        net_put32(d + 5, NET_CLIENT_VERSION);
        send(c, d, 9);
        break;
    }
    case 3: {
        uint8_t d[NET_DATAGRAM_MAX] = {NET_C_INFO};
        net_put32(d + 1, c->slot);
        net_put32(d + 5, c->id);
        // The proof is computed from the id the server assigned, so it can be built only after
        // NET_S_ACCEPT. It sits in the 4 bytes before the description.
        net_password_proof(c->password.c_str(), c->id, d + 9);
        memcpy(d + 13, c->desc.data(), c->desc.size());
        send(c, d, 13 + (int)c->desc.size());
        break;
    }
    case 5: send_header(c, NET_C_TRACK_ACK, {c->race_id}); break;
    case 7: send_header(c, NET_C_RIDER_ACK, {c->race_id, c->ack_slot}); break;
    case 9: send_header(c, NET_C_SET_UP, {c->race_id}); break;
    case 14: send_header(c, NET_C_RESTART_ACK, {c->race_id}); break;
    case 15: send_header(c, NET_C_DISCONNECT, {}); break;
    default: break;
    }
}

// Each case checks length and state before it acts, so a late or repeated datagram of the join
// exchange changes nothing once the client has moved on. The caller guarantees at least one byte.
void take(proto_client* c, const uint8_t* d, int len)
{
    c->datagrams_in++;
    switch (d[0]) {
    case NET_S_FULL: c->full++; break;
    case NET_S_ACCEPT:
        if (len >= 13 && c->state == 0) {
            c->slot = net_get32(d + 1);
            c->id = net_get32(d + 5);
            c->state = 3;
            c->last_send = -10;
        }
        break;
    case NET_S_RACE:
        // A race_id of 0 accepts whichever race comes first. After a restart the id is already
        // set, so a leftover description of the previous race is refused.
        if (len >= 37 && (c->state == 3 || c->state == 14) && (c->race_id == 0 || c->race_id == net_get32(d + 1))) {
            c->race_id = net_get32(d + 1);
            c->race_ticks = net_get32(d + 5);
            c->laps = net_get32(d + 9);
            c->start_tick = net_get32(d + 13);
            memcpy(c->hash, d + 17, 20);
            c->track.assign((const char*)d + 37, (size_t)(len - 37));
            c->state = 5;
            // Both values mean nothing received yet: 160 lets any rider slot be the first, and a
            // server_tick of 0 lets the first time message set the race clock.
            c->ack_slot = 160;
            c->server_tick = 0;
            c->last_send = -10;
        }
        break;
    case NET_S_RIDER:
        // Slots must rise, though gaps are fine: after slot 3, a repeated 3 or a late 2 is ignored
        // and 5 is taken. A lost acknowledgement is made good by the periodic resend.
        if (len >= 9 && (c->state == 5 || c->state == 7) && net_get32(d + 1) == c->race_id &&
            (c->ack_slot == 160 || c->ack_slot < net_get32(d + 5))) {
            c->ack_slot = net_get32(d + 5);
            c->state = 7;
            c->last_send = -10;
        }
        break;
    case NET_S_OWN_ENTRY:
        if (len >= 9 && (c->state == 5 || c->state == 7) && net_get32(d + 1) == c->race_id) {
            c->entry = net_get32(d + 5);
            c->own_desc.assign((const char*)d + 9, (size_t)(len - 9));
            c->state = 9;
            c->last_send = -10;
        }
        break;
    case NET_S_TIME:
    case NET_S_WORLD:
        if (len >= 13 && (c->state == 9 || c->state == 11) && net_get32(d + 1) == c->race_id) {
            const uint32_t t = net_get32(d + 5);
            // The first time received starts the local race_tick, which pc_step then advances by
            // itself. server_tick follows the newest time and does not go back when datagrams
            // arrive out of order.
            if (c->server_tick == 0)
                c->race_tick = t;
            if (t > c->server_tick)
                c->server_tick = t;
            c->state = 11;
            if (d[0] == NET_S_WORLD && len >= 17) {
                const uint32_t rows = net_get32(d + 13);
                // A row is read only if it lies wholly inside the datagram, whatever count the
                // header gives. With 111 bytes two rows fit exactly (17 + 2 * 47), so a count of 3
                // still stops after two.
                for (uint32_t i = 0; i < rows && 17 + 47 * (i + 1) <= (uint32_t)len; i++) {
                    c->world_rows_seen++;
                    const uint8_t* row = d + 17 + 47 * i;
                    const uint32_t slot = net_get16(row), tick = net_get32(row + 4);
                    auto seen = c->row_tick.find(slot);
                    // A row counts as fresh only when its tick is newer than the last one for that
                    // slot; repeated states still add to world_rows_seen.
                    if (seen == c->row_tick.end() || tick > seen->second) {
                        c->row_tick[slot] = tick;
                        c->fresh_rows[slot]++;
                    }
                    const int ping = net_get16(d + 17 + 47 * i + 2);
                    if (ping > c->max_ping_seen)
                        c->max_ping_seen = ping;
                }
            }
        }
        break;
    case NET_S_RESTART:
        // Requiring a higher id makes a repeated notice harmless. Storing it now is what lets
        // NET_S_RACE recognise the new race.
        if (len >= 5 && (c->state == 9 || c->state == 11) && net_get32(d + 1) > c->race_id) {
            c->race_id = net_get32(d + 1);
            c->state = 14;
            c->restarts++;
            c->last_send = -10;
        }
        break;
    case NET_S_DISCONNECTED:
        c->disconnected = 1;
        c->state = -1;
        break;
    case NET_S_MESSAGE:
        c->messages.emplace_back((const char*)d + 1, (size_t)(len - 1));
        // The client answers a message by leaving: state 15 repeats the disconnect until the
        // server confirms it.
        if (c->state != -1)
            c->state = 15;
        break;
    case NET_S_RELIABLE: {
        if (len < 6)
            break;
        const uint32_t seq = net_get32(d + 1);
        // Acknowledged before the duplicate test, so a repeat whose first acknowledgement was lost
        // is acknowledged again.
        send_header(c, NET_C_ACK, {seq});
        if (seq < c->in_expected || seq - c->in_expected > 64)
            break;
        // Early messages wait here until the gap closes. If 4 is expected and 5 and 6 are held,
        // the arrival of 4 releases 4, 5 and 6 in order and in_expected becomes 7.
        c->held.emplace(seq, std::vector<uint8_t>(d, d + len));
        while (!c->held.empty() && c->held.begin()->first == c->in_expected) {
            // Moved out first, because the erase destroys the map node that owns it.
            const std::vector<uint8_t> m = std::move(c->held.begin()->second);
            c->held.erase(c->held.begin());
            c->taken.push_back(c->in_expected++);
            if (m[5] == NET_KIND_CHAT)
                c->texts.emplace_back((const char*)m.data() + 6, m.size() - 6);
            else if (m[5] == NET_KIND_GATES)
                c->gate_lists.emplace_back(m.begin() + 6, m.end());
        }
        break;
    }
    case NET_S_ACK:
        // Only the head is in flight, so an acknowledgement with another number is a late repeat
        // and must not remove a message still unsent.
        if (len >= 5 && !c->out.empty() && c->out.front().seq == net_get32(d + 1)) {
            c->out.pop_front();
            c->sent_acked++;
        }
        break;
    default: break;
    }
}

} // namespace

int pc_open(proto_client* c, int port)
{
    c->sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (c->sock < 0)
        return 0;
    // Without this, the receive loop in pc_step would block as soon as the socket ran empty.
    fcntl(c->sock, F_SETFL, fcntl(c->sock, F_GETFL, 0) | O_NONBLOCK);
    c->server.sin_family = AF_INET;
    c->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c->server.sin_port = htons((uint16_t)port);
    // Over the ground's middle, at the top of the height range: above any ground.
    pc_set_ride(c, 1u << 23, 0xffffff, 1u << 23);
    return 1;
}

void pc_close(proto_client* c)
{
    if (c->sock >= 0)
        close(c->sock);
    c->sock = -1;
}

// Call it once per tick, since race_tick advances by one per call. The clock is set first because
// send dates delayed datagrams by it.
void pc_step(proto_client* c, double now)
{
    c->clock = now;
    // With a constant delay the due times are in order, so looking at the front is enough.
    while (!c->delayed.empty() && c->delayed.front().first <= now) {
        const std::vector<uint8_t>& m = c->delayed.front().second;
        sendto(c->sock, m.data(), m.size(), 0, (const sockaddr*)&c->server, sizeof c->server);
        c->delayed.pop_front();
    }
    uint8_t d[2048];
    for (int n = 0; n < 4096; n++) {
        sockaddr_in from = {};
        socklen_t fl = sizeof from;
        const ssize_t len = recvfrom(c->sock, d, sizeof d, 0, (sockaddr*)&from, &fl);
        if (len < 0)
            break;
        // take reads the type byte, so empty datagrams are dropped here. Incoming loss is drawn
        // here, outgoing loss in send.
        if (len < 1 || from.sin_port != c->server.sin_port || lose(c))
            continue;
        take(c, d, (int)len);
    }
    if (c->state < 0)
        return;
    // A new message has next 0 and goes out at once, then again every half second until take
    // removes it. It waits for a slot because the header carries one.
    if (!c->out.empty() && now >= c->out.front().next && c->slot < 160) {
        proto_client::out_msg& m = c->out.front();
        m.next = now + 0.5;
        uint8_t b[NET_DATAGRAM_MAX] = {NET_C_RELIABLE};
        net_put32(b + 1, c->slot);
        net_put32(b + 5, c->id);
        net_put32(b + 9, m.seq);
        b[13] = m.kind;
        memcpy(b + 14, m.body.data(), m.body.size());
        send(c, b, 14 + (int)m.body.size());
    }
    if (c->state == 11) {
        c->race_tick++;
        if (c->race_tick % 4 == 0 && c->entry < 160) {
            uint8_t b[60] = {NET_C_STATE};
            net_put32(b + 1, c->slot);
            net_put32(b + 5, c->id);
            net_put32(b + 9, c->race_id);
            net_put32(b + 13, c->server_tick);
            net_put32(b + 17, c->race_tick);
            // The 39 bytes of the ride fill the datagram exactly: 21 + 39 = 60.
            memcpy(b + 21, c->ride, sizeof c->ride);
            send(c, b, 60);
        }
        // A client that only watches still speaks now and then.
        if (c->entry >= 160 && now - c->last_send >= 1.0) {
            c->last_send = now;
            send_header(c, NET_C_SET_UP, {c->race_id});
        }
        return;
    }
    if (now - c->last_send >= 1.0) {
        c->last_send = now;
        send_periodic(c);
    }
}

void pc_chat(proto_client* c, const std::string& text)
{
    c->out.push_back({c->out_seq++, NET_KIND_CHAT, std::vector<uint8_t>(text.begin(), text.end()), 0});
}

// The race id is fixed when the report is queued, so one still waiting at a restart keeps naming
// the race it belongs to.
void pc_gate(proto_client* c, uint32_t index, uint32_t tick)
{
    std::vector<uint8_t> b(12);
    net_put32(b.data(), c->race_id);
    net_put32(b.data() + 4, index);
    net_put32(b.data() + 8, tick);
    c->out.push_back({c->out_seq++, NET_KIND_GATES, b, 0});
}

void pc_disconnect(proto_client* c)
{
    c->state = 15;
    c->last_send = -10;
}

void pc_set_ride(proto_client* c, uint32_t x, uint32_t y, uint32_t z)
{
    memset(c->ride, 0, sizeof c->ride);
    // Positions are stored as three bytes, lowest first: 1 << 23 becomes 00 00 80.
    const uint32_t at[3] = {x, y, z};
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++)
            c->ride[3 * k + i] = (uint8_t)(at[k] >> (8 * i));
    // Both orientations the identity: w 1, x y z 0; the rider at the frame.
    for (int q : {9, 26}) {
        net_put16(c->ride + q, 65535);
        for (int k = 1; k < 4; k++)
            net_put16(c->ride + q + 2 * k, 32768);
    }
    for (int k = 0; k < 3; k++)
        net_put16(c->ride + 20 + 2 * k, 32768);
}
