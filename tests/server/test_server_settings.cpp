// The server's settings: a key=value file, the same keys as options, and
// the password only from a file or the environment.
#include <gtest/gtest.h>

#include <string>

#include "platform/support/test_files.h"
#include "server/server.h"

namespace {

// Two passes over server_read_settings_file. The first reads one file that sets many keys and
// compares the parsed fields with it. The second takes a table of bad lines, puts each into a file
// of its own behind a good line, and expects false together with an error that gives the path, the
// line number and the reason.
TEST(ServerSettings, FileKeysValuesAndErrors)
{
    const std::string dir = rv_temp_dir();
    // Only the first line counts, and blanks and the carriage return at its ends go while the
    // inner space stays, so "  two words \r\n" gives "two words".
    rv_write_file(dir + "/pw", "  two words \r\nsecond line ignored\n");
    rv_write_file(dir + "/ok.cfg", "# a server\n\nrotation = hollowcrest, other  third\nlaps=5\ntime=2.5\n"
                                   "riders=40\narcade=no\noff_course_scale=2\noff_course_bias=-3.5\nmotd=Welcome\n"
                                   "password_file=" + dir + "/pw\nwarmup=15\npause=4\ntimeout=8\nlog_dir=/tmp/x\n");
    server_settings s;
    std::string error;
    ASSERT_TRUE(server_read_settings_file(&s, (dir + "/ok.cfg").c_str(), &error)) << error;
    EXPECT_EQ(s.tracks, (std::vector<std::string>{"hollowcrest", "other", "third"}));
    EXPECT_EQ(s.laps, 5);
    EXPECT_DOUBLE_EQ(s.minutes, 2.5);
    EXPECT_EQ(s.max_riders, 40);
    EXPECT_EQ(s.arcade, 0);
    EXPECT_FLOAT_EQ(s.off_course_scale, 2);
    EXPECT_FLOAT_EQ(s.off_course_bias, -3.5f);
    EXPECT_EQ(s.motd, "Welcome");
    EXPECT_EQ(s.password, "two words");
    EXPECT_DOUBLE_EQ(s.warmup, 15);
    EXPECT_EQ(s.log_dir, "/tmp/x");

    // The rows probe limits as well as spelling: 161 and 0 lie just outside the range for riders,
    // 3x has a digit followed by rubbish, and nan would pass a plain floating-point parse.
    const struct {
        const char* line;
        const char* error;
    } bad[] = {
        {"riders=161", "bad value for 'riders'"},
        {"riders=0", "bad value for 'riders'"},
        {"laps=3x", "bad value for 'laps'"},
        {"time=nan", "bad value for 'time'"},
        {"port=70000", "bad value for 'port'"},
        {"arcade=maybe", "bad value for 'arcade'"},
        {"password=hunter2", "a password is read from password_file or RUTVANE_SERVER_PASSWORD only"},
        {"password_file=/no/such/file", "cannot read the password file"},
        {"colour=red", "unknown setting 'colour'"},
        {"laps 3", "no '=' in the line"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        rv_write_file(dir + "/bad.cfg", std::string("laps=2\n") + b.line + "\n");
        server_settings t;
        error.clear();
        EXPECT_FALSE(server_read_settings_file(&t, (dir + "/bad.cfg").c_str(), &error));
        EXPECT_EQ(error, dir + "/bad.cfg:2: " + b.error);
        // An error may end up in a log, so the refused password must not be echoed in it.
        EXPECT_EQ(error.find("hunter2"), std::string::npos);
    }
    EXPECT_FALSE(server_read_settings_file(&s, (dir + "/none.cfg").c_str(), &error));
}

} // namespace
