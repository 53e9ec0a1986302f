/*
 * Opens a test window with a written input script and checks what the script puts into the event
 * queue, the axes and the log. The tests set up through open_with, then move a virtual clock and
 * drain the queue, so nothing really waits and stamps can be compared exactly. Script times count
 * from the opening at 1000 ms: a line at 0.250 comes due at 1250. Environment, options, log and
 * clock belong to the whole process, so open_with resets them before opening the window and
 * TearDown clears them again.
 */
#include "platform/volp_events.h"
#include "platform/volp_input.h"
#include "platform/volp_input_script.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_test_window.h"
#include "platform/volp_time.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One queue entry, its stamp joined into milliseconds so that it compares directly with script
// times.
struct stamped {
    uint32_t code;
    int pressed;
    int64_t ms;
};

// Takes events until the queue reports none, so a call returns what came due since the last one.
// An empty result is a normal answer that several tests check for.
std::vector<stamped> drain(volp_window* w)
{
    std::vector<stamped> out;
    volp_event_code c;
    int p, s, us;
    // The stamp comes as seconds and microseconds: 1 s and 250000 us give 1000 + 250 = 1250 ms.
    while (volp_next_event_timed(w, &c, &p, &s, &us))
        out.push_back({c, p, (int64_t)s * 1000 + us / 1000});
    return out;
}

// A window opened at virtual time 1000 ms with the script as its option.
class InputScript : public ::testing::Test {
protected:
    // Extra options go in front of the script option in the same string and must bring their own
    // brackets.
    void open_with(const std::string& text, const std::string& options = "")
    {
        dir = rv_temp_dir();
        std::string path = dir + "/script.txt";
        rv_write_file(path, text);
        log_path = dir + "/log.txt";
        // The log settles its path at the first entry, so it has to be reset before anything here
        // can write to it.
        volp_log_reset_for_test();
        setenv("VOLP_LOGFILE", log_path.c_str(), 1);
        setenv("VOLP_OPTIONS", (options + "[input-script:" + path + "]").c_str(), 1);
        // Must follow the setenv and precede the opening, or settings read for an earlier test
        // could still apply.
        volp_options_reset_for_test();
        volp_time_use_virtual(1000);
        window = volp_test_window_open(32, 32);
        // ASSERT_NE needs a function returning void, and a failure leaves open_with but not the
        // test that called it.
        ASSERT_NE(window, nullptr);
    }
    // The window closes first, while the log, options and clock it was opened with are still in
    // place. It is null after a refused opening, as in GarbageAndMissingFiles.
    void TearDown() override
    {
        volp_test_window_close(window);
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
        volp_time_use_real();
    }
    // Reads the file again at each call, so entries added since the last call are seen.
    std::string log() { return rv_read_file(log_path); }
    std::string dir, log_path;
    volp_window* window = nullptr;
};

TEST_F(InputScript, EventsArriveAtTheirTimesWithTheirStamps)
{
    open_with("# a comment\n"
              "\n"
              "0.250 key Tab down\n"
              "0.300 key Tab up\n"
              "0.400 key Left Ctrl down\n"
              "0.410 key B down\n"
              "0.420 key Left Ctrl up\n"
              "0.5 text h\xC3\xA9!\n"
              "0.6 mouse right down\n"
              "0.7 code 0x10004 up\n"
              "0.05 close\n");
    // The clock still stands at 1000 and the earliest line is due at 1050.
    std::vector<stamped> got = drain(window);
    ASSERT_EQ(got.size(), 0u);
    volp_time_virtual_advance(100); // 1.1 s: the close at 1.05 s is due
    got = drain(window);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0xDEADu);
    EXPECT_EQ(got[0].ms, 1050);
    volp_time_virtual_advance(200); // 1.3 s
    got = drain(window);
    // Two lines give three events, since Tab down also types character 9. Tab up is due at 1000 +
    // 300 = 1300, exactly the present time, so a line due now is already delivered.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x100Fu);
    EXPECT_EQ(got[0].ms, 1250);
    EXPECT_EQ(got[1].code, 9u);
    EXPECT_EQ(got[2].code, 0x100Fu);
    EXPECT_EQ(got[2].pressed, 0);
    EXPECT_EQ(got[2].ms, 1300);
    volp_time_virtual_advance(1000);
    got = drain(window);
    std::vector<std::pair<uint32_t, int>> codes;
    for (const stamped& s : got)
        codes.push_back({s.code, s.pressed});
    // With Ctrl held, B types control character 2. The text line gives one press for each
    // character, not each byte: C3 A9 arrives as the single code 0xE9.
    std::vector<std::pair<uint32_t, int>> want = {
        {0x101D, 1}, {0x1030, 1}, {2, 1}, {0x101D, 0}, {'h', 1}, {0xE9, 1}, {'!', 1}, {0x2002, 1}, {0x10004, 0},
    };
    EXPECT_EQ(codes, want);
    // The stamp is the line's due time, 1000 + 700, although the clock already reads 2300.
    EXPECT_EQ(got.back().ms, 1700);
    // Counts accepted script lines, not events: these nine lines gave 1 + 3 + 9 = 13 events.
    EXPECT_NE(log().find("input-script: 9 events from"), std::string::npos);
    // Each as it was queued, in the order queued.
    const std::string text = log();
    // The close is the script's last line but has the earliest time, so its log entry must come
    // before that of the code line.
    const size_t close = text.find("input-script: 0.05 close\n"), last = text.find("input-script: 0.7 code 0x10004 up\n");
    EXPECT_NE(close, std::string::npos) << text;
    EXPECT_NE(last, std::string::npos) << text;
    EXPECT_LT(close, last);
}

