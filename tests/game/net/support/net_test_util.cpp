/*
 * Runs the online client and the test race server in one thread, and starts programs for tests
 * that need real processes. The suite setup loads one track and keeps its hash, which each test's
 * setup hands to a fresh server so that both sides agree on the track. A step advances the game
 * clock and lets the client act before the server, while a hook copies the client's datagrams into
 * the fixture. The client's time is the game clock, but the server is given real time.
 */
#include "game/net/support/net_test_util.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/msg_ring.h"
#include "game/app/app_hooks.h"
#include "game/app/game_clock.h"
#include "game/race/race.h"
#include "game/support/race_test_util.h"
#include "track/track_folder.h"
#include "track/track_hash.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"

namespace net_test {

namespace {
uint8_t hash[20];
std::vector<std::vector<uint8_t>>* sink = nullptr;
}

const uint8_t* hollowcrest_hash() { return hash; }

std::string hex(const uint8_t* p, int n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

void client_fixture::SetUpTestSuite()
{
    race_test::use_stage_game();
    app_hooks_install();
    ASSERT_TRUE(race_test::choose_track("hollowcrest"));
    int roles[RACE_SLOTS];
    race_test::robot_roles(roles, 0);
    race_restart(roles, 0, 0, 0, 3, 0);
    ASSERT_TRUE(track_dir);
    memcpy(hash, track_hash, 20);
}

void client_fixture::SetUp()
{
    net_reset_link();
    net_link.password.clear();
    net_set_fake(0, 0);
    // A fixed seed makes the simulated loss the same in each run.
    crt_rand_seed(&net_link.loss_rand, 1);
    game_clock = 100;
    sent.clear();
    sink = &sent;
    // The hook captures nothing and so reaches the running test's sent list through sink. TearDown
    // clears sink because that list goes away with the fixture.
    net_hooks.sent = [](const uint8_t* b, int n) {
        if (sink)
            sink->emplace_back(b, b + n);
    };
    srv = race_server{};
    ASSERT_TRUE(rs_open(&srv, hash));
    // Messages are read back from the ring: mark where this test begins.
    msg_print("-- test --");
}

void client_fixture::TearDown()
{
    net_reset_link();
    net_hooks.sent = nullptr;
    sink = nullptr;
    rs_close(&srv);
}

void client_fixture::connect()
{
    net_set_connect_target(("127.0.0.1:" + std::to_string(srv.port)).c_str());
}

void client_fixture::add_server_only(uint32_t slot, uint32_t id, const std::string& desc, uint32_t entry)
{
    rs_client c;
    c.slot = slot;
    c.id = id;
    c.stage = 9;
    c.addr.sin_family = AF_INET;
    c.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c.addr.sin_port = htons(9);
    c.desc = desc;
    c.entry = entry;
    rs_add_client(&srv, c);
}

void client_fixture::step(bool serve)
{
    game_clock += 1.0 / 128;
    net_update();
    if (net_link.socket >= 0 && net_link.server_tick_estimate > 0)
        race_step();
    rs_receive(&srv);
    if (serve)
        rs_tick(&srv, 1);
}

// pred is asked before each step and once after the last, so max_ticks = 0 asks it without
// stepping. 800 ticks are 6.25 s of game clock.
bool client_fixture::run_until(const std::function<bool()>& pred, int max_ticks, bool serve)
{
    for (int i = 0; i < max_ticks; i++) {
        if (pred())
            return true;
        step(serve);
    }
    return pred();
}

// Searches from the newest line back to the marker SetUp printed, so messages of earlier tests
// don't count.
bool client_fixture::said(const std::string& text) const
{
    for (int back = 1; back < MSG_RING_LINES; back++) {
        const char* l = msg_ring_line(back);
        if (!l)
            break;
        if (strcmp(l, "-- test --") == 0)
            break;
        if (strstr(l, text.c_str()))
            return true;
    }
    return false;
}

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
        // Reached only when execv fails. _exit keeps the child from running the parent's exit
        // handlers and flushing its copied output buffers.
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid, double seconds) { return rv_wait_exit(pid, seconds); }

pid_t start_server(const std::string& log_dir, const std::vector<std::string>& options, const std::string& xdg,
                   std::string* target)
{
    const std::string port_file = log_dir + "/port";
    std::vector<std::string> args = {RV_BINARY_DIR "/rutvane-server", "--bind", "127.0.0.1", "--port", "0",
                                     "--port-file", port_file, "--log-dir", log_dir};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = spawn(args, xdg);
    int port = 0;
    // atoi gives 0 for an empty text, so the wait goes on until a port is there or the time is
    // over. log_dir must not hold an earlier port file, whose number would be taken at once.
    rv_wait_until([&] { return (port = atoi(rv_read_file(port_file).c_str())) != 0; }, 10);
    *target = port > 0 ? "127.0.0.1:" + std::to_string(port) : "";
    return pid;
}

}  // namespace net_test
