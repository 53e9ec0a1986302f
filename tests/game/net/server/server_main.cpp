// rv_test_server: the tests' race server as a process on 127.0.0.1.
//   rv_test_server --port-file F [--hash HEX] [--track DIR] [--laps N]
//                  [--start-tick T] [--seconds S] [--clients N] [--log F]
//                  [--restart-at S] [--say-at S --say TEXT] [--password P]
// It writes its port to F, runs the race at 128 ticks a second, and ends
// when N clients have joined and left, or after S seconds (at most 120).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/net/support/race_server.h"

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for another character.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    race_server s;
    std::string port_file, log_file;
    double seconds = 60, restart_at = -1, say_at = -1;
    std::string say;
    int want_clients = 2;
    // Options come in pairs of name and value. An unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--port-file")
            port_file = v;
        else if (k == "--log")
            log_file = v;
        else if (k == "--track")
            s.track = v;
        else if (k == "--laps")
            s.laps = (uint32_t)atoi(v);
        else if (k == "--start-tick")
            s.start_tick = (uint32_t)atoi(v);
        else if (k == "--seconds")
            seconds = atof(v);
        else if (k == "--restart-at")
            restart_at = atof(v);
        else if (k == "--say-at")
            say_at = atof(v);
        else if (k == "--say")
            say = v;
        else if (k == "--password")
            s.password = v;
        else if (k == "--clients")
            want_clients = atoi(v);
        else if (k == "--hash" && strlen(v) == 40)
            for (int b = 0; b < 20; b++)
                s.track_hash[b] = (uint8_t)(hex_digit(v[2 * b]) * 16 + hex_digit(v[2 * b + 1]));
    }
    if (seconds > 120)
        seconds = 120;
    if (!rs_open(&s)) {
        fprintf(stderr, "cannot bind 127.0.0.1\n");
        return 1;
    }
    if (!port_file.empty()) {
        // The port is written under a temporary name and then renamed, so a test waiting for
        // port_file never finds a file that exists but is still empty.
        const std::string tmp = port_file + ".tmp";
        FILE* f = fopen(tmp.c_str(), "w");
        if (!f)
            return 1;
        fprintf(f, "%d\n", s.port);
        fclose(f);
        rename(tmp.c_str(), port_file.c_str());
    }
    const double t0 = rs_now();
    size_t logged = 0;
    FILE* lf = log_file.empty() ? nullptr : fopen(log_file.c_str(), "w");
    for (;;) {
        rs_receive(&s);
        const double now = rs_now();
        // Setting restart_at to -1 marks the restart as done, so it happens once; say_at below
        // works the same way.
        if (restart_at >= 0 && now - t0 >= restart_at) {
            restart_at = -1;
            rs_restart(&s);
        }
        if (say_at >= 0 && now - t0 >= say_at) {
            say_at = -1;
            for (rs_client& c : s.clients)
                if (!c.gone)
                    rs_queue_reliable(&s, c, 19, say.data(), (int)say.size());
            s.log.push_back("said " + say);
        }
        // The ticks the clock asks for, less those already run: 0.5 s after the start 64 are due,
        // so with s.tick at 60 four are run. After a stall at most 64 run in one pass, so that
        // receiving goes on in between.
        const int due = (int)((now - t0) * 128) - (int)s.tick;
        if (due > 0)
            rs_tick(&s, due > 64 ? 64 : due);
        // logged counts the lines already handled, so each pass writes only the new ones. Flushing
        // after each line lets a test read the log while the server runs.
        for (; logged < s.log.size(); logged++)
            if (lf) {
                fprintf(lf, "%.3f %s\n", now - t0, s.log[logged].c_str());
                fflush(lf);
            }
        int left = 0;
        for (const rs_client& c : s.clients)
            left += c.gone;
        // Enough clients must be in the list and all of them gone: with two wanted, a single one
        // that joined and left does not end the run.
        if ((int)s.clients.size() >= want_clients && left == (int)s.clients.size())
            break;
        if (now - t0 > seconds)
            break;
        // One millisecond of sleep keeps the loop from using a whole core and is well below the
        // 7.8 ms of a tick.
        timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    if (lf)
        fclose(lf);
    rs_close(&s);
    return 0;
}
