// rutvane-server as players run it, with real games joining it from
// their command lines on 127.0.0.1 and racing one lap to the end on a
// straight course (hollowcrest's ground with four gates ahead of the start,
// so that a held throttle rides the lap).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "game/net/support/net_test_util.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"
#include "server/server_tracks.h"
#include "server/support/proto_client.h"
#include "server/support/server_harness.h"

namespace {

// The stage's hollowcrest with our own gates, as a track folder "straight"
// in the data folder `xdg`/Rutvane.
void make_straight_track(const std::string& xdg)
{
    const std::string into = xdg + "/Rutvane/straight";
    mkdir((xdg + "/Rutvane").c_str(), 0755);
    mkdir(into.c_str(), 0755);
    const std::string from = RV_BINARY_DIR "/stage/hollowcrest";
    DIR* d = opendir(from.c_str());
    ASSERT_TRUE(d);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name.rfind("lines_", 0) == 0 || name == "timing_gates")
            continue;
        rv_write_file(into + "/" + name, rv_read_file(from + "/" + name));
    }
    closedir(d);
    std::string gates = rv_read_file(from + "/timing_gates");
    gates = gates.substr(0, gates.find("checkpoints:"));
    gates += "checkpoints:\n";
    for (int x = 350; x <= 650; x += 100)
        gates += "20 [" + std::to_string(x) + " 0 276] [1 0 0]\n";
    gates += "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n";
    rv_write_file(into + "/timing_gates", gates);
    rv_write_file(into + "/desc", "Straight\n");
}

// The table rows of a results text: number, bike, laps, seconds.
struct row {
    std::string number, bike;
    int laps;
    double seconds;
};
std::vector<row> rows_of(const std::string& text)
{
    std::vector<row> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char number[16], bike[64];
        int laps, m, s, ms;
        if (sscanf(line.c_str(), " %15s | %63s | %d | %d:%d.%d |", number, bike, &laps, &m, &s, &ms) == 6)
            v.push_back({number, bike, laps, m * 60 + s + ms / 1000.0});
    }
    return v;
}

// rutvane-server on the straight course in dir/server, racing one lap after
// 5 s of warm-up (scaled: games started together may be ready far apart on
// a slow machine), with further options; its log in dir/log. *target gets
// its address.
pid_t start_straight_server(const std::string& dir, const std::vector<std::string>& options, std::string* target)
{
    const std::string server_xdg = dir + "/server";
    mkdir(server_xdg.c_str(), 0755);
    make_straight_track(server_xdg);
    mkdir((dir + "/log").c_str(), 0755);
    std::vector<std::string> all = {"--track", "straight", "--warmup", std::to_string(rv_scaled(5)),
                                     "--laps", "1", "--pause", "30"};
    all.insert(all.end(), options.begin(), options.end());
    return net_test::start_server(dir + "/log", all, server_xdg, target);
}

// A real game joining target, its input script given, in a fresh data
// folder xdg with the straight course.
pid_t start_game(const std::string& xdg, const std::string& target, const std::string& script_text)
{
    mkdir(xdg.c_str(), 0755);
    make_straight_track(xdg);
    const std::string script = xdg + "/script.txt";
    rv_write_file(script, script_text);
    setenv("VOLP_OPTIONS", ("[input-script:" + script + "]").c_str(), 1);
    // A small window, the simple drawing and 30 frames a second: drawing is
    // most of a frame, and a game starved of time falls behind the server's
    // clock.
    const pid_t pid = net_test::spawn({RV_BINARY_DIR "/rutvane", "--connect", target, "--nosound", "--debug",
                                       "--fugly", "--lock-fps", "30", "--width", "320", "--height", "240"},
                                      xdg);
    unsetenv("VOLP_OPTIONS");
    return pid;
}

std::string log_of(const std::string& xdg) { return rv_read_file(xdg + "/Rutvane/lastlog.txt"); }

// Closes a game once the server's results reached it (SIGTERM is the close
// request of an open window); its exit status.
int close_once_it_has_the_results(pid_t game, const std::string& xdg)
{
    EXPECT_TRUE(rv_wait_for_text(xdg + "/Rutvane/lastlog.txt", "Results: the server's, written", 90)) << log_of(xdg);
    kill(game, SIGTERM);
    return net_test::wait_for(game, 30);
}

// Full throttle from 10 s (scaled as the warm-up is: after the drop), held
// to the end; the four gates are passed about 6 s later.
std::string ride_the_lap(void) { return std::to_string(rv_scaled(10)) + " key X down\n"; }

