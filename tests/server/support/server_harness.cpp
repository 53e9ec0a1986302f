#include "server/support/server_harness.h"

#include <algorithm>
#include <cstring>

bool server_harness::open(std::vector<std::string> tracks, int first_gates, int lap_gates)
{
    s->settings.bind = "127.0.0.1";
    s->settings.port = 0;
    for (const std::string& t : tracks) {
        server_track k;
        k.dir = t;
        for (int i = 0; i < 20; i++)
            k.hash[i] = (uint8_t)(t.size() * 7 + i);
        k.first_gates = first_gates;
        k.lap_gates = lap_gates;
        s->rotation.push_back(k);
    }
    std::string error;
    if (!server_open(s.get(), &error))
        return false;
    server_begin(s.get(), now);
    return true;
}

proto_client* server_harness::add(const std::string& desc, const std::string& password)
{
    auto c = std::make_unique<proto_client>();
    c->desc = desc;
    c->password = password;
    c->rng = (uint32_t)clients.size() * 2654435761u + 1;
    if (!pc_open(c.get(), s->port))
        return nullptr;
    clients.push_back(std::move(c));
    return clients.back().get();
}

void server_harness::step()
{
    now += 1.0 / 128;
    for (size_t i = 0; i < due.size();)
        if (s->tick >= due[i].send_at) {
            pc_gate(due[i].c, due[i].index, due[i].tick);
            due.erase(due.begin() + (long)i);
        } else {
            i++;
        }
    for (size_t i = 0; i < clients.size(); i++)
        if (std::find(paused.begin(), paused.end(), (int)i) == paused.end())
            pc_step(clients[i].get(), now);
    server_receive(s.get(), now);
    server_tick(s.get(), now);
}

server_harness::~server_harness()
{
    for (auto& c : clients)
        pc_close(c.get());
    server_close(s.get());
}
