#pragma once
// The real server in the test process on 127.0.0.1, with light protocol
// clients, all stepped on one virtual clock of 1/128 s ticks (the datagrams
// are real UDP).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/server.h"
#include "server/support/proto_client.h"

// A course for forged riders: a flat 1024 ft ground, L gates of 6 ft
// radius 30 ft apart around its middle (gate g at checkpoint g mod L, so
// the first lap's F gates run on round the same ring).
void server_test_course(server_track* t, int first_gates, int lap_gates);
// The packed state of a rider whose frame stands at (x, z) feet, 2 ft over
// the track's ground (level, riding, the rider at the frame).
void server_test_state_at(const server_track& t, float x, float z, uint8_t state[39]);
// Where a ride of (tick, gate) crossings (by tick) has the frame at `tick`.
void server_test_ride_at(const server_track& t, const std::vector<std::pair<uint32_t, uint32_t>>& ride,
                         int start_tick, int tick, float* x, float* z);

struct server_harness {
    std::unique_ptr<server_state> s{new server_state};
    std::vector<std::unique_ptr<proto_client>> clients;
    double now = 1000;
    std::vector<int> paused; // clients not stepped (dead)
    // Gate reports sent once the server's clock reaches `send_at`, as a
    // game reports a passage after it happened.
    struct due_gate {
        proto_client* c;
        uint32_t index, tick, send_at;
    };
    std::vector<due_gate> due;
    // A forged rider rides the course as a game would report it: from the
    // drop its states go straight from gate to gate, each gate approached
    // from behind along its direction and crossed at the tick planned for
    // it; before the drop it waits on its grid place, after its last gate
    // it stands in it. ride_through plans the crossing only; gate_at and
    // gate_sent_at also report it (when the server's clock reaches `tick`,
    // or `send_at`).
    std::map<proto_client*, std::vector<std::pair<uint32_t, uint32_t>>> rides; // (tick, gate), by tick
    void ride_through(proto_client* c, uint32_t index, uint32_t tick);
    void gate_at(proto_client* c, uint32_t index, uint32_t tick) { gate_sent_at(c, index, tick, tick); }
    void gate_sent_at(proto_client* c, uint32_t index, uint32_t tick, uint32_t send_at)
    {
        ride_through(c, index, tick);
        due.push_back({c, index, tick, send_at});
    }

    // Binds 127.0.0.1 on a free port; the tracks get F and L gates on the
    // course of server_test_course.
    bool open(std::vector<std::string> tracks, int first_gates, int lap_gates);
    proto_client* add(const std::string& desc, const std::string& password = "");
    // One tick: every live client, the server's receive and tick.
    void step();
    // Steps until pred holds, at most max ticks.
    template <class P> bool run_until(P pred, int max_ticks)
    {
        for (int i = 0; i < max_ticks; i++) {
            if (pred())
                return true;
            step();
        }
        return pred();
    }
    ~server_harness();
};
