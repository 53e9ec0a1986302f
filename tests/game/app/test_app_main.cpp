#include "game/app/app_main.h"
#include "game/app/app_hooks.h"
#include "game/app/frame_pass.h"
#include "game/app/app_window.h"
#include "game/app/frame_loop.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"
#include "presentation/settings_options.h"
#include "game/support/program_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(AppWindow, RequestFromTheDisplaySettings)
{
    struct Case {
        app_window_config c;
        int w, h, flags;
    };
    const Case cases[] = {
        {{VIDEO_MODE_DEFAULT_FULLSCREEN, 0, 0, 640, 480, 16}, 0, 0, 16 | VOLP_FULLSCREEN},
        {{VIDEO_MODE_WINDOWED, 0, 0, 800, 600, 16}, 800, 600, 16},
        {{2, 1024, 768, 640, 480, 32}, 1024, 768, 32 | VOLP_FULLSCREEN},
        // A depth that would set other flag bits (512 is fullscreen) is refused.
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 512}, 640, 480, 16},
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 7}, 640, 480, 16},
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 24}, 640, 480, 24},
    };
    for (const Case& c : cases) {
        int w, h, flags;
        app_window_request(&c.c, &w, &h, &flags);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(flags, c.flags) << c.c.depth;
    }
    EXPECT_FALSE(app_depth_accepted(7));
    EXPECT_TRUE(app_depth_accepted(8));
    EXPECT_TRUE(app_depth_accepted(32));
    EXPECT_FALSE(app_depth_accepted(33));
    EXPECT_FALSE(app_depth_accepted(512));
}

unsigned char probe[4];
int frames_drawn;

TEST(AppMain, WithoutATrackTheTitleShowsAndCloseQuits)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "0.5 close\n");
    setenv("XDG_DATA_HOME", rv_temp_dir().c_str(), 1);
    unsetenv("RV_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + path + "]").c_str(), 1);
    volp_options_reset_for_test();
    volp_time_use_virtual(0);
    frames_drawn = 0;
    // The menu step comes last in a frame: read the picture back there.
    app_hooks_reset_for_test();
    app_hooks_install();
    app_hooks.menu_draw = [] {
        if (frames_drawn++ == 0)
            glReadPixels(frame_loop.frame_width / 2, frame_loop.frame_height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         probe);
    };
    char name[] = "rutvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app_main(1, argv), 0);
    // The first frame probed the driver, built the programs, and loaded the
    // fonts and the HUD pictures from the base archive.
    EXPECT_EQ(gl_caps.context, 1);
    EXPECT_GT(font_text_width(&font_text, "Rutvane"), 1.0f);
    EXPECT_GT(font_text_width(&font_numbers, "12"), 0.5f);
    int textures = 0, images = 0, animations = 0;
    tex_cache_counts(&textures, &images, &animations);
    EXPECT_NE(font_text.texture, 0u);
    EXPECT_GE(textures, 4); // the four pictures
    // No track: the loading screen, which is the title picture.
    EXPECT_EQ(frame_pass.view_mode, VIEW_LOADING);
    EXPECT_EQ(frame_pass.title_frames, frames_drawn);
    EXPECT_FALSE(probe[0] == 50 && probe[1] == 153 && probe[2] == 204) << "the clear colour, not the title";
    // The main menu is the open screen.
    EXPECT_EQ(frame_menu_screen(), MENU_MAIN);
    // 0.5 s of 128 ticks a second, frame by frame.
    EXPECT_GE(frame_loop.ticks, 64);
    EXPECT_LE(frame_loop.ticks, 66);
    EXPECT_GT(frames_drawn, 30);
    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}

