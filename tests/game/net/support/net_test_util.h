#pragma once
// The online client against the test race server, pumped tick by tick on
// the game thread: hollowcrest loaded, the program's own wiring, the game
// clock advanced by hand.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "game/net/net_client.h"
#include "game/net/support/race_server.h"

namespace net_test {

class client_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Connects the client to the server (not yet stepped).
    void connect();
    // Puts a client that exists only in the server into `slot`, set up for
    // the race (racing when entry is given); its address is the discard port
    // on 127.0.0.1, where nobody listens.
    void add_server_only(uint32_t slot, uint32_t id, const std::string& desc = "kx125\n5\nG",
                         uint32_t entry = NET_NONE);
    // One tick: game clock, net_update, the race step once the server's tick
    // is known, the server's receive and (with serve) its tick.
    void step(bool serve = true);
    // Steps until pred holds, at most max ticks; true when it held.
    bool run_until(const std::function<bool()>& pred, int max_ticks = 2000, bool serve = true);
    // 1 when any message of the ring since SetUp contains the text.
    bool said(const std::string& text) const;
    race_server srv;
    std::vector<std::vector<uint8_t>> sent; // the client's datagrams
    int ring_mark = 0;
};

// The loaded hollowcrest's track hash.
const uint8_t* hollowcrest_hash();
std::string hex(const uint8_t* p, int n);

// Starts a program (args[0] its path) headless, in the data folder xdg when
// given.
pid_t spawn(const std::vector<std::string>& args, const std::string& xdg);
// Waits for a process at most `seconds` (a hang guard, scaled by
// rv_time_scale); its exit status (-1: killed).
int wait_for(pid_t pid, double seconds);
// Starts rutvane-server on 127.0.0.1 on a free port, its log in log_dir
// (its data folder xdg when given), with further options; its pid. *target
// gets "127.0.0.1:PORT", empty when it never told its port.
pid_t start_server(const std::string& log_dir, const std::vector<std::string>& options, const std::string& xdg,
                   std::string* target);

}  // namespace net_test
