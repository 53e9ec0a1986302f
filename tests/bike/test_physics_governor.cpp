// The governor's choice between the physics threads and one thread, fed the
// window times a machine would give: threads faster, threads slower (a busy
// machine), and a machine that becomes busy halfway.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bike/physics_governor.h"
#include "bike/physics_threads.h"

namespace {

// Runs windows; time(one_thread, window) is the mean tick time a window
// gives. Returns the choice each window ran with (1: one thread).
std::vector<int> run_windows(int count, const std::function<double(int, int)>& time)
{
    physics_governor_state g = {};
    std::vector<int> used;
    int choice = 0;
    for (int w = 0; w < count; w++) {
        used.push_back(choice);
        choice = physics_governor_window_done(&g, time(choice, w));
    }
    return used;
}

int count_one(const std::vector<int>& used, int from, int to)
{
    int n = 0;
    for (int w = from; w < to; w++)
        n += used[(size_t)w];
    return n;
}

TEST(PhysicsGovernor, KeepsTheFasterChoiceAndTriesTheOtherLessOften)
{
    // Threads twice as fast: one-thread windows only as tries, ever rarer.
    const std::vector<int> fast = run_windows(300, [](int one, int) { return one ? 2e-3 : 1e-3; });
    EXPECT_EQ(fast[0], 0);
    EXPECT_EQ(fast[8], 1);                  // the first try, after 8 windows
    EXPECT_EQ(fast[9], 0);                  // lost: back to the threads
    EXPECT_EQ(count_one(fast, 10, 26), 1);  // the next after 16 more
    EXPECT_LE(count_one(fast, 0, 300), 6);

    // A busy machine, threads three times slower: one thread from the first try.
    const std::vector<int> busy = run_windows(300, [](int one, int) { return one ? 1e-3 : 3e-3; });
    EXPECT_EQ(count_one(busy, 0, 8), 0);
    EXPECT_GE(count_one(busy, 8, 300), 280) << "a few tries of the threads only";

    // Close times never switch: the other choice must be clearly faster.
    const std::vector<int> close = run_windows(300, [](int one, int) { return one ? 0.9e-3 : 1e-3; });
    EXPECT_LE(count_one(close, 0, 300), 6);

    // The machine gets busy at window 100: one thread within the next tries.
    const std::vector<int> change =
        run_windows(400, [](int one, int w) { return w < 100 ? (one ? 2e-3 : 1e-3) : (one ? 1e-3 : 3e-3); });
    EXPECT_LE(count_one(change, 0, 100), 4);
    EXPECT_GE(count_one(change, 200, 400), 190);
}

// The game's governor holds the running threads to one and lets them out
// again, from the tick times it is given.
TEST(PhysicsGovernor, HoldsTheThreadsToOneWhileThatIsFaster)
{
    ASSERT_EQ(physics_threads_start(4), 4);
    physics_governor_enable(1);
    auto window = [](double seconds) {
        for (int t = 0; t < physics_governor_window; t++)
            physics_governor_tick(seconds);
    };
    for (int w = 0; w < physics_governor_try_first; w++)
        window(3e-3);
    EXPECT_EQ(physics_threads_count(), 1) << "trying one thread";
    window(1e-3);
    EXPECT_EQ(physics_threads_count(), 1) << "kept: faster";
    for (int w = 0; w < physics_governor_try_first; w++)
        window(1e-3);
    EXPECT_EQ(physics_threads_count(), 4) << "trying the threads";
    window(0.5e-3);
    EXPECT_EQ(physics_threads_count(), 4) << "kept: faster again";
    physics_governor_enable(0);
    for (int w = 0; w < 4 * physics_governor_try_last; w++)
        window(1e-3);
    EXPECT_EQ(physics_threads_count(), 4) << "off: no tries";
    physics_threads_stop();
}

}  // namespace
