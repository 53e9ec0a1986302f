/*
 * Checks the volp_time clock and volp_sleep in two modes: real, measured against the system's
 * monotonic clock, and virtual, where exact values can be expected. The mode and the sleep hook
 * outlast a single call, so each test selects its mode first, and those that go virtual or set a
 * hook put things back at the end.
 */
#include "platform/volp_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// A microsecond clock of its own, since volp_time moves in whole milliseconds and could not show a
// sleep ending slightly early.
int64_t fine_us(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

TEST(VolpTime, SleepNeverReturnsEarly)
{
    volp_time_use_real();
    const int requests_us[] = {0, 1, 500, 1000, 1500, 2000, 3000, 7812, 12000};
    for (int rep = 0; rep < 5; rep++) {
        for (int req : requests_us) {
            int64_t ms0 = volp_time_ms();
            int64_t t0 = fine_us();
            int over = volp_sleep(0, req);
            int64_t t1 = fine_us();
            int64_t ms1 = volp_time_ms();
            EXPECT_GE(t1 - t0, req) << "request " << req;
            EXPECT_GE(ms1 - ms0, req / 1000) << "request " << req;
            EXPECT_GE(over, 0);
        }
    }
    int64_t t0 = fine_us();
    volp_sleep(1, -999000); // one second less 0.999 s
    EXPECT_GE(fine_us() - t0, 1000);
}

TEST(VolpTime, ClockHasMillisecondGrain)
{
    volp_time_use_real();
    for (int i = 0; i < 50; i++) {
        int s, us;
        EXPECT_EQ(volp_time(&s, &us), 1);
        EXPECT_EQ(us % 1000, 0);
        EXPECT_GE(us, 0);
        EXPECT_LT(us, 1000000);
    }
}

TEST(VolpTime, VirtualClockMovesOnlyBySleeps)
{
    volp_time_use_virtual(5000);
    int s, us;
    volp_time(&s, &us);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(us, 0);
    EXPECT_EQ(volp_time_ms(), 5000);
    EXPECT_EQ(volp_time_ms(), 5000);
    // A tick's sleep lands on the first millisecond at or after its end.
    EXPECT_EQ(volp_sleep(0, 7812), 188);
    EXPECT_EQ(volp_time_ms(), 5008);
    EXPECT_EQ(volp_sleep(0, 0), 0);
    EXPECT_EQ(volp_time_ms(), 5008);
    EXPECT_EQ(volp_sleep(2, 500000), 0);
    EXPECT_EQ(volp_time_ms(), 7508);
    volp_time_virtual_advance(92);
    volp_time(&s, &us);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(us, 600000);
    volp_time_use_real();
}

TEST(VolpTime, NoWrapAfterMonthsOfUpTime)
{
    // 30 days in milliseconds is past the 32-bit millisecond range.
    const int64_t month = (int64_t)30 * 24 * 3600 * 1000;
    // month is 2592000000, above the signed 32-bit limit of 2147483647, while its 2592000 seconds
    // still fit the int that volp_time fills.
    volp_time_use_virtual(month + 250);
    int s, us;
    volp_time(&s, &us);
    EXPECT_EQ(s, 30 * 24 * 3600);
    EXPECT_EQ(us, 250000);
    EXPECT_EQ(volp_sleep(0, 1000), 0);
    EXPECT_EQ(volp_time_ms(), month + 251);
    volp_time_use_real();
}

// At namespace scope so that the hook, a lambda without captures, can count in it.
int hook_calls = 0;

TEST(VolpTime, SleepRunsTheHookWhileWaiting)
{
    volp_time_use_virtual(0);
    hook_calls = 0;
    volp_time_set_sleep_hook([] { hook_calls++; });
    volp_sleep(0, 3500);
    EXPECT_GE(hook_calls, 1);
    // Keeps the virtual count apart, so the real sleep must add calls of its own.
    int before = hook_calls;
    volp_time_use_real();
    volp_sleep(0, 2000);
    EXPECT_GT(hook_calls, before);
    volp_time_set_sleep_hook(nullptr);
}

} // namespace