// Runs the program; returns its exit status, or -1 when it ended by a
// signal or outlived the hang guard (60 s, scaled by rv_time_scale).
// A SIGTERM is sent once env.stop_when holds, never after a guessed time.
// The program's user data folder is a fresh one under the build folder, so
// tests never write into the real home.
struct program_env {
    std::string xdg = rv_temp_dir();
    std::string rv_home; // empty: the program's own folder holds the data
    std::vector<std::string> args;
    std::string stdout_path; // empty: the test's own
    bool stdout_reader_gone = false; // standard output a pipe whose reader closed
    std::vector<std::pair<std::string, std::string>> vars; // further environment, set last
    std::function<bool()> stop_when; // polled while it runs: true sends SIGTERM
};

int run_program(const std::string& options, const program_env& env = program_env(),
                std::string* stderr_text = nullptr)
{
    std::string exe = std::string(RV_BINARY_DIR) + "/rutvane";
    if (access(exe.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "no program at " << exe;
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VOLP_OPTIONS", options.c_str(), 1);
        setenv("XDG_DATA_HOME", env.xdg.c_str(), 1);
        unsetenv("VOLP_LOGFILE");
        if (env.rv_home.empty())
            unsetenv("RV_HOME");
        else
            setenv("RV_HOME", env.rv_home.c_str(), 1);
        if (stderr_text) {
            std::string err = env.xdg + "/stderr.txt";
            if (!freopen(err.c_str(), "w", stderr))
                _exit(126);
        }
        if (!env.stdout_path.empty() && !freopen(env.stdout_path.c_str(), "w", stdout))
            _exit(126);
        if (env.stdout_reader_gone) {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(126);
            close(fds[0]);
            dup2(fds[1], 1);
            close(fds[1]);
        }
        for (const auto& v : env.vars)
            setenv(v.first.c_str(), v.second.c_str(), 1);
        std::vector<char*> argv = {(char*)exe.c_str()};
        for (const std::string& a : env.args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    const double guard_ms = rv_scaled(60) * 1000;
    bool signalled = false;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (stderr_text)
                *stderr_text = rv_read_file(env.xdg + "/stderr.txt");
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
        if (!signalled && env.stop_when && env.stop_when()) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (ms > guard_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The signal is sent once the window is open: before it, start-up has not
// yet made SIGTERM the close request, and how long start-up takes depends
// on the machine's load (and the sanitizers).
void sigterm_once_the_window_is_open(program_env* env)
{
    env->stop_when = [env] {
        return rv_read_file(env->xdg + "/Rutvane/lastlog.txt").find("GL_VERSION: ") != std::string::npos;
    };
}

TEST(AppMain, ProgramExitsZeroOnCloseAndOnSigterm)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "2.0 close\n");
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]"), 0);
    // SIGTERM (and SIGINT) reach the loop as the close request.
    program_env env;
    sigterm_once_the_window_is_open(&env);
    EXPECT_EQ(run_program("", env), 0);
}

TEST(AppMain, DataCheckNamesTheLogAndRefusesMissingData)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "0.5 close\n");
    program_env env;
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]", env), 0);
    std::string log = rv_read_file(env.xdg + "/Rutvane/lastlog.txt");
    EXPECT_NE(log.find("lastlog.txt\" opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] VOLP 0.31\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GL_VERSION: "), std::string::npos) << log;

    // RV_HOME in place of the program's folder, and no archive there.
    program_env empty;
    empty.rv_home = rv_temp_dir();
    std::string err;
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]", empty, &err), 0);
    EXPECT_NE(err.find("Problem starting Rutvane"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
    EXPECT_EQ(rv_read_file(empty.xdg + "/Rutvane/lastlog.txt").find("GL_VERSION"), std::string::npos);
}

std::string scripted(const std::string& script_text)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, script_text);
    return "[virtual-clock:yes][input-script:" + path + "]";
}

std::string log_of(const program_env& env)
{
    return rv_read_file(env.xdg + "/Rutvane/lastlog.txt");
}

