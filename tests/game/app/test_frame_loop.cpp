#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "platform/volp_options.h"
#include "platform/volp_test_window.h"
#include "platform/volp_time.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Frame by frame tick counts, from the loop's own counter.
std::vector<long long> ticks_per_frame(volp_window* w, int frames)
{
    std::vector<long long> out;
    for (int i = 0; i < frames; i++) {
        long long before = frame_loop.ticks;
        EXPECT_EQ(frame_loop_step(w), 1);
        out.push_back(frame_loop.ticks - before);
    }
    return out;
}

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_hooks = {};
        volp_time_use_virtual(0);
        frame_loop.lock_fps = 0;
        frame_loop.warp = 0;
        game_clock = 0;
    }
    void TearDown() override
    {
        frame_hooks = {};
        frame_loop.lock_fps = 0;
        frame_loop.warp = 0;
        volp_time_use_real();
    }
};

// After k frames of 3.2 ticks each, ceil(3.2 k) ticks have run; where 3.2 k
// is whole, rounding of the summed frame times may add the next one early.
void expect_forty_fps_pattern(const std::vector<long long>& per_frame)
{
    long long total = 0;
    for (size_t k = 1; k <= per_frame.size(); k++) {
        long long n = per_frame[k - 1];
        EXPECT_TRUE(n == 3 || n == 4) << "frame " << k << " ran " << n;
        total += n;
        long long exact = (long long)std::ceil(3.2 * (double)k - 1e-9);
        bool whole = (k * 16) % 5 == 0;
        EXPECT_TRUE(total == exact || (whole && total == exact + 1)) << "after frame " << k << ": " << total;
    }
}

TEST_F(FrameLoop, FortyFramesPerSecondRunThreeOrFourTicks)
{
    // Each frame takes 25 ms of (virtual) time to draw.
    frame_hooks.sound = [] { volp_time_virtual_advance(25); };
    frame_loop_start(640, 480);
    std::vector<long long> per_frame = ticks_per_frame(nullptr, 80);
    expect_forty_fps_pattern(per_frame);
    EXPECT_EQ(frame_loop.stats.histogram[2], 80); // below 4 ticks, not below 2
    EXPECT_NEAR(game_clock, 2.0, 1e-9);
    EXPECT_EQ(volp_time_ms(), 2000); // no sleeping: each frame was long enough
}

TEST_F(FrameLoop, LockedRateSleepsToTheRate)
{
    frame_loop.lock_fps = 40;
    frame_loop_start(640, 480);
    expect_forty_fps_pattern(ticks_per_frame(nullptr, 40));
    EXPECT_EQ(volp_time_ms(), 1000);

    frame_loop.lock_fps = 64;
    frame_loop_start(640, 480);
    for (long long n : ticks_per_frame(nullptr, 50))
        EXPECT_EQ(n, 2);
}

TEST_F(FrameLoop, ShortFramesSleepAndLongFramesAreCut)
{
    // Frames that take no time sleep to a whole tick: never a frame without one.
    frame_loop_start(640, 480);
    long long total = 0;
    for (long long n : ticks_per_frame(nullptr, 64)) {
        EXPECT_TRUE(n == 1 || n == 2) << n;
        total += n;
    }
    EXPECT_GE(frame_loop.stats.min_frame, tick_length);
    // The sleeps end on the clock's millisecond grain.
    EXPECT_NEAR((double)total, volp_time_ms() / 1000.0 * 128, 1.0);

    // A stall of a second advances the simulation by 0.125 s only.
    frame_hooks.sound = [] { volp_time_virtual_advance(1000); };
    for (long long n : ticks_per_frame(nullptr, 3))
        EXPECT_EQ(n, 16);
    EXPECT_EQ(frame_loop.stats.max_frame, 0.125);
    EXPECT_EQ(frame_loop.stats.histogram[7], 3);
}

// On the virtual clock nothing else moves time: the warp's frames pass
// there (to the millisecond above), so scripted events still come.
TEST_F(FrameLoop, WarpRunsOneHundredTicksAFrameAndPassesOnTheVirtualClock)
{
    frame_loop.warp = 1;
    frame_loop_start(640, 480);
    for (long long n : ticks_per_frame(nullptr, 5))
        EXPECT_EQ(n, 100);
    EXPECT_GE(volp_time_ms(), 5 * 781);
    EXPECT_LE(volp_time_ms(), 5 * 782);
    // A frame that took longer than its 100 ticks is not stretched.
    frame_hooks.sound = [] { volp_time_virtual_advance(2000); };
    const int64_t before = volp_time_ms();
    EXPECT_EQ(ticks_per_frame(nullptr, 1)[0], 100);
    EXPECT_EQ(volp_time_ms() - before, 2000);
}