// "after" holds what follows until the log shows its text (not the
// script's own lines); what follows keeps its distance from it.
TEST_F(InputScript, AfterWaitsOnTheLogNotTheClock)
{
    open_with("0.1 key Up down\n"
              "0.2 after gate dropped\n"
              "0.3 key Up up\n"
              "0.2 after\n"); // no text: not understood
    volp_time_virtual_advance(5000); // 6 s
    std::vector<stamped> got = drain(window);
    // Only the press at 1100 is out. The release would be due at 1300, but the wait before it has
    // not ended even at 6000.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].pressed, 1);
    volp_log("the gate is up\n");
    volp_time_virtual_advance(1000);
    // The entry just logged has "gate" but not the whole text "gate dropped", so a second more
    // changes nothing.
    EXPECT_TRUE(drain(window).empty());
    volp_log("start: gate dropped\n");
    EXPECT_TRUE(drain(window).empty()); // the wait ends at 7 s
    volp_time_virtual_advance(50);
    EXPECT_TRUE(drain(window).empty()); // 0.1 s after it
    volp_time_virtual_advance(60);
    got = drain(window);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].pressed, 0);
    // The wait ended at 7000 and the release is written 0.3 - 0.2 = 0.1 s after it, hence 7100.
    // The clock reads 7110 by now, so the stamp is again the due time.
    EXPECT_EQ(got[0].ms, 7100);
    EXPECT_NE(log().find("input-script: line 4 not understood"), std::string::npos) << log();
}

TEST_F(InputScript, BadLinesAreLoggedAndSkipped)
{
    open_with("nonsense\n"
              "1.0\n"
              "-1 close\n"
              "0.1 key NoSuchKey down\n"
              "0.1 key Tab sideways\n"
              "0.1 mouse fourth down\n"
              "0.1 code 0 down\n"
              "0.1 code 0xFFFFFFFF down\n"
              "0.1 code 12zz down\n"
              "0.1 text\n"
              "0.1 close now\n"
              "nan close\n"
              "0.2 key Space down\n"
              "0.3 key Space"); // truncated: no state, no line end
    volp_time_virtual_advance(5000);
    std::vector<stamped> got = drain(window);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0x1039u);
    std::string text = log();
    for (int line = 1; line <= 14; line++) {
        bool bad = line != 13;
        EXPECT_EQ(text.find("input-script: line " + std::to_string(line) + " not understood") != std::string::npos,
                  bad)
            << line;
    }
}

TEST_F(InputScript, GarbageAndMissingFiles)
{
    std::string garbage;
    // 7919 is odd, so the low byte runs through all 256 values before repeating, line ends and
    // zero included. The bytes are the same on every run.
    for (int i = 0; i < 20000; i++)
        garbage += (char)((i * 7919 + 13) % 256);
    open_with(garbage);
    volp_time_virtual_advance(100000);
    drain(window); // whatever parsed, nothing crashes
    volp_test_window_close(window);
    window = nullptr;

    // open_with would write a script file, so the option is set by hand. The log is not reset, and
    // log() still reads the same file.
    setenv("VOLP_OPTIONS", ("[input-script:" + dir + "/absent.txt]").c_str(), 1);
    volp_options_reset_for_test();
    // A scripted run without its script would wait forever: no window.
    window = volp_test_window_open(32, 32);
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(log().find("input-script: can't open '" + dir + "/absent.txt'"), std::string::npos);
    EXPECT_NE(log().find("Can't open the input script!"), std::string::npos);
}