TEST(AppMainProgram, NoArgumentsTitleThenTheShutdownStepsInOrder)
{
    program_env env;
    env.args = {"--debug"};
    EXPECT_EQ(run_program(scripted("1.0 close\n"), env), 0);
    std::string log = log_of(env);
    // One track: the build's stage beside the program is not a second one.
    size_t tracks = 0;
    for (size_t p = 0; (p = log.find(" -> Hollowcrest\n", p)) != std::string::npos; p++)
        tracks++;
    EXPECT_EQ(tracks, 1u) << log;
    EXPECT_NE(log.find("No track named: the title screen"), std::string::npos) << log;
    size_t at = log.find("Frame loop ended");
    ASSERT_NE(at, std::string::npos) << log;
    for (int step = 1; step <= 17; step++) {
        size_t next = log.find("Shutdown " + std::to_string(step) + ":", at);
        ASSERT_NE(next, std::string::npos) << "step " << step << "\n" << log;
        at = next;
    }
    EXPECT_LT(log.find("Shutdown 5:"), log.find("Deallocating bikes"));
    EXPECT_LT(log.find("Shutdown 13:"), log.find("Destroying window"));
}

TEST(AppMainProgram, TrackOptionStartsTheRaceAndAnUnknownOneTheSettingsTrack)
{
    for (const char* track : {"hollowcrest", "nosuch", "with an unreadable replay"}) {
        program_env env;
        env.args = {"--track", track};
        // A replay that cannot be read: the robot rides all the same.
        if (std::string(track) == "with an unreadable replay")
            env.args = {"--track", "hollowcrest", "nosuch.rvdemo"};
        EXPECT_EQ(run_program(scripted("1.0 close\n"), env), 0) << track;
        std::string log = log_of(env);
        // An unknown folder leaves the "Track" setting as it was: the default.
        EXPECT_NE(log.find("Start-up race on 'hollowcrest' with 1 riders"), std::string::npos) << log;
        size_t at = log.find("race tick ");
        ASSERT_NE(at, std::string::npos) << log;
        // One second of ticks ran the race behind the menu.
        EXPECT_GE(atoi(log.c_str() + at + 10), 120) << log.substr(at);
    }
}

// A copy of the default track's own files as `name` in the user's data
// folder (its textures stay the base archive's); `edit` changes a file's
// bytes ("" leaves the file out).
void copy_default_track(const program_env& env, const std::string& name,
                        const std::function<void(const std::string&, std::string&)>& edit = {})
{
    for (const char* f : {"terrain.hf", "terrain.png", "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap",
                          "timing_gates", "statues", "billboards", "flaggers", "lighting", "decals", "desc"}) {
        std::string bytes = rv_read_file(std::string(RV_BINARY_DIR) + "/stage/hollowcrest/" + f);
        ASSERT_FALSE(bytes.empty()) << f;
        if (edit)
            edit(f, bytes);
        if (!bytes.empty())
            rv_write_file(env.xdg + "/Rutvane/" + name + "/" + f, bytes);
    }
}

std::string config_of(const program_env& env)
{
    return rv_read_file(env.xdg + "/Rutvane/config");
}