TEST_F(FrameLoop, OnlineIgnoresLockAndWarpAndScalesTheFrameTime)
{
    frame_loop.lock_fps = 40;
    frame_loop.warp = 1;
    frame_hooks.online = [] { return 1; };
    frame_hooks.online_tick_lag = [](int* before_start) {
        *before_start = 0;
        return 1.0; // far behind: frames run 1.125 times as fast
    };
    frame_hooks.sound = [] { volp_time_virtual_advance(32); };
    frame_loop_start(640, 480);
    for (long long n : ticks_per_frame(nullptr, 8))
        EXPECT_TRUE(n == 4 || n == 5) << n;
    EXPECT_NEAR(frame_loop.target_time, 8 * 0.032 * 1.125, 1e-9);

    EXPECT_DOUBLE_EQ(frame_online_factor(0.5, 1), 2.5);
    EXPECT_DOUBLE_EQ(frame_online_factor(3.0, 1), 4.0);
    EXPECT_DOUBLE_EQ(frame_online_factor(0.0625, 0), 1.0625);
    EXPECT_DOUBLE_EQ(frame_online_factor(0.0, 0), 1.0);
    EXPECT_DOUBLE_EQ(frame_online_factor(-0.5, 0), 0.75);
    EXPECT_DOUBLE_EQ(frame_online_factor(-2.0, 1), 0.5);
}

// Window and input script for the event tests; opened at virtual time 0.
class FrameLoopEvents : public FrameLoop {
protected:
    void open_with_script(const std::string& text)
    {
        std::string path = rv_temp_dir() + "/script.txt";
        rv_write_file(path, text);
        setenv("VOLP_OPTIONS", ("[input-script:" + path + "]").c_str(), 1);
        volp_options_reset_for_test();
        window = volp_test_window_open(32, 32);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        volp_test_window_close(window);
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        FrameLoop::TearDown();
    }
    volp_window* window = nullptr;
};

struct seen {
    volp_event_code code;
    int pressed;
    long long tick;
};
std::vector<seen> events_seen;

TEST_F(FrameLoopEvents, EachTickTakesTheEventsOfItsShare)
{
    // 32 frames per second: four ticks a frame. The first frame measures at
    // 32 ms (the sleep ends on the clock's millisecond), so its ticks end at
    // 8.5625, 16.375 and 24.1875 ms and the last takes the rest; the second
    // measures at 64 ms with ticks ending at 40.5625, 48.375, 56.1875 ms.
    open_with_script("0.005 key A down\n"
                     "0.010 key B down\n"
                     "0.024 key C down\n"
                     "0.025 key D down\n"
                     "0.031 key E down\n"
                     "0.040 key F down\n"
                     "0.041 key G down\n"
                     "0.063 key H down\n"
                     "0.063 key H up\n");
    frame_loop.lock_fps = 32;
    events_seen.clear();
    frame_hooks.event = [](volp_event_code code, int pressed) {
        events_seen.push_back({code, pressed, frame_loop.ticks});
    };
    frame_loop_start(640, 480);
    ticks_per_frame(window, 2);
    EXPECT_EQ(frame_loop.ticks, 8);
    std::vector<std::pair<volp_event_code, long long>> got;
    for (const seen& s : events_seen)
        got.push_back({s.code, s.tick});
    std::vector<std::pair<volp_event_code, long long>> want = {
        {0x101E, 0}, {0x1030, 1}, {0x102E, 2}, {0x1020, 3}, {0x1012, 3},
        {0x1021, 4}, {0x1022, 5}, {0x1023, 7}, {0x1023, 7},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(events_seen.back().pressed, 0);
}

TEST_F(FrameLoopEvents, CloseRequestEndsTheLoop)
{
    // A released close request is no quit; the pressed one at 0.1 s lands in
    // the fourth frame (96 to 128 ms), whose ticks see it, and the loop ends
    // before the fifth.
    open_with_script("0.05 code 0xDEAD up\n0.1 close\n");
    frame_loop.lock_fps = 32;
    frame_loop_start(640, 480);
    frame_loop_run(window);
    EXPECT_EQ(frame_loop.quit, 1);
    EXPECT_EQ(frame_loop.frames, 4);
    EXPECT_EQ(frame_loop.ticks, 16);
}

TEST_F(FrameLoopEvents, FramesDrawAndTheQuitHookEndsTheLoop)
{
    open_with_script("");
    frame_hooks.draw = [](const volp_frame* f) {
        EXPECT_EQ(f->width, 32);
        EXPECT_EQ(f->height, 32);
    };
    frame_hooks.quit_requested = [] { return frame_loop.frames >= 3 ? 1 : 0; };
    frame_loop_start(640, 480);
    EXPECT_EQ(frame_loop.frame_width, 640);
    frame_loop_run(window);
    EXPECT_EQ(frame_loop.frames, 3);
    EXPECT_EQ(frame_loop.frame_width, 32);
    EXPECT_EQ(frame_loop.quit, 0);
}

} // namespace
