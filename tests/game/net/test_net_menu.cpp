// The Multiplayer screen in the real program against the race server: the
// server typed into the "Server" field, "Connect", the race joined,
// "Request Restart" restarting the race, the history saved in "@config".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/net/support/net_test_util.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"

namespace {

class NetMenu : public net_test::client_fixture {};

}  // namespace

TEST_F(NetMenu, ConnectFromTheMultiplayerScreenRaceAndRequestARestart)
{
    const std::string dir = rv_temp_dir();
    const std::string server_log = dir + "/server.log";
    std::string target;
    const pid_t server =
        net_test::start_server(dir, {"--track", "hollowcrest", "--warmup", "2", "--laps", "2"}, "", &target);
    ASSERT_FALSE(target.empty());

    // The Main Menu is open at start: "Multiplayer" is row 4. The keys are
    // far apart (farther on a slower machine): on the real clock a loaded
    // machine's slow frames would otherwise take two in one frame, and a
    // screen change keeps only the first.
    program_session::input_script w{0.5, rv_scaled(0.5), {}};
    w.key("Down", 4);
    w.key("Return");
    w.key("Down", 3);  // the "Server" field
    w.text(target.c_str());
    w.t += 0.04;
    w.key("Up", 2);    // "Connect"
    w.key("Return");
    // Once the own rider races (logged with --debug): the menu again,
    // "Request Restart".
    w.after("Net rider 0 (own) tick");
    w.key("Escape");
    w.key("Down", 4);
    w.key("Return");
    w.key("Down", 2);
    w.key("Return");
    w.close(2);

    const std::string xdg = dir + "/game";
    mkdir(xdg.c_str(), 0755);
    rv_write_file(xdg + "/script.txt", w.s);
    setenv("VOLP_OPTIONS", ("[input-script:" + xdg + "/script.txt]").c_str(), 1);
    const pid_t game = net_test::spawn({RV_BINARY_DIR "/rutvane", "--nosound", "--debug"}, xdg);
    unsetenv("VOLP_OPTIONS");
    EXPECT_EQ(net_test::wait_for(game, 60), 0);
    kill(server, SIGTERM);
    EXPECT_EQ(net_test::wait_for(server, 10), 0);

    const std::string slog = rv_read_file(server_log);
    EXPECT_NE(slog.find("Join: slot 0"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Restart request: slot 0"), std::string::npos) << slog;
    EXPECT_NE(slog.find("Race 2: hollowcrest"), std::string::npos) << slog;
    const std::string log = rv_read_file(xdg + "/Rutvane/lastlog.txt");
    // The Escape waited for the race.
    const size_t racing = log.find("Net rider 0 (own) tick"), escape = log.find(" key Escape down\n");
    ASSERT_NE(racing, std::string::npos) << log;
    ASSERT_NE(escape, std::string::npos) << log;
    EXPECT_LT(racing, escape) << log;
    EXPECT_NE(log.find("Contacting server"), std::string::npos) << log;
    EXPECT_NE(log.find("Requesting restart"), std::string::npos) << log;
    EXPECT_NE(log.find("Sending restart"), std::string::npos) << log;
    const std::string config = rv_read_file(xdg + "/Rutvane/config");
    EXPECT_NE(config.find("server_name_hist00=" + target), std::string::npos) << config;
}
