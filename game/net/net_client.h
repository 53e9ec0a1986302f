#pragma once
#include "foundation/crt_rand.h"
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bike/bike_state.h"
#include "protocol/net_protocol.h"
#include "platform/volp_udp.h"
// The online race client: the connection to a race server over UDP, from
// the first datagram to the race, the ordered reliable messages (chat, lap
// timing, server rules), the own state sent every fourth tick, the world
// states applied to the remote riders and the server's clock. Game thread
// only; the socket never blocks and a name lookup runs on a worker thread.

struct bike;

enum {
    NET_LAG_SLOTS = 1024,
    NET_HOLD_WINDOW = 64,    // early reliable messages kept at most this far ahead
};

enum net_client_state {
    NET_CONNECTING = 0,
    NET_IDENTIFYING = 3,
    NET_TRACK_KNOWN = 5,
    NET_RIDERS = 7,
    NET_SET_UP = 9,
    NET_RACING = 11,
    NET_RESTARTING = 14,
    NET_LEAVING = 15,
};

// Roles the client hands to the race restart.
enum { NET_ROLE_PLAYER = 1, NET_ROLE_REMOTE = 5 };

// A slot's network rider description. Names are the local lists' own
// pooled texts (or none: the default); the number and name are copies.
struct rider_info {
    const char* model;
    const char* gear;
    const char* bike_graphics;
    const char* wheel_graphics;
    const char* helmet;
    char number[NET_NUMBER_MAX + 1];
    char name[NET_NAME_MAX + 1];
    int known; // a description arrived since the last reset
};
extern rider_info net_riders[NET_SLOTS];

// One queued reliable message: the header (slot, id) is written when it is
// sent, so a line queued before the connection is up carries the right one.
struct reliable_message {
    double next_send; // game clock; 0 = at once
    uint32_t sequence;
    uint8_t kind;
    std::vector<uint8_t> body;
};

// A held-back early message from the server (the whole datagram).
struct held_message {
    uint32_t sequence;
    std::vector<uint8_t> bytes;
};

// One datagram waiting in the simulated-lag queue.
struct lag_entry {
    int length;
    udp_address from;
    double arrival;
    uint8_t bytes[NET_DATAGRAM_MAX + 1];
};

struct net_link_state {
    int socket = -1;
    udp_address server = {};
    std::string connect_target; // empty: not connecting
    std::string password;       // never logged or stored
    int state = NET_CONNECTING;
    uint32_t slot = NET_NONE;
    uint32_t id = 0;
    uint32_t race_id = 0;
    int race_ticks = 0, laps = 0, start_tick = 0;
    uint8_t track_hash[20] = {};
    const char* track_dir = nullptr; // the track list's own text
    uint32_t race_entry = NET_NONE;
    uint32_t rider_ack_slot = NET_NONE;
    double last_send = 0;
    double leaving_since = -1; // game clock when state 15 began
    std::deque<reliable_message> out_queue;
    uint32_t out_sequence = 0;
    uint32_t in_expected = 0;
    std::vector<held_message> held; // sorted by sequence
    int last_gate_count = 0;
    // The race server's results text, arriving in parts.
    std::string results;
    uint32_t results_race = 0;
    int description_changed = 0;
    int no_arcade = 0;
    float off_course_scale = 1.5f;
    float off_course_bias = 10.0f;
    int roles[NET_SLOTS] = {};
    double fake_lag = 0;  // seconds, 0..1
    int fake_loss = 0;    // percent
    crt_rand_state loss_rand = {1}; // the simulated loss, seeded 1
    std::vector<lag_entry> lag_queue; // NET_LAG_SLOTS entries once lag or loss is on
    int lag_head = 0, lag_count = 0;
    // Clock.
    int server_tick_estimate = 0;
    uint32_t newest_server_tick = 0;
    // A name lookup under way on the worker thread.
    int resolving = 0;
    // Counters for tests and the log.
    long long datagrams_in = 0, datagrams_dropped = 0;
    // Remote riders' state rows refused (inside the ground, no orientation,
    // or too close to the own bike: states_too_close of them) and taken
    // without their speed (a jump), and of those already logged.
    long long states_refused = 0, states_too_close = 0, states_jumped = 0;
    long long states_refused_logged = 0, states_too_close_logged = 0, states_jumped_logged = 0;
    int states_log_tick = 0;
};
extern net_link_state net_link;

