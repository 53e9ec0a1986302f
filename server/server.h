#pragma once
// The race server: one UDP socket, up to 160 client slots, and the race it
// runs for them (warm-up, gate drop, laps or a time limit, standings from
// the gate ticks the clients report, results, a pause, the next track of
// the rotation). Everything runs on one thread: the program (or a test)
// calls server_receive and server_tick; the socket never blocks.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/net_protocol.h"
#include "protocol/net_state_check.h"
#include "rules/race_rules.h"
#include "track/timing_gates.h"

struct ground;

enum {
    SERVER_OUT_QUEUE_MAX = 512,  // unacknowledged reliable messages per client
    SERVER_OUT_WINDOW = 8,       // of those, in flight at once
    SERVER_STRANGERS = 64,       // senders that are not clients, remembered for their rate
    SERVER_RECEIVE_MAX = 4096,   // datagrams taken per receive call
    SERVER_GATES_MAX = 2048,     // gate passages kept per rider
    SERVER_CHAT_MAX = 200,       // characters of a relayed chat line
    SERVER_HOLD_WINDOW = 16,     // early reliable messages kept per client
    // How far a reported gate tick may lie ahead of the server's clock
    // (the client's clock follows the server's from behind; this is slack
    // for its frame pacing).
    SERVER_GATE_AHEAD = 64,
    // A rider's accepted states kept for judging his gate reports: 8 s at
    // the 32 a second a game sends.
    SERVER_TRACE_MAX = 256,
    // Gate reports of one rider waiting for the states that judge them.
    SERVER_PENDING_MAX = 64,
};
// How long a gate report waits for the states around its tick (they come
// unreliably, it reliably: either may arrive first).
constexpr double SERVER_GATE_WAIT = 1.0;
constexpr double SERVER_CHAT_BURST = 4.0; // chat lines a client may send at once

struct server_settings {
    std::vector<std::string> tracks; // the rotation; the first is raced first
    int port = NET_DEFAULT_PORT;
    std::string bind = "0.0.0.0";
    int laps = 3;
    double minutes = 0;              // time limit; 0: laps only
    int max_riders = 16;             // 1..160
    int arcade = 1;                  // 0: the clients' arcade physics are turned off
    float off_course_scale = 1.5f;
    float off_course_bias = 10.0f;
    std::string password;            // from a file or the environment only
    std::string motd;                // sent as chat to every joining rider
    double warmup = 20;              // seconds from a race's start to its gate drop
    double pause = 10;               // seconds from the results to the next race
    double finish_wait = 60;         // the longest wait for the others after the leader's finish
    double timeout = 5;              // silence after which a client is dropped
    std::string log_dir = ".";       // server.log and results.txt
};

// The rider description fields the server needs (cleaned).
struct server_rider {
    std::string model, number, name;
};

// One accepted state of a rider, as the gate check reads it.
struct server_trace_point {
    int tick;
    float x, z;       // the frame, feet
    uint8_t jumped;   // taken as a jump (a reset or a teleport): no gate across it
};

// A rider of the current race (its index is the client's race entry).
struct server_racer {
    uint32_t slot = NET_NONE;
    uint32_t id = 0;
    int present = 1;           // 0 once its client left or timed out
    server_rider rider;
    std::vector<int> gates;    // tick per gate index, -1 when not reported
    int finished = 0;
    int last_report = 0;       // tick of its latest gate taken
    int refused = 0;           // gate reports refused
    // Gate reports taken from the link, waiting for the states around them.
    struct pending_gate {
        uint32_t index, tick;
        double arrived;
    };
    std::deque<pending_gate> pending;
    // His accepted states of this race, newest last (kept when he leaves,
    // for the reports still waiting).
    std::deque<server_trace_point> trace;
};

struct server_out {
    uint32_t sequence;
    double sent;               // -1: not yet sent
    double first_sent;         // when it first went out
    std::vector<uint8_t> bytes;
};

