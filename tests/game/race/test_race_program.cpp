// The real program, headless: a New Race of nine robots and the player, who
// never leaves the grid. The robots finish, the player goes out of the race
// (the first stretch is judged from the drop), and the results are written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/support/game_process.h"
#include "platform/support/test_files.h"

namespace {

int run(const std::string& xdg, const std::string& script)
{
    // Eight frames a second of race: drawing is most of the cost.
    return game_process::run_game(xdg, script,
                                  {"rutvane", "--nosound", "--fugly", "--lock-fps", "8", "--width", "320", "--height",
                                   "240"});
}

TEST(RaceProgram, APlayerWhoNeverLeavesTheGridGoesOutAndTheResultsAreWritten)
{
    const std::string dir = rv_temp_dir();
    mkdir((dir + "/Rutvane").c_str(), 0755);
    // One lap of hollowcrest: the player in gate 1, robots in gates 2 to 10.
    std::string config = "track=hollowcrest\nlaps=1.000000\nminutes=0.000000\nnumber=999\n";
    for (int i = 0; i < 40; i++) {
        char line[32];
        snprintf(line, sizeof line, "slot%02d=%s\n", i, i == 0 ? "Human" : i < 10 ? "Robot" : "Empty");
        config += line;
    }
    rv_write_file(dir + "/Rutvane/config", config);
    // New Race, "Start"; then hands off until well after the robots' lap.
    const std::string script = dir + "/script.txt";
    rv_write_file(script, "1.0 key Return down\n1.1 key Return up\n1.3 key Down down\n1.4 key Down up\n"
                          "1.6 key Return down\n1.7 key Return up\n130.0 close\n");
    EXPECT_EQ(run(dir, script), 0);
    const std::string log = rv_read_file(dir + "/Rutvane/lastlog.txt");
    EXPECT_NE(log.find("Race over: 9 of 10 riders finished, 1 out of the race"), std::string::npos) << log;
    const std::string results = rv_read_file(dir + "/Rutvane/results.txt");
    ASSERT_EQ(results.rfind("Time=0.00|Laps=1|Track=hollowcrest|Date=", 0), 0u) << results;
    // The table: the lines after the two header lines, up to the first
    // empty one.
    int rows = 0;
    size_t at = results.find("\r\n", results.find("\r\n") + 2) + 2;
    for (size_t end = results.find("\r\n", at); end != std::string::npos && end > at; end = results.find("\r\n", at)) {
        rows++;
        at = end + 2;
    }
    EXPECT_EQ(rows, 9) << results;
    EXPECT_EQ(results.find(" 999 |"), std::string::npos) << "the player never finished\n" << results;
}

}  // namespace
