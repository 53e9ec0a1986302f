// The connection: states, periodic sends, the server's packets and the
// reliable messages in both directions.
#include "game/net/net_client.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "bike/bike.h"
#include "bike/sim_clock.h"
#include "foundation/msg_ring.h"
#include "game/net/net_internal.h"
#include "game/net/rider_history.h"
#include "track/track_folder.h"
#include "track/track_hash.h"

net_link_state net_link;
net_hook_table net_hooks;

namespace {

// A name lookup on a worker thread: the game's tick never waits for the
// name service. The result is read once `done` is set.
struct lookup_job {
    // The worker gets its own copy of the text, since connect_target may be changed or cleared
    // while the lookup runs.
    std::string text;
    udp_address address = {};
    int ok = 0;
    // Stored last by the worker and loaded first by the game. That order makes the plain address
    // and ok fields complete by the time they are read.
    std::atomic<int> done{0};
};
// Dropping this pointer abandons a lookup without waiting for it. The worker holds its own
// reference, so the job stays alive until the thread ends and its late result is never read.
std::shared_ptr<lookup_job> lookup;

bike* own_bike(void)
{
    const net_link_state& n = net_link;
    return n.slot < NET_SLOTS && net_hooks.slot_bike ? net_hooks.slot_bike((int)n.slot) : nullptr;
}

// Common start of the small client packets: type in byte 0, slot at 1, id at 5, then the extra
// words from 9. Two words make 17 bytes; the 32-byte buffer has room for at most five.
void send_header(uint8_t type, int extra_words, const uint32_t* words)
{
    uint8_t d[32];
    d[0] = type;
    net_put32(d + 1, net_link.slot);
    net_put32(d + 5, net_link.id);
    for (int i = 0; i < extra_words; i++)
        net_put32(d + 9 + 4 * i, words[i]);
    net_send_raw(d, 9 + 4 * extra_words);
}

void send_connect(void)
{
    uint8_t d[NET_LEN_CONNECT] = {NET_C_CONNECT};
    // Tells the server only whether a password is set. The proof itself follows in
    // net_send_client_info, because it needs the id that the accept delivers.
    d[1] = net_link.password.empty() ? 0 : 1;
    net_put32(d + 5, NET_CLIENT_VERSION);
    net_send_raw(d, NET_LEN_CONNECT);
}

// Sends the packet that belongs to the current state. net_update repeats it once a second, so a
// lost datagram is made up for until a reply moves the state on.
void send_for_state(void)
{
    net_link_state& n = net_link;
    switch (n.state) {
    case NET_CONNECTING:
        msg_print("Contacting server\n");
        send_connect();
        break;
    case NET_IDENTIFYING:
        msg_print("Sending client info\n");
        net_send_client_info();
        break;
    case NET_TRACK_KNOWN:
        msg_print("Sending track acknowledgment\n");
        send_header(NET_C_TRACK_ACK, 1, &n.race_id);
        break;
    case NET_RIDERS: {
        msg_printf("Sending bike acknowledgment %d\n", (int)n.rider_ack_slot);
        uint32_t w[2] = {n.race_id, n.rider_ack_slot};
        send_header(NET_C_RIDER_ACK, 2, w);
        break;
    }
    case NET_SET_UP:
        send_header(NET_C_SET_UP, 1, &n.race_id);
        break;
    case NET_RESTARTING:
        msg_print("Sending restart\n");
        send_header(NET_C_RESTART_ACK, 1, &n.race_id);
        break;
    case NET_LEAVING:
        msg_print("Disconnecting\n");
        send_header(NET_C_DISCONNECT, 0, nullptr);
        break;
    default:
        break;
    }
}

// Shows a message and leaves (state 15, sent at once).
void leave(const char* text)
{
    msg_print(text);
    net_link.state = NET_LEAVING;
    net_link.last_send = 0;
    net_link.leaving_since = -1;
}

// Makes the one-second wait in net_update count as over, so the packet for a new state goes out at
// the next update without waiting out the interval.
void send_now(void) { net_link.last_send = 0; }

void racing_work(void)
{
    net_link_state& n = net_link;
    bike* b = own_bike();
    if (n.race_entry != NET_NONE && b) {
        const int count = b->ap.gates_passed;
        // A count cut back to 0 has no passage to report.
        if (count != n.last_gate_count && count > 0) {
            n.last_gate_count = count;
            const int tick = net_hooks.gate_tick ? net_hooks.gate_tick(b, count - 1) : -1;
            uint8_t body[12];
            net_put32(body, n.race_id);
            net_put32(body + 4, (uint32_t)(count - 1));
            net_put32(body + 8, (uint32_t)tick);
            net_queue_reliable(NET_KIND_GATES, body, 12);
        } else if (count != n.last_gate_count) {
            n.last_gate_count = count;
        }
    }
    net_send_state();
    // A change waits while a setup screen is open, so several edits go out as one message. The
    // flag stays set until then.
    if (n.description_changed && !(net_hooks.setup_screen_open && net_hooks.setup_screen_open())) {
        char text[NET_DESC_RELIABLE_LIMIT + 1];
        const int len = net_format_client_info(text, NET_DESC_RELIABLE_LIMIT);
        net_queue_reliable(NET_KIND_DESCRIPTION, text, len);
        n.description_changed = 0;
    }
}

void send_reliable_head(void)
{
    net_link_state& n = net_link;
    // Held until the accept: the server knows no slot before it, and a line
    // sent under slot 160 would only be refused.
    if (n.out_queue.empty() || n.socket < 0 || n.slot >= NET_SLOTS)
        return;
    // Only the oldest message is on its way at a time. It is repeated every half second until
    // packet 18 with its sequence number removes it from the queue, which keeps the messages in
    // order.
    reliable_message& m = n.out_queue.front();
    if (net_now() <= m.next_send)
        return;
    m.next_send = net_now() + 0.5;
    uint8_t d[NET_DATAGRAM_MAX + 1];
    d[0] = NET_C_RELIABLE;
    net_put32(d + 1, n.slot);
    net_put32(d + 5, n.id);
    net_put32(d + 9, m.sequence);
    d[13] = m.kind;
    int len = (int)m.body.size();
    if (len > NET_DATAGRAM_MAX - NET_LEN_C_RELIABLE)
        len = NET_DATAGRAM_MAX - NET_LEN_C_RELIABLE;
    memcpy(d + NET_LEN_C_RELIABLE, m.body.data(), (size_t)len);
    net_send_raw(d, NET_LEN_C_RELIABLE + len);
}

// Opens the connection once the target's address is known.
int begin_connect(void)
{
    // net_update calls this again and again while there is no socket. A numeric address is opened
    // in the same call; a name first starts a worker, and later calls poll it. Each failure clears
    // the target, otherwise the next update would try again and repeat the message.
    net_link_state& n = net_link;
    if (n.resolving) {
        if (!lookup || !lookup->done.load())
            return 0;
        n.resolving = 0;
        const int ok = lookup->ok;
        n.server = lookup->address;
        lookup.reset();
        if (!ok) {
            msg_print("Can't resolve address\n");
            n.connect_target.clear();
            return 0;
        }
    } else if (udp_text_is_numeric(n.connect_target.c_str())) {
        if (!udp_resolve(&n.server, n.connect_target.c_str(), UDP_DEFAULT_PORT)) {
            msg_print("Can't resolve address\n");
            n.connect_target.clear();
            return 0;
        }
    } else {
        auto job = std::make_shared<lookup_job>();
        job->text = n.connect_target;
        lookup = job;
        n.resolving = 1;
        // The thread is detached, so the captured shared pointer is what keeps the job valid if
        // the player leaves before the lookup ends.
        std::thread([job] {
            job->ok = udp_resolve(&job->address, job->text.c_str(), UDP_DEFAULT_PORT);
            job->done.store(1);
        }).detach();
        return 0;
    }
    n.socket = udp_open();
    if (n.socket < 0) {
        msg_print("Can't create socket\n");
        n.connect_target.clear();
        return 0;
    }
    n.state = NET_CONNECTING;
    // The first connect goes out right here, so the timer starts now and the repeat follows a
    // second later.
    n.last_send = net_now();
    send_connect();
    msg_print("Contacting server\n");
    return 1;
}

} // namespace

