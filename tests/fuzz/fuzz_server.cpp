// The race server's outside input: datagrams from senders in every client
// state, its settings file and the rider description text.
// Input: selector byte (modulo 3).
//  0: datagrams. A flags byte (bit 0: the race is past its gate drop; bit 1:
//     a password is set), then commands, each a control byte and, for a
//     datagram, a 2-byte length (modulo 1152) and its bytes. The control
//     byte's low 3 bits: 0 a stranger, 1 a sender whose connect the server
//     has just heard, 2 an accepted client, 3 an identified one, 4 one set
//     up for the race, 5 one of 72 further strangers (the next byte picks
//     it), 6 the server's receive and one tick, 7 the server's receive
//     alone. Bit 3: the slot and id of the sender written into the
//     datagram's header. Bits 4-7: the datagram sent that many times more.
//     The datagrams go over 127.0.0.1 to a server on a private port that
//     the same senders have just been brought into those states on (past
//     the drop, the racing one has ridden through gates 0 to 2, 256 ticks
//     apart from the drop on).
//  1: a settings file, read by the server's reader.
//  2: a rider description text.
// The server's promises are checked after every receive and tick: its
// tables and queues bounded, every slot where it belongs, its answers no
// more than what it heard, the cleaned texts within their limits, no rider
// state kept for the others that lies inside hollowcrest's ground.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "server/server.h"
#include "server/server_tracks.h"
#include "server/support/server_harness.h"

namespace {

constexpr int kRoles = 5, kStrangers = 72;
// Ticks between the gates the racing rider rides after the drop.
constexpr int kRideGap = 256;
int roles[kRoles], strangers[kStrangers];
sockaddr_in role_addr[kRoles];
long long stranger_sends = 0;

int open_socket(sockaddr_in* addr)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || bind(s, (sockaddr*)&a, sizeof a) != 0 || getsockname(s, (sockaddr*)&a, &n) != 0)
        abort();
    if (addr)
        *addr = a;
    return s;
}

server_client* client_of(server_state* s, const sockaddr_in& a)
{
    for (server_client& c : s->clients)
        if (c.used && c.addr.sin_port == a.sin_port && c.addr.sin_addr.s_addr == a.sin_addr.s_addr)
            return &c;
    return nullptr;
}

// The server's answers are counted, not sent: no socket of ours fills up.
int count_send(server_state* s, const sockaddr_in& to, const uint8_t*, int len, void*)
{
    if (!client_of(s, to))
        stranger_sends++;
    return len;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_server: broken promise: %s\n", what);
        abort();
    }
}

void check_state(const server_state* s)
{
    int used = 0;
    for (int i = 0; i < NET_SLOTS; i++) {
        const server_client& c = s->clients[i];
        check(c.slot == (uint32_t)i, "a slot away from its place");
        if (!c.used)
            continue;
        used++;
        check(c.out.size() <= (size_t)SERVER_OUT_QUEUE_MAX, "a reliable queue past its bound");
        check(c.desc.size() <= (size_t)NET_DESC_INFO_LIMIT, "a description past its limit");
        check(c.rider.name.size() <= (size_t)NET_NAME_MAX && c.rider.number.size() <= (size_t)NET_NUMBER_MAX &&
                  c.rider.model.size() <= 32,
              "a rider field past its limit");
        check(c.entry == NET_NONE || c.entry < s->racers.size() || c.entry_race != s->race_id,
              "an entry beyond the racers");
        check(c.rider.number.find('|') == std::string::npos, "a '|' in a rider number");
        for (int j = 0; j < i; j++) {
            check(!s->clients[j].used || s->clients[j].addr.sin_port != c.addr.sin_port ||
                      s->clients[j].addr.sin_addr.s_addr != c.addr.sin_addr.s_addr,
                  "one address in two slots");
            check(!s->clients[j].used || s->clients[j].stage < 3 || c.stage < 3 ||
                      s->clients[j].rider.number != c.rider.number,
                  "two riders with one number");
        }
        check(c.id != 0, "a connection id of 0");
    }
    check(used <= s->settings.max_riders && used <= NET_SLOTS, "more clients than the server takes");
    for (const server_client& c : s->clients)
        check(!c.used || !c.has_state || net_check_state(s->track.surface.get(), c.state, nullptr, 0) != NET_STATE_REFUSED,
              "a rider state inside the ground kept for the others");
    check(s->racers.size() <= (size_t)NET_SLOTS, "more racers than slots");
    for (const server_racer& r : s->racers)
        check(r.gates.size() <= (size_t)SERVER_GATES_MAX, "a racer's gates past their bound");
    // The race's authority: no passage before the drop or ahead of the
    // clock, no lap-closing gate skipped, and nobody finished unless a
    // rider passed every gate of the race's laps.
    const race_rules k = server_rules(s);
    bool finished = false, completed = false;
    for (const server_racer& r : s->racers) {
        bool closings = true;
        for (size_t x = 0; x < r.gates.size(); x++) {
            const int t = r.gates[x];
            check(t == -1 || (t > k.start_tick && t <= k.tick + SERVER_GATE_AHEAD),
                  "a gate before the drop or ahead of the clock");
            if (race_rule_closes_lap(&k, (int)x) && t < 0)
                closings = false;
        }
        check(closings, "a lap's closing gate skipped");
        finished = finished || r.finished;
        const int G = race_rule_closing_gate(&k, k.lap_target);
        completed = completed || (k.lap_target > 0 && k.lap_target < RACE_RULE_LAP_UNKNOWN &&
                                  (int)r.gates.size() > G);
    }
    check(!finished || completed, "a finish without the lap's gates");
    for (int i = 0; i < SERVER_STRANGERS; i++)
        for (int j = 0; j < i; j++)
            check(s->strangers[i].at == 0 || s->strangers[j].at == 0 ||
                      s->strangers[i].addr.sin_port != s->strangers[j].addr.sin_port,
                  "one stranger remembered twice");
}

