/*
 * Serves time from either the monotonic system clock or a virtual millisecond counter, chosen at
 * the first query by an option or set directly by a call. Sleeping runs the hook on each pass of
 * its wait loop and returns the overshoot in microseconds.
 */
#include "platform/volp_time.h"

#include "platform/volp_options.h"

#include <atomic>
#include <ctime>
#include <sched.h>

namespace {

enum { CLOCK_UNKNOWN, CLOCK_REAL, CLOCK_VIRTUAL };
std::atomic<int> clock_kind{CLOCK_UNKNOWN};
std::atomic<int64_t> virtual_ms{0};
std::atomic<void (*)(void)> sleep_hook{nullptr};

int64_t real_us(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

int kind(void)
{
    int k = clock_kind.load();
    if (k == CLOCK_UNKNOWN) {
        // Decided as real first: a bad option value is logged, and the log
        // asks the clock for its prefix.
        clock_kind.store(CLOCK_REAL);
        k = volp_option_bool("virtual-clock", 0) ? CLOCK_VIRTUAL : CLOCK_REAL;
        clock_kind.store(k);
    }
    return k;
}

void run_hook(void)
{
    void (*h)(void) = sleep_hook.load();
    if (h)
        h();
}

} // namespace

int64_t volp_time_ms(void)
{
    return kind() == CLOCK_VIRTUAL ? virtual_ms.load() : real_us() / 1000;
}

int volp_time(int* seconds, int* microseconds)
{
    // One reading supplies both parts, so they agree: 1234 ms gives 1 and 234000.
    int64_t t = volp_time_ms();
    *seconds = (int)(t / 1000);
    *microseconds = (int)(t % 1000) * 1000;
    return 1;
}

int volp_sleep(int seconds, int microseconds)
{
    int64_t want = (int64_t)seconds * 1000000 + microseconds;
    if (kind() == CLOCK_VIRTUAL) {
        // From 5 ms, a 2500 us sleep aims at 7500: the counter jumps to 7 ms, the hook runs, one
        // more step reaches 8 ms, and 500 is returned.
        int64_t target = virtual_ms.load() * 1000 + want;
        if (want > 0)
            virtual_ms.fetch_add(want / 1000);
        for (;;) {
            // Runs before the time check, so even a zero sleep calls the hook once.
            run_hook();
            int64_t now = virtual_ms.load() * 1000;
            if (now >= target)
                return (int)(now - target);
            virtual_ms.fetch_add(1);
        }
    }
    // The target is kept on the fine clock, so the sleep is never short even
    // though volp_time has a millisecond grain.
    int64_t target = real_us() + want;
    int64_t d = want / 1000;
    // From 2 ms up, the last millisecond is left to the yielding loop: a 5000 us sleep blocks for
    // 4 ms.
    int64_t coarse = d >= 2 ? d - 1 : d;
    if (coarse > 0) {
        timespec req = {(time_t)(coarse / 1000), (long)(coarse % 1000) * 1000000L};
        // An interrupted nanosleep writes the remaining time back into req, so the retry waits
        // only for the rest.
        while (nanosleep(&req, &req) != 0) {
        }
    }
    for (;;) {
        run_hook();
        int64_t now = real_us();
        if (now >= target) {
            int64_t over = now - target;
            return over > 0x7fffffff ? 0x7fffffff : (int)over;
        }
        sched_yield();
    }
}

void volp_time_use_virtual(int64_t start_ms)
{
    // Stored before the kind, so a thread that sees the virtual clock also sees its start time.
    virtual_ms.store(start_ms);
    clock_kind.store(CLOCK_VIRTUAL);
}

void volp_time_virtual_advance(int64_t ms)
{
    virtual_ms.fetch_add(ms);
}

int volp_time_is_virtual(void)
{
    return kind() == CLOCK_VIRTUAL;
}

void volp_time_use_real(void)
{
    clock_kind.store(CLOCK_REAL);
}

void volp_time_reset_for_test(void)
{
    // The next query consults the option again; virtual_ms and the hook keep their values.
    clock_kind.store(CLOCK_UNKNOWN);
}

void volp_time_set_sleep_hook(void (*hook)(void))
{
    sleep_hook.store(hook);
}
