/*
 * Runs the command-line parser on lists of words and compares its result code, exact messages and
 * the values it sets, then checks how replay names and the video mode list are built for the
 * menus. The parser tests go through parse, which builds an argument vector like the one main
 * gets, catches the error text in memory and hands everything back in a parse_result. The
 * --open-home case works through a hook that its test installs before parsing and clears
 * afterwards.
 */
#include "game/app/command_line.h"
#include "game/menus/menu_lists.h"
#include "platform/volp_window.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct parse_result {
    command_line_result result;
    command_line_flags flags;
    settings_render_values render;
    std::string err;
    // The words as they stand in the argument vector after the parse, program name first; the
    // password test searches them.
    std::vector<std::string> argv_after;
};

// At namespace scope because the hook's lambda captures nothing.
int open_home_calls;

parse_result parse(std::vector<std::string> words)
{
    parse_result r;
    r.render = {};
    // A known nonzero start value, so a parse without options can be seen to leave it alone.
    r.render.terrain_detail = 0.0025f;
    words.insert(words.begin(), "rutvane");
    // Each word gets its own writable, zero-terminated buffer, because the parser overwrites a
    // password in place.
    std::vector<std::vector<char>> store;
    for (const std::string& w : words)
        store.emplace_back(w.begin(), w.end()), store.back().push_back('\0');
    // Pointers are taken only once the buffers are complete: adding the terminating zero can move
    // a word's characters.
    std::vector<char*> argv;
    for (auto& s : store)
        argv.push_back(s.data());
    // As in main, a null ends the vector and is not counted in the argument count.
    argv.push_back(nullptr);
    char* buf = nullptr;
    size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    r.result = command_line_parse((int)words.size(), argv.data(), &r.flags, &r.render, err);
    // The stream must be closed before buf and len are read, since open_memstream brings them up
    // to date only on a flush or close. The buffer is then the caller's to free.
    fclose(err);
    r.err.assign(buf, len);
    free(buf);
    for (size_t i = 0; i < words.size(); i++)
        r.argv_after.push_back(argv[i]);
    return r;
}

TEST(CommandLine, OptionsValuesAndErrors)
{
    command_line_open_home = [] { open_home_calls++; };
    struct Case {
        std::vector<std::string> words;
        command_line_result result;
        const char* err; // the message, "" for none
    };
    // A bad value is reported under the option's name alone ("--texture-detail=x" gives
    // "--texture-detail"), while an unknown option is quoted whole, as with "--fugly=1". An empty
    // value, as in "--erode=", is bad too, and --chase-center needs three numbers, so "1,2" fails.
    // A message does not always mean failure: --bikes prints one and still runs.
    const Case cases[] = {
        {{}, COMMAND_LINE_RUN, ""},
        {{"--width=800", "--height", "600"}, COMMAND_LINE_RUN, ""},
        {{"--lod-scale"}, COMMAND_LINE_ERROR, "Bad arg for --lod-scale\n"}, // a value option as the last word
        {{"--lod-scale", "big"}, COMMAND_LINE_ERROR, "Bad arg for --lod-scale\n"},
        {{"--texture-detail=x"}, COMMAND_LINE_ERROR, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail", "-"}, COMMAND_LINE_ERROR, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency", "q"}, COMMAND_LINE_ERROR, "Bad arg for --roostfrequency\n"},
        {{"--erode="}, COMMAND_LINE_ERROR, "Bad arg for --erode\n"},
        {{"--detail", "a"}, COMMAND_LINE_ERROR, "Bad arg for --detail\n"},
        {{"--max-detail-distance", "a"}, COMMAND_LINE_ERROR, "Bad arg for --max-detail-distance\n"},
        {{"--lod-bias", "a"}, COMMAND_LINE_ERROR, "Bad arg for --lod-bias\n"},
        {{"--lock-fps", "a"}, COMMAND_LINE_ERROR, "Bad arg for --lock-fps\n"},
        {{"--fake-lag", "a"}, COMMAND_LINE_ERROR, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "a"}, COMMAND_LINE_ERROR, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, COMMAND_LINE_ERROR, "Bad arg for --chase-center\n"},
        {{"--chase-center"}, COMMAND_LINE_ERROR, "Bad arg for --chase-center\n"},
        {{"--frobnicate"}, COMMAND_LINE_ERROR, "bad option '--frobnicate'\n"},
        {{"-x"}, COMMAND_LINE_ERROR, "bad option '-x'\n"},
        {{"--fugly=1"}, COMMAND_LINE_ERROR, "bad option '--fugly=1'\n"},
        {{"a.rvdemo", "b.rvdemo"}, COMMAND_LINE_ERROR, "Too many files!\n"},
        {{"--", "-x"}, COMMAND_LINE_RUN, ""},               // "-x" is the replay after "--"
        {{"--bikes", "4"}, COMMAND_LINE_RUN, "--bikes doesn't do anything anymore\n"},
        {{"--open-home", "--frobnicate"}, COMMAND_LINE_EXIT_OK, ""}, // ends before the later error
        {{"--width"}, COMMAND_LINE_RUN, ""},                // no value: nothing changes
        {{"--track"}, COMMAND_LINE_RUN, ""},
    };
    for (const Case& c : cases) {
        std::string all;
        for (const std::string& w : c.words)
            all += w + " ";
        parse_result r = parse(c.words);
        EXPECT_EQ(r.result, c.result) << all;
        EXPECT_EQ(r.err, c.err) << all;
    }
    // One row uses --open-home, so a count of 1 shows that the hook ran once there and for no
    // other row.
    EXPECT_EQ(open_home_calls, 1);
    command_line_open_home = nullptr;
}

