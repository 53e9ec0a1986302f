// Two real game processes race through the race server on 127.0.0.1: they
// join, see each other's riders move, get the server's message of the day
// and disconnect at their close; all exit 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "game/net/support/net_test_util.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"

namespace {

class NetProgram : public net_test::client_fixture {};

// "[h:mm:ss.cc] Net rider S (own|remote) tick T at x y z" lines. T is the
// race clock, which both programs keep on the server's tick; the stamp is
// the machine's clock, which both share.
struct sighting {
    double time;
    int tick;
    int slot;
    bool own;
    double x, z;
};
std::vector<sighting> sightings(const std::string& log)
{
    std::vector<sighting> v;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        int h, m, t, slot;
        double sec, x, y, z;
        char kind[16];
        if (sscanf(line.c_str(), "[%d:%d:%lf] Net rider %d (%15[a-z]) tick %d at %lf %lf %lf", &h, &m, &sec, &slot,
                   kind, &t, &x, &y, &z) == 9)
            v.push_back({h * 3600.0 + m * 60.0 + sec, t, slot, std::string(kind) == "own", x, z});
    }
    return v;
}

TEST_F(NetProgram, TwoGamesRaceThroughTheServer)
{
    const std::string dir = rv_temp_dir();
    const std::string server_log = dir + "/server.log";
    rv_write_file(dir + "/password", "unused-secret\n");
    std::string target;
    // The warm-up and the scripts' times grow with the machine's slowness:
    // both games must be on the grid before the drop, and the throttle come
    // after it.
    const pid_t server = net_test::start_server(dir, {"--track", "hollowcrest", "--warmup", std::to_string(rv_scaled(2)), "--laps", "2", "--motd",
                                                      "hello riders", "--password-file", dir + "/password"},
                                                "", &target);
    ASSERT_FALSE(target.empty());
    pid_t games[2];
    std::string xdg[2];
    for (int g = 0; g < 2; g++) {
        xdg[g] = dir + "/game" + std::to_string(g);
        mkdir(xdg[g].c_str(), 0755);
        const std::string script = xdg[g] + "/script.txt";
        // Throttle from 6 s for 6 s; the window closes 2 s later.
        const double from = rv_scaled(6);
        rv_write_file(script, std::to_string(from) + " key X down\n" + std::to_string(from + 6) + " key X up\n" +
                                  std::to_string(from + 8) + " close\n");
        setenv("VOLP_OPTIONS", ("[input-script:" + script + "]").c_str(), 1);
        games[g] = net_test::spawn({RV_BINARY_DIR "/rutvane", "--connect", "rutvane:" + target, "--nosound", "--debug",
                          "--password", "unused-secret"},
                         xdg[g]);
        unsetenv("VOLP_OPTIONS");
    }
    EXPECT_EQ(net_test::wait_for(games[0], 60), 0);
    EXPECT_EQ(net_test::wait_for(games[1], 60), 0);
    kill(server, SIGTERM);
    EXPECT_EQ(net_test::wait_for(server, 10), 0);

    const std::string slog = rv_read_file(server_log);
    EXPECT_NE(slog.find("Join: slot 0"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Join: slot 1"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Leave: slot 0"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Leave: slot 1"), std::string::npos) << slog;
    EXPECT_EQ(slog.find("unused-secret"), std::string::npos);

    std::string logs[2];
    for (int g = 0; g < 2; g++) {
        logs[g] = rv_read_file(xdg[g] + "/Rutvane/lastlog.txt");
        EXPECT_NE(logs[g].find("Contacting server"), std::string::npos);
        EXPECT_NE(logs[g].find("] 2 laps"), std::string::npos);
        EXPECT_NE(logs[g].find("hello riders"), std::string::npos);
        EXPECT_EQ(logs[g].find("unused-secret"), std::string::npos); // never logged
        EXPECT_NE(logs[g].find("Shutdown 17: done"), std::string::npos);
    }
    // Each program's view of the other's rider against that rider's own
    // track about the same moment (between its own lines).
    for (int g = 0; g < 2; g++) {
        const auto mine = sightings(logs[g]), theirs = sightings(logs[1 - g]);
        std::vector<const sighting*> track;
        for (const sighting& s : mine)
            if (s.own)
                track.push_back(&s);
        ASSERT_FALSE(track.empty()) << "game " << g;
        const int own_slot = track[0]->slot;
        int compared = 0;
        double moved = 0;
        std::vector<double> dist;
        for (const sighting& r : theirs) {
            if (r.own || r.slot != own_slot)
                continue;
            // The view can only show states the rider's program had sent:
            // those up to its own tick at the moment of the sighting. On a
            // busy machine that program may run seconds behind (or ahead)
            // of this one's race clock, so the path compared is the race
            // ticks from a second before the older of the two to just after
            // the newer, not a window of wall-clock time.
            int sent = r.tick;
            for (const sighting* s : track)
                if (s->time <= r.time)
                    sent = s->tick;
            const int from = std::min(r.tick, sent) - 128, to = std::max(r.tick, sent) + 32;
            double best = -1;
            for (size_t k = 0; k + 1 < track.size(); k++) {
                const sighting &a = *track[k], &b = *track[k + 1];
                if (b.tick < from || a.tick > to || b.tick <= a.tick || b.tick - a.tick > 64)
                    continue;
                const double ex = b.x - a.x, ez = b.z - a.z, len2 = ex * ex + ez * ez;
                double f = len2 > 0 ? ((r.x - a.x) * ex + (r.z - a.z) * ez) / len2 : 0;
                f = std::clamp(f, 0.0, 1.0);
                const double d = std::hypot(a.x + f * ex - r.x, a.z + f * ez - r.z);
                best = best < 0 ? d : std::min(best, d);
            }
            if (best >= 0) {
                dist.push_back(best);
                compared++;
            }
            moved = std::max(moved, std::hypot(r.x - track[0]->x, r.z - track[0]->z));
        }
        EXPECT_GE(compared, 8) << "game " << g;
        EXPECT_GT(moved, 30.0) << "game " << g; // the other program saw the rider ride
        ASSERT_GT(compared, 0);
        // Until his first state arrives a remote rider waits at his parking
        // spot off the course: a few sightings may be far off; the rest must
        // be close.
        std::sort(dist.begin(), dist.end());
        const double median = dist[dist.size() / 2], p80 = dist[dist.size() * 8 / 10];
        EXPECT_LT(median, 5.0) << "game " << g;
        EXPECT_LT(p80, 15.0) << "game " << g;
        printf("game %d seen by the other: %d sightings, median %.2f ft, 80th percentile %.2f ft, worst %.2f ft, "
               "moved %.1f ft\n",
               g, compared, median, p80, dist.back(), moved);
    }
}

} // namespace
