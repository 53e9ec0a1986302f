#pragma once
// A race server for tests only: it binds 127.0.0.1 on a port the system
// picks and speaks the server side of the client's protocol well enough to
// run a race (accept, race, rider descriptions, own entry, time and world
// states, reliable messages, restart, disconnect). A test pumps it; the
// rv_test_server program runs it free. Hooks let a test replace replies,
// inject bytes, send from a foreign address, drop or withhold.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct rs_client {
    sockaddr_in addr = {};
    uint32_t slot = 0, id = 0;
    uint32_t entry = 160;      // place in the race, 160 for warm-up
    std::string desc;          // its description text
    int stage = 0;             // 0 joined, 2 accepted, 3 identified, 9 set up (world states flow)
    uint32_t acked_rider = 160;
    uint32_t race_id = 0;      // the race it acknowledged
    uint32_t last_tick = 0;    // its newest race tick received (echoed)
    uint8_t state[39] = {};
    int has_state = 0;
    uint32_t in_expected = 0;
    std::deque<std::vector<uint8_t>> out;  // reliable datagrams not yet acknowledged
    uint32_t out_sequence = 0;
    double out_sent = -1;
    std::vector<std::string> chat;         // chat lines it sent
    std::vector<uint32_t> gates;           // kind-21 gate indices it reported
    int gone = 0;
};

struct race_server {
    int sock = -1;
    int port = 0;
    // The race.
    uint32_t race_id = 1;
    uint32_t race_ticks = 0, laps = 3, start_tick = 640;
    uint8_t track_hash[20] = {};
    std::string track = "hollowcrest";
    uint32_t version = 6;
    int max_clients = 8;
    std::string password;       // empty: none asked
    int warmup_entries = 0;     // 1: every client only warms up (entry 160)
    uint32_t tick = 0;          // the server's race tick
    std::vector<rs_client> clients;
    std::vector<std::string> log; // what happened, one line each
    // Hooks. before: return 1 to take the datagram instead of the server.
    std::function<int(race_server&, rs_client*, const uint8_t*, int)> before;
    int withhold_acks = 0;      // never acknowledge the clients' reliable messages
    int drop_percent = 0;       // datagrams to the clients dropped (own generator)
    uint32_t drop_seed = 7;
    long long sent = 0, received = 0;
};

// Binds 127.0.0.1 on an ephemeral port; 0 when it cannot.
int rs_open(race_server* s);
void rs_close(race_server* s);
// Handles every waiting datagram (at most `limit`); the number handled.
int rs_receive(race_server* s, int limit = 1000);
// Advances the race tick by `ticks` and sends the world state (and every
// 16th tick a time packet) to every set-up client; resends unacknowledged
// reliable messages older than `resend` seconds.
void rs_tick(race_server* s, int ticks, double resend = 0.25);
// Sends bytes to a client (or to an address) from the server's socket.
void rs_send(race_server* s, const rs_client& c, const void* bytes, int length);
void rs_send_to(race_server* s, const sockaddr_in& to, const void* bytes, int length);
// Sends from another socket on 127.0.0.1 (a foreign sender).
void rs_send_foreign(const sockaddr_in& to, const void* bytes, int length);
// Queues a reliable message of a kind to a client.
void rs_queue_reliable(race_server* s, rs_client& c, uint8_t kind, const void* body, int length);
// Starts the next race: race id + 1, type 14 to every client.
void rs_restart(race_server* s);
// The client of a slot, none when absent.
rs_client* rs_find(race_server* s, uint32_t slot);
// Little-endian helpers.
void rs_put32(uint8_t* p, uint32_t v);
uint32_t rs_get32(const uint8_t* p);
// The password proof computed the server's way.
void rs_proof(const std::string& password, uint32_t id, uint8_t out[4]);
// Seconds on a monotonic clock.
double rs_now(void);