// Without a clock hook time stands still at 0, so none of the timed sends or timeouts come due.
double net_now(void) { return net_hooks.now ? net_hooks.now() : 0.0; }

// Only stores the target; net_update opens the connection. An empty target means that net_update
// does nothing at all.
void net_set_connect_target(const char* text)
{
    net_link.connect_target = text ? text : "";
}

void net_set_password(const char* text) { net_link.password = text ? text : ""; }

void net_set_fake(double lag, int loss)
{
    net_link.fake_lag = lag < 0 ? 0 : lag > 1 ? 1 : lag;
    net_link.fake_loss = loss < 0 ? 0 : loss > 100 ? 100 : loss;
}

void net_description_changed(void) { net_link.description_changed = 1; }

int net_send_raw(const uint8_t* bytes, int length)
{
    // The hook sees the datagram even when there is no socket, before the function returns -1.
    if (net_hooks.sent)
        net_hooks.sent(bytes, length);
    if (net_link.socket < 0)
        return -1;
    const int r = udp_send(net_link.socket, bytes, length, &net_link.server);
    if (r < 0 && udp_last_error())
        msg_printf("sendto error (%.100s)", udp_last_error());
    return r;
}

void net_send_client_info(void)
{
    net_link_state& n = net_link;
    uint8_t d[NET_DATAGRAM_MAX + 1];
    d[0] = NET_C_INFO;
    net_put32(d + 1, n.slot);
    net_put32(d + 5, n.id);
    net_password_proof(n.password.c_str(), n.id, d + 9);
    const int len = net_format_client_info((char*)d + NET_LEN_INFO, NET_DESC_INFO_LIMIT);
    net_send_raw(d, NET_LEN_INFO + len);
    // The packet carries the current description, so a change still waiting has been delivered
    // with it.
    n.description_changed = 0;
}

