#pragma once
// A light protocol client for the server's tests and benchmark: a UDP
// socket on 127.0.0.1 that walks the join exchange, sends a state every
// fourth tick, reports gates and chat reliably and records every reliable
// message it takes, with optional simulated loss both ways.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct proto_client {
    int sock = -1;
    sockaddr_in server = {};
    std::string password, desc = "kx125\n1\nTester";
    int state = 0;              // the client's states: 0, 3, 5, 7, 9, 11, 15
    uint32_t slot = 160, id = 0, race_id = 0, entry = 160, ack_slot = 160;
    uint32_t race_ticks = 0, laps = 0, start_tick = 0;
    uint8_t hash[20] = {};
    std::string track;
    uint32_t server_tick = 0, race_tick = 0;
    double last_send = -10;
    // Reliable messages from the server: expected number, and what came.
    uint32_t in_expected = 0;
    std::vector<uint32_t> taken;          // sequence numbers handled, in order
    std::vector<std::string> texts;       // kind-19 texts
    std::vector<std::vector<uint8_t>> gate_lists; // kind-21 bodies
    std::vector<std::string> messages;    // type 16 texts
    std::map<uint32_t, std::vector<uint8_t>> held; // early ones, as the game holds them
    int full = 0, disconnected = 0, restarts = 0;
    // Reliable messages to the server: only the head in flight.
    struct out_msg { uint32_t seq; uint8_t kind; std::vector<uint8_t> body; double next; };
    std::deque<out_msg> out;
    uint32_t out_seq = 0;
    uint32_t sent_acked = 0;              // how many of ours were acknowledged
    int loss_percent = 0;
    double delay = 0;                     // seconds each datagram of ours waits
    std::deque<std::pair<double, std::vector<uint8_t>>> delayed;
    double clock = 0;                     // the last step's time
    uint32_t rng = 1;
    long long datagrams_in = 0;
    int world_rows_seen = 0;
    std::map<uint32_t, uint32_t> row_tick; // per slot: the newest state tick seen
    std::map<uint32_t, int> fresh_rows;    // per slot: rows that brought a newer state
    std::string own_desc;                 // its description as the server sent it back
    int max_ping_seen = -1;
    uint8_t ride[39] = {};                // the state it sends (pc_set_ride; pc_open: high above the ground)
};

// Opens a socket toward 127.0.0.1:port; 0 when it cannot.
int pc_open(proto_client* c, int port);
void pc_close(proto_client* c);
// One tick at `now` seconds: take what came, then send what is due.
void pc_step(proto_client* c, double now);
void pc_chat(proto_client* c, const std::string& text);
void pc_gate(proto_client* c, uint32_t index, uint32_t tick);
void pc_disconnect(proto_client* c);
// The state it sends from now on: level and at rest, the frame at the packed
// position fields x, y, z (0..16777215 over the ground's square).
void pc_set_ride(proto_client* c, uint32_t x, uint32_t y, uint32_t z);
