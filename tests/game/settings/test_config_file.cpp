// The settings file and the bike setup block: the parser over every form a
// hand-edited or damaged file can hold, a randomised round trip of every
// record, the stability preset and the safe replacement of the file.
#include "foundation/data_fixture.h"
#include "game/app/app_window.h"
#include "game/settings/config_binding.h"
#include "game/settings/config_file.h"
#include "game/settings/settings_lists.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using data_test::read_file;
using data_test::sandbox;
using data_test::write_file;

// Tests read the menu through this const reference and make changes through menu_option itself. It
// refers to the live table, so it shows each reset and read without being fetched again.
const menu_option_table& o = menu_option;

// GoogleTest builds a new fixture for each test, so each one gets its own sandbox object and runs
// SetUp again.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skins the lists can offer: two for crf450(2011), one for the 2008 kx.
        for (const char* n : {"rider_body-blue.png", "rider_body-red.png", "rider_head-star.png", "wheels-gold.png",
                              "crf450-team.png", "crf450-works.png", "kx250f-lime.png"})
            write_file(box.user + n, "x");
        // The skin files must be written before reset(), which builds the skin lists. ParserTable
        // later counts on three bike graphics for crf450(2011): default, team and works.
        box.restart();
        reset();
    }
    // What a new start of the program has before it reads the file.
    void reset()
    {
        // Defaults, plain values and both kinds of list are set again here, so what one case read
        // cannot hide a failure in the next.
        settings_reset_defaults();
        config_reset_plain();
        settings_build_bike_list();
        settings_build_skin_lists();
    }
    // Stores the text as the config file, then resets before reading. The result therefore depends
    // on the defaults and this text alone, not on the case before it.
    void read_text(const std::string& text)
    {
        write_file(box.user + "config", text);
        reset();
        config_read();
    }
    sandbox box;
};