// A copy of hollowcrest in "mytrack" keeps the title: "--track" and the
// "Track" setting pick the folder named, the other stays in the list, and
// the settings file keeps the folder.
TEST(AppMainProgram, TwoTracksOfOneTitleAreEachChosenByTheirFolder)
{
    {
        program_env env;
        copy_default_track(env, "mytrack");
        env.args = {"--debug", "--track", "mytrack"};
        EXPECT_EQ(run_program(scripted("1.0 close\n"), env), 0);
        const std::string log = log_of(env);
        EXPECT_NE(log.find("hollowcrest -> Hollowcrest\n"), std::string::npos) << log;
        EXPECT_NE(log.find("mytrack -> Hollowcrest\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Loading '@mytrack'"), std::string::npos) << log;
        EXPECT_EQ(log.find("Loading '@hollowcrest'"), std::string::npos) << log;
        EXPECT_NE(log.find("Start-up race on 'mytrack' with 1 riders"), std::string::npos) << log;
        EXPECT_NE(config_of(env).find("\ntrack=mytrack\n"), std::string::npos) << config_of(env);
    }
    // The setting alone, from the settings file: New Race's "Start" rides
    // the folder it names, either of the two.
    for (const char* folder : {"mytrack", "hollowcrest"}) {
        program_env env;
        copy_default_track(env, "mytrack");
        rv_write_file(env.xdg + "/Rutvane/config", std::string("track=") + folder + "\n");
        env.args = {"--debug"};
        program_session::input_script w{0.5, 0.2, ""};
        w.key("Return");  // New Race
        w.key("Down");    // "Start"
        w.key("Return");
        w.close(1.0);
        EXPECT_EQ(run_program(scripted(w.s), env), 0) << folder;
        const std::string log = log_of(env);
        EXPECT_NE(log.find(std::string("Loading '@") + folder + "'"), std::string::npos) << folder << "\n" << log;
        EXPECT_NE(config_of(env).find(std::string("\ntrack=") + folder + "\n"), std::string::npos)
            << config_of(env);
    }
}

// In the "Track" list the two of one title each name their folder; a
// title of its own stays as it is.
TEST(AppMain, TheTrackListNamesTheFolderOfASharedTitle)
{
    program_env env;
    copy_default_track(env, "mytrack");
    copy_default_track(env, "other", [](const std::string& f, std::string& b) {
        if (f == "desc")
            b = "Other Hill\n";
    });
    const std::string script = rv_temp_dir() + "/script.txt";
    rv_write_file(script, "0.3 close\n");
    setenv("XDG_DATA_HOME", env.xdg.c_str(), 1);
    unsetenv("RV_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + script + "]").c_str(), 1);
    volp_options_reset_for_test();
    volp_time_use_virtual(0);
    fs_reset_for_test();
    app_hooks_reset_for_test();
    app_hooks_install();
    char name[] = "rutvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app_main(1, argv), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < menu_option.track.count; i++)
        texts.push_back(menu_option.track.choices[i]);
    EXPECT_EQ(texts, (std::vector<std::string>{"Hollowcrest (hollowcrest)", "Hollowcrest (mytrack)", "Other Hill"}));
    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
    fs_reset_for_test();
}

// Damaged copies of the default track started with "--track": the log says
// what is wrong, naming the file; a track that does not load says why.
TEST(AppMainProgram, ADamagedTrackIsNamedInTheLog)
{
    struct row {
        const char* what;
        std::function<void(const std::string&, std::string&)> edit;
        std::vector<std::string> logged;
    } rows[] = {
        {"no tileinfo",
         [](const std::string& f, std::string& b) {
             if (f == "tileinfo")
                 b.clear();
         },
         {"Track 'dmg' did not load (Can't open '@dmg/tileinfo' (nor '@dmg/texturelist')): the title screen"}},
        {"a word for a radius, a start position off the ground, an unknown lighting line",
         [](const std::string& f, std::string& b) {
             if (f == "timing_gates") {
                 b.replace(b.find("78.000000 [262.101715"), 9, "thirty");
                 b.replace(b.find("[292.442139 0.000000"), 20, "[-40 0");
             }
             if (f == "lighting")
                 b.replace(b.find("ambient ["), 0, "clouds on\n");
         },
         {"@dmg/timing_gates warning: line 43: 'thirty' where checkpoint 0 or 'firstlap:' belongs",
          "@dmg/timing_gates warning: start position 0 at (-40, 276) lies outside the ground (0 to 1024 ft)",
          "Error reading lighting: Unknown identifier 'clouds' in '@dmg/lighting' line 3; 15 later lines are not read",
          "Start-up race on 'dmg' with 1 riders"}},
    };
    for (const row& r : rows) {
        program_env env;
        copy_default_track(env, "dmg", r.edit);
        env.args = {"--track", "dmg"};
        EXPECT_EQ(run_program(scripted("1.0 close\n"), env), 0) << r.what;
        const std::string log = log_of(env);
        for (const std::string& want : r.logged)
            EXPECT_NE(log.find(want), std::string::npos) << r.what << ": " << want << "\n" << log;
        EXPECT_EQ(log.find("No track named"), std::string::npos) << r.what;
    }
}

