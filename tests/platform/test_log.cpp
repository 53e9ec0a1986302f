/*
 * Checks how the log chooses its file, what it writes there and how it stamps entries. The first
 * volp_log call settles the path: VOLP_LOGFILE from the environment wins, then a first entry of
 * the form "VOLP_LOGFILE=path", and with neither there is no log until a reset. Tests therefore
 * set the environment before their first entry and close or reset the log before reading the file.
 * A fixed virtual clock makes the stamps predictable.
 */
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

namespace {

// Every test starts a fresh log: no file, not started, no VOLP_LOGFILE.
class VolpLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
        dir = rv_temp_dir();
        // 3725340 ms is 1 h, 2 min and 5.34 s, which is the "[1:02:05.34]" expected below.
        volp_time_use_virtual(3725340);
    }
    void TearDown() override
    {
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
    }
    std::string dir;
};

TEST_F(VolpLog, EnvironmentPathModes)
{
    struct Case {
        const char* prefix;
        bool keeps_old;
    };
    // Two arrows append; one arrow or none replaces the file. The prefix length also names the
    // file, so the cases use log2.txt, log1.txt and log0.txt.
    const Case cases[] = {{">>", true}, {">", false}, {"", false}};
    for (const Case& c : cases) {
        std::string path = dir + "/log" + std::to_string(strlen(c.prefix)) + ".txt";
        rv_write_file(path, "old line\n");
        setenv("VOLP_LOGFILE", (std::string(c.prefix) + path).c_str(), 1);
        // Without a reset in each round, the path settled in the previous one would stay in force.
        volp_log_reset_for_test();
        volp_log("hello %d\n", 7);
        volp_log_close();
        std::string text = rv_read_file(path);
        // rfind from position 0 can match only at the start, so this asks whether the text begins
        // with the old line.
        EXPECT_EQ(text.rfind("old line\n", 0) == 0, c.keeps_old) << c.prefix;
        // The opening line shows the path without its arrows. Just the end of the file is
        // compared, because an appended log has older text before it.
        std::string tail = "[1:02:05.34] Logfile \"" + path + "\" opened\n[1:02:05.34] VOLP 0.31\n[1:02:05.34] hello 7\n";
        // Keeps the subtraction below from wrapping round when the file is shorter than the
        // expected tail.
        ASSERT_GE(text.size(), tail.size()) << c.prefix;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.prefix;
    }
}

TEST_F(VolpLog, DirectiveOpensItsPathLiterallyAndIsNotWritten)
{
    // A folder name holding format characters must not be read as a format.
    std::string sub = dir + "/odd%s%n%d folder";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string path = sub + "/lastlog.txt";
    EXPECT_EQ(volp_log("VOLP_LOGFILE=%s", path.c_str()), 0);
    volp_log("first %s\n", "entry");
    volp_log("VOLP_LOGFILE=%s\n", "/nowhere");
    volp_log_close();
    std::vector<std::string> lines = rv_split_lines(rv_read_file(path));
    // Opening line, version and two entries: the directive that chose the file left no line of its
    // own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[1:02:05.34] Logfile \"" + path + "\" opened");
    EXPECT_EQ(lines[1], "[1:02:05.34] VOLP 0.31");
    EXPECT_EQ(lines[2], "[1:02:05.34] first entry");
    // A later directive is an ordinary entry.
    EXPECT_EQ(lines[3], "[1:02:05.34] VOLP_LOGFILE=/nowhere");
}

TEST_F(VolpLog, EnvironmentWinsOverDirective)
{
    std::string env_path = dir + "/env.txt";
    std::string dir_path = dir + "/directive.txt";
    setenv("VOLP_LOGFILE", env_path.c_str(), 1);
    volp_log("VOLP_LOGFILE=%s", dir_path.c_str());
    volp_log("after\n");
    volp_log_close();
    // The directive loses but is still recognized: it creates no file and, as checked below, is
    // not written as an entry either.
    EXPECT_FALSE(rv_file_exists(dir_path));
    std::string text = rv_read_file(env_path);
    EXPECT_NE(text.find("Logfile \"" + env_path + "\" opened"), std::string::npos);
    EXPECT_NE(text.find("] after\n"), std::string::npos);
    EXPECT_EQ(text.find("VOLP_LOGFILE="), std::string::npos);
}