// A forged client that cheats one way, stepped on the real clock beside
// the games: its reports (and states) by its copy of the race clock.
struct cheater {
    enum kind { NO_STATES, TELEPORTS, IN_THE_WARM_UP, FIVE_TICKS_APART } how;
    proto_client c;
    int reported = 0;
    // The straight course's gate g: x = 350 + 100 g, z = 276, passed along +x.
    void step(const server_track& straight, double now)
    {
        pc_step(&c, now);
        if (c.state != 11 || c.entry >= 160 || reported >= 4)
            return;
        const uint32_t st = c.start_tick, t = c.race_tick;
        const uint32_t g = (uint32_t)reported;
        switch (how) {
        case NO_STATES: // its states hang over the ground's middle
            if (t >= st + 128 * (g + 1))
                pc_gate(&c, g, t), reported++;
            break;
        case TELEPORTS: // its frame jumps into each gate just before it
            if (t + 12 >= st + 128 * (g + 1))
                server_test_state_at(straight, 352.0f + 100.0f * (float)g, 276, c.ride);
            if (t >= st + 128 * (g + 1))
                pc_gate(&c, g, t), reported++;
            break;
        case IN_THE_WARM_UP: // all four stamped just after the drop, sent before it
            if (t + 64 >= st)
                for (; reported < 4; reported++)
                    pc_gate(&c, (uint32_t)reported, st + 1 + (uint32_t)reported);
            break;
        case FIVE_TICKS_APART:
            if (t >= st + 100 + 5 * g)
                pc_gate(&c, g, t), reported++;
            break;
        }
    }
};

