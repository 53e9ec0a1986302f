// The console: every command and chat through one table (line, result,
// message, effect), the history and scroll keys, the chat limit on the game
// clock, setup files by name, and the track information file of the default
// track against its golden copy.
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "foundation/data_fixture.h"
#include "foundation/msg_ring.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "game/race/race_hooks.h"
#include "game/settings/settings_lists.h"
#include "presentation/settings_options.h"
#include "presentation/widget_keys.h"
#include "presentation/widget_value.h"
#include "track/ground.h"
#include "track/track_load.h"
#include "track/track_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using data_test::read_file;
using data_test::sandbox;
using data_test::write_file;

// What the hooks saw.
struct seen_state {
    // The bike the hook hands out as watched; null makes /pipe and /camangle return 0, as the
    // table checks.
    bike* watched = nullptr;
    bike* local = nullptr;
    int recording = 0, time_trial = 0;
    int socket = -1; // -1 none, 0 connecting, 1 connected
    std::string chat;
    int chats = 0;
    // What set_pipe was given: three floats here and two whole numbers in pipe_i, in the order of
    // the command's arguments.
    float pipe[3] = {};
    int pipe_i[2] = {};
    int pipes = 0;
    // Counts description_changed calls. It rises even when /readsetup names a file that does not
    // exist, so it does not show that a setup was loaded.
    int described = 0;
    float yaw = 0, pitch = 0;
    int aimed = 0;
    int stats_on = 0;
};
// At namespace scope, so the hook lambdas reach it without captures. Assigning a fresh seen_state
// resets everything at once; the hooks stay installed and see the new values.
seen_state seen;

void install_hooks()
{
    // Start from empty hooks, so nothing wired by another test in the same process stays behind.
    console_hooks = {};
    console_hooks.watched_bike = [] { return seen.watched; };
    console_hooks.local_bike = [] { return seen.local; };
    console_hooks.set_pipe = [](float l, float a, float b, int c, int d) {
        seen.pipe[0] = l;
        seen.pipe[1] = a;
        seen.pipe[2] = b;
        seen.pipe_i[0] = c;
        seen.pipe_i[1] = d;
        seen.pipes++;
    };
    console_hooks.recording = [] { return seen.recording; };
    console_hooks.time_trial = [] { return seen.time_trial; };
    console_hooks.send_chat = [](const char* t) {
        // Text is recorded only on a connected socket. The raw state is returned either way: both
        // -1 and 0 lead to "Not connected to server", and only 1 counts as sent.
        if (seen.socket > 0) {
            seen.chat = t;
            seen.chats++;
        }
        return seen.socket;
    };
    console_hooks.description_changed = [] { seen.described++; };
    console_hooks.aim_camera = [](float y, float p) {
        seen.yaw = y;
        seen.pitch = p;
        seen.aimed++;
    };
    console_hooks.render_stats_on = [] { seen.stats_on++; };
}

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bikes' shapes come from the build's stage.
        setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
        // Comes after RV_HOME is set and before the lists and bikes below are built, since those
        // need the stage's data.
        box.restart();
        settings_reset_defaults();
        config_reset_plain();
        settings_build_bike_list();
        settings_build_skin_lists();
        menu_key_codes_reset();
        console_reset();
        msg_ring_clear();
        game_clock = 100;
        ASSERT_EQ(physics_world_create(), 1);
        // Two models because /pipe without arguments takes its values from the watched bike: this
        // one gives 5, 0.9182072 and -0.85, while the cr125 has 0.3 and -0.75 as its second and
        // third.
        four = bike_create("crf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        two = bike_create("cr125", 1, "8", nullptr, nullptr, nullptr, nullptr);
        seen = seen_state();
        install_hooks();
    }
    void TearDown() override
    {
        bike_free(four);
        bike_free(two);
        // The hooks go with the bikes, because seen still points at the freed ones until the next
        // SetUp.
        console_hooks = {};
    }
    static std::string last_message() { return msg_ring_line(1); }
    // The second argument is 1 for a press; a release passes 0.
    void key(unsigned int code) { console_input_key(code, 1); }
    void type(const char* text)
    {
        // The cast keeps a byte above 127 from becoming negative and then a huge key code.
        for (const char* p = text; *p; p++)
            key((unsigned char)*p);
    }