TEST_F(ConfigFile, ParserTable)
{
    const std::string at_limit = "name=" + std::string(1018, 'n');         // 1023 characters
    // Here laps=9 starts right after character 1023. A reader that cut long lines into pieces of
    // that size would take it for a line of its own and set laps to 9; the check wants laps to
    // stay 5.
    const std::string over_limit = "name=" + std::string(1018, 'n') + "laps=9"; // 1029: skipped whole
    // One row of the table: the raw bytes of a file and the checks to run after it is read. The
    // checks capture nothing and look at the global settings.
    struct Case {
        std::string text;
        std::function<void()> check;
    };
    // Many rows pass by leaving a default alone, such as laps 5, fov 110 or roll damping 60. If a
    // default changes, those expectations have to change with it.
    const Case cases[] = {
        {"name=a=b\n", [] { EXPECT_STREQ(o.name.buffer, "a=b"); }},
        {"name=Lee\r\nnumber=42\r\n", [] {
             // The carriage return of a CRLF line end is not part of the value, while the trailing
             // spaces in the next row are.
             EXPECT_STREQ(o.name.buffer, "Lee");
             EXPECT_STREQ(o.number.buffer, "42");
         }},
        {"name=Lee  \n", [] { EXPECT_STREQ(o.name.buffer, "Lee  "); }},
        {"laps 7\nlaps\n=7\n", [] { EXPECT_EQ(o.laps.value, 5); }},
        {"laps=70\nminutes=-3\n", [] {
             // Numbers out of range are brought to the nearest end and not refused: 70 laps become
             // 50 and -3 minutes become 0.
             EXPECT_EQ(o.laps.value, 50);
             EXPECT_EQ(o.minutes.value, 0);
         }},
        {"laps=abc\nfov=nan\nvolume=\n", [] {
             // Text without a number, nan and an empty value all leave the slider as it was.
             EXPECT_EQ(o.laps.value, 5);
             EXPECT_EQ(o.fov.value, 110);
             EXPECT_EQ(o.volume.value, 10);
         }},
        // The scanner takes no "inf"; an overflowing number clamps.
        {"laps=inf\nfov=-inf\nvolume=1e99999\nminutes=-1e99999\n", [] {
             EXPECT_EQ(o.laps.value, 5);
             EXPECT_EQ(o.fov.value, 110);
             EXPECT_EQ(o.volume.value, 10);
             EXPECT_EQ(o.minutes.value, 0);
         }},
        {"laps=7", [] { EXPECT_EQ(o.laps.value, 7); }}, // no line feed at the end
        {"skill=expert\nrecord=Yes\nslot39=Robot (4 stroke)\nvideo_mode=Windowed\n", [] {
             EXPECT_EQ(o.skill.index, 0); // choices compare exactly
             EXPECT_EQ(o.record.index, 1);
             EXPECT_EQ(o.slot[39].index, 4);
             EXPECT_EQ(o.video_mode.index, 1);
         }},
        {"throttle_key=(k)q\nfront_brake_key=w\nrear_brake_key=(0.5)x\n", [] {
             // The (k) mark is taken off a key name, and a value without any mark is a key name
             // too. "(0.5)x" has one number where an axis range needs two, so the whole text stays
             // as the key name.
             EXPECT_STREQ(o.binding[CONTROL_THROTTLE].key_name, "q");
             EXPECT_STREQ(o.binding[CONTROL_FRONT_BRAKE].key_name, "w");
             EXPECT_STREQ(o.binding[CONTROL_REAR_BRAKE].key_name, "(0.5)x");
         }},
        {"throttle_key=(0.062500,0.937500)Pad axis 1\nfront_brake_key=(-0.062500,-0.937500)Pad axis 1\n", [] {
             const control_binding& t = o.binding[CONTROL_THROTTLE];
             // A binding holds a key or an axis, not both, so reading an axis has to clear the
             // default key.
             EXPECT_EQ(t.key_name, nullptr);
             EXPECT_STREQ(t.axis_name, "Pad axis 1");
             // 0.0625 and 0.9375 are sixteenths, which a float holds exactly, so comparing with
             // EXPECT_EQ is sound.
             EXPECT_EQ(t.lo, 0.0625f);
             EXPECT_EQ(t.hi, 0.9375f);
             EXPECT_EQ(o.binding[CONTROL_FRONT_BRAKE].lo, -0.0625f);
             EXPECT_EQ(o.binding[CONTROL_FRONT_BRAKE].hi, -0.9375f);
         }},
        {"xres=1024\nyres=600\n", [] {
             EXPECT_EQ(app_window_settings.xres, 1024);
             EXPECT_EQ(app_window_settings.yres, 600);
         }},
        // A damaged size falls back to the default; no number leaves it.
        {"xres=1024\nxres=0\nyres=-480\n", [] {
             // The first line sets 1024, so getting 640 shows that a zero puts the default back
             // and does not merely skip the line.
             EXPECT_EQ(app_window_settings.xres, 640);
             EXPECT_EQ(app_window_settings.yres, 480);
         }},
        {"xres=1024\nxres=abc\nyres=99999999\n", [] {
             // Here abc holds no number and the earlier 1024 stays, while the oversized height is
             // a number and falls back to 480.
             EXPECT_EQ(app_window_settings.xres, 1024);
             EXPECT_EQ(app_window_settings.yres, 480);
         }},
        {"draw_fps=1\ndraw_ping=0\nspy=1\nbillboard_optimize_lookahead=12\n", [] {
             EXPECT_EQ(config_plain.draw_fps, 1);
             EXPECT_EQ(config_plain.draw_ping, 0);
             EXPECT_EQ(config_plain.spy, 1);
             EXPECT_EQ(config_plain.billboard_optimize_lookahead, 12);
         }},
        {"track=Mesa Run\n", [] { EXPECT_STREQ(config_track_dir, "Mesa Run"); }},
        {"bike=kx250f\n", [] { EXPECT_STREQ(widget_choice_text(&o.bike), "kx250f(2008)"); }},
        {"bike=kx250f(2008)\nbike_texture=lime\nrider_texture=red\n", [] {
             // lime exists only for the kx250f, so it can be found only because the bike line
             // before it has already switched the list.
             EXPECT_STREQ(widget_choice_text(&o.bike_texture), "lime");
             EXPECT_STREQ(widget_choice_text(&o.rider_texture), "red");
         }},
        // The bike graphics list follows the bike, so the texture must come after it.
        {"bike_texture=works\nbike=crf450(2011)\n", [] {
             // The bike line resets the graphics choice even though works is among the three
             // entries of the list it builds.
             EXPECT_STREQ(widget_choice_text(&o.bike_texture), "default");
             EXPECT_EQ(o.bike_texture.count, 3);
         }},
        {"stability=50\n", [] {
             // 50 lies halfway between the presets for 40 and 60: damping is between 60 and 70,
             // giving 65, and the limit angle between 45 and 40, giving 42.5.
             EXPECT_EQ(o.roll_damping.value, 65);
             EXPECT_EQ(o.roll_limit_angle.value, 42.5);
         }},
        {"stability=50\nroll_damping=10\n", [] {
             // Lines apply in file order, so a slider line after the preset replaces that one
             // value and leaves the rest of the preset in place.
             EXPECT_EQ(o.roll_damping.value, 10);
             EXPECT_EQ(o.roll_limit_angle.value, 42.5);
         }},
        {"stability=abc\n", [] { EXPECT_EQ(o.roll_damping.value, 60); }},
        {"server_name_hist00=" + std::string(126, 'h') + "\nserver_name_hist01=" + std::string(128, 'h') +
             "\nserver_name_hist15=last\nserver_name_hist16=x\nserver_name_hist1=x\n",
         [] {
             EXPECT_EQ(std::string(config_server_history[0]), std::string(126, 'h'));
             // An entry that is too long is dropped, not cut. This also shows that
             // server_name_hist1 does not name entry 1: the number needs both digits.
             EXPECT_STREQ(config_server_history[1], "");
             EXPECT_STREQ(config_server_history[15], "last");
         }},
        {"server_name=" + std::string(200, 's') + "\n", [] { EXPECT_EQ(strlen(o.server_name.buffer), 127u); }},
        {"use_fbo=No\n", [] { EXPECT_STREQ(widget_choice_text(&o.render_texture), "Hardware/Copy"); }},
        {"use_fbo=No\nrender_texture=Software\n", [] { EXPECT_STREQ(widget_choice_text(&o.render_texture), "Software"); }},
        {"ground_texture_distance=5\nmystery=1\n=5\n", [] { EXPECT_EQ(o.ground_detail.value, 50); }},
        {at_limit + "\n", [] { EXPECT_EQ(strlen(o.name.buffer), 63u); }},
        {at_limit + "\r\n", [] { EXPECT_EQ(strlen(o.name.buffer), 63u); }},
        {over_limit + "\nnumber=7\n", [] {
             // The line over the limit leaves no trace: the name keeps its default, where a line
             // at the limit is cut to 63 characters. Reading goes on properly with the next line.
             EXPECT_STREQ(o.name.buffer, "Kim Roostwell");
             EXPECT_EQ(o.laps.value, 5);
             EXPECT_STREQ(o.number.buffer, "7");
         }},
        {std::string("laps=\0\n", 7) + "number=8\n", [] { EXPECT_STREQ(o.number.buffer, "8"); }},
    };
    for (const Case& c : cases) {
        // The trace is cut to 80 characters because some rows hold lines of over a thousand.
        SCOPED_TRACE(c.text.substr(0, 80));
        read_text(c.text);
        c.check();
    }
    // No file at all changes nothing.
    reset();
    unlink((box.user + "config").c_str());
    settings_reset_defaults();
    // 9 differs from the default of 5, so a read that put defaults back when the file is missing
    // would be noticed.
    menu_option.laps.value = 9;
    config_read();
    EXPECT_EQ(o.laps.value, 9);
}

