/*
 * Drives the program one displayed frame at a time: draw, sound, time measurement, then fixed
 * ticks until run_time has caught up with target_time. The difference between those two carries
 * over to the next frame, so the length of a tick does not depend on the frame rate. The actual
 * work is reached through frame_hooks, while frame_loop holds the clocks, counters and control
 * slots. frame_loop_start must run before the first step, so that prev_time holds a real clock
 * reading.
 */
#include "game/app/frame_loop.h"

#include "game/app/game_clock.h"
#include "platform/volp_time.h"

#include <cmath>
#include <cstring>

loop_hooks frame_hooks = {};
frame_loop_state frame_loop = {};

namespace {

constexpr double kMaxFrameTime = 0.125;
constexpr int kWarpTicks = 100;

void sleep_seconds(double t)
{
    if (t <= 0)
        return;
    // Rounded up, so the next measurement is not a hair short again.
    double us = std::ceil(t * 1e6);
    volp_sleep((int)(us / 1e6), (int)std::fmod(us, 1e6));
}

int bucket_of(double elapsed)
{
    // At 1/128 s a tick, a frame of 1/60 s is about 2.13 ticks long and falls in bucket 2, below 4
    // ticks.
    for (int k = 0; k <= 6; k++)
        if (elapsed < (double)(1 << k) * tick_length)
            return k;
    return 7;
}

int is_online(void)
{
    return frame_hooks.online && frame_hooks.online();
}

void handle_event(volp_event_code code, int pressed)
{
    // The window's close button, Alt+F4 or a signal: the game quits as it
    // does from the menu.
    if (code == VOLP_CLOSE_REQUEST && pressed)
        frame_loop.quit = 1;
    // A close request is passed on as well. The quit flag is looked at when the next frame starts,
    // so the current frame still finishes.
    if (frame_hooks.event)
        frame_hooks.event(code, pressed);
}

} // namespace

double frame_online_factor(double lag, int before_start)
{
    // Behind the server the frame time is stretched, ahead of it shrunk. A lag of 0.0625 s gives
    // 1.0625, or before the start 0.5 s gives 2.5; a lag of -0.5 s gives 0.75, and 0.5 is the
    // floor.
    if (lag >= 0) {
        if (before_start)
            return 1 + 3 * std::fmin(lag, 1.0);
        return 1 + 0.125 * std::fmin(8 * lag, 1.0);
    }
    double a = lag + 1;
    a = a < 0 ? 0 : a > 1 ? 1 : a;
    return 0.5 + 0.5 * a;
}

void frame_loop_start(int frame_width, int frame_height)
{
    double lock = frame_loop.lock_fps;
    int warp = frame_loop.warp;
    frame_loop = {};
    frame_loop.lock_fps = lock;
    frame_loop.warp = warp;
    frame_loop.frame_width = frame_width;
    frame_loop.frame_height = frame_height;
    // Above the 0.125 s cap, so the first capped frame time replaces it.
    frame_loop.stats.min_frame = 1.0;
    frame_loop.stats.max_frame = 0;
    frame_loop.prev_time = platform_seconds();
    frame_loop.now = frame_loop.prev_time;
}