public:
    sandbox box;
    // Public because the table's functions reach the bikes through a Console*, and a derived test
    // class may use protected members only through its own type.
    bike* four = nullptr;
    bike* two = nullptr;
};

// Runs each line through console_execute directly, without the input field. Rows are independent:
// every one starts from reset settings, console and messages, so their order does not matter and a
// repeated line can be tried under another set-up.
TEST_F(Console, CommandTable)
{
    struct Case {
        const char* line;
        // 1 when the line was taken, which includes lines answered with a usage or error message;
        // 0 when it was not, as for an unknown command.
        int result;
        const char* message; // the newest message afterwards; "" for none
        // Takes the fixture as a parameter because the bikes exist only while a test runs; the
        // lambdas themselves capture nothing.
        std::function<void(Console*)> setup;
        std::function<void()> check;
    };
    auto none = [](Console*) {};
    auto nothing = [] {};
    auto watch_four = [](Console* t) { seen.watched = t->four; };
    auto watch_two = [](Console* t) { seen.watched = t->two; };
    const Case cases[] = {
        {"hello", 1, "Not connected to server", none, [] { EXPECT_EQ(seen.chats, 0); }},
        {"", 0, "", none, [] { EXPECT_EQ(console.chat_taken, 0); }},
        {"hello", 1, "Not connected to server", [](Console*) { seen.socket = 0; }, [] { EXPECT_EQ(seen.chats, 0); }},
        {"hello all", 1, "", [](Console*) { seen.socket = 1; }, [] { EXPECT_EQ(seen.chat, "hello all"); }},
        {"/savetrackinfo", 1, "", none, nothing}, // no track loaded
        {"/savetrackinfo now", 0, "", none, nothing},
        {"/renderstats", 1, "", none, [] { EXPECT_EQ(seen.stats_on, 1); }},
        {"/renderstats 1", 0, "", none, [] { EXPECT_EQ(seen.stats_on, 0); }},
        {"/togglespy", 1, "Spy mode ON", none, [] { EXPECT_EQ(config_plain.spy, 1); }},
        {"\\togglespy", 1, "Spy mode OFF", [](Console*) { config_plain.spy = 1; }, [] { EXPECT_EQ(config_plain.spy, 0); }},
        {"/forcereload", 1, "Track will be reloaded on next restart", [](Console*) { race_hooks.reload_requested = 0; },
         [] {
             EXPECT_EQ(race_hooks.reload_requested, 1);
             // Put back by hand, because race_hooks is not among the things the loop resets.
             race_hooks.reload_requested = 0;
         }},
        {"/bbopt 12", 1, "Billboard optimization window is now 12", none,
         [] { EXPECT_EQ(config_plain.billboard_optimize_lookahead, 12); }},
        {"/bbopt", 1, "Billboard optimization window is now 8", none,
         [] { EXPECT_EQ(config_plain.billboard_optimize_lookahead, 8); }},
        {"/fov 90", 1, "fov set", none, [] { EXPECT_EQ(menu_option.fov.value, 90); }},
        {"/fov90", 1, "fov set", none, [] { EXPECT_EQ(menu_option.fov.value, 90); }},
        {"/fov 500", 1, "fov set", none, [] { EXPECT_EQ(menu_option.fov.value, 170); }},
        {"/fov wide", 1, "Usage: fov <degrees>", none, [] { EXPECT_EQ(menu_option.fov.value, 110); }},
        {"/camangle 90 -45", 0, "", none, [] { EXPECT_EQ(seen.aimed, 0); }}, // no bike watched
        {"/camangle 90 -45", 1, "Camera aimed", watch_four, [] {
             // The command takes degrees and the hook receives radians: 90 arrives as about 1.5708
             // and -45 as about -0.7854.
             EXPECT_FLOAT_EQ(seen.yaw, (float)(M_PI / 2));
             EXPECT_FLOAT_EQ(seen.pitch, (float)(-M_PI / 4));
         }},
        {"/camangle 90", 1, "Usage: camangle <yaw> <pitch>", watch_four, [] { EXPECT_EQ(seen.aimed, 0); }},
        {"/camangle 1e39 0", 1, "Usage: camangle <yaw> <pitch>", watch_four, [] { EXPECT_EQ(seen.aimed, 0); }},
        {"/pipe", 0, "", none, [] { EXPECT_EQ(seen.pipes, 0); }},
        {"/pipe 2", 1, "Pipe updated", watch_two, [] {
             // Only the first number was typed; the other four are the defaults for the watched
             // cr125.
             EXPECT_EQ(seen.pipe[0], 2.0f);
             EXPECT_EQ(seen.pipe[1], 0.3f);
             EXPECT_EQ(seen.pipe[2], -0.75f);
             EXPECT_EQ(seen.pipe_i[0], 0);
             EXPECT_EQ(seen.pipe_i[1], 15);
         }},
        {"/pipe", 1, "Pipe updated", watch_four, [] {
             EXPECT_EQ(seen.pipe[0], 5.0f);
             EXPECT_EQ(seen.pipe[1], 0.9182072f);
             EXPECT_EQ(seen.pipe[2], -0.85f);
         }},
        {"/pipe 1 2 3 4 5", 1, "Pipe updated", watch_four, [] {
             // With all five given, none of the bike's defaults remain; the last two arrive as
             // whole numbers.
             EXPECT_EQ(seen.pipe[2], 3.0f);
             EXPECT_EQ(seen.pipe_i[0], 4);
             EXPECT_EQ(seen.pipe_i[1], 5);
         }},
        {"/pipe 1 1e39 3", 1, "Pipe updated", watch_four, [] {
             // 1e39 is beyond the largest float, about 3.4e38, so reading stops there: the 1 is
             // used, and the 3 never reaches the third value.
             EXPECT_EQ(seen.pipe[0], 1.0f);
             EXPECT_EQ(seen.pipe[1], 0.9182072f); // the overflow and what follows are dropped
             EXPECT_EQ(seen.pipe[2], -0.85f);
         }},
        {"/namedemo race1", 1, "Not currently recording a demo", none, [] { EXPECT_STREQ(console.demo_name, ""); }},
        {"/namedemo race1", 1, "Not currently recording a demo",
         [](Console*) { seen.recording = seen.time_trial = 1; }, [] { EXPECT_STREQ(console.demo_name, ""); }},
        {"/namedemo race1", 1, "Demo name updated", [](Console*) { seen.recording = 1; },
         [] { EXPECT_STREQ(console.demo_name, "race1.rvdemo"); }},
        {"/namedemo   race1.rvdemo extra", 1, "Demo name updated", [](Console*) { seen.recording = 1; },
         [] { EXPECT_STREQ(console.demo_name, "race1.rvdemo"); }},
        {"/namedemo ../race1", 1, "Bad demo name", [](Console*) { seen.recording = 1; },
         [] { EXPECT_STREQ(console.demo_name, ""); }},
        {"/namedemo", 1, "Bad demo name", [](Console*) { seen.recording = 1; }, nothing},
        {"/fpshist", 1, "128=3 64=0 32=0 16=0 8=0 4=0 2=1 1=2 ", [](Console*) {
             // The labels halve from 128 at index 0 to 1 at index 7, so index i is printed as 128
             // >> i: index 6 shows up as "2=1" and index 7 as "1=2". The zeroing makes the message
             // depend on these three counts alone.
             frame_stats& s = frame_loop.stats;
             for (int& h : s.histogram)
                 h = 0;
             s.histogram[0] = 3;
             s.histogram[6] = 1;
             s.histogram[7] = 2;
             s.min_frame = 0.001;
             s.max_frame = 0.5;
         },
         [] {
             // Printing also starts the figures afresh. The minimum goes back to 1.0 and the
             // maximum to 0.0, not both to zero.
             EXPECT_EQ(frame_loop.stats.histogram[0], 0);
             EXPECT_EQ(frame_loop.stats.histogram[7], 0);
             EXPECT_EQ(frame_loop.stats.min_frame, 1.0);
             EXPECT_EQ(frame_loop.stats.max_frame, 0.0);
         }},
        {"/writesetup  mine  ", 1, "Setup written", none, nothing},
        {"/writesetup ../mine", 1, "Error writing setup", none, nothing},
        {"/writesetup", 1, "Error writing setup", none, nothing},
        {"/readsetup nosuch", 1, "Error reading setup", none, [] { EXPECT_EQ(seen.described, 1); }},
        {"/readsetup ../config", 1, "Error reading setup", none, nothing},
        {"/warp", 0, "", none, nothing},
        {"/", 0, "", none, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seen = seen_state();
        console_reset();
        msg_ring_clear();
        config_reset_plain();
        settings_reset_defaults();
        // Must follow the resets above, which would otherwise wipe what the row prepares, such as
        // the spy flag or the watched bike.
        c.setup(this);
        EXPECT_EQ(console_execute(c.line), c.result);
        // Checked before the row's own check, so nothing that check does can add a newer message.
        EXPECT_EQ(last_message(), c.message);
        c.check();
    }
}

// Writes a setup, clears the options, then reads back a copy with extra lines, so the values found
// at the end can only have come from the file.
TEST_F(Console, SetupFilesWriteAndReadBack)
{
    seen.watched = seen.local = four;
    menu_option.rear_brake_torque.value = 120;
    widget_text_set(&menu_option.name, "Ada Clay");
    ASSERT_EQ(console_execute("/writesetup race"), 1);
    EXPECT_EQ(last_message(), "Setup written");
    std::string file = read_file(box.user + "setups/race");
    // 23 characters are "bike=crf450(2011)" with its newline, 18, and "name=", 5. This pins the
    // order of the first two keys.
    EXPECT_EQ(file.substr(0, 23), "bike=crf450(2011)\nname=");
    EXPECT_NE(file.find("\nrear_brake_torque=120.000000\n"), std::string::npos);
    EXPECT_EQ(file.find("xres"), std::string::npos); // the block only

    settings_reset_defaults();
    settings_build_bike_list();
    settings_build_skin_lists();
    // Three additions the reader has to cope with: a known key that is no part of a setup, a line
    // without an equals sign, and a line ending in CR LF. None of them makes the read fail.
    write_file(box.user + "setups/other", file + "laps=9\nnoequals\nbike_texture=default\r\n");
    ASSERT_EQ(console_execute("/readsetup other"), 1);
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_EQ(seen.described, 1);
    EXPECT_EQ(menu_option.rear_brake_torque.value, 120);
    EXPECT_STREQ(menu_option.name.buffer, "Ada Clay");
    EXPECT_EQ(menu_option.laps.value, 5); // not a bike setup key
    // The local bike took the setup.
    EXPECT_FLOAT_EQ(four->rear_brake_torque, 120.0f);
}

// Drives the history through key presses, as a player would, so entering, browsing and editing are
// tested together with the field.
TEST_F(Console, HistoryKeepsTheNewest99)
{
    for (int i = 1; i <= 101; i++) {
        type(("/fov " + std::to_string(i)).c_str());
        key(menu_keys.enter);
        // A taken line empties the field. Were it left there, the next one typed would be appended
        // to it, hence the ASSERT.
        ASSERT_STREQ(console_field.buffer, "");
    }
    // The count includes the line being typed at position 0, so 100 means 99 old lines. Of the 101
    // entered, "/fov 1" and "/fov 2" have dropped out.
    EXPECT_EQ(console.history_count, 100);
    type("half typed");
    for (int i = 0; i < 99; i++) {
        key(menu_keys.up);
        // The newest comes first: i = 0 gives "/fov 101" and i = 98 gives "/fov 3".
        EXPECT_EQ(std::string(console_field.buffer), "/fov " + std::to_string(101 - i));
        EXPECT_EQ(console_field.cursor, (int)strlen(console_field.buffer));
    }
    key(menu_keys.up); // the oldest kept is the end
    EXPECT_STREQ(console_field.buffer, "/fov 3");
    // An edited entry is kept while browsing; back at 0 is the line typed.
    key(WIDGET_CODE_BACKSPACE);
    // Down moves to "/fov 4" and up returns to the edited entry, now without its 3.
    key(menu_keys.down);
    key(menu_keys.up);
    EXPECT_STREQ(console_field.buffer, "/fov ");
    // More presses than the 99 entries need, so this also shows that browsing stops at the typed
    // line.
    for (int i = 0; i < 120; i++)
        key(menu_keys.down);
    EXPECT_STREQ(console_field.buffer, "half typed");
    // A line not taken stays in the field and out of the history.
    console_reset();
    type("/nosuch");
    key(menu_keys.keypad_enter);
    EXPECT_STREQ(console_field.buffer, "/nosuch");
    // Only the line being typed is counted; a refused command adds nothing.
    EXPECT_EQ(console.history_count, 1);
    // The field holds 119 characters.
    console_reset();
    type(std::string(200, 'a').c_str());
    EXPECT_EQ(strlen(console_field.buffer), 119u);
}

TEST_F(Console, ScrollStopsAt950AndZero)
{
    // 1000 presses are enough to pass the limit even at one line a press.
    for (int i = 0; i < 1000; i++)
        key(menu_keys.page_up);
    EXPECT_EQ(console.scroll, 950);
    for (int i = 0; i < 1000; i++)
        key(menu_keys.page_down);
    EXPECT_EQ(console.scroll, 0);
    // Page up is the key to try here: at 0 a page down would leave the scroll unchanged even if
    // releases counted.
    console_input_key(menu_keys.page_up, 0); // releases do nothing
    EXPECT_EQ(console.scroll, 0);
}

TEST_F(Console, ChatLimitOnTheGameClock)
{
    seen.socket = 1;
    game_clock = 0; // the first line of a run is taken at once
    type("one");
    key(menu_keys.enter);
    EXPECT_EQ(seen.chats, 1);
    // Just inside the interval of 2 seconds; at exactly 2.0 the same line is accepted.
    game_clock = 1.99;
    type("two");
    key(menu_keys.enter);
    EXPECT_EQ(last_message(), "No one likes a spammer");
    EXPECT_STREQ(console_field.buffer, "two"); // stays in the line
    EXPECT_EQ(seen.chats, 1);
    game_clock = 2.0;
    key(menu_keys.enter);
    EXPECT_EQ(seen.chats, 2);
    EXPECT_EQ(seen.chat, "two");
    // A refused line started no new interval; a taken one did.
    game_clock = 3.5;
    // 1.5 seconds after the line taken at 2.0, so refused. At 4.0 the full 2 seconds have passed;
    // had this refusal restarted the interval, that line would fail too.
    EXPECT_EQ(console_execute("three"), 0);
    game_clock = 4.0;
    EXPECT_EQ(console_execute("three"), 1);
    EXPECT_EQ(seen.chats, 3);
}

// Not a Console test: it needs no bikes or hooks, only its own sandbox and a loaded track.
TEST(ConsoleTrackInfo, HollowcrestMatchesItsGolden)
{
    sandbox box;
    setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
    box.restart();
    msg_ring_clear();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    ASSERT_EQ(track_load("hollowcrest"), 1);
    EXPECT_EQ(console_execute("/savetrackinfo"), 1);
    EXPECT_STREQ(msg_ring_line(1), "Track info saved to hollowcrest.trackinfo");
    track_free();
    // track_loader is global, so the method is set back for the tests that follow.
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
    // Reading after track_free is fine, as the command has already written the file.
    const std::string got = read_file(box.user + "hollowcrest.trackinfo");
    const std::string golden_path = RV_SOURCE_DIR "/tests/game/golden/hollowcrest.trackinfo";
    // The golden follows the default track's ground and gates: write it
    // anew on purpose when they change.
    if (getenv("RV_UPDATE_GOLDEN"))
        write_file(golden_path, got);
    // With RV_UPDATE_GOLDEN set, the golden has just been written from got, so this passes; check
    // the changed file before keeping it.
    EXPECT_EQ(got, read_file(golden_path)) << "RV_UPDATE_GOLDEN=1 rewrites " << golden_path;
    // Without a loaded track nothing is written or said.
    msg_ring_clear();
    // Called directly, since /savetrackinfo itself returns 1 even with no track loaded.
    EXPECT_EQ(console_save_trackinfo(), 0);
    EXPECT_STREQ(msg_ring_line(1), "");
}

} // namespace
