// The race server under 40 light clients on 127.0.0.1 (each sends its state
// 32 times a second and a chat line every 3 s, as a race does): the
// server's time per tick (receive and tick) and the bytes per second each
// client costs, both ways. The clients run on the same thread between the
// server's ticks; only the server's calls are timed. First the real
// rutvane-server with no clients at all: its share of a core while idle
// (another server program may be named as the argument). Then the 40 on a
// track without ground or gates, then on a course of their own, riding
// through a gate a second and reporting it (the states checked against
// the ground, the reports against the states).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "server/server.h"
#include "server/support/proto_client.h"
#include "server/support/server_harness.h"

namespace {

// User and system time of a process, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            utime = atoll(field.c_str());
        if (i == 15)
            stime = atoll(field.c_str());
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// A folder of its own for the servers' files, removed with what they left.
struct temp_folder {
    std::string path;
    temp_folder()
    {
        char tmpl[] = "/tmp/rv-server-bench-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~temp_folder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

// The idle server's share of one core over `seconds`, its files in dir; -1
// when it did not start.
double idle_server_cpu(const char* program, const std::string& dir, double seconds)
{
    if (dir.empty())
        return -1;
    const std::string port_file = dir + "/port";
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execl(program, program, "--track", "hollowcrest", "--bind", "127.0.0.1", "--port", "0", "--port-file",
              port_file.c_str(), "--log-dir", dir.c_str(), (char*)nullptr);
        _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 1000 && !up; i++) {
        usleep(10000);
        up = access(port_file.c_str(), F_OK) == 0;
    }
    double share = -1;
    if (up) {
        usleep(500000); // past its start
        const double c0 = cpu_seconds(pid), t0 = bench_now();
        usleep((useconds_t)(seconds * 1e6));
        share = (cpu_seconds(pid) - c0) / (bench_now() - t0);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return share;
}

// 40 clients for 30 s of ticks; with `course`, on a course of their own
// (a ground and gates), each riding through a gate a second and reporting
// it, so that every state is checked against the ground and every report
// against its rider's states.
int run_clients(bool course)
{
    const temp_folder race_dir;
    const int riders = 40, seconds = 30;
    auto s = std::make_unique<server_state>();
    s->settings.bind = "127.0.0.1";
    s->settings.port = 0;
    s->settings.max_riders = riders;
    s->settings.warmup = 5;
    // Its log and results go with the folder, not into the working one.
    if (!race_dir.path.empty())
        s->settings.log_dir = race_dir.path;
    server_track t;
    t.dir = "alpha";
    t.first_gates = 20;
    t.lap_gates = 19;
    if (course)
        server_test_course(&t, 20, 19);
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
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rides(cs.size());
    std::vector<uint32_t> reported(cs.size(), 0);
    auto tick = [&](std::vector<double>* times) {
        now += 1.0 / 128;
        for (size_t i = 0; course && i < cs.size(); i++) {
            proto_client& c = *cs[i];
            if (c.state != 11 || c.start_tick == 0)
                continue;
            // A gate a second from the drop, the riders a few ticks apart.
            auto& ride = rides[i];
            if (ride.empty())
                for (uint32_t g = 0; g < 40; g++)
                    ride.emplace_back(c.start_tick + 128 * (g + 1) + (uint32_t)i, g);
            float x, z;
            server_test_ride_at(s->track, ride, (int)c.start_tick, (int)c.race_tick + 1, &x, &z);
            server_test_state_at(s->track, x, z, c.ride);
            if (reported[i] < ride.size() && c.race_tick >= ride[reported[i]].first) {
                pc_gate(&c, ride[reported[i]].second, ride[reported[i]].first);
                reported[i]++;
            }
        }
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
    printf("server: %d clients (%d racing)%s, %d s of ticks\n", riders, racing,
           course ? " riding a course and reporting a gate a second" : "", seconds);
    printf("server: time per tick mean %.1f us, median %.1f us, 99th percentile %.1f us, worst %.1f us\n",
           sum / times.size() * 1e6, times[times.size() / 2] * 1e6, times[times.size() * 99 / 100] * 1e6,
           times.back() * 1e6);
    printf("server: per client %.0f bytes/s out, %.0f bytes/s in\n",
           (double)(s->bytes_sent - out0) / seconds / riders, (double)(s->bytes_received - in0) / seconds / riders);
    if (course) {
        long long taken = 0, refused = 0;
        for (const server_racer& r : s->racers) {
            taken += (long long)r.gates.size();
            refused += r.refused;
        }
        printf("server: %lld gates taken, %lld refused\n", taken, refused);
    }
    for (auto& c : cs)
        pc_close(c.get());
    server_close(s.get());
    return racing == riders ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* program = argc > 1 ? argv[1] : RV_BINARY_DIR "/rutvane-server";
    const temp_folder idle_dir;
    const double idle = idle_server_cpu(program, idle_dir.path, 5);
    if (idle < 0)
        printf("server: idle, no clients: %s did not start\n", program);
    else
        printf("server: idle, no clients: %.2f %% of a core (%s)\n", idle * 100, program);
    const int plain = run_clients(false);
    const int riding = run_clients(true);
    return plain || riding;
}