int receive(server_state* s, double now)
{
    const long long before = stranger_sends;
    const int n = server_receive(s, now);
    check(n <= SERVER_RECEIVE_MAX, "more datagrams taken than a receive call takes");
    // One answer at most to a stranger per datagram heard: nobody makes
    // the server an amplifier against a third address.
    check(stranger_sends - before <= n, "more answers to strangers than datagrams");
    check_state(s);
    return n;
}

void tick(server_state* s, double now)
{
    server_tick(s, now);
    check_state(s);
}

void send_from(int sock, const server_state* s, const std::string& d)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)s->port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sock, d.data(), d.size(), 0, (const sockaddr*)&to, sizeof to);
}

std::string u32(uint32_t v)
{
    uint8_t b[4];
    net_put32(b, v);
    return std::string((const char*)b, 4);
}

std::string header(server_state* s, uint8_t type, int role)
{
    const server_client* c = client_of(s, role_addr[role]);
    return std::string(1, (char)type) + u32(c ? c->slot : 0) + u32(c ? c->id : 0);
}

std::string connect_datagram(int password)
{
    return std::string(1, (char)NET_C_CONNECT) + std::string(1, (char)password) + std::string(3, '\0') +
           u32(NET_CLIENT_VERSION);
}

// A new server on the same private port, its senders brought into their
// states through the protocol: 2 accepted, 3 identified, 4 set up for the
// race (entered in it), 1 has just sent its connect.
std::unique_ptr<server_state> fresh_server(int flags, double* now)
{
    static int sock = -1, port = 0;
    auto s = std::make_unique<server_state>();
    s->settings.bind = "127.0.0.1";
    s->settings.port = port;
    s->settings.log_dir = fuzz::home_dir();
    s->settings.max_riders = NET_SLOTS;
    if (flags & 2)
        s->settings.password = "gravel";
    // hollowcrest's own ground, for the riders' states.
    static const server_track hollowcrest = [] {
        server_track t;
        std::string error;
        if (!server_track_info("hollowcrest", &t, &error) || !t.surface) {
            fprintf(stderr, "fuzz_server: %s\n", error.c_str());
            abort();
        }
        return t;
    }();
    server_track k = hollowcrest;
    s->rotation.push_back(k);
    k.dir = "mesa";
    s->rotation.push_back(k);
    if (sock < 0) {
        std::string error;
        if (!server_open(s.get(), &error)) {
            fprintf(stderr, "fuzz_server: %s\n", error.c_str());
            abort();
        }
        sock = s->sock;
        port = s->port;
    }
    // The socket opened once, kept from input to input as server_open left it.
    s->sock = sock;
    s->port = port;
    for (uint32_t i = 0; i < NET_SLOTS; i++)
        s->clients[i].slot = i;
    s->hooks.send = count_send;
    // What an earlier input left waiting is not this one's.
    uint8_t drop[2048];
    while (recv(sock, drop, sizeof drop, 0) >= 0) {
    }
    *now = 1000;
    server_begin(s.get(), *now);
    for (int role = 2; role < kRoles; role++)
        send_from(roles[role], s.get(), connect_datagram(flags & 2 ? 1 : 0));
    receive(s.get(), *now += 0.01);
    for (int role = 3; role < kRoles; role++) {
        const server_client* c = client_of(s.get(), role_addr[role]);
        uint8_t proof[4];
        net_password_proof(s->settings.password.c_str(), c ? c->id : 0, proof);
        send_from(roles[role], s.get(),
                  header(s.get(), NET_C_INFO, role) + std::string((const char*)proof, 4) + "kx125|a|b|c|d\n" +
                      std::to_string(10 + role) + "\nRider " + std::to_string(role));
    }
    receive(s.get(), *now += 0.01);
    // The racing one takes the other identified rider's description, then
    // its own entry.
    const server_client* other = client_of(s.get(), role_addr[3]);
    send_from(roles[4], s.get(), header(s.get(), NET_C_TRACK_ACK, 4) + u32(s->race_id));
    send_from(roles[4], s.get(),
              header(s.get(), NET_C_RIDER_ACK, 4) + u32(s->race_id) + u32(other ? other->slot : NET_NONE));
    send_from(roles[4], s.get(), header(s.get(), NET_C_SET_UP, 4) + u32(s->race_id));
    receive(s.get(), *now += 0.01);
    tick(s.get(), *now);
    if (flags & 1) {
        // The gate drop: the warm-up's ticks passed.
        s->tick = s->start_tick;
        tick(s.get(), *now += 1.0 / 128);
        // Then the racing rider rides through gates 0, 1 and 2, 2 s apart
        // (the seeds report them), his states every fourth tick.
        server_client* c = client_of(s.get(), role_addr[4]);
        const int st = (int)s->start_tick;
        const std::vector<std::pair<uint32_t, uint32_t>> ride = {
            {st + kRideGap, 0}, {st + 2 * kRideGap, 1}, {st + 3 * kRideGap, 2}};
        for (int t = st + 4; c && t <= st + 3 * kRideGap + 32; t += 4) {
            float x, z;
            uint8_t state[NET_STATE_BYTES];
            server_test_ride_at(s->track, ride, st, t, &x, &z);
            server_test_state_at(s->track, x, z, state);
            s->tick = (uint32_t)t;
            server_take_rider_state(s.get(), c, (uint32_t)t, state);
        }
        tick(s.get(), *now += 1.0 / 128);
    }
    // The harness's own promise: every sender in the state it stands for.
    const server_client* accepted = client_of(s.get(), role_addr[2]);
    const server_client* identified = client_of(s.get(), role_addr[3]);
    const server_client* racing = client_of(s.get(), role_addr[4]);
    check(accepted && accepted->stage == 2 && identified && identified->stage == 3 && racing &&
              racing->stage == 9 && racing->entry != NET_NONE && (s->phase == SERVER_RACING) == (flags & 1),
          "the senders not brought into their states");
    send_from(roles[1], s.get(), connect_datagram(flags & 2 ? 1 : 0));
    return s;
}