void net_queue_reliable(uint8_t kind, const void* body, int length)
{
    net_link_state& n = net_link;
    if (length < 0)
        length = 0;
    // 14 is the header send_reliable_head puts in front: type 1, slot 4, id 4, sequence 4 and kind
    // 1. Longer bodies are cut so that the whole fits one datagram.
    if (length > NET_DATAGRAM_MAX - 14)
        length = NET_DATAGRAM_MAX - 14;
    reliable_message m;
    // A time of 0 makes the message due as soon as it reaches the front of the queue.
    m.next_send = 0;
    m.sequence = n.out_sequence++;
    m.kind = kind;
    m.body.assign((const uint8_t*)body, (const uint8_t*)body + length);
    n.out_queue.push_back(std::move(m));
}

int net_send_chat(const char* text)
{
    net_link_state& n = net_link;
    if (n.socket < 0)
        return -1;
    // Before the accept too: the line waits in the queue and goes out once
    // the server has given the header.
    int len = (int)strlen(text);
    if (len > NET_CHAT_MAX)
        len = NET_CHAT_MAX;
    net_queue_reliable(NET_KIND_CHAT, text, len);
    return 1;
}

int net_request_restart(void)
{
    if (net_link.socket < 0 || net_link.slot >= NET_SLOTS)
        return 0;
    const uint32_t one = 1;
    send_header(NET_C_RESTART_REQUEST, 1, &one);
    msg_print("Requesting restart\n");
    return 1;
}

// The orderly way out: the state becomes NET_LEAVING and net_update repeats the disconnect until
// the server answers or three seconds pass. Before the accept there is no slot to give up, so the
// link is simply reset.
void net_leave(void)
{
    net_link_state& n = net_link;
    // A lookup in progress has no socket either, but must not end here. It goes on to the
    // connecting branch, where the reset drops the job.
    if (n.socket < 0 && !n.resolving) {
        n.connect_target.clear();
        return;
    }
    if (n.state == NET_CONNECTING) {
        msg_print("Disconnected\n");
        net_reset_link();
        return;
    }
    n.state = NET_LEAVING;
    n.last_send = 0;
    n.leaving_since = -1;
}

