/*
 * Runs the server and its clients in one process on a shared virtual clock, and computes where
 * forged riders have to be. open builds the tracks and starts the server; add needs the port that
 * results, so it comes after. Planned crossings are kept per client, and on each step they are
 * turned into a position, packed into the client's ride bytes and sent by pc_step before the
 * server receives and ticks.
 */
#include "server/support/server_harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/net_protocol.h"
#include "track/ground.h"

namespace {

// Flat at height 0: 129 x 129 vertices 8 ft apart, 1024 ft across; the
// server keeps its own copy.
std::shared_ptr<const ground> flat_ground()
{
    ground g;
    ground_reset(&g);
    ground_init_geometry(&g, 6, 8);
    std::vector<float> heights((size_t)g.N * g.N, 0.0f);
    // The ground only borrows this local vector, so the copy must be made before the function
    // returns.
    g.heights = heights.data();
    return server_ground_copy(&g);
}

} // namespace

void server_test_course(server_track* t, int first_gates, int lap_gates)
{
    t->first_gates = first_gates;
    t->lap_gates = lap_gates;
    t->checkpoints.clear();
    t->sequence.clear();
    t->surface = flat_ground();
    // Without gates the track keeps its ground and empty lists, and the divisions by lap_gates
    // below are not reached.
    if (first_gates <= 0 || lap_gates <= 0)
        return;
    const double pi = std::acos(-1.0);
    // Neighbouring gates are 2 * ring * sin(pi / L) = 30 ft apart; four gates give a ring of about
    // 21.2 ft. Counting a single gate as two avoids dividing by the sine of pi, which is
    // practically 0.
    const double ring = 15 / std::sin(pi / std::max(lap_gates, 2));
    for (int i = 0; i < lap_gates; i++) {
        const double a = 2 * pi * i / lap_gates;
        checkpoint c = {};
        c.centre[0] = (float)(512 + ring * std::cos(a));
        c.centre[2] = (float)(512 + ring * std::sin(a));
        // The tangent of the ring, pointing the way the gate numbers rise.
        c.direction[0] = (float)-std::sin(a);
        c.direction[2] = (float)std::cos(a);
        c.radius = 6;
        t->checkpoints.push_back(c);
    }
    // The lap goes on where the first part stopped. With 2 first gates and 4 lap gates the
    // sequence is 0, 1, then 2, 3, 0, 1.
    for (int g = 0; g < first_gates; g++)
        t->sequence.push_back(g % lap_gates);
    for (int g = 0; g < lap_gates; g++)
        t->sequence.push_back((first_gates + g) % lap_gates);
}

void server_test_state_at(const server_track& t, float x, float z, uint8_t p[39])
{
    const ground* g = t.surface.get();
    const double E = g ? g->extent : 1, H0 = g ? g->min_height : 0;
    const double y = (g ? terrain_height_at(g, x, z) : 0) + 2;
    const double at[3] = {x, y - H0, z};
    memset(p, 0, 39);
    for (int k = 0; k < 3; k++) {
        // Each coordinate becomes a fraction of the ground's extent, height included, clamped so
        // it fits 24 bits. With an extent of 1024, x = 512 gives 8388607 after truncation.
        const double v = std::min(std::max(at[k] / E, 0.0), 1.0) * 16777215;
        const uint32_t u = (uint32_t)v;
        for (int i = 0; i < 3; i++)
            p[3 * k + i] = (uint8_t)(u >> (8 * i));
    }
    for (int q : {9, 26}) {
        net_put16(p + q, 65535);
        for (int k = 1; k < 4; k++)
            net_put16(p + q + 2 * k, 32768);
    }
    for (int k = 0; k < 3; k++)
        net_put16(p + 20 + 2 * k, 32768);
}