void datagrams(fuzz::reader& in)
{
    static bool made = false;
    if (!made) {
        for (int i = 0; i < kRoles; i++)
            roles[i] = open_socket(&role_addr[i]);
        for (int& s : strangers)
            s = open_socket(nullptr);
        made = true;
    }
    const int flags = in.byte();
    double now = 0;
    std::unique_ptr<server_state> s = fresh_server(flags, &now);
    for (int k = 0; in.n && k < 64; k++) {
        const uint8_t ctrl = in.byte();
        const int role = ctrl & 7;
        if (role >= 6) {
            receive(s.get(), now);
            if (role == 6)
                tick(s.get(), now += 1.0 / 128);
            continue;
        }
        const int sock = role == 5 ? strangers[in.byte() % kStrangers] : roles[role];
        std::string d = in.take(in.u16() % (NET_DATAGRAM_MAX + 129));
        if (ctrl & 8 && role < 5 && d.size() >= (size_t)NET_LEN_HEADER) {
            const std::string h = header(s.get(), (uint8_t)d[0], role);
            d.replace(0, NET_LEN_HEADER, h);
        }
        for (int r = 0; r <= ctrl >> 4; r++)
            send_from(sock, s.get(), d);
    }
    receive(s.get(), now);
    tick(s.get(), now += 1.0 / 128);
}

void settings_file(const std::string& text)
{
    const std::string path = fuzz::home_dir() + "server.cfg";
    fuzz::put(fuzz::home_dir(), "server.cfg", text);
    server_settings st;
    std::string error;
    const int ok = server_read_settings_file(&st, path.c_str(), &error);
    check(ok || !error.empty(), "a refused settings file without its error");
    check(st.port >= 0 && st.port <= 65535 && st.max_riders >= 1 && st.max_riders <= NET_SLOTS &&
              st.laps >= 0 && st.laps <= 100 && st.minutes >= 0 && st.minutes <= 600 && st.warmup >= 1 &&
              st.timeout >= 0.5 && st.pause >= 0 && st.finish_wait >= 0,
          "a setting out of its range");
}

void rider_text(const std::string& text)
{
    const server_rider r = server_parse_rider(text);
    check(!r.name.empty() && r.name.size() <= (size_t)NET_NAME_MAX && r.number.size() <= (size_t)NET_NUMBER_MAX &&
              r.model.size() <= 32,
          "a rider field past its limit");
    check(r.model.find('\n') == std::string::npos && r.number.find('\n') == std::string::npos &&
              r.name.find('\n') == std::string::npos,
          "a line end inside a rider field");
}

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init(); // the stage: hollowcrest's ground for the riders' states
    fuzz::reader in{data, size};
    switch (in.byte() % 3) {
    case 0:
        datagrams(in);
        break;
    case 1:
        settings_file(in.rest());
        break;
    default:
        rider_text(in.rest());
        break;
    }
    return 0;
}