// The quick way out: one disconnect is sent and the link is reset without waiting for an answer.
void net_disconnect(void)
{
    if (net_link.socket >= 0)
        send_header(NET_C_DISCONNECT, 0, nullptr);
    net_reset_link();
}

void net_reset_link(void)
{
    net_link_state& n = net_link;
    udp_close(n.socket);
    n.socket = -1;
    // A target left standing would make the next net_update connect again.
    n.connect_target.clear();
    n.resolving = 0;
    lookup.reset();
    // The rest state is also NET_CONNECTING, so the state alone does not show whether a connection
    // is open; the socket does.
    n.state = NET_CONNECTING;
    n.slot = NET_NONE;
    n.id = 0;
    n.race_id = 0;
    n.race_ticks = n.laps = n.start_tick = 0;
    n.race_entry = NET_NONE;
    // Both directions count from 0 on a new connection. Keeping an old value would make
    // take_reliable treat the new server's messages as repeats or as too far ahead.
    n.out_sequence = n.in_expected = 0;
    n.server_tick_estimate = 0;
    n.newest_server_tick = 0;
    n.last_send = 0;
    n.leaving_since = -1;
    n.last_gate_count = 0;
    n.results.clear();
    n.results_race = 0;
    n.description_changed = 0;
    n.no_arcade = 0;
    n.off_course_scale = 1.5f;
    n.off_course_bias = 10.0f;
    n.out_queue.clear();
    n.held.clear();
    n.lag_count = 0;
    n.lag_head = 0;
    n.datagrams_in = n.datagrams_dropped = 0;
    // Passes on the same defaults as set above, so the rules of the server just left do not carry
    // over into offline racing.
    if (net_hooks.rules_changed)
        net_hooks.rules_changed(0, 1.5f, 10.0f);
}

// One step of the connection, in a fixed order: open it if needed, read what has arrived, send the
// oldest reliable message, then do the work of the state. Reading first lets a state change be
// answered in the same update.
void net_update(void)
{
    net_link_state& n = net_link;
    if (n.connect_target.empty())
        return;
    if (n.socket < 0) {
        begin_connect();
        return;
    }
    net_clock_step();
    net_receive();
    // net_receive can reset the link when the server disconnects, and then there is nothing left
    // to send on.
    if (n.socket < 0)
        return;
    send_reliable_head();
    // A dead server never answers the disconnect: give up after 3 s.
    if (n.state == NET_LEAVING) {
        // The wait starts at the first update that finds the leaving state, not when leaving was
        // asked for.
        if (n.leaving_since < 0)
            n.leaving_since = net_now();
        else if (net_now() - n.leaving_since > 3.0) {
            msg_print("Disconnected\n");
            net_reset_link();
            return;
        }
    }
    if (n.state != NET_RACING) {
        if (net_now() - n.last_send < 1.0)
            return;
        n.last_send = net_now();
        send_for_state();
        return;
    }
    n.last_send = net_now();
    racing_work();
}

// --- Receiving ------------------------------------------------------------

namespace {

// Takes the race announcement: id at 1, ticks at 5, laps at 9, start tick at 13, a 20-byte track
// hash at 17 and the track name from 37 to the end. It ends in NET_TRACK_KNOWN with the data of
// the previous race cleared, or leaves when the track is not found.
void take_race(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < 37 || (n.state != NET_IDENTIFYING && n.state != NET_RESTARTING) || n.slot >= NET_SLOTS)
        return;
    const uint32_t id = net_get32(d + 1);
    // An id of 0 means that no race is known yet. After a restart notice the id is already set, so
    // an announcement of an older race is dropped.
    if (n.race_id != 0 && n.race_id != id)
        return;
    const uint32_t ticks = net_get32(d + 5), laps = net_get32(d + 9), start = net_get32(d + 13);
    // Larger values would turn negative when stored as int.
    if (ticks > INT32_MAX || laps > INT32_MAX || start > INT32_MAX)
        return;
    n.race_id = id;
    n.race_ticks = (int)ticks;
    n.laps = (int)laps;
    n.start_tick = (int)start;
    memcpy(n.track_hash, d + 17, 20);
    char name[NET_DATAGRAM_MAX + 1];
    memcpy(name, d + 37, (size_t)(len - 37));
    name[len - 37] = 0;
    const char* listed = net_hooks.listed_track ? net_hooks.listed_track(name) : nullptr;
    if (!listed) {
        net_clean_text(name);
        char text[200];
        snprintf(text, sizeof text, "Can't find track '%.150s'\n", name);
        leave(text);
        return;
    }
    // Keeps the hook's string, not the local name buffer, which is gone when this function
    // returns.
    n.track_dir = listed;
    n.state = NET_TRACK_KNOWN;
    send_now();
    net_clear_riders();
    for (int& r : n.roles)
        r = 0;
    n.race_entry = NET_NONE;
    n.rider_ack_slot = NET_NONE;
    n.newest_server_tick = 0;
    n.server_tick_estimate = 0;
    n.last_gate_count = 0;
    riderhist_reset();
}