TEST(CommandLine, WhatTheOptionsSet)
{
    parse_result a = parse({"--width=800", "--height", "600", "--depth", "24", "--lock-fps", "30", "--warp",
                            "--record-video", "--track", "hollowcrest", "--connect", "rutvane:example.org:19800",
                            "--chase-center=1,2.5,-3", "--texture-detail", "9", "--lod-scale", "0", "--fake-lag",
                            "250", "--fake-loss", "150", "--debug", "--hidden-hud", "replay.rvdemo"});
    ASSERT_EQ(a.result, COMMAND_LINE_RUN) << a.err;
    EXPECT_EQ(a.flags.xres, 800);
    EXPECT_EQ(a.flags.yres, 600);
    EXPECT_EQ(a.flags.depth, 24);
    EXPECT_DOUBLE_EQ(a.flags.lock_fps, 30);
    EXPECT_EQ(a.flags.warp, 1);
    EXPECT_EQ(a.flags.record_video, 1);
    EXPECT_EQ(a.flags.track, "hollowcrest");
    // "rutvane:" is stripped: the same target as without it.
    EXPECT_EQ(a.flags.connect, "example.org:19800");
    EXPECT_EQ(parse({"--connect", "example.org:19800"}).flags.connect, "example.org:19800");
    EXPECT_FLOAT_EQ(a.flags.chase_center[0], 1);
    EXPECT_FLOAT_EQ(a.flags.chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(a.flags.chase_center[2], -3);
    EXPECT_EQ(a.render.model_texture_levels_dropped, 4); // clamped to 0..4
    // Only --texture-detail was given, yet its 9, clamped to 4, reaches the ground textures as
    // well.
    EXPECT_EQ(a.render.ground_texture_levels_dropped, 4);
    // The given 0 comes out as a tiny positive scale, not as zero.
    EXPECT_FLOAT_EQ(a.render.model_lod_scale, 0.000001f);
    // The option's 250 is divided by 1000.
    EXPECT_DOUBLE_EQ(a.flags.fake_lag, 0.25);
    // The given 150 is capped at 100.
    EXPECT_EQ(a.flags.fake_loss, 100);
    EXPECT_EQ(a.flags.debug_level, 1);
    EXPECT_EQ(a.flags.hidden_hud, 1);
    EXPECT_EQ(a.flags.replay, "replay.rvdemo");

    // A value that is not a number leaves the setting as it was.
    parse_result w = parse({"--width", "wide", "--height=tall"});
    EXPECT_EQ(w.result, COMMAND_LINE_RUN);
    // -1 stands for no size given; unlike --lod-scale, a bad --width or --height is not an error.
    EXPECT_EQ(w.flags.xres, -1);
    EXPECT_EQ(w.flags.yres, -1);
    // Without options the render values stay.
    EXPECT_FLOAT_EQ(parse({}).render.terrain_detail, 0.0025f);
    EXPECT_EQ(parse({"--super-debug"}).flags.debug_level, 2);
    // The --nolearn that follows takes back the --learn before it.
    EXPECT_EQ(parse({"--learn", "--nolearn"}).flags.learn, 0);
    // Defaults.
    EXPECT_EQ(parse({}).flags.draw_ping, 1);
    EXPECT_EQ(parse({}).flags.depth, 16);
}

// The password must reach the flags and yet be gone from the argument vector, which process
// listings can show. Both spellings are tried, since in "--password=hunter2" the secret shares a
// word with the option's name.
TEST(CommandLine, PasswordIsOverwrittenInTheArgumentVector)
{
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--password", "hunter2"}, std::vector<std::string>{"--password=hunter2"}}) {
        parse_result r = parse(words);
        EXPECT_EQ(r.flags.password, "hunter2");
        std::string all;
        for (const std::string& s : r.argv_after)
            all += s + " ";
        EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
    }
}

TEST(StartLists, ReplayDisplayNamesAndVideoModes)
{
    // The directory and the .rvdemo ending are dropped, but an inner dot stays ("a.b"), and a name
    // that is nothing but the ending comes out empty.
    EXPECT_EQ(demo_display_name("demos/race one.rvdemo"), "race one");
    EXPECT_EQ(demo_display_name("demos/a.b.rvdemo"), "a.b");
    EXPECT_EQ(demo_display_name("demos/.rvdemo"), "");
    EXPECT_EQ(demo_display_name("demos/x/noext"), "noext");

    // Only the desktop mode's depth is offered, in list order.
    const volp_display_mode modes[] = {
        {1920, 1080, 32}, {1024, 768, 16}, {1280, 720, 32}, {800, 600, 32}, {0, 0, 0}};
    // Two fixed entries come first, with zeros checked in their sizes, then the modes that pass.
    // Here 1024x768 drops out for its depth of 16 and the all-zero entry ends the input, so 2 + 3
    // = 5 entries remain and 1280x720 lands at index 3. Sizes and menu choices share their
    // indices.
    video_build_mode_list_from(modes);
    ASSERT_EQ(video_mode_sizes.size(), 5u);
    EXPECT_EQ(video_mode_sizes[0].width, 0);
    EXPECT_EQ(video_mode_sizes[1].height, 0);
    EXPECT_EQ(video_mode_sizes[3].width, 1280);
    const menu_choice& c = menu_option.video_mode;
    ASSERT_EQ(c.count, 5);
    EXPECT_STREQ(c.choices[0], "Default Fullscreen");
    EXPECT_STREQ(c.choices[1], "Windowed");
    EXPECT_STREQ(c.choices[2], "1920x1080");
    EXPECT_STREQ(c.choices[4], "800x600");
    // Without a mode list just the two fixed entries remain, and the earlier modes are gone.
    video_build_mode_list_from(nullptr);
    EXPECT_EQ(menu_option.video_mode.count, 2);
}

} // namespace
