// The network client's datagram handling in every connection state: the
// input is bursts of datagrams sent over 127.0.0.1 to a connected client,
// from the server's address or from a foreign socket, each burst taken by
// one call of the client's own receive, then one client step.
// Input: state byte, flags byte (bit 0: from a foreign socket, bit 1: the
// header fields of the link kept as they are, bit 2: simulated lag and
// loss, as "--lag" and "--loss" set them), then datagrams, each a 2-byte
// field and its bytes: the field's low 14 bits are the length (modulo
// 1152), bit 14 sends it from the other socket, bit 15 ends its burst.
// The client's promises are checked after every receive call: one
// "WSAEMSGSIZE" line at most, nothing at all from a burst of foreign
// datagrams, every reliable message it acknowledged handled or held, and
// no row inside the ground in remote rider 3's history (slot 3 rides).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/msg_ring.h"
#include "fuzz/fuzz_game.h"
#include "game/app/game_clock.h"
#include "game/net/net_client.h"
#include "protocol/net_state_check.h"
#include "game/net/rider_history.h"

namespace {

int server = -1, foreign = -1;
sockaddr_in client_addr = {};
bool have_client = false;

int open_socket(void)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || bind(s, (sockaddr*)&a, sizeof a) != 0)
        abort();
    return s;
}

int port_of(int s)
{
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    getsockname(s, (sockaddr*)&a, &n);
    return ntohs(a.sin_port);
}

// Empties the server's socket; the last sender is the client. The
// sequences the client acknowledged go to `acks`.
void drain(std::vector<uint32_t>* acks = nullptr)
{
    uint8_t buf[2048];
    for (;;) {
        sockaddr_in from = {};
        socklen_t n = sizeof from;
        const ssize_t len = recvfrom(server, buf, sizeof buf, 0, (sockaddr*)&from, &n);
        if (len < 0)
            break;
        client_addr = from;
        have_client = true;
        if (acks && len == NET_LEN_C_ACK && buf[0] == NET_C_ACK)
            acks->push_back(net_get32(buf + 9));
    }
}

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_net: broken promise: %s\n", what);
        abort();
    }
}

// The lines the ring gained since write index `before` (fewer than its size).
std::vector<std::string> ring_since(int before)
{
    std::vector<std::string> lines;
    const int added = (msg_ring_get()->write_index - before + MSG_RING_LINES) % MSG_RING_LINES;
    for (int back = added; back >= 1; back--)
        lines.push_back(msg_ring_line(back));
    return lines;
}

// One burst taken by one receive call, and what the client promises of it.
void receive_burst(bool foreign_only, bool lag)
{
    const int ring_before = msg_ring_get()->write_index;
    const uint32_t expected = net_link.in_expected;
    const size_t held = net_link.held.size();
    const int state = net_link.state;
    net_receive();
    const std::vector<std::string> lines = ring_since(ring_before);
    int too_long = 0;
    for (const std::string& l : lines)
        too_long += l.rfind("WSAEMSGSIZE", 0) == 0;
    check(too_long <= 1, "more than one WSAEMSGSIZE line in one receive call");
    // Lag lets the server's earlier datagrams out later: only without it
    // is a burst of foreign datagrams known to hold nothing from the server.
    if (foreign_only && !lag) {
        const bool untouched = lines.empty() && net_link.in_expected == expected &&
                               net_link.held.size() == held && net_link.state == state;
        if (!untouched)
            fprintf(stderr, "fuzz_net: lines %zu (first '%s'), expected %u -> %u, held %zu -> %zu, state %d -> %d\n",
                    lines.size(), lines.empty() ? "" : lines[0].c_str(), expected, net_link.in_expected, held,
                    net_link.held.size(), state, net_link.state);
        check(untouched, "a foreign sender's datagram reached the client");
    }
    check(net_link.held.size() <= (size_t)NET_HOLD_WINDOW, "more held than the window");
    // No row inside the ground reached remote rider 3's history.
    const ground* g = current_ground->heights ? current_ground : nullptr;
    const rider_history& h3 = rider_histories[3];
    const rider_history_entry& e3 = h3.entries[h3.newest];
    check(e3.tick < 0 || net_check_state(g, e3.state, nullptr, 0) != NET_STATE_REFUSED,
          "a remote rider's state inside the ground taken");
    std::vector<uint32_t> acks;
    drain(&acks);
    // A link reset in the burst starts its sequences again.
    if (net_link.socket < 0 || net_link.in_expected < expected)
        return;
    for (uint32_t seq : acks) {
        bool kept = seq < net_link.in_expected;
        for (const held_message& m : net_link.held)
            kept = kept || m.sequence == seq;
        check(kept, "a reliable message acknowledged and then neither handled nor held");
    }
}