void take_description(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < 9 || (n.state != NET_TRACK_KNOWN && n.state != NET_RIDERS) || net_get32(d + 1) != n.race_id)
        return;
    const uint32_t slot = net_get32(d + 5);
    if (slot >= NET_SLOTS)
        return;
    // Descriptions count only in rising slot order. After slot 5, a repeated 5 or a late 3 is
    // ignored, and the regular acknowledgment still names 5.
    if (n.rider_ack_slot != NET_NONE && n.rider_ack_slot >= slot)
        return;
    char text[NET_DATAGRAM_MAX + 1];
    memcpy(text, d + 9, (size_t)(len - 9));
    text[len - 9] = 0;
    net_parse_rider_info((int)slot, text);
    n.roles[slot] = NET_ROLE_REMOTE;
    n.rider_ack_slot = slot;
    n.state = NET_RIDERS;
    send_now();
}

void take_own_entry(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < 9 || (n.state != NET_TRACK_KNOWN && n.state != NET_RIDERS) || net_get32(d + 1) != n.race_id ||
        n.slot >= NET_SLOTS)
        return;
    const uint32_t entry = net_get32(d + 5);
    // NET_NONE itself is allowed: the player then has no entry in the race, and racing_work
    // reports no gates.
    if (entry > NET_NONE)
        return;
    n.roles[n.slot] = NET_ROLE_PLAYER;
    char text[NET_DATAGRAM_MAX + 1];
    memcpy(text, d + 9, (size_t)(len - 9));
    text[len - 9] = 0;
    net_parse_rider_info((int)n.slot, text);
    n.race_entry = entry;
    n.last_gate_count = 0;
    if (net_hooks.race_restart)
        net_hooks.race_restart(n.roles, n.race_ticks, n.laps);
    n.state = NET_SET_UP;
    send_now();
    // Without the server's track loaded the hashes cannot match.
    const bool same = track_dir && n.track_dir && strcmp(track_dir, n.track_dir) == 0 &&
                      memcmp(track_hash, n.track_hash, 20) == 0;
    // Leaving replaces the NET_SET_UP state set just above, so the set-up packet is not sent for a
    // track that differs from the server's.
    if (!same) {
        char text2[200];
        snprintf(text2, sizeof text2, "Client track modified - does not match server's track (%.100s)\n",
                 n.track_dir ? n.track_dir : "");
        leave(text2);
    }
}

