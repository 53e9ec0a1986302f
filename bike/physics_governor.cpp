/*
 * Averages tick times over a window, lets the decision function pick the thread choice for the
 * next one, and passes that to the physics threads. The decision works only on the state it is
 * given; the enabled flag and game state here serve the per-tick entry alone.
 */
#include "bike/physics_governor.h"

#include "bike/physics_threads.h"
#include "platform/volp_log.h"

namespace {

bool enabled;
physics_governor_state game_state;

} // namespace

int physics_governor_window_done(physics_governor_state* g, double mean)
{
    if (g->interval == 0)
        g->interval = physics_governor_try_first;
    if (g->trying) {
        // The other choice ran this window: keep it only when clearly faster.
        g->trying = 0;
        // With a kept time of 1000 us, a try must average under 850 us to win.
        if (mean < physics_governor_margin * g->kept_time) {
            g->kept_time = mean;
            g->interval = physics_governor_try_first;
        } else {
            // Back to the kept choice; losing tries stretch the interval 8, 16, 32, 64.
            g->one_thread = !g->one_thread;
            g->interval = g->interval * 2 > physics_governor_try_last ? physics_governor_try_last : g->interval * 2;
        }
        return g->one_thread;
    }
    g->kept_time = mean;
    if (++g->windows >= g->interval) {
        g->windows = 0;
        g->trying = 1;
        g->one_thread = !g->one_thread;
    }
    return g->one_thread;
}

void physics_governor_enable(int on)
{
    enabled = on != 0;
    game_state = {};
    physics_threads_hold_to_one(0);
}

void physics_governor_tick(double seconds)
{
    if (!enabled)
        return;
    physics_governor_state* g = &game_state;
    g->window_time += seconds;
    if (++g->window_ticks < physics_governor_window)
        return;
    const double mean = g->window_time / g->window_ticks;
    g->window_ticks = 0;
    g->window_time = 0;
    // Saved first, because the call changes both; a losing try flips the choice back, so an equal
    // one means it won.
    const int was_trying = g->trying, before = g->one_thread;
    const int one = physics_governor_window_done(g, mean);
    physics_threads_hold_to_one(one);
    // Only a try that won changes the kept choice: say so in the log.
    if (was_trying && one == before)
        volp_log("Physics: %s now (%.0f us a tick)\n", one ? "one thread" : "all threads", mean * 1e6);
}
