// The race server under 40 light clients on 127.0.0.1 (each sends its state
// 32 times a second and a chat line every 3 s, as a race does): the
// server's time per tick (receive and tick) and the bytes per second each
// client costs, both ways. The clients run on the same thread between the
// server's ticks; only the server's calls are timed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "server/server.h"
#include "server/support/proto_client.h"

int main()
{
    const int riders = 40, seconds = 30;
    auto s = std::make_unique<server_state>();
    s->settings.bind = "127.0.0.1";
    s->settings.port = 0;
    s->settings.max_riders = riders;
    s->settings.warmup = 5;
    server_track t;
    t.dir = "alpha";
    t.first_gates = 20;
    t.lap_gates = 19;
    s->rotation.push_back(t);
    std::string error;
    if (!server_open(s.get(), &error)) {
        fprintf(stderr, "server_bench: %s\n", error.c_str());
        return 1;
    }
    double now = 1000;
    server_begin(s.get(), now);
    std::vector<std::unique_ptr<proto_client>> cs;
    for (int i = 0; i < riders; i++) {
        auto c = std::make_unique<proto_client>();
        c->desc = "kx125\n" + std::to_string(i) + "\nRider" + std::to_string(i);
        if (!pc_open(c.get(), s->port))
            return 1;
        cs.push_back(std::move(c));
    }
    auto tick = [&](std::vector<double>* times) {
        now += 1.0 / 128;
        for (auto& c : cs)
            pc_step(c.get(), now);
        const double t0 = bench_now();
        server_receive(s.get(), now);
        server_tick(s.get(), now);
        if (times)
            times->push_back(bench_now() - t0);
    };
    for (int i = 0; i < 128 * 10; i++)
        tick(nullptr);
    int racing = 0;
    for (auto& c : cs)
        racing += c->state == 11;
    const long long in0 = s->bytes_received, out0 = s->bytes_sent;
    std::vector<double> times;
    for (int i = 0; i < 128 * seconds; i++) {
        if (i % 384 == 0)
            for (auto& c : cs)
                pc_chat(c.get(), "a line of chat, as riders type them");
        tick(&times);
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double x : times)
        sum += x;
    printf("server: %d clients (%d racing), %d s of ticks\n", riders, racing, seconds);
    printf("server: time per tick mean %.1f us, median %.1f us, 99th percentile %.1f us, worst %.1f us\n",
           sum / times.size() * 1e6, times[times.size() / 2] * 1e6, times[times.size() * 99 / 100] * 1e6,
           times.back() * 1e6);
    printf("server: per client %.0f bytes/s out, %.0f bytes/s in\n",
           (double)(s->bytes_sent - out0) / seconds / riders, (double)(s->bytes_received - in0) / seconds / riders);
    for (auto& c : cs)
        pc_close(c.get());
    server_close(s.get());
    return racing == riders ? 0 : 1;
}
