// The real program with a replay named on the command line: it plays the
// replay behind the menu, and Rewind and Skip move it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/support/game_process.h"
#include "game/support/replay_test_util.h"
#include "platform/support/test_files.h"

namespace {

// Runs the program headless on the stage's data; its exit status.
int run(const std::string& xdg, const std::string& script, const std::string& replay_path)
{
    return game_process::run_game(xdg, script, {"rutvane", replay_path});
}

TEST(ReplayProgram, AReplayOnTheCommandLinePlaysBehindTheMenu)
{
    const std::string dir = rv_temp_dir();
    const std::string replay = dir + "/race.rvdemo";
    // Two riders, 20 s of records.
    rv_write_file(replay, replay_test::replay_text(
                              "RV05 2 0 3 1700\n", "hollowcrest\n",
                              {"crf450(2011)||||\n7\n", "kx125||||\n12\n"},
                              replay_test::records(20 * 128, 2, 39, 1 << 22, 1 << 10)));
    const std::string script = dir + "/script.txt";
    // Esc closes the main menu; Rewind at 5 s, Skip at 6 s, close at 8 s.
    rv_write_file(script, "1.0 key Escape down\n1.1 key Escape up\n5.0 key \\ down\n5.1 key \\ up\n6.0 key / down\n6.1 key / up\n8.0 close\n");
    EXPECT_EQ(run(dir, script, replay), 0);
    const std::string log = rv_read_file(dir + "/Rutvane/lastlog.txt");
    EXPECT_NE(log.find("Replay '" + replay + "': 2 riders, version 5, track 'hollowcrest'"), std::string::npos) << log;
    EXPECT_NE(log.find("Start-up race on 'hollowcrest' with 2 riders"), std::string::npos) << log;
    // Rewind at 5 s from tick 640: back to 512; Skip at 6 s, 128 ticks on.
    const size_t back = log.find("Replay moved to tick ");
    ASSERT_NE(back, std::string::npos) << log;
    const int t1 = atoi(log.c_str() + back + 21);
    EXPECT_NEAR(t1, 640 - 128, 4) << log.substr(back, 60);
    const size_t fwd = log.find("Replay moved to tick ", back + 1);
    ASSERT_NE(fwd, std::string::npos) << log;
    const int t2 = atoi(log.c_str() + fwd + 21);
    EXPECT_NEAR(t2, t1 + 128 + 128, 4) << log.substr(fwd, 60);
    // Played to the close: 8 s of ticks (back 1 s and on 1 s again).
    const size_t closed = log.rfind("Replay closed at record set ");
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_NEAR(atoi(log.c_str() + closed + 28), 8 * 128, 8) << log.substr(closed, 60);
}

} // namespace