struct server_client {
    int used = 0;
    sockaddr_in addr = {};
    uint32_t slot = NET_NONE, id = 0;
    int stage = 0;             // 2 accepted, 3 identified, 9 set up for race_id
    int password_flag = 0;
    std::string desc;          // its description text, cleaned
    server_rider rider;
    uint32_t race_id = 0;      // the race it set up for
    uint32_t entry = NET_NONE; // its entry in that race
    uint32_t entry_race = 0;   // the race the entry belongs to
    uint32_t last_tick = 0;    // its newest race tick (echoed back)
    uint8_t state[NET_STATE_BYTES] = {};
    int has_state = 0;
    int ping = 0;              // ticks, measured from its echoes of the server tick
    double heard = 0;          // when its last datagram came
    double joined = 0;
    uint32_t in_expected = 0;
    std::deque<server_out> out;
    uint32_t out_sequence = 0;
    uint32_t acked = 0;        // how many of its reliable messages were acknowledged
    double tokens = 0, tokens_at = 0; // datagram rate allowance (datagrams with its slot and id)
    double knock_tokens = 0, knock_at = 0; // connects from its address, which carry no id
    long long junk = 0, junk_logged = 0; // datagrams from its address with another slot or id
    double last_chat = -1e9;
    double chat_tokens = SERVER_CHAT_BURST;
    int restart_vote = 0;      // 1 voted for a restart; 2 asked without a vote (told once)
    int greeted = 0;           // rules and the message of the day queued
    double identified = -1;    // when its rider became known
    int proof_refused = 0;     // wrong password proofs after it was identified
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> held; // early reliable messages, by sequence
    long long states_refused = 0, states_jumped = 0; // its rider states, and of those logged
    long long states_refused_logged = 0, states_jumped_logged = 0;
};

struct server_stranger {
    sockaddr_in addr = {};
    double tokens = 0, at = 0;
};

// What a race is about, per track of the rotation.
struct server_track {
    std::string dir;
    uint8_t hash[20] = {};
    int first_gates = 0, lap_gates = 0; // F and L; 0 and 0: no timing
    std::vector<checkpoint> checkpoints; // the course, as the game's gate test reads it
    std::vector<int> sequence;          // F first-lap entries, then L
    std::shared_ptr<const ground> surface; // its ground, for the riders' states; none: unknown
};

enum server_phase { SERVER_WARMUP, SERVER_RACING, SERVER_PAUSE };

struct server_state {
    server_settings settings;
    int sock = -1;
    int port = 0;
    double now = 0;            // the clock of the last receive or tick
    // The race.
    std::vector<server_track> rotation;
    int rotation_at = 0;
    server_track track;
    uint32_t race_id = 1;
    uint32_t race_ticks = 0, laps = 3, start_tick = 0;
    uint32_t tick = 0;
    int phase = SERVER_WARMUP;
    double phase_since = 0;
    int lap_target = 0;
    int half_way_lap = 0;
    int refresh_pending = 0;   // a rider joined in the warm-up: restart it for all
    double refreshed_at = -1e9;
    int leader_finish = -1;    // the leader's finishing tick, -1 before it
    int restart_after_pause = 0; // a restart was voted after a finish: the same track follows the results
    double leader_finished_at = 0;
    std::vector<server_racer> racers;
    std::vector<std::string> last_results; // the lines of the last results, CR LF each
    int races_done = 0;
    // Clients and strangers.
    server_client clients[NET_SLOTS];
    server_stranger strangers[SERVER_STRANGERS];
    // Counters.
    long long received = 0, bytes_received = 0, sent = 0, bytes_sent = 0, dropped = 0, refused = 0;
    long long dropped_logged = 0;
    double drop_log_at = 0;
    double junk_log_at = 0;
    double states_log_at = 0;
    // Hooks for tests and the program; none: the plain behaviour.
    struct hooks_t {
        // Sees every datagram first; 1 takes it away from the server.
        int (*before)(server_state* s, server_client* c, const uint8_t* d, int len, void* user);
        // Sends instead of sendto; the bytes sent or -1.
        int (*send)(server_state* s, const sockaddr_in& to, const uint8_t* d, int len, void* user);
        void* user;
    } hooks = {};
};

// Settings -----------------------------------------------------------------
// Reads "key=value" lines; an unknown key or a bad value is an error with
// its line. 1 when the file was read.
int server_read_settings_file(server_settings* s, const char* path, std::string* error);
// One option; 0 with an error text when it is unknown or bad.
int server_set(server_settings* s, const std::string& key, const std::string& value, std::string* error);

// Life ---------------------------------------------------------------------
// Binds the socket on settings.bind:settings.port (port 0: the system picks);
// 0 with an error text when it cannot.
int server_open(server_state* s, std::string* error);
void server_close(server_state* s);
// Starts the first race (the tracks must be set).
void server_begin(server_state* s, double now);
// Takes every waiting datagram (bounded); the number taken.
int server_receive(server_state* s, double now);
// One server tick (1/128 s): the race, the world states, resends, timeouts.
void server_tick(server_state* s, double now);
// Tells every client that the server closes.
void server_shutdown(server_state* s);

