#pragma once
// The real race server (server/) bound on 127.0.0.1 for the tests, pumped
// by the test itself. Only test knobs live here: replacing replies, sending
// an accept of another version, withholding acknowledgements, dropping
// datagrams, injecting bytes from the server's or a foreign address, and a
// record of the chat and gates each slot sent.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/server.h"

using rs_client = server_client;

struct rs_record {
    std::vector<std::string> chat;  // chat lines the slot's client sent
    std::vector<uint32_t> gates;    // gate indices it reported
};

struct race_server {
    server_state* s = nullptr;
    int port = 0;
    // before: return 1 to take the datagram away from the server.
    std::function<int(race_server&, rs_client*, const uint8_t*, int)> before;
    uint32_t version = NET_SERVER_VERSION; // the version the accepts carry
    int withhold_acks = 0;      // never acknowledge the clients' reliable messages
    int drop_percent = 0;       // datagrams to the clients dropped (own generator)
    uint32_t drop_seed = 7;
    rs_record records[NET_SLOTS];
    std::vector<uint32_t> fakes; // slots of rs_add_client's clients
};

// Binds 127.0.0.1 on an ephemeral port and begins the first race on
// hollowcrest (its hash given): 5 s of warm-up, 3 laps, no timeout to
// speak of; 0 when it cannot.
int rs_open(race_server* s, const uint8_t hash[20] = nullptr);
void rs_close(race_server* s);
// Handles every waiting datagram; the number handled.
int rs_receive(race_server* s);
// Runs `ticks` server ticks.
void rs_tick(race_server* s, int ticks);
// Sends bytes to a client (or to an address) from the server's socket.
void rs_send(race_server* s, const rs_client& c, const void* bytes, int length);
void rs_send_to(race_server* s, const sockaddr_in& to, const void* bytes, int length);
// Sends from another socket on 127.0.0.1 (a foreign sender).
void rs_send_foreign(const sockaddr_in& to, const void* bytes, int length);
void rs_queue_reliable(race_server* s, rs_client& c, uint8_t kind, const void* body, int length);
// The server's restart: the next race on the same track.
void rs_restart(race_server* s);
rs_client* rs_find(race_server* s, uint32_t slot);
// A client that exists only in the server (its address may be a dead port),
// in its slot, set up for the current race with the given entry.
void rs_add_client(race_server* s, const rs_client& c);
// The clients in the table; the one that joined last.
int rs_count(race_server* s);
rs_client* rs_newest(race_server* s);
inline void rs_put32(uint8_t* p, uint32_t v) { net_put32(p, v); }
inline uint32_t rs_get32(const uint8_t* p) { return net_get32(p); }
// Seconds on a monotonic clock.
double rs_now(void);