double frame_measure_time(volp_window* w)
{
    int online = is_online();
    bool first = true;
    double now, ft;
    for (;;) {
        // Events are stamped when pumped: pump right before the clock is read.
        volp_pump(w);
        now = platform_seconds();
        double elapsed = now - frame_loop.prev_time;
        if (first) {
            // Only the first reading counts, so the histogram shows the frame's length before any
            // sleep made here.
            frame_loop.stats.histogram[bucket_of(elapsed)]++;
            first = false;
        }
        if (!online && frame_loop.lock_fps > 0) {
            double period = 1.0 / frame_loop.lock_fps;
            if (elapsed < period) {
                sleep_seconds(period - elapsed);
                now = platform_seconds();
            }
            // The period is reported even when the frame took longer, so a slow frame slows the
            // game down instead of adding ticks.
            ft = period;
            break;
        }
        if (!online && frame_loop.warp) {
            ft = kWarpTicks * tick_length;
            // On the virtual clock only sleeps move time, and the warp never
            // sleeps: its frame time passes there instead, so a script's
            // events (its close among them) still arrive.
            if (volp_time_is_virtual() && elapsed < ft) {
                sleep_seconds(ft - elapsed);
                now = platform_seconds();
            }
            break;
        }
        if (elapsed < tick_length) {
            sleep_seconds(tick_length - elapsed);
            // Measured again after the sleep, because waking early would leave less than a tick;
            // the events are pumped again too.
            continue;
        }
        // A long stall is cut to 16 ticks' worth of time instead of being made up in a burst.
        ft = elapsed < kMaxFrameTime ? elapsed : kMaxFrameTime;
        break;
    }
    if (ft < frame_loop.stats.min_frame)
        frame_loop.stats.min_frame = ft;
    if (ft > frame_loop.stats.max_frame)
        frame_loop.stats.max_frame = ft;
    if (online && frame_hooks.online_tick_lag) {
        int before_start = 0;
        double lag = frame_hooks.online_tick_lag(&before_start);
        // Applied after the statistics, which therefore hold unscaled times.
        ft *= frame_online_factor(lag, before_start);
    }
    frame_loop.now = now;
    return ft;
}

void frame_run_tick(volp_window* w, double end_time, int last)
{
    // The controls hook adds to the slots, so last tick's values must not remain.
    memset(frame_loop.control_slots, 0, sizeof frame_loop.control_slots);
    if (frame_hooks.begin_tick)
        frame_hooks.begin_tick();
    volp_event_code code;
    int pressed;
    if (!last) {
        int s, us;
        seconds_split(end_time, &s, &us);
        // Stopping at the tick's end time puts a press in the tick during which it happened, even
        // when one frame runs several ticks.
        while (volp_next_event_until(w, &code, &pressed, s, us))
            handle_event(code, pressed);
    } else {
        while (volp_next_event(w, &code, &pressed))
            handle_event(code, pressed);
    }
    frame_loop.tick_stop = 0;
    if (frame_hooks.controls)
        frame_hooks.controls(frame_loop.control_slots);
    if (frame_loop.tick_stop) {
        // A stopped tick still counts and its time is still used up; only the network and race
        // steps are left out.
        frame_loop.ticks++;
        return;
    }
    if (frame_hooks.net_update)
        frame_hooks.net_update();
    if (frame_hooks.race_step)
        frame_hooks.race_step();
    frame_loop.ticks++;
}

int frame_loop_step(volp_window* w)
{
    if (frame_loop.quit || (frame_hooks.quit_requested && frame_hooks.quit_requested()))
        return 0;
    if (frame_hooks.fix_view)
        frame_hooks.fix_view();
    if (volp_frame* f = volp_gl_begin_frame(w)) {
        frame_loop.frame_width = f->width;
        frame_loop.frame_height = f->height;
        if (frame_hooks.draw)
            frame_hooks.draw(f);
        if (!volp_gl_end_frame(w))
            return 0;
    }
    if (frame_hooks.sound)
        frame_hooks.sound();

    double ft = frame_measure_time(w);
    game_clock += ft;
    frame_loop.target_time += ft;
    frame_loop.prev_time = frame_loop.now;

    if (frame_hooks.menu_pointer)
        frame_hooks.menu_pointer();

    // If run_time is 2.5 ticks short, three ticks run, ending 1.5 and 0.5 ticks before now and 0.5
    // after it. That lead is subtracted from the next frame's work.
    while (frame_loop.run_time < frame_loop.target_time) {
        frame_loop.run_time += tick_length;
        double end = frame_loop.now - (frame_loop.target_time - frame_loop.run_time);
        frame_run_tick(w, end, !(frame_loop.run_time < frame_loop.target_time));
    }

    if (frame_hooks.end_frame)
        frame_hooks.end_frame();
    frame_loop.frames++;
    return 1;
}

void frame_loop_run(volp_window* w)
{
    while (frame_loop_step(w)) {
    }
}