// "--warp" on the virtual clock: the warp's frames pass there, so the
// script's close arrives on time instead of never.
TEST(AppMainProgram, WarpOnTheVirtualClockEndsAtTheScriptsClose)
{
    program_env env;
    env.args = {"--track", "hollowcrest", "--warp", "--nosound"};
    EXPECT_EQ(run_program(scripted("3.0 close\n"), env), 0);
    const std::string log = log_of(env);
    const size_t at = log.find("Frame loop ended after ");
    ASSERT_NE(at, std::string::npos) << log;
    long long frames = 0, ticks = 0;
    ASSERT_EQ(sscanf(log.c_str() + at, "Frame loop ended after %lld frames and %lld ticks", &frames, &ticks), 2);
    // 3 s of 100-tick frames: the close comes in the fourth or fifth.
    EXPECT_GE(ticks, 300);
    EXPECT_LE(ticks, 500);
    EXPECT_EQ(ticks, frames * 100);
}

// A replay named on the command line that cannot be opened says so, and the
// start-up race runs without it.
TEST(AppMainProgram, AReplayArgumentThatCannotBeOpenedIsNamed)
{
    program_env env;
    const std::string folder = env.xdg + "/a folder.rvdemo";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& replay : {env.xdg + "/missing.rvdemo", folder}) {
        env.args = {"--track", "hollowcrest", replay};
        EXPECT_EQ(run_program(scripted("0.5 close\n"), env), 0) << replay;
        const std::string log = log_of(env);
        EXPECT_NE(log.find("Can't open replay '" + replay + "'"), std::string::npos) << log;
        EXPECT_NE(log.find("Start-up race on 'hollowcrest' with 1 riders"), std::string::npos) << log;
    }
}

TEST(AppMainProgram, BadOptionEndsBeforeAnyWindow)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--frobnicate"},
                                          std::vector<std::string>{"--lock-fps", "fast"}}) {
        program_env env;
        env.args = args;
        std::string err;
        EXPECT_EQ(run_program(scripted("1.0 close\n"), env, &err), 1) << args[0];
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(log_of(env).find("Creating window"), std::string::npos) << log_of(env);
    }
}

// "--record-audio": the start-up race's engine sound, one tick's buffer of
// 690 stereo frames (1380 bytes) after every race step, the same each run.
TEST(AppMainProgram, RecordAudioWritesOneBufferPerRaceTick)
{
    std::string bytes[2];
    for (std::string& capture : bytes) {
        program_env env;
        std::string file = env.xdg + "/audio.raw";
        env.args = {"--track", "hollowcrest", "--record-audio", file, "--lock-fps", "20"};
        ASSERT_EQ(run_program(scripted("10.0 close\n"), env), 0);
        std::string log = log_of(env);
        size_t at = log.find("race tick ");
        ASSERT_NE(at, std::string::npos) << log;
        int ticks = atoi(log.c_str() + at + 10);
        EXPECT_GE(ticks, 1270) << log.substr(at);
        capture = rv_read_file(file);
        EXPECT_EQ(capture.size(), (size_t)ticks * 1380) << log.substr(at);
        EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos) << log;
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the same run gives the same sound";
    // The robot's engine is heard in every quarter second once the writer is
    // ahead of the player (idling at the gate, at a quarter of the volume
    // behind the menu: the firings, at least 5 a second, rise above the
    // 8-bit silence).
    const size_t window = 32 * 1380;
    for (size_t at = 128 * 1380; at + window <= bytes[0].size(); at += window)
        ASSERT_NE(bytes[0].substr(at, window).find_first_not_of((char)128), std::string::npos) << at / 1380;
}