// Walks the crossings in order, carrying the place and tick of the last one, until it reaches the
// leg that contains `tick`. The ride must be sorted by tick.
void server_test_ride_at(const server_track& t, const std::vector<std::pair<uint32_t, uint32_t>>& ride,
                         int start_tick, int tick, float* x, float* z)
{
    struct point {
        double x, z;
    };
    // Gate g's checkpoint, a point behind it and one just past its line.
    auto gate_point = [&](uint32_t gate, double along) {
        const int n = track_sequence_checkpoint(t.sequence.data(), t.first_gates, t.lap_gates, (int)gate);
        const checkpoint& c = t.checkpoints[(size_t)n];
        return point{c.centre[0] + along * c.direction[0], c.centre[2] + along * c.direction[2]};
    };
    if (t.checkpoints.empty() || ride.empty()) {
        *x = *z = 512;
        return;
    }
    // The grid: 16 ft behind the first gate ridden.
    point at = gate_point(ride[0].second, -16);
    int from = start_tick;
    for (const auto& [when, gate] : ride) {
        // A crossing no later than the one before leaves no time to ride, so it is skipped; this
        // also keeps the division below from being by zero.
        if ((int)when <= from)
            continue;
        const point via = gate_point(gate, -6), to = gate_point(gate, 2);
        if (tick < (int)when) {
            // On the way: at the ride's even pace over both legs.
            if (tick <= from)
                break;
            const double l1 = std::hypot(via.x - at.x, via.z - at.z), l2 = std::hypot(to.x - via.x, to.z - via.z);
            // From 16 ft behind a gate the legs are 10 and 8 ft. Over 36 ticks, tick 10 gives d =
            // 5, which is 11 ft behind the gate; tick 30 gives d = 15, which is 5 ft into the
            // second leg and 1 ft before the line.
            double d = (l1 + l2) * (tick - from) / (double)((int)when - from);
            if (d <= l1 && l1 > 0)
                at = {at.x + (via.x - at.x) * d / l1, at.z + (via.z - at.z) * d / l1};
            else if (l2 > 0)
                d -= l1, at = {via.x + (to.x - via.x) * d / l2, via.z + (to.z - via.z) * d / l2};
            break;
        }
        at = to;
        from = (int)when;
    }
    *x = (float)at.x;
    *z = (float)at.z;
}

void server_harness::ride_through(proto_client* c, uint32_t index, uint32_t tick)
{
    auto& ride = rides[c];
    ride.emplace_back(tick, index);
    // server_test_ride_at relies on this order. Stable sorting keeps crossings of the same tick as
    // planned, and the first of them is the one ridden.
    std::stable_sort(ride.begin(), ride.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool server_harness::open(std::vector<std::string> tracks, int first_gates, int lap_gates)
{
    s->settings.bind = "127.0.0.1";
    s->settings.port = 0;
    for (const std::string& t : tracks) {
        server_track k;
        k.dir = t;
        // The hash depends on the length of the name alone: a five-letter name gives 35, 36 and so
        // on up to 54, and names of equal length share a hash.
        for (int i = 0; i < 20; i++)
            k.hash[i] = (uint8_t)(t.size() * 7 + i);
        server_test_course(&k, first_gates, lap_gates);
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
    // Each client gets its own seed from its position, so simulated loss differs between clients
    // but repeats from run to run.
    c->rng = (uint32_t)clients.size() * 2654435761u + 1;
    if (!pc_open(c.get(), s->port))
        return nullptr;
    // The clients are held by pointer, so the addresses kept in rides and due stay valid as the
    // vector grows.
    clients.push_back(std::move(c));
    return clients.back().get();
}

// Due reports are queued before the clients step, so they can leave in this same step. What the
// server sends afterwards is read by the clients in the next one.
void server_harness::step()
{
    now += 1.0 / 128;
    for (size_t i = 0; i < due.size();)
        if (s->tick >= due[i].send_at) {
            pc_gate(due[i].c, due[i].index, due[i].tick);
            // The next entry moves into place i, so i stays.
            due.erase(due.begin() + (long)i);
        } else {
            i++;
        }
    for (size_t i = 0; i < clients.size(); i++) {
        proto_client* c = clients[i].get();
        auto ride = rides.find(c);
        if (ride != rides.end() && c->state == 11) {
            // The state it sends in this step is for its next race tick.
            float x, z;
            server_test_ride_at(s->track, ride->second, (int)s->start_tick, (int)c->race_tick + 1, &x, &z);
            server_test_state_at(s->track, x, z, c->ride);
        }
        // paused holds positions in clients, in the order they were added. Such a client neither
        // reads nor sends, like one that has died without a goodbye.
        if (std::find(paused.begin(), paused.end(), (int)i) == paused.end())
            pc_step(c, now);
    }
    server_receive(s.get(), now);
    server_tick(s.get(), now);
}

server_harness::~server_harness()
{
    for (auto& c : clients)
        pc_close(c.get());
    server_close(s.get());
}