TEST_F(VolpLog, NoPathMeansNoLogEver)
{
    std::string late = dir + "/late.txt";
    // This first entry finds no path and settles that there is no log, so the directive after it
    // comes too late.
    EXPECT_EQ(volp_log("not a directive\n"), 0);
    EXPECT_EQ(volp_log("VOLP_LOGFILE=%s", late.c_str()), 0);
    EXPECT_EQ(volp_log("more\n"), 0);
    EXPECT_FALSE(rv_file_exists(late));
}

TEST_F(VolpLog, UnopenableFileDropsMessages)
{
    setenv("VOLP_LOGFILE", (dir + "/missing/folder/log.txt").c_str(), 1);
    // The folder does not exist, so the open fails. Both this call and the next return 0 and the
    // program goes on.
    EXPECT_EQ(volp_log("dropped\n"), 0);
    EXPECT_EQ(volp_log("dropped too\n"), 0);
}

TEST_F(VolpLog, PrefixHoursAreNotWrapped)
{
    std::string path = dir + "/hours.txt";
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    // Hours run past 24 and take as many digits as they need, while 990 ms shows as the hundredths
    // .99.
    volp_time_use_virtual((int64_t)100 * 3600 * 1000 + 59 * 60 * 1000 + 7 * 1000 + 990);
    volp_log("late\n");
    volp_log_close();
    EXPECT_NE(rv_read_file(path).find("[100:59:07.99] late\n"), std::string::npos);
}

TEST_F(VolpLog, EntriesOfSeveralThreadsStayWhole)
{
    std::string path = dir + "/threads.txt";
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    // Opens the file before the threads start, so exactly three lines come first: opening, version
    // and this one.
    volp_log("start\n");
    const int kThreads = 8, kEntries = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; i++)
                volp_log("thread %d entry %d %s\n", t, i, "....................................................");
        });
    for (std::thread& th : threads)
        th.join();
    volp_log_close();
    std::vector<std::string> lines = rv_split_lines(rv_read_file(path));
    // 3 + 8 * 400 = 3203 lines. A lost or split entry would change the count.
    ASSERT_EQ(lines.size(), 3u + kThreads * kEntries);
    std::regex entry(R"(\[1:02:05\.34\] thread [0-7] entry \d+ \.{52})");
    // regex_match must fit the whole line, so two entries mixed together fail. The order among
    // threads is left open.
    for (size_t i = 3; i < lines.size(); i++)
        ASSERT_TRUE(std::regex_match(lines[i], entry)) << lines[i];
}

TEST_F(VolpLog, ErrorLine)
{
    std::string path = dir + "/error.txt";
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    // The "Error: " in front and the line end are added by volp_error.
    volp_error("Can't create window!");
    volp_log_close();
    EXPECT_NE(rv_read_file(path).find("] Error: Can't create window!\n"), std::string::npos);
}

} // namespace

namespace {

TEST(VolpLogClock, BadClockOptionIsLoggedOnce)
{
    // The first entry reads the clock, which reads its option, which logs.
    std::string path = rv_temp_dir() + "/clock.txt";
    volp_log_reset_for_test();
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    setenv("VOLP_OPTIONS", "[virtual-clock:maybe]", 1);
    volp_options_reset_for_test();
    // Makes the next use of the clock read its option again, and drops the virtual time the tests
    // above leave set.
    volp_time_reset_for_test();
    volp_log("first\n");
    // A value that is not recognized leaves the real clock in use.
    EXPECT_EQ(volp_time_is_virtual(), 0);
    volp_log_reset_for_test();
    unsetenv("VOLP_LOGFILE");
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    std::string text = rv_read_file(path);
    size_t at = text.find("unrecognized setting for virtual-clock\n");
    EXPECT_NE(at, std::string::npos);
    // Searching from at + 1 finds a second copy if there is one. With no first copy, at + 1 wraps
    // to 0 and the check above has already failed.
    EXPECT_EQ(text.find("unrecognized setting for virtual-clock\n", at + 1), std::string::npos);
    EXPECT_NE(text.find("] first\n"), std::string::npos);
}

} // namespace
