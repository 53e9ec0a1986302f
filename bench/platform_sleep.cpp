// How far volp_sleep oversleeps requests of 1 to 8 ms on the real clock.
#include "platform/volp_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Reads the monotonic clock directly, apart from the volp time functions being measured, and drops
// the fraction below a microsecond.
int64_t fine_us(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

int main()
{
    volp_time_use_real();
    const int kRuns = 200;
    printf("volp_sleep oversleep, %d runs per request (microseconds)\n", kRuns);
    printf("%8s %8s %8s %8s %8s\n", "request", "mean", "median", "p99", "max");
    for (int ms = 1; ms <= 8; ms++) {
        std::vector<int64_t> over;
        for (int i = 0; i < kRuns; i++) {
            int64_t t0 = fine_us();
            volp_sleep(0, ms * 1000);
            // Time beyond the request; a negative value would mean an early wake-up.
            over.push_back(fine_us() - t0 - ms * 1000);
        }
        std::sort(over.begin(), over.end());
        double mean = 0;
        for (int64_t v : over)
            mean += (double)v;
        mean /= kRuns;
        // The percentiles index the sorted samples: of 200, the median is element 100, the upper
        // of the middle two, and p99 is element 198, the second largest.
        printf("%6d ms %8.1f %8lld %8lld %8lld\n", ms, mean, (long long)over[kRuns / 2],
               (long long)over[kRuns * 99 / 100], (long long)over.back());
    }
    return 0;
}
