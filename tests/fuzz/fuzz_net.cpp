// The network client's datagram handling in every connection state: the
// input is a burst of datagrams sent over 127.0.0.1 to a connected client,
// from the server's address or from a foreign socket, then taken by the
// client's own receive and one client step.
// Input: state byte, flags byte (bit 0: from a foreign socket, bit 1: the
// header fields of the link kept as they are, bit 2: simulated lag and
// loss, as "--lag" and "--loss" set them), then datagrams, each a
// 2-byte length (modulo 1152) and its bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_game.h"
#include "game/game_clock.h"
#include "game/net/net_client.h"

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

// Empties the server's socket; the last sender is the client.
void drain(void)
{
    uint8_t buf[2048];
    for (;;) {
        sockaddr_in from = {};
        socklen_t n = sizeof from;
        if (recvfrom(server, buf, sizeof buf, 0, (sockaddr*)&from, &n) < 0)
            break;
        client_addr = from;
        have_client = true;
    }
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
        // The race restart a race datagram asks for is counted, not run.
        net_hooks.race_restart = [](const int*, int, int) { restarts++; };
    }
    if (net_link.socket < 0 && !connect_client())
        abort();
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
    const int from = flags & 1 ? foreign : server;
    for (int k = 0; in.n && k < 32 && net_link.socket >= 0; k++) {
        // Up to a little over the largest datagram: the oversized ones too.
        const std::string d = in.take(in.u16() % (NET_DATAGRAM_MAX + 129));
        sendto(from, d.data(), d.size(), 0, (const sockaddr*)&client_addr, sizeof client_addr);
        net_receive();
        game_clock += 1.0 / 128;
    }
    if (net_link.held.size() > (size_t)NET_HOLD_WINDOW)
        abort();
    if (net_link.socket >= 0)
        net_update();
    drain();
    return 0;
}