void take_reliable(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < 6)
        return;
    const uint32_t seq = net_get32(d + 1);
    // Only a window ahead is kept, and only what is kept (or was handled
    // before) is acknowledged: the server sends the rest again.
    if (seq > n.in_expected && seq - n.in_expected > NET_HOLD_WINDOW)
        return;
    uint8_t ack[13];
    // Repeats of messages already handled are acknowledged as well, since the earlier
    // acknowledgment may have been lost and the server would go on sending.
    ack[0] = 18;
    net_put32(ack + 1, n.slot);
    net_put32(ack + 5, n.id);
    net_put32(ack + 9, seq);
    net_send_raw(ack, 13);
    if (seq < n.in_expected)
        return;
    if (seq > n.in_expected) {
        auto it = n.held.begin();
        while (it != n.held.end() && it->sequence < seq)
            ++it;
        if (it != n.held.end() && it->sequence == seq)
            return;
        // Kept sorted by sequence number. One byte more than len is copied to include the zero
        // that net_receive puts behind the packet, which is why the size is reduced by one when
        // the message is handled.
        n.held.insert(it, held_message{seq, std::vector<uint8_t>(d, d + len + 1)});
        return;
    }
    net_handle_reliable(d, len);
    n.in_expected++;
    // Handles what the gap was holding up. With 5, 6 and 8 held, the arrival of 4 releases 4, 5
    // and 6, and 8 waits for 7. The socket test stops the loop if handling a message closed the
    // link.
    while (!n.held.empty() && n.held.front().sequence == n.in_expected && n.socket >= 0) {
        held_message m = std::move(n.held.front());
        n.held.erase(n.held.begin());
        net_handle_reliable(m.bytes.data(), (int)m.bytes.size() - 1);
        n.in_expected++;
    }
}

} // namespace

void net_receive(void)
{
    net_link_state& n = net_link;
    uint8_t d[NET_DATAGRAM_MAX + 2];
    udp_address from;
    while (n.socket >= 0) {
        const int len = net_take(d, &from);
        if (len < 0)
            break;
        // Ends the packet with a zero, so that the text of packet 16 can be used in place as a
        // string. The buffer is larger than a datagram to leave room for it.
        d[len] = 0;
        n.datagrams_in++;
        if (len < 1)
            continue;
        switch (d[0]) {
        case 1:
            msg_print("Server is full\n");
            break;
        case 2:
            // Only the first accept counts; a repeated one must not change the slot and id in use.
            if (len < 13 || n.state != NET_CONNECTING || n.slot != NET_NONE)
                break;
            if (net_get32(d + 1) >= NET_SLOTS)
                break;
            // Stored before the version check, so the disconnect sent after a mismatch carries the
            // slot and id the server gave.
            n.slot = net_get32(d + 1);
            n.id = net_get32(d + 5);
            if (net_get32(d + 9) != NET_SERVER_VERSION) {
                leave("Server version does not match client version\n");
            } else {
                n.state = NET_IDENTIFYING;
                send_now();
            }
            break;
        case 4:
            take_race(d, len);
            break;
        case 6:
            take_description(d, len);
            break;
        case 8:
            take_own_entry(d, len);
            break;
        case 10:
        case 11:
            if (n.slot < NET_SLOTS)
                net_take_time_or_world(d, len);
            break;
        case 13:
            break;
        case 14:
            // Only a higher race id starts a restart, so a repeated notice has no effect. Taking
            // over the new id here makes later packets of the old race fail their id checks.
            if (len >= 5 && n.slot < NET_SLOTS && (n.state == NET_SET_UP || n.state == NET_RACING) &&
                net_get32(d + 1) > n.race_id) {
                n.race_id = net_get32(d + 1);
                n.state = NET_RESTARTING;
                send_now();
            }
            break;
        case 15:
            msg_print("Disconnected\n");
            net_reset_link();
            // A failure of the link just closed is not shown by the next one.
            (void)net_take_failure();
            return;
        case 16: {
            char* text = (char*)d + 1;
            net_clean_text(text);
            leave(text);
            break;
        }
        case 17:
            take_reliable(d, len);
            break;
        case 18:
            // Only the front message is ever in flight, so an acknowledgment with another number
            // is a late repeat and is ignored.
            if (len >= 5 && !n.out_queue.empty() && n.out_queue.front().sequence == net_get32(d + 1))
                n.out_queue.pop_front();
            break;
        default:
            break;
        }
    }
    const char* failure = net_take_failure();
    if (n.socket >= 0 && failure)
        msg_print(failure);
}