// Bindings and history entries at their edges, read from a file, then
// written and read again as the next start does.
TEST_F(ConfigFile, EdgeBindingsAndHistoryAcrossTwoStarts)
{
    struct Case {
        const char* name;
        std::string line;
        std::function<void()> read;  // after the first start
        std::function<void()> again; // after the next; none: as read
    };
    // These references stay good over reset() and config_read(), which change the bindings in
    // place, so the checks of both starts can share them.
    const control_binding& pause = o.binding[CONTROL_PAUSE];
    const control_binding& clutch = o.binding[CONTROL_CLUTCH];
    const control_binding& lean = o.binding[CONTROL_LEAN_FORWARD];
    const Case cases[] = {
        {"an emptied key stays empty", "pause_key=\n",
         [&] {
             // An empty key name is not the same as a null one. Empty is written to the file and
             // comes back empty, while null for both key and axis leaves no line, as the lean case
             // below shows.
             EXPECT_STREQ(pause.key_name, "");
             EXPECT_EQ(pause.axis_name, nullptr);
         },
         nullptr},
        {"(k) alone is the same", "pause_key=(k)\n", [&] { EXPECT_STREQ(pause.key_name, ""); }, nullptr},
        {"lo = hi is an axis binding", "clutch_key=(0.5,0.5)Pad axis 1\n",
         [&] {
             EXPECT_EQ(clutch.key_name, nullptr);
             EXPECT_STREQ(clutch.axis_name, "Pad axis 1");
             EXPECT_EQ(clutch.lo, 0.5f);
             EXPECT_EQ(clutch.hi, 0.5f);
         },
         nullptr},
        // The default key goes first; nothing is bound, so nothing is
        // written and the next start has the default again.
        {"a non-finite end clears", "lean_forward_key=(1e39,1)Pad axis 1\n",
         [&] {
             // 1e39 is beyond the largest float, about 3.4e38, so the low end would be infinite
             // and the axis is refused.
             EXPECT_EQ(lean.key_name, nullptr);
             EXPECT_EQ(lean.axis_name, nullptr);
         },
         [&] { EXPECT_STREQ(lean.key_name, "n"); }},
        {"126 characters are kept", "server_name_hist03=" + std::string(126, 's') + "\n",
         [] { EXPECT_EQ(std::string(config_server_history[3]), std::string(126, 's')); }, nullptr},
        {"127 are not", "server_name_hist03=" + std::string(127, 's') + "\n",
         [] { EXPECT_STREQ(config_server_history[3], ""); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read_text(c.line);
        c.read();
        // Stop if the write fails: the file would still hold the case's own line, and the second
        // read would then prove nothing about writing.
        ASSERT_EQ(config_write(), 1);
        reset();
        config_read();
        (c.again ? c.again : c.read)();
    }
}

// Everything the file holds, as text, to compare two states.
std::string snapshot(void)
{
    std::string s;
    char buf[64];
    // Walking the table means that a setting added to it is compared by the round trip without a
    // change here.
    for (const settings_entry& e : settings_table) {
        s += e.key;
        s += "=";
        switch (e.kind) {
        case SETTINGS_CHOICE:
            s += std::to_string(e.choice->index);
            break;
        case SETTINGS_SLIDER:
            // Nine significant digits are enough to tell any two different floats apart, so a
            // slider that comes back slightly off shows up in the text.
            snprintf(buf, sizeof buf, "%.9g", (double)(float)e.slider->value);
            s += buf;
            break;
        case SETTINGS_TEXT:
            s += e.text->buffer;
            break;
        case SETTINGS_BINDING: {
            char text[1100];
            config_format_binding(e.binding, text, sizeof text);
            s += text;
            break;
        }
        }
        s += "\n";
    }
    // These values are not in settings_table, so they have to be added by hand. A new one of this
    // sort must be added here, or the round trip will not notice its loss.
    s += std::to_string(app_window_settings.xres) + " " + std::to_string(app_window_settings.yres) + " " +
         std::to_string(config_plain.draw_fps) + " " + std::to_string(config_plain.draw_time) + " " +
         std::to_string(config_plain.draw_ping) + " " + std::to_string(config_plain.spy) + " " +
         std::to_string(config_plain.billboard_optimize_lookahead) + " " + config_track_dir + "\n";
    for (auto& h : config_server_history)
        s += std::string(h) + "\n";
    return s;
}

TEST_F(ConfigFile, RandomRoundTripRestoresEveryRecord)
{
    // The fixed seed makes a failing round repeatable, and the standard fixes the number sequence
    // of mt19937 for every library.
    std::mt19937 rng(20261219);
    // Gives 0 to n - 1. n must not be 0, as the remainder would then divide by zero; that is why
    // empty choice lists are passed over below.
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    // Gives 0 to max characters from the space to the tilde, codes 32 to 126. Line ends and NUL
    // cannot occur, but "=", brackets and spaces at either end can.
    auto text = [&](int max) {
        std::string t;
        int n = pick(max + 1);
        for (int i = 0; i < n; i++)
            t += (char)(32 + pick(95));
        return t;
    };
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        reset();
        // The bike first: its graphics list follows it.
        menu_option.bike.index = pick(o.bike.count);
        settings_rebuild_bike_graphics();
        for (const settings_entry& e : settings_table) {
            switch (e.kind) {
            case SETTINGS_CHOICE:
                // The bike is already picked, and a new index now would no longer fit its graphics
                // list. use_fbo is read but never written, so a change to it could not come back.
                if (e.choice != &menu_option.bike && e.choice != &menu_option.use_fbo && e.choice->count > 0)
                    e.choice->index = pick(e.choice->count);
                break;
            case SETTINGS_SLIDER: {
                menu_slider* s = e.slider;
                // Adding 0.5 before floor rounds to the nearest whole count, since the division
                // can land just under it: 49.9999 steps count as 50. pick(steps + 1) can then
                // reach both ends of the range.
                int steps = (int)std::floor((s->max - s->min) / s->step + 0.5);
                s->value = (float)(s->min + s->step * pick(steps + 1));
                break;
            }
            case SETTINGS_TEXT:
                widget_text_set(e.text, text(e.text->max_length).c_str());
                break;
            case SETTINGS_BINDING: {
                // The last two names are traps: "(k)=" must be split at the line's first equals
                // sign only, and "(k)(k)" must lose only its first mark.
                const char* names[] = {"x", "Right Ctrl", "Keypad Enter", "Pad button 3", "=", "(k)"};
                char t[128];
                // 0 makes a key, 1 an axis with a positive far end and 2 one with a negative far
                // end. The near end runs from -1 to 1 and the far end from 1.125 to 2 in size, all
                // in eighths, which %f prints without loss.
                int kind = pick(3);
                if (kind == 0)
                    snprintf(t, sizeof t, "(k)%s", names[pick(6)]);
                else
                    snprintf(t, sizeof t, "(%f,%f)Pad axis %d", (pick(17) - 8) / 8.0, (pick(8) + 9) / 8.0 * (kind == 1 ? 1 : -1),
                             pick(4));
                ASSERT_EQ(config_parse_binding(e.binding, t), 1) << t;
                break;
            }
            }
        }
        // Sizes start at 1 because a 0 would be read back as the default.
        app_window_settings.xres = 1 + pick(4000);
        app_window_settings.yres = 1 + pick(4000);
        // The last value runs from -10 to 89, so negative numbers make the trip as well.
        config_plain = {pick(3), pick(3), pick(3), pick(2), pick(100) - 10};
        // The file keeps entries shorter than the field.
        for (auto& h : config_server_history)
            snprintf(h, sizeof h, "%s", text(CONFIG_HISTORY_CHARS - 1).c_str());
        std::string dir = text(40);
        while (!dir.empty() && dir[0] == ' ')
            dir.erase(0, 1);
        // config_track_dir is a bare pointer, so it needs a copy that outlives dir, which is gone
        // at the end of the round.
        config_track_dir = strdup(dir.c_str());
        const std::string before = snapshot();

        ASSERT_EQ(config_write(), 1);
        const std::string file = read_file(box.user + "config");
        reset();
        // If reset() left the state as it was, the comparison after the read would pass even when
        // config_read() did nothing.
        ASSERT_NE(snapshot(), before);
        config_read();
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(config_write(), 1);
        // Writing the state just read must give the same bytes, so repeated starts and exits do
        // not make the file drift.
        EXPECT_EQ(read_file(box.user + "config"), file);
    }
}

TEST_F(ConfigFile, WrittenInTheFixedOrder)
{
    ASSERT_EQ(config_write(), 1);
    std::vector<std::string> keys;
    for (const std::string& line : rv_split_lines(read_file(box.user + "config")))
        keys.push_back(line.substr(0, line.find('=')));
    const char* head[] = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy", "track", "record", "skill",
                          "minutes", "laps", "slot00"};
    // An assert and not an expect, because the loop below indexes the first 12 keys.
    ASSERT_GE(keys.size(), 12u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(keys[i], head[i]);
    // Gives the line position of a key, or keys.size() if it is absent. The checks below are
    // distances between neighbours, so they pin the order of whole blocks without listing each
    // key.
    auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_EQ(at("slot39"), at("slot00") + 39);
    EXPECT_EQ(at("ghost_fade_distance"), at("slot39") + 1);
    EXPECT_EQ(at("bike"), at("time_trial_abort") + 1);
    EXPECT_EQ(at("rider_mass_distribution"), at("bike") + 48);
    EXPECT_EQ(at("video_mode"), at("rider_mass_distribution") + 1);
    EXPECT_EQ(at("server_name_hist15"), at("server_name") + 16);
    EXPECT_EQ(at("ground_detail"), at("server_name_hist15") + 1);
    EXPECT_EQ(at("billboard_optimize_lookahead"), at("playback_mode") + 1);
    EXPECT_EQ(at("throttle_key"), at("billboard_optimize_lookahead") + 1);
    EXPECT_EQ(keys.back(), "screenshot_key");
    // The file closes with 20 control bindings, from throttle_key to screenshot_key.
    EXPECT_EQ(keys.size(), (size_t)(at("throttle_key") + 20));
    EXPECT_EQ(at("use_fbo"), (long)keys.size()); // read only
    const std::string file = read_file(box.user + "config");
    // The line feed in front ties the match to the start of a line, so the end of a longer key
    // cannot satisfy it.
    EXPECT_NE(file.find("\nlaps=5.000000\n"), std::string::npos);
    EXPECT_NE(file.find("\ntrack=hollowcrest\n"), std::string::npos);
    EXPECT_NE(file.find("\ndab_key=(k)right ctrl\n"), std::string::npos);
    EXPECT_NE(file.find("\nbike=crf450(2011)\n"), std::string::npos);
    EXPECT_NE(file.find("\nbike_texture=default\n"), std::string::npos);
}

// What is written reads back the same, also for values that end in a
// carriage return once a NUL byte or the field's length cuts them.
TEST_F(ConfigFile, ValuesCutBeforeACarriageReturnReadBackTheSame)
{
    // The strings with a NUL inside are given an explicit length, since building them from the
    // bare literal would stop at the NUL. In the row without one, 62 letters and a carriage return
    // fill the 63 characters of the name, so the cut falls right after the carriage return.
    const struct {
        std::string line;
        const char* key;
        const char* value; // in the written file
    } cases[] = {
        {std::string("name=Al\r\0x\n", 12), "name", "Al"},
        {"name=" + std::string(62, 'a') + "\r\rtail\n", "name", nullptr},
        {std::string("server_name_hist03=host\r\0\n", 27), "server_name_hist03", "host"},
        {std::string("track=mine\r\0\n", 14), "track", "mine"},
        {std::string("pause_key=(k)p\r\0\n", 18), "pause_key", "(k)p"},
    };
    for (const auto& c : cases) {
        read_text(c.line);
        ASSERT_EQ(config_write(), 1);
        const std::string first = read_file(box.user + "config");
        reset();
        config_read();
        ASSERT_EQ(config_write(), 1);
        // A carriage return kept at the end of a value would be written before the line feed,
        // taken for part of a CRLF on the next read, and so missing from the second file.
        EXPECT_EQ(read_file(box.user + "config"), first) << c.key;
        // A null value stands for the 62 letters of the long name.
        const std::string want = "\n" + std::string(c.key) + "=" + (c.value ? c.value : std::string(62, 'a')) + "\n";
        EXPECT_NE(first.find(want), std::string::npos) << c.key;
    }
}

TEST_F(ConfigFile, AFailedWriteLeavesTheOldFile)
{
    write_file(box.user + "config", "laps=7\n");
    // The temporary file cannot be made.
    ASSERT_EQ(mkdir((box.user + "config.new").c_str(), 0755), 0);
    // A directory now has the temporary file's name, so it cannot be opened for writing. The write
    // must report 0 and leave the old settings untouched.
    EXPECT_EQ(config_write(), 0);
    EXPECT_EQ(read_file(box.user + "config"), "laps=7\n");
    // The directory has to go first, as the link made next takes the same name.
    rmdir((box.user + "config.new").c_str());
    // A full disk: every write fails at the flush.
    ASSERT_EQ(symlink("/dev/full", (box.user + "config.new").c_str()), 0);
    // On Linux, writes to /dev/full fail for lack of space. Buffered output may not show this
    // until it is flushed, so success must not be reported, nor the old file replaced, before
    // then.
    EXPECT_EQ(config_write(), 0);
    EXPECT_EQ(read_file(box.user + "config"), "laps=7\n");
    unlink((box.user + "config.new").c_str());
    EXPECT_EQ(config_write(), 1);
    EXPECT_NE(read_file(box.user + "config"), "laps=7\n");
    // A good write leaves only the new settings behind, with no temporary file beside them.
    EXPECT_FALSE(std::filesystem::exists(box.user + "config.new"));
}

TEST(Stability, ColumnsBetweenThemAndClamped)
{
    // One row for each slider and one column for each stability of 0, 20, 40, 60, 80 and 100.
    const float table[12][6] = {
        {20, 20, 20, 20, 20, 20},      {40, 50, 60, 70, 75, 80},      {90, 45, 45, 40, 35, 35},
        {0, 5, 10, 32, 32, 32},        {45, 45, 45, 45, 45, 45},      {75, 75, 75, 75, 75, 75},
        {1, 1, 1, 1, 1, 0},            {400, 400, 400, 400, 400, 400}, {40, 40, 40, 40, 40, 40},
        {1, 1, 1.5f, 2, 2, 2},         {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}, {1, 1.5f, 2, 2, 2, 2},
    };
    // Must stay in the same order as the rows of the table, since the two are matched by index
    // alone.
    menu_slider* const rows[12] = {
        &menu_option.leveling,           &menu_option.roll_damping,       &menu_option.roll_limit_angle,
        &menu_option.roll_limit_factor,  &menu_option.steering_damping,   &menu_option.steering_strength,
        &menu_option.direct_steering,    &menu_option.max_steering_force, &menu_option.slow_damping_speed,
        &menu_option.slow_damping_factor, &menu_option.land_damping_falloff, &menu_option.land_damping_factor,
    };
    settings_reset_defaults();
    for (int c = 0; c <= 5; c++) {
        setup_apply_stability(c * 20);
        // At the columns themselves the match is exact: no blending error is allowed, and each
        // table number is one a float holds exactly.
        for (int r = 0; r < 12; r++)
            EXPECT_EQ(rows[r]->value, table[r][c]) << "stability " << c * 20 << " row " << r;
    }
    // lo is the column at or below the stability s, and f is the share of the way to the next. For
    // 33, 33 / 20 = 1.65 gives column 1 and 0.65, so roll damping is 50 + 0.65 * 10 = 56.5. -40
    // acts as 0, and 250 as 100, written as column 4 with f = 1 so that lo + 1 stays inside the
    // table.
    struct Between {
        int s;
        int lo;
        float f;
    } between[] = {{10, 0, 0.5f}, {50, 2, 0.5f}, {90, 4, 0.5f}, {-40, 0, 0}, {250, 4, 1}, {33, 1, 0.65f}};
    for (const Between& b : between) {
        setup_apply_stability(b.s);
        for (int r = 0; r < 12; r++)
            EXPECT_NEAR(rows[r]->value, table[r][b.lo] + b.f * (table[r][b.lo + 1] - table[r][b.lo]), 1e-4)
                << "stability " << b.s << " row " << r;
    }
    // Halfway between the last two columns: damping goes from 75 to 80, giving 77.5, and direct
    // steering from 1 to 0, giving 0.5. Both are exact, so no tolerance is needed.
    setup_apply_stability(90);
    EXPECT_EQ(menu_option.roll_damping.value, 77.5);
    EXPECT_EQ(menu_option.direct_steering.value, 0.5);
}

} // namespace