// Two real games race the lap; both finish. Beside them four forged
// clients cheat each in its own way (gates without the states to show
// them, states that teleport through the gates, gates sent in the warm-up,
// gates five ticks apart): the server takes none of their gates, every
// gate of the games, and the games win with their own times.
TEST(ServerProgram, TwoGamesRaceOneLapAndTheResultsAgree)
{
    server_track straight; // hollowcrest's ground, for the teleporter's states
    std::string error;
    ASSERT_TRUE(server_track_info("hollowcrest", &straight, &error)) << error;
    const std::string dir = rv_temp_dir();
    std::string target;
    const pid_t server = start_straight_server(dir, {}, &target);
    ASSERT_FALSE(target.empty());
    const int port = atoi(target.substr(target.rfind(':') + 1).c_str());
    std::vector<std::unique_ptr<cheater>> cheaters;
    for (int k = 0; k < 4; k++) {
        cheaters.push_back(std::make_unique<cheater>());
        cheater& x = *cheaters.back();
        x.how = (cheater::kind)k;
        x.c.desc = "kx125\n" + std::to_string(90 + k) + "\nCheater" + std::to_string(k);
        ASSERT_TRUE(pc_open(&x.c, port));
    }
    pid_t games[2];
    std::string xdg[2];
    for (int g = 0; g < 2; g++) {
        xdg[g] = dir + "/game" + std::to_string(g);
        games[g] = start_game(xdg[g], target, ride_the_lap());
    }
    // The cheaters tick at the race's rate until both games are done; each
    // game is closed once the server's results reached it.
    int status[2] = {-2, -2};
    bool closed[2] = {false, false};
    const double guard = rv_scaled(90);
    const auto t0 = std::chrono::steady_clock::now();
    for (long tick = 1; status[0] == -2 || status[1] == -2; tick++) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(tick * 1000000 / 128));
        const double now = (double)tick / 128;
        for (auto& x : cheaters)
            x->step(straight, now);
        for (int g = 0; g < 2; g++) {
            if (status[g] != -2)
                continue;
            if (!closed[g] && tick % 32 == 0 && log_of(xdg[g]).find("Results: the server's, written") != std::string::npos) {
                kill(games[g], SIGTERM);
                closed[g] = true;
            }
            int st = 0;
            if (waitpid(games[g], &st, WNOHANG) == games[g])
                status[g] = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            else if (now > guard) {
                ADD_FAILURE() << "game " << g << " never had the results: " << log_of(xdg[g]);
                kill(games[g], SIGKILL);
                waitpid(games[g], nullptr, 0);
                status[g] = -1;
            }
        }
    }
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    for (auto& x : cheaters) {
        EXPECT_EQ(x->reported, 4) << x->c.desc;
        pc_close(&x->c);
    }
    kill(server, SIGTERM);
    EXPECT_EQ(net_test::wait_for(server, 10), 0);

    const std::string slog = rv_read_file(dir + "/log/server.log");
    EXPECT_NE(slog.find(" over on straight"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Closing"), std::string::npos) << slog;
    const std::string server_results = rv_read_file(dir + "/log/results.txt");
    const std::vector<row> want = rows_of(server_results);
    // The games first, each a lap in the time its throttle took; the
    // cheaters after them, unfinished.
    ASSERT_EQ(want.size(), 2u) << server_results;
    EXPECT_GT(want[0].seconds, 3.0) << server_results;
    for (int k = 0; k < 4; k++)
        EXPECT_NE(server_results.find("  9" + std::to_string(k) + " |        kx125 |    0 |        DNF |"),
                  std::string::npos)
            << server_results;
    EXPECT_EQ(slog.find("Finish: Cheater"), std::string::npos) << slog;
    // Every refusal is a cheater's: the games' gates were all taken.
    int refused = 0;
    for (size_t at = 0; (at = slog.find("Refused: gate ", at)) != std::string::npos; at++) {
        refused++;
        const size_t from = slog.find(" from ", at);
        EXPECT_EQ(slog.compare(from, 13, " from Cheater"), 0) << slog.substr(at, 120);
    }
    EXPECT_GE(refused, 4) << slog;
    for (int k = 0; k < 4; k++)
        EXPECT_NE(slog.find("gate reports from Cheater" + std::to_string(k)), std::string::npos) << slog;
    // Every game writes the server's results, byte for byte.
    for (int g = 0; g < 2; g++) {
        EXPECT_NE(log_of(xdg[g]).find("1 laps"), std::string::npos) << "game " << g;
        EXPECT_EQ(rv_read_file(xdg[g] + "/Rutvane/results.txt"), server_results) << "game " << g;
    }
    printf("server results:\n%s\n", server_results.c_str());
}

// Four real games in one race: A rides the lap, B's program is killed at
// the gate drop, C never leaves the grid (still connected, so the finish
// wait ends the race), D joins after the drop and watches. Every game that
// saw the end writes the server's results, byte for byte.
TEST(ServerProgram, GamesKilledLateAndOnTheGridAllWriteTheServersResults)
{
    const std::string dir = rv_temp_dir();
    std::string target;
    // The server's silence limit grows with the machine's slowness: a live
    // game starved of time must not be taken for dead. B, killed at the
    // drop, is dropped before the race ends all the same: A's throttle comes
    // twice the warm-up after its start, and the lap takes it 6 s more.
    const pid_t server =
        start_straight_server(dir, {"--finish-wait", "4", "--timeout", std::to_string(rv_scaled(2))}, &target);
    ASSERT_FALSE(target.empty());
    const std::string slog_path = dir + "/log/server.log";
    const int kGames = 4;
    pid_t games[kGames];
    std::string xdg[kGames];
    const std::string scripts[kGames] = {ride_the_lap(), "", "", ""};
    auto start = [&](int g) {
        xdg[g] = dir + "/game" + std::to_string(g);
        games[g] = start_game(xdg[g], target, scripts[g]);
    };
    for (int g = 0; g < 3; g++)
        start(g);
    EXPECT_TRUE(rv_wait_for_text(slog_path, "Gate drop: race ", 60)) << rv_read_file(slog_path);
    EXPECT_NE(rv_read_file(slog_path).find(" with 3 riders\n"), std::string::npos) << rv_read_file(slog_path);
    kill(games[1], SIGKILL);
    EXPECT_EQ(net_test::wait_for(games[1], 10), -1);
    start(3);
    for (int g : {0, 2, 3})
        EXPECT_EQ(close_once_it_has_the_results(games[g], xdg[g]), 0) << "game " << g;
    kill(server, SIGTERM);
    EXPECT_EQ(net_test::wait_for(server, 10), 0);

    const std::string slog = rv_read_file(slog_path);
    EXPECT_NE(slog.find(" over on straight (the finish wait ran out)"), std::string::npos) << slog;
    EXPECT_NE(slog.find(" timed out"), std::string::npos) << slog;
    EXPECT_EQ(slog.find(" timed out"), slog.rfind(" timed out")) << "only the killed game: " << slog;
    EXPECT_NE(slog.find("Closing"), std::string::npos) << slog;
    const std::string server_results = rv_read_file(dir + "/log/results.txt");
    printf("server results:\n%s\n", server_results.c_str());
    const std::vector<row> want = rows_of(server_results);
    ASSERT_EQ(want.size(), 1u) << server_results;
    EXPECT_EQ(want[0].laps, 1);
    // The one killed is "left"; the one on the grid did not finish.
    EXPECT_NE(server_results.find("|        DNF |      |       left\r\n"), std::string::npos) << server_results;
    EXPECT_NE(server_results.find("|        DNF |      |           \r\n"), std::string::npos) << server_results;
    for (int g : {0, 2, 3}) {
        EXPECT_NE(log_of(xdg[g]).find("1 laps"), std::string::npos) << "game " << g;
        EXPECT_EQ(rv_read_file(xdg[g] + "/Rutvane/results.txt"), server_results) << "game " << g;
    }
}

// What a player gets wrong on the command line ends the server at once.
TEST(ServerProgram, RefusesAPasswordOnTheCommandLineAndAnUnknownTrack)
{
    const std::string dir = rv_temp_dir();
    const struct {
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {{"--track", "hollowcrest", "--password", "hunter2"}, 2},
        {{"--track", "hollowcrest", "--riders", "500"}, 2},
        {{"--laps"}, 2},
        {{"--laps", "3"}, 2}, // no track
        {{"--track", "nosuchtrack", "--log-dir", dir}, 1},
        {{"--track", "hollowcrest", "--bind", "not-an-address", "--log-dir", dir}, 1},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = {RV_BINARY_DIR "/rutvane-server"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(net_test::wait_for(net_test::spawn(args, dir), 30), r.status) << r.args[0] << " " << r.args.back();
    }
    const std::string log = rv_read_file(dir + "/server.log");
    EXPECT_NE(log.find("Error: no track 'nosuchtrack' in the track list"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    // It loaded hollowcrest for the bad bind address; a server draws nothing.
    EXPECT_NE(log.find("Error: bad bind address"), std::string::npos) << log;
    EXPECT_EQ(log.find("Terrain texture rendering"), std::string::npos) << log;
}

} // namespace
