/*
 * Takes one volp_mutex through recursive locking, exclusion of a second thread, contention among
 * four threads and the null cases. The main thread changes stage between and before its two
 * unlocks, so the value the other thread finds tells which unlock let it in.
 */
#include "platform/volp_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(VolpMutex, RecursiveAndExclusive)
{
    volp_mutex* m = volp_mutex_new();
    ASSERT_NE(m, nullptr);
    // The owner may take it again; another thread waits until both are released.
    ASSERT_EQ(volp_mutex_lock(m), 1);
    ASSERT_EQ(volp_mutex_lock(m), 1);
    std::atomic<int> stage{0};
    std::thread other([&] {
        volp_mutex_lock(m);
        // Only entry after the second unlock finds 2; earlier entry finds 0 or 1 and stores -1.
        stage = stage == 2 ? 3 : -1;
        volp_mutex_unlock(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stage = 1;
    volp_mutex_unlock(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 1);
    stage = 2;
    volp_mutex_unlock(m);
    other.join();
    EXPECT_EQ(stage.load(), 3);

    // Not atomic: the mutex alone keeps increments from being lost.
    long counter = 0;
    std::thread t[4];
    for (std::thread& th : t)
        th = std::thread([&] {
            for (int i = 0; i < 20000; i++) {
                volp_mutex_lock(m);
                counter++;
                volp_mutex_unlock(m);
            }
        });
    for (std::thread& th : t)
        th.join();
    EXPECT_EQ(counter, 80000);
    volp_mutex_free(m);
    volp_mutex_free(nullptr);
    EXPECT_EQ(volp_mutex_lock(nullptr), 0);
}

} // namespace
