// The race server under 40 light clients on 127.0.0.1 (each sends its state
// 32 times a second and a chat line every 3 s, as a race does): the
// server's time per tick (receive and tick) and the bytes per second each
// client costs, both ways. The clients run on the same thread between the
// server's ticks; only the server's calls are timed. First the real
// rutvane-server with no clients at all: its share of a core while idle
// (another server program may be named as the argument).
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

} // namespace

int main(int argc, char** argv)
{
    const char* program = argc > 1 ? argv[1] : RV_BINARY_DIR "/rutvane-server";
    const temp_folder idle_dir, race_dir;
    const double idle = idle_server_cpu(program, idle_dir.path, 5);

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
    if (idle < 0)
        printf("server: idle, no clients: %s did not start\n", program);
    else
        printf("server: idle, no clients: %.2f %% of a core (%s)\n", idle * 100, program);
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
