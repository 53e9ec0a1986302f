// The Multiplayer screen in the real program against the test race server:
// the server typed into the "Server" field, "Connect", the race joined,
// "Request Restart" reaching the server, the history saved in "@config".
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
#include "platform/support/test_files.h"

namespace {

class NetMenu : public net_test::client_fixture {};

pid_t spawn(const std::vector<std::string>& args, const std::string& xdg)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!xdg.empty())
            setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        unsetenv("RV_HOME");
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid, double seconds)
{
    for (int i = 0; i < (int)(seconds * 100); i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string keys(double* t, const char* name, int times = 1)
{
    std::string s;
    char line[96];
    for (int i = 0; i < times; i++) {
        snprintf(line, sizeof line, "%.2f key %s down\n%.2f key %s up\n", *t, name, *t + 0.02, name);
        s += line;
        *t += 0.08;
    }
    return s;
}

}  // namespace

TEST_F(NetMenu, ConnectFromTheMultiplayerScreenRaceAndRequestARestart)
{
    const std::string dir = rv_temp_dir();
    const std::string port_file = dir + "/port", server_log = dir + "/server.log";
    const pid_t server = spawn({RV_BINARY_DIR "/rv_test_server", "--port-file", port_file, "--hash",
                                net_test::hex(net_test::hollowcrest_hash(), 20), "--start-tick", "256", "--laps",
                                "2", "--clients", "1", "--seconds", "40", "--log", server_log},
                               "");
    int port = 0;
    for (int i = 0; i < 500 && !port; i++) {
        usleep(10000);
        port = atoi(rv_read_file(port_file).c_str());
    }
    ASSERT_GT(port, 0);
    const std::string target = "127.0.0.1:" + std::to_string(port);

    // The Main Menu is open at start: "Multiplayer" is row 4.
    double t = 0.5;
    std::string script;
    script += keys(&t, "Down", 4);
    script += keys(&t, "Return");
    script += keys(&t, "Down", 3);  // the "Server" field
    char line[128];
    snprintf(line, sizeof line, "%.2f text %s\n", t, target.c_str());
    script += line;
    t += 0.1;
    script += keys(&t, "Up", 2);    // "Connect"
    script += keys(&t, "Return");
    // In the race by now: the menu again, "Request Restart".
    t = 6;
    script += keys(&t, "Escape");
    script += keys(&t, "Down", 4);
    script += keys(&t, "Return");
    script += keys(&t, "Down", 2);
    script += keys(&t, "Return");
    snprintf(line, sizeof line, "%.2f close\n", t + 2);
    script += line;

    const std::string xdg = dir + "/game";
    mkdir(xdg.c_str(), 0755);
    rv_write_file(xdg + "/script.txt", script);
    setenv("VOLP_OPTIONS", ("[input-script:" + xdg + "/script.txt]").c_str(), 1);
    const pid_t game = spawn({RV_BINARY_DIR "/rutvane", "--nosound", "--debug"}, xdg);
    unsetenv("VOLP_OPTIONS");
    EXPECT_EQ(wait_for(game, 40), 0);
    kill(server, SIGTERM);
    wait_for(server, 10);

    const std::string slog = rv_read_file(server_log);
    EXPECT_NE(slog.find("join 0"), std::string::npos) << slog;
    EXPECT_NE(slog.find("restart request 0"), std::string::npos) << slog;
    const std::string log = rv_read_file(xdg + "/Rutvane/lastlog.txt");
    EXPECT_NE(log.find("Contacting server"), std::string::npos) << log;
    EXPECT_NE(log.find("Requesting restart"), std::string::npos) << log;
    const std::string config = rv_read_file(xdg + "/Rutvane/config");
    EXPECT_NE(config.find("server_name_hist00=" + target), std::string::npos) << config;
}