TEST_F(InputScript, TrailingCommentsAsTheReadmeWritesThem)
{
    open_with("0.50 key Tab down        # SDL key name, then down or up\n"
              "0.52 key Tab up\n"
              "1.00 text a#b           # typed characters; a # inside a word is typed\n"
              "1.50 mouse left down    # left, middle or right\n"
              "2.00 code 0x10005 down  # a raw event code\n"
              "9.00 close              # the close request (quits the game)\n");
    volp_time_virtual_advance(10000);
    std::vector<uint32_t> codes;
    for (const stamped& e : drain(window))
        codes.push_back(e.code);
    // A # after a blank starts a comment, and the blanks before it are dropped too: the text line
    // types a, # and b with no spaces following.
    const std::vector<uint32_t> want = {0x100F, 9, 0x100F, 'a', '#', 'b', 0x2000, 0x10005, 0xDEAD};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(log().find("not understood"), std::string::npos) << log();
}

TEST_F(InputScript, SystemKeysGiveNoPressesAndDeleteTypesDel)
{
    open_with("0.1 key X down\n"
              "0.2 key Left Alt down\n"   // no event
              "0.3 key X up\n"            // a release still comes
              "0.4 key B down\n"          // held with Alt: nothing
              "0.5 key F4 down\n"         // Alt+F4: the close request
              "0.6 key Left Alt up\n"
              "0.7 key F10 down\n"        // nothing
              "0.8 key Delete down\n"
              "0.9 key Left Ctrl down\n"
              "1.0 key Left Alt down\n"
              "1.1 key C down\n");        // Ctrl+Alt is not a system combination (nor a control character)
    volp_time_virtual_advance(5000);
    std::vector<std::pair<uint32_t, int>> codes;
    for (const stamped& e : drain(window))
        codes.push_back({e.code, e.pressed});
    // Alt+F4 gives the close code in place of a key code, and Alt itself shows up only when
    // released. Delete types 127 after its key code. With Ctrl and Alt both held, C gives its key
    // code but no character 3.
    const std::vector<std::pair<uint32_t, int>> want = {
        {0x102D, 1}, {0x102D, 0}, {0xDEAD, 1}, {0x1038, 0}, {0x1153, 1}, {127, 1}, {0x101D, 1}, {0x102E, 1},
    };
    EXPECT_EQ(codes, want);
}

// The pointer lines move what the cursor axes read, at their times; wheel
// lines reach the mouse device's wheel axis as 120 units a step.
TEST_F(InputScript, PointerAndWheelLines)
{
    open_with("0.1 pointer 20 10\n"
              "0.2 pointer 5 27\n"
              "0.3 wheel 2\n"
              "0.4 wheel -1\n"
              "0.5 pointer 5\n"
              "0.5 pointer 1 2 3\n"
              "0.5 pointer -1 4\n"
              "0.5 wheel 0\n"
              "0.5 wheel up\n"
              "0.5 pointer 99999999999999999999 4\n",
              "[dinputsticksonly:no]");
    volp_axis* x = volp_axis_open(window, "cursor-x");
    volp_axis* y = volp_axis_open(window, "cursor-y");
    volp_axis* wheel = volp_axis_open(window, "Mouse.axis[2]");
    ASSERT_TRUE(x && y && wheel);
    // The clock stops at 1150, 1250, 1350 and 1450, each 50 ms past one line. The wheel reads that
    // line's own movement and not a sum: after 240 comes -120, not 120.
    const struct {
        int advance_ms, x, y, wheel;
    } steps[] = {{150, 20, 10, 0}, {100, 5, 27, 0}, {100, 5, 27, 240}, {100, 5, 27, -120}};
    for (const auto& st : steps) {
        volp_time_virtual_advance(st.advance_ms);
        drain(window);
        EXPECT_EQ(volp_axis_value(x), st.x) << st.advance_ms;
        EXPECT_EQ(volp_axis_value(y), st.y);
        EXPECT_EQ(volp_axis_value(wheel), st.wheel);
    }
    // The axes were opened on the window, so they are closed before TearDown closes it.
    volp_axis_close(x);
    volp_axis_close(y);
    volp_axis_close(wheel);
    const std::string text = log();
    EXPECT_NE(text.find("input-script: 4 events from"), std::string::npos) << text;
    for (int line = 5; line <= 10; line++)
        EXPECT_NE(text.find("input-script: line " + std::to_string(line) + " not understood"), std::string::npos)
            << line;
}

} // namespace