// Without DirectSound the queued-fragment driver plays the race's engines
// on the device, at the rate and mix-ahead the options give.
TEST(AppMainProgram, WaveoutPlaysTheRaceOnTheDevice)
{
    program_env env;
    const std::string device = env.xdg + "/device.raw";
    env.vars = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", device}};
    env.args = {"--track", "hollowcrest"};
    // 8-bit samples: anything but 128 is sound.
    env.stop_when = [&] { return rv_read_file(device).find_first_not_of((char)128) != std::string::npos; };
    EXPECT_EQ(run_program("[dsnd:no][sound-rate:11025][sound-mixahead:250]", env), 0);
    const std::string log = log_of(env);
    EXPECT_NE(rv_read_file(device).find_first_not_of((char)128), std::string::npos) << log;
    for (const char* line : {"Waveout rate: 11025\n", "Waveout mixahead: 250\n", "Audio opened!\n",
                             "Audio thread begin\n", "Audio thread end\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("Can't open waveOut"), std::string::npos) << log;
}

TEST(AppMainProgram, SigtermRunsTheNormalShutdown)
{
    program_env env;
    sigterm_once_the_window_is_open(&env);
    EXPECT_EQ(run_program("", env), 0);
    EXPECT_NE(log_of(env).find("Shutdown 17: done"), std::string::npos) << log_of(env);
}

TEST(AppMainProgram, RecordVideoWritesFramesNetpbmReads)
{
    program_env env;
    env.stdout_path = env.xdg + "/video.ppm";
    env.args = {"--track", "hollowcrest", "--record-video", "--lock-fps", "30"};
    EXPECT_EQ(run_program(scripted("0.5 close\n"), env), 0);
    // pamfile prints one line per image of the stream.
    std::string out = env.xdg + "/pamfile.txt";
    ASSERT_EQ(system(("pamfile -allimages " + env.stdout_path + " > " + out).c_str()), 0);
    std::string info = rv_read_file(out);
    int frames = 0;
    for (size_t p = 0; (p = info.find("PPM raw, 1024 by 768", p)) != std::string::npos; p++)
        frames++;
    // 0.5 s at 30 frames a second, each frame to the stream.
    EXPECT_GE(frames, 14) << info;
    EXPECT_LE(frames, 16) << info;
    std::remove(env.stdout_path.c_str());
}

TEST(AppMainProgram, ClosedStandardOutputEndsTheVideoNotTheGame)
{
    program_env env;
    env.stdout_reader_gone = true;
    env.args = {"--track", "hollowcrest", "--record-video", "--lock-fps", "30"};
    EXPECT_EQ(run_program(scripted("0.5 close\n"), env), 0);
    std::string log = log_of(env);
    EXPECT_NE(log.find("Video stream closed after 0 frames"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown 17: done"), std::string::npos) << log;
}

TEST(AppMainProgram, ScreenshotKeyWritesAPngImageMagickReads)
{
    program_env env;
    env.args = {"--track", "hollowcrest"};
    // Esc closes the main menu; S is the Screenshot key.
    EXPECT_EQ(run_program(scripted("0.2 key Escape down\n0.25 key Escape up\n0.5 key S down\n0.55 key S up\n"
                                   "1.0 close\n"), env),
              0);
    std::string png = env.xdg + "/Rutvane/screenshot001.png";
    std::string out = env.xdg + "/identify.txt";
    ASSERT_EQ(system(("identify " + png + " > " + out).c_str()), 0) << log_of(env);
    EXPECT_NE(rv_read_file(out).find("PNG 1024x768"), std::string::npos) << rv_read_file(out);
    EXPECT_NE(log_of(env).find("Saved \"screenshot001.png\""), std::string::npos);
}

TEST(AppMain, NoTracksEndsWithStatusOneBeforeAnyWindow)
{
    // A base archive of our own without a track, accepted by its digest.
    std::string home = rv_temp_dir();
    rv_write_file(home + "/zzzz.saf", "5 font.txt\n-\nfonts");
    std::string digest_file = home + "/digest.txt";
    ASSERT_EQ(system(("'" + std::string(RV_BINARY_DIR) + "/rv_digest' --first 1048576 '" + home + "/zzzz.saf' > '" +
                      digest_file + "'")
                         .c_str()),
              0);
    std::string digest = rv_read_file(digest_file).substr(0, 40);
    std::string saved = fs_base_archive_digest() ? fs_base_archive_digest() : "";
    fs_set_base_archive_digest(digest.c_str());
    setenv("RV_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", rv_temp_dir().c_str(), 1);
    fs_reset_for_test();
    app_hooks_reset_for_test();
    std::string err_path = home + "/stderr.txt";
    fflush(stderr);
    int saved_err = dup(2);
    FILE* err = fopen(err_path.c_str(), "w");
    ASSERT_NE(err, nullptr);
    dup2(fileno(err), 2);
    char name[] = "rutvane";
    char* argv[] = {name, nullptr};
    int status = app_main(1, argv);
    fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    fclose(err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rv_read_file(err_path), "No tracks found\n");
    fs_set_base_archive_digest(saved.c_str());
    unsetenv("RV_HOME");
    fs_reset_for_test();
    app_hooks_reset_for_test();
}

} // namespace

TEST(AppMainProgram, LearnSavesTheRacesLinesAtExitAndNolearnSavesNothing)
{
    for (bool learn : {true, false}) {
        program_env env;
        env.args = {"--track", "hollowcrest", "--debug"};
        if (learn)
            env.args.insert(env.args.begin(), "--learn");
        EXPECT_EQ(run_program(scripted("1.0 close\n"), env), 0);
        int saved = 0;
        for (const char* f : {"lines_novice", "lines_amateur", "lines_expert"}) {
            const std::string text = rv_read_file(env.xdg + "/Rutvane/hollowcrest/" + f);
            if (!text.empty()) {
                saved++;
                EXPECT_EQ(text.substr(0, 8), "ct03 20\n") << f;
            }
        }
        EXPECT_EQ(saved, learn ? 1 : 0) << log_of(env);
        EXPECT_EQ(log_of(env).find("Saved lines") != std::string::npos, learn) << log_of(env);
    }
}

TEST(AppMainProgram, NommxDrawsTheSameGroundWithThePlainRoutines)
{
    // The same moment of the same race, once with the SSE2 spans and once
    // with "--nommx": the software ground textures, and so the screenshots,
    // are the same bytes.
    std::string shots[2];
    for (int nommx = 0; nommx < 2; nommx++) {
        program_env env;
        rv_write_file(env.xdg + "/Rutvane/config", "render_texture=Software\n");
        env.args = {"--track", "hollowcrest", "--lock-fps", "30"};
        if (nommx)
            env.args.push_back("--nommx");
        EXPECT_EQ(run_program(scripted("0.2 key Escape down\n0.25 key Escape up\n1.5 key S down\n1.55 key S up\n"
                                       "2.0 close\n"), env),
                  0);
        const std::string log = log_of(env);
        EXPECT_NE(log.find("Terrain texture rendering with TexSubImage"), std::string::npos) << log;
        EXPECT_EQ(log.find("Ignoring MMX") != std::string::npos, nommx == 1) << log;
        shots[nommx] = rv_read_file(env.xdg + "/Rutvane/screenshot001.png");
        ASSERT_GT(shots[nommx].size(), 1000u) << log;
    }
    EXPECT_TRUE(shots[0] == shots[1]);
}
