// rutvane-server: hosts online races for Rutvane players over UDP.
//   rutvane-server --track NAME [--port N] [--bind ADDRESS] [--settings FILE]
//                  [--laps N] [--time MINUTES] [--riders N] [--arcade yes|no]
//                  [--rotation A,B,...] [--motd TEXT] [--password-file FILE]
//                  [--log-dir DIR] [--warmup S] [--pause S] [--timeout S]
// The password comes from the password file or RUTVANE_SERVER_PASSWORD,
// never from the command line. Runs until SIGINT or SIGTERM, then tells
// every client it closes and exits 0.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/volp_log.h"
#include "server/server.h"
#include "server/server_tracks.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

double now_seconds(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

void usage(void)
{
    fputs("usage: rutvane-server --track NAME [--port N] [--bind ADDRESS] [--settings FILE]\n"
          "         [--laps N] [--time MINUTES] [--riders N] [--arcade yes|no] [--rotation A,B,...]\n"
          "         [--motd TEXT] [--password-file FILE] [--off-course-scale X] [--off-course-bias X]\n"
          "         [--warmup S] [--pause S] [--finish-wait S] [--timeout S] [--log-dir DIR]\n"
          "         [--port-file FILE]\n"
          "The password is read from --password-file or RUTVANE_SERVER_PASSWORD.\n",
          stderr);
}

} // namespace

int main(int argc, char** argv)
{
    server_state* s = new server_state;
    std::string error, port_file;
    // The settings file first, so that the command line wins over it.
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "--settings") == 0 && !server_read_settings_file(&s->settings, argv[i + 1], &error)) {
            fprintf(stderr, "rutvane-server: %s\n", error.c_str());
            return 2;
        }
    for (int i = 1; i < argc; i++) {
        const std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            usage();
            return 0;
        }
        if (k.rfind("--", 0) != 0 || i + 1 >= argc) {
            fprintf(stderr, "rutvane-server: '%s' needs a value\n", argv[i]);
            usage();
            return 2;
        }
        const std::string v = argv[++i];
        if (k == "--settings")
            continue;
        if (k == "--port-file") {
            port_file = v;
            continue;
        }
        std::string key = k.substr(2);
        for (char& ch : key)
            ch = ch == '-' ? '_' : ch;
        if (!server_set(&s->settings, key, v, &error)) {
            fprintf(stderr, "rutvane-server: %s\n", error.c_str());
            return 2;
        }
    }
    if (const char* p = getenv("RUTVANE_SERVER_PASSWORD"); p && *p)
        s->settings.password = p;
    if (s->settings.tracks.empty()) {
        fprintf(stderr, "rutvane-server: name a track with --track\n");
        usage();
        return 2;
    }

    mkdir(s->settings.log_dir.c_str(), 0755);
    const std::string log_path = s->settings.log_dir + "/server.log";
    volp_log("VOLP_LOGFILE=>>%s", log_path.c_str());
    server_log("Rutvane race server starting");

    for (const std::string& dir : s->settings.tracks) {
        server_track t;
        if (!server_track_info(dir, &t, &error)) {
            fprintf(stderr, "rutvane-server: %s\n", error.c_str());
            server_log("Error: %s", error.c_str());
            return 1;
        }
        s->rotation.push_back(t);
    }
    if (!server_open(s, &error)) {
        fprintf(stderr, "rutvane-server: %s\n", error.c_str());
        server_log("Error: %s", error.c_str());
        return 1;
    }
    if (!port_file.empty()) {
        server_write_port_file(port_file, s->port);
    }
    server_log("Listening on %s:%d, %d riders at most, %s", s->settings.bind.c_str(), s->port,
               s->settings.max_riders, s->settings.password.empty() ? "no password" : "a password");
    printf("rutvane-server: listening on %s:%d (log %s)\n", s->settings.bind.c_str(), s->port, log_path.c_str());
    fflush(stdout);

    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A mask inherited from the starting process must not hide them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);

    const double t0 = now_seconds();
    server_begin(s, t0);
    long long ticks = 0;
    while (!stop_requested) {
        const double now = now_seconds();
        server_receive(s, now);
        long long due = (long long)((now - t0) * 128) - ticks;
        if (due > 64) {
            // Asleep too long (a stopped process): skip ahead, never race to catch up.
            ticks += due - 64;
            due = 64;
        }
        for (; due > 0; due--, ticks++)
            server_tick(s, now);
        // Asleep until the next tick is due or a datagram comes: a wait
        // cut to whole milliseconds woke short of the tick and spun.
        const double wait = t0 + (double)(ticks + 1) / 128 - now_seconds();
        if (wait > 0) {
            const long ns = (long)(wait * 1e9) + 1000;
            const timespec ts = {ns / 1000000000L, ns % 1000000000L};
            pollfd p = {s->sock, POLLIN, 0};
            ppoll(&p, 1, &ts, nullptr);
        }
    }
    server_shutdown(s);
    server_log("Stopped after %lld ticks: %lld datagrams in, %lld out, %lld dropped", ticks, s->received, s->sent,
               s->dropped);
    server_close(s);
    volp_log_close();
    delete s;
    return 0;
}
