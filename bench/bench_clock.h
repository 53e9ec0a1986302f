#pragma once
// The benchmarks' clock: seconds on the steady clock.
#include <chrono>

inline double bench_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
