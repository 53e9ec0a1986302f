#pragma once
// The real server in the test process on 127.0.0.1, with light protocol
// clients, all stepped on one virtual clock of 1/128 s ticks (the datagrams
// are real UDP).
#include <memory>
#include <string>
#include <vector>

#include "server/server.h"
#include "server/support/proto_client.h"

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
    void gate_at(proto_client* c, uint32_t index, uint32_t tick) { due.push_back({c, index, tick, tick}); }
    void gate_sent_at(proto_client* c, uint32_t index, uint32_t tick, uint32_t send_at)
    {
        due.push_back({c, index, tick, send_at});
    }

    // Binds 127.0.0.1 on a free port; the tracks get F and L gates.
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