// Clients ------------------------------------------------------------------
server_client* server_find(server_state* s, uint32_t slot);
int server_client_count(const server_state* s);
// Queues a reliable message for a client.
void server_queue(server_state* s, server_client* c, uint8_t kind, const void* body, int len);
void server_queue_all(server_state* s, uint8_t kind, const void* body, int len);
void server_send(server_state* s, const sockaddr_in& to, const void* bytes, int len);
// Drops a client; why goes to the log ("left", "timed out").
void server_drop(server_state* s, server_client* c, const char* why);
// The cleaned fields of a description text.
server_rider server_parse_rider(const std::string& desc);
// A rider number for the results' columns: no '|', no control characters,
// no blanks at its ends, at most NET_NUMBER_MAX characters.
std::string server_clean_number(const std::string& number);
// Gives the client a number no other rider holds (the next free one when
// his is taken) and writes it into his description, which every game reads
// his plate from; tells him when his own was taken. `before`: the number he
// held until now ("" when he is new).
void server_assign_number(server_state* s, server_client* c, const std::string& before);
// A new connection id from the system's random source: never 0 and none in
// use; 0 when the system gives no random bytes.
uint32_t server_new_id(const server_state* s);
// A text from a client, cut to max characters, control characters blank.
std::string server_clean(const char* text, int len, int max, int keep_newlines);

// Race ---------------------------------------------------------------------
// Starts the next race on the current track (a restart) or the next track
// of the rotation.
void server_next_race(server_state* s, int next_track);
// The same race under a new race id, its clock and entries kept: every
// client fetches the riders again (riders joined during the warm-up; at
// most once a second, so that a crowd arriving together costs one or two).
void server_refresh_race(server_state* s);
// Ends the race: its results written and sent, then the pause.
void server_end_race(server_state* s, const char* why);
void server_race_step(server_state* s);
// The race's values as the race rules read them.
race_rules server_rules(const server_state* s);
int server_gates_passed(const server_racer& r);
int server_laps_for_gates(const server_state* s, int passed);
// The results text of the current race (results.txt lines, CR LF).
std::string server_results_text(const server_state* s, long date);
// The results of the race that ended: "results.txt" in the log folder,
// replaced whole (the old one stays when it cannot be written), and the
// lines kept for the console; the text written.
std::string server_write_results(server_state* s);
// The port file of --port-file: the port and a line feed, replaced whole.
int server_write_port_file(const std::string& path, int port);
void server_send_time(server_state* s, const server_client& c);
// A gate passage a racing client reports: taken when it can follow the
// rider's passages (after the drop, not ahead of the server's clock, later
// than its last one, a gate the gate test could record next) and the
// rider's states show him through the gate at about the tick. It is judged
// once those states have come (or after SERVER_GATE_WAIT, or when he left);
// 0 when refused at once, 1 when taken or waiting.
int server_gate_report(server_state* s, server_client* c, uint32_t index, uint32_t tick);
// Judges the waiting gate reports that can be judged (all of them with force).
void server_judge_gates(server_state* s, int force);

// Gate checks ----------------------------------------------------------------
// Why a rider's trace does not show his frame through gate `gate` of the
// track at about `tick` (after the drop, at a bike's speed, not by a
// jump); null when it does.
const char* server_gate_unsupported(const server_track& t, const std::deque<server_trace_point>& trace, int gate,
                                    int tick, int start_tick);
// 1 when the trace has the states that judge a report at `tick`.
int server_trace_covers(const std::deque<server_trace_point>& trace, int tick);
// The ground a server keeps of a track: a copy of g's heights (none when g
// has none).
std::shared_ptr<const ground> server_ground_copy(const ground* g);

// Rider states ---------------------------------------------------------------
// A client's state for race tick t, checked against the race's ground and
// its last one; 1 when it was kept for the others.
int server_take_rider_state(server_state* s, server_client* c, uint32_t t, const uint8_t* state);
// The states refused or taken without their speed since the last summary,
// per rider: one log line each, at most every 10 s.
void server_log_rider_states(server_state* s, double now);

// The log, in the platform log's format; the lines written so far.
extern long long server_log_lines;
void server_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string server_address_text(const sockaddr_in& a);