// The server's texts are shown as they come: one that says the client's
// own word would pass for its line, so the word is kept out of them.
void mask_client_word(std::string* d)
{
    static const char word[] = "WSAEMSGSIZE";
    for (size_t at = d->find(word); at != std::string::npos; at = d->find(word, at + 1))
        (*d)[at] = 'w';
}

// A client connected to the server socket (the connect datagram heard).
bool connect_client(void)
{
    net_reset_link();
    have_client = false;
    net_set_connect_target(("127.0.0.1:" + std::to_string(port_of(server))).c_str());
    for (int i = 0; i < 200 && !have_client; i++) {
        game_clock += 1.0 / 128;
        net_update();
        pollfd p = {server, POLLIN, 0};
        poll(&p, 1, 5);
        drain();
    }
    return have_client && net_link.socket >= 0;
}

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    static int restarts = 0;
    if (server < 0) {
        server = open_socket();
        foreign = open_socket();
        game_clock = 100;
        // Slot 3 a remote rider with a bike, so that its world-state rows
        // reach the state check (slot 1, the own one, rides too).
        net_link.roles[1] = NET_ROLE_PLAYER;
        net_link.roles[3] = NET_ROLE_REMOTE;
        net_link.slot = 1;
        net_riders[1].known = net_riders[3].known = 1;
        net_link.track_dir = track_list_dir(menu_option.track.index);
        race_restart(net_link.roles, 0, 0, 0, 3, 0);
        if (!riders.bikes[3])
            abort();
        // The race restart a race datagram asks for is counted, not run.
        net_hooks.race_restart = [](const int*, int, int) { restarts++; };
    }
    if (net_link.socket < 0 && !connect_client())
        abort();
    // What an earlier input left on the way (in the socket or the simulated
    // lag) is not this one's: every input starts with nothing in flight.
    {
        uint8_t buf[2048];
        while (recv(net_link.socket, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
        }
        net_link.lag_count = 0;
        net_link.lag_head = 0;
    }
    static const int states[] = {NET_CONNECTING, NET_IDENTIFYING, NET_TRACK_KNOWN, NET_RIDERS,
                                 NET_SET_UP,     NET_RACING,      NET_RESTARTING,  NET_LEAVING};
    fuzz::reader in{data, size};
    const int state = states[in.byte() % 8];
    const int flags = in.byte();
    if (!(flags & 2)) {
        net_link.state = state;
        net_link.slot = state == NET_CONNECTING ? NET_NONE : 1;
        net_link.id = 7;
        if (net_link.race_id == 0)
            net_link.race_id = 1;
    }
    net_set_fake(flags & 4 ? 0.02 : 0, flags & 4 ? 20 : 0);
    const bool lag = flags & 4;
    bool pending = false, foreign_only = true;
    for (int k = 0; in.n && k < 64 && net_link.socket >= 0; k++) {
        const uint16_t field = in.u16();
        const bool from_foreign = (flags & 1) != ((field >> 14) & 1);
        // Up to a little over the largest datagram: the oversized ones too.
        std::string d = in.take((field & 0x3fff) % (NET_DATAGRAM_MAX + 129));
        mask_client_word(&d);
        sendto(from_foreign ? foreign : server, d.data(), d.size(), 0, (const sockaddr*)&client_addr,
               sizeof client_addr);
        pending = true;
        foreign_only = foreign_only && from_foreign;
        if (field & 0x8000) {
            receive_burst(foreign_only, lag);
            game_clock += 1.0 / 128;
            pending = false;
            foreign_only = true;
        }
    }
    if (pending && net_link.socket >= 0)
        receive_burst(foreign_only, lag);
    if (net_link.socket >= 0)
        net_update();
    drain();
    return 0;
}