namespace {

// The server's results text, in order (reliable messages come in order):
// each part must follow the last; a text is taken whole or not at all,
// and only as text.
void take_results(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < NET_RESULTS_HEADER || net_get32(d + 6) != n.race_id)
        return;
    const uint32_t total = net_get32(d + 10), at = net_get32(d + 14);
    const int part = len - NET_RESULTS_HEADER;
    if (at == 0 || n.results_race != n.race_id) {
        n.results.clear();
        n.results_race = n.race_id;
    }
    // at is first matched against the bytes already held, which are limited, so the sum cannot
    // wrap. With 600 of 1000 bytes held, a 400-byte part at 600 completes the text, while one at
    // 500 discards it.
    if (total > (uint32_t)NET_RESULTS_MAX || at != n.results.size() || at + (uint32_t)part > total) {
        n.results.clear();
        return;
    }
    for (int i = 0; i < part; i++) {
        const uint8_t ch = d[NET_RESULTS_HEADER + i];
        if (ch < 32 && ch != '\r' && ch != '\n') {
            n.results.clear();
            return;
        }
    }
    n.results.append((const char*)d + NET_RESULTS_HEADER, (size_t)part);
    if (n.results.size() == total) {
        if (net_hooks.results)
            net_hooks.results(n.results.data(), (int)n.results.size());
        n.results.clear();
    }
}

} // namespace

// Acts on one message already put in order by take_reliable: the kind is in byte 5 and the body
// starts at byte 6. The hooks are optional, and an unset one skips its effect.
void net_handle_reliable(const uint8_t* d, int len)
{
    net_link_state& n = net_link;
    if (len < 6)
        return;
    const uint8_t kind = d[5];
    if (kind == 19) {
        char text[NET_DATAGRAM_MAX + 1];
        memcpy(text, d + 6, (size_t)(len - 6));
        text[len - 6] = 0;
        net_clean_text(text);
        msg_print(text);
    } else if (kind == 21) {
        if (len < 14 || net_get32(d + 6) != n.race_id)
            return;
        uint32_t count = net_get32(d + 10);
        // Trusts the bytes present over the stated count: a 50-byte message holds (50 - 14) / 12 =
        // 3 passages, whatever it claims.
        const uint32_t room = (uint32_t)(len - 14) / 12;
        if (count > room)
            count = room;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* e = d + 14 + 12 * i;
            const uint32_t slot = net_get32(e), index = net_get32(e + 4), tick = net_get32(e + 8);
            // The player's own slot is skipped, because its passages come from the local bike and
            // are reported by racing_work.
            if (slot >= NET_SLOTS || slot == n.slot || index >= NET_GATE_INDEX_MAX || tick > INT32_MAX)
                continue;
            bike* b = net_hooks.slot_bike ? net_hooks.slot_bike((int)slot) : nullptr;
            if (!b)
                continue;
            if (net_hooks.set_gate_tick)
                net_hooks.set_gate_tick(b, (int)index, (int)tick);
            // Index 4 leaves five passages, so gates the bike had locally beyond the reported one
            // are dropped.
            if (net_hooks.truncate)
                net_hooks.truncate(b, (int)index + 1);
        }
        if (net_hooks.update_standings)
            net_hooks.update_standings();
    } else if (kind == NET_KIND_RESULTS) {
        take_results(d, len);
    } else if (kind == 24) {
        char text[NET_DATAGRAM_MAX + 1];
        memcpy(text, d + 6, (size_t)(len - 6));
        text[len - 6] = 0;
        float v = 0;
        if (strcmp(text, "no_arcade") == 0) {
            n.no_arcade = 1;
            if (net_hooks.arcade_setting && net_hooks.arcade_setting())
                msg_print("Arcade physics disabled");
            if (net_hooks.arcade_off_all)
                net_hooks.arcade_off_all();
        } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
            // sscanf also reads words such as "nan" and "inf" as floats, and these must not reach
            // the rules.
            if (!std::isfinite(v))
                return;
            n.off_course_bias = v;
        } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
            if (!std::isfinite(v))
                return;
            n.off_course_scale = v;
        } else {
            // An unknown rule is ignored without telling the hook, as nothing has changed.
            return;
        }
        if (net_hooks.rules_changed)
            net_hooks.rules_changed(n.no_arcade, n.off_course_scale, n.off_course_bias);
    }
}
