#pragma once
// The race protocol over UDP, shared by the client (game/net) and the race
// server (server/): packet types, their lengths and field offsets, the
// reliable message kinds, the versions, and the little-endian fields.
// Every datagram begins with a one-byte type; every further integer is an
// unsigned 32-bit little-endian field unless noted; a text runs to the end
// of the datagram without a terminator. Every client datagram but the
// connect carries the connection slot at 1 and the connection id at 5.
#include <cstdint>

constexpr int NET_SLOTS = 160;
constexpr int NET_NONE = 160;          // "no slot" wherever a slot is stored
constexpr int NET_DATAGRAM_MAX = 1023;
constexpr int NET_CLIENT_VERSION = 14;
constexpr int NET_SERVER_VERSION = 6;
constexpr int NET_DEFAULT_PORT = 19800;
constexpr int NET_CHAT_MAX = 466;
constexpr int NET_DESC_INFO_LIMIT = 982;
constexpr int NET_DESC_RELIABLE_LIMIT = 465;
constexpr int NET_NUMBER_MAX = 3;
constexpr int NET_NAME_MAX = 63;
constexpr int NET_GATE_INDEX_MAX = 8192;
constexpr int NET_STATE_BYTES = 39;    // a packed rider state
constexpr int NET_STATE_ROW = 47;      // a world-state row: u16 slot, u16 ping, tick, state
constexpr int NET_WORLD_HEADER = 17;
constexpr int NET_WORLD_ROWS_MAX = (NET_DATAGRAM_MAX - NET_WORLD_HEADER) / NET_STATE_ROW;
constexpr int NET_STATE_EVERY = 4;     // ticks between a client's own states and the world states

// Client to server.
enum net_client_packet {
    NET_C_CONNECT = 0,       // 1: password flag byte; 5: client version
    NET_C_INFO = 3,          // 9: password proof (4 bytes); 13: description text
    NET_C_TRACK_ACK = 5,     // 9: race id
    NET_C_RIDER_ACK = 7,     // 9: race id; 13: slot of the last description
    NET_C_SET_UP = 9,        // 9: race id
    NET_C_STATE = 11,        // 9: race id; 13: newest server tick; 17: race tick; 21: state
    NET_C_RESTART_REQUEST = 13, // 9: the value 1
    NET_C_RESTART_ACK = 14,  // 9: the new race id
    NET_C_DISCONNECT = 15,
    NET_C_RELIABLE = 17,     // 9: sequence; 13: kind byte; 14: body
    NET_C_ACK = 18,          // 9: sequence received
};

// Server to client.
enum net_server_packet {
    NET_S_FULL = 1,
    NET_S_ACCEPT = 2,        // 1: slot; 5: id; 9: server version
    NET_S_RACE = 4,          // 1: race id; 5: race ticks; 9: laps; 13: start tick; 17: hash; 37: track
    NET_S_RIDER = 6,         // 1: race id; 5: slot; 9: description text
    NET_S_OWN_ENTRY = 8,     // 1: race id; 5: race entry (160: warm-up); 9: own description
    NET_S_TIME = 10,         // 1: race id; 5: server tick; 9: echo of the client's race tick
    NET_S_WORLD = 11,        // 1: race id; 5: server tick; 9: echo; 13: rows; 17: rows of 47
    NET_S_IGNORED = 13,      // 1: an integer the client ignores
    NET_S_RESTART = 14,      // 1: new race id
    NET_S_DISCONNECTED = 15,
    NET_S_MESSAGE = 16,      // 1: text; the client shows it and leaves
    NET_S_RELIABLE = 17,     // 1: sequence; 5: kind byte; 6: body
    NET_S_ACK = 18,          // 1: sequence of the client's message
};

// The fixed part of each packet, in bytes.
constexpr int NET_LEN_CONNECT = 9;
constexpr int NET_LEN_HEADER = 9;      // type, slot, id
constexpr int NET_LEN_INFO = 13;
constexpr int NET_LEN_RACE_ID = 13;    // types 5, 9, 13, 14
constexpr int NET_LEN_RIDER_ACK = 17;
constexpr int NET_LEN_STATE = 60;
constexpr int NET_LEN_C_RELIABLE = 14;
constexpr int NET_LEN_C_ACK = 13;
constexpr int NET_LEN_ACCEPT = 13;
constexpr int NET_LEN_RACE = 37;
constexpr int NET_LEN_RIDER = 9;
constexpr int NET_LEN_TIME = 13;
constexpr int NET_LEN_S_RELIABLE = 6;
constexpr int NET_LEN_S_ACK = 5;
constexpr int NET_LEN_RESTART = 5;

// Reliable message kinds.
enum net_reliable_kind {
    NET_KIND_DESCRIPTION = 3, // client: the rider description changed
    NET_KIND_CHAT = 19,       // client: a chat line; server: a text for the message ring
    NET_KIND_GATES = 21,      // client: 14 race id, 18 gate index, 22 tick;
                              // server: 6 race id, 10 count, then (slot, index, tick) each
    NET_KIND_RULE = 24,       // server: "no_arcade", "off_course_bias %f", "off_course_scale %f"
    NET_KIND_RESULTS = 25,    // server: 6 race id, 10 total length, 14 offset, 18 the results
                              // text from that offset (the race's results.txt, in parts)
};
constexpr int NET_GATE_ENTRY = 12;
constexpr int NET_GATES_HEADER = 14;
constexpr int NET_RESULTS_HEADER = 18;
constexpr int NET_RESULTS_MAX = 1 << 18; // the longest results text a client takes

void net_put32(uint8_t* p, uint32_t v);
uint32_t net_get32(const uint8_t* p);
void net_put16(uint8_t* p, uint16_t v);
uint16_t net_get16(const uint8_t* p);
// The 4-byte password proof for a connection id (zeros without a password):
// the RIPEMD-160 digest of the password's bytes and the id's four bytes,
// its first four bytes in reverse order.
void net_password_proof(const char* password, uint32_t id, uint8_t out[4]);
// A text from the network made safe for the log and the screen: control
// characters other than a line feed become blanks.
void net_clean_text(char* text);