// What the client needs of the game around it; a null entry does nothing
// (answers "none", "no").
struct net_hook_table {
    double (*now)(void);           // the game clock in seconds
    bike* (*slot_bike)(int slot);
    int (*slot_mode)(int slot);    // 0 local, 1 external, 2 robot
    // The race restart with the client's role array.
    void (*race_restart)(const int* roles, int race_ticks, int laps);
    int (*gate_tick)(const bike* b, int n);
    void (*set_gate_tick)(bike* b, int n, int tick);
    void (*truncate)(bike* b, int n);
    void (*update_standings)(void);
    // The track list's own text for a folder name (exact), none when absent.
    const char* (*listed_track)(const char* dir);
    // The player's current description fields (any may be none or "").
    void (*player_fields)(const char* fields[7]);
    // A built-in bike type's name for a model name, none when unknown.
    const char* (*known_model)(const char* name);
    // The skins of a bike model (its own graphics), none when it has none.
    const char* (*model_skin_prefix)(const char* model, char* buf, int size);
    int (*setup_screen_open)(void);
    int (*arcade_setting)(void);
    void (*arcade_off_all)(void);
    // The server's rules changed (no-arcade, off-course scale and bias).
    void (*rules_changed)(int no_arcade, float scale, float bias);
    // The race server's results of the race (its results.txt, whole).
    void (*results)(const char* text, int length);
    // Every datagram this client sends, for tests that record them.
    void (*sent)(const uint8_t* bytes, int length);
};
extern net_hook_table net_hooks;

// --- Set by the program ---------------------------------------------------
void net_set_connect_target(const char* text); // "rutvane:" already dropped
void net_set_password(const char* text);
void net_set_fake(double lag_seconds, int loss_percent);
// The player's rider may have changed: sent again.
void net_description_changed(void);

// --- The client step ------------------------------------------------------
void net_update(void);
void net_receive(void);
void net_send_client_info(void);
void net_send_state(void);
void net_handle_reliable(const uint8_t* datagram, int length);
// Queues a reliable message (kind, body) at the tail.
void net_queue_reliable(uint8_t kind, const void* body, int length);
// Chat: -1 without a socket, 0 before the race is joined (refused), 1 queued.
int net_send_chat(const char* text);
// Sends type 13 (the player asks for a restart); 0 when not connected.
int net_request_restart(void);
// The player's disconnect: state 15 (or, while still connecting, at once
// offline).
void net_leave(void);
// Program exit or an offline race: type 15 once, then the link reset.
void net_disconnect(void);
// The link back to offline (type 15 received).
void net_reset_link(void);

// --- Clock ----------------------------------------------------------------
// (server tick estimate - race tick - 1) in seconds; *before_start while
// the race tick is before the gate drop.
double net_tick_lag(int* before_start);

// --- Descriptions ---------------------------------------------------------
// The player's description text in buf (long form when it fits below the
// limit, else the short form); its length.
int net_format_client_info(char* buf, int limit);
// Fills a slot's description from a text (cut up in place).
void net_parse_rider_info(int slot, char* text);
// Clears every slot's description.
void net_clear_riders(void);

// --- Helpers shared by the client's files and its tests -------------------
// Sends a datagram to the server; a failure shows "sendto error (...)".
int net_send_raw(const uint8_t* bytes, int length);
// Takes one datagram from the server (through the lag queue when on);
// its length, or -1 when none. Others' datagrams are dropped.
int net_take(uint8_t* buf, udp_address* from);
// The 15-bit draw of the loss simulation.
int net_loss_draw(void);
