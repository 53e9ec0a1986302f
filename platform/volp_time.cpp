#include "platform/volp_time.h"

#include "platform/volp_options.h"

#include <atomic>
#include <ctime>
#include <sched.h>

namespace {

enum { CLOCK_UNKNOWN, CLOCK_REAL, CLOCK_VIRTUAL };
std::atomic<int> clock_kind{CLOCK_UNKNOWN};
std::atomic<int64_t> virtual_ms{0};
void (*sleep_hook)(void) = nullptr;

int64_t real_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int kind(void)
{
    int k = clock_kind.load();
    if (k == CLOCK_UNKNOWN) {
        k = volp_option_bool("virtual-clock", 0) ? CLOCK_VIRTUAL : CLOCK_REAL;
        clock_kind.store(k);
    }
    return k;
}

} // namespace

int64_t volp_time_ms(void)
{
    return kind() == CLOCK_VIRTUAL ? virtual_ms.load() : real_ms();
}

int volp_time(int* seconds, int* microseconds)
{
    int64_t t = volp_time_ms();
    *seconds = (int)(t / 1000);
    *microseconds = (int)(t % 1000) * 1000;
    return 1;
}

int volp_sleep(int seconds, int microseconds)
{
    int s0, us0;
    volp_time(&s0, &us0);
    int ts = s0 + seconds, tus = us0 + microseconds;
    if (tus > 1000000) {
        tus -= 1000000;
        ts += 1;
    }
    int d = seconds * 1000 + microseconds / 1000;
    if (kind() == CLOCK_VIRTUAL) {
        virtual_ms.fetch_add(d > 0 ? d : 0);
    } else {
        int coarse = d >= 2 ? d - 1 : d;
        if (coarse > 0) {
            timespec req = {coarse / 1000, (long)(coarse % 1000) * 1000000L};
            while (nanosleep(&req, &req) != 0) {
            }
        }
    }
    for (;;) {
        if (sleep_hook)
            sleep_hook();
        int s, us;
        volp_time(&s, &us);
        int ds = s - ts, dus = us - tus;
        if (dus < 0) {
            dus += 1000000;
            ds -= 1;
        }
        if (ds >= 0)
            return ds * 1000000 + dus;
        if (kind() == CLOCK_VIRTUAL)
            virtual_ms.fetch_add(1);
        else
            sched_yield();
    }
}

void volp_time_use_virtual(int64_t start_ms)
{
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

void volp_time_set_sleep_hook(void (*hook)(void))
{
    sleep_hook = hook;
}
