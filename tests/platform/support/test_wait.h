#pragma once
// Waiting in tests that run real programs or threads. A test waits on what
// it checks (a line in a log, a file, an exit); the only wall-clock limits
// left are hang guards, and every one of them is scaled by one factor for
// slow machines and the sanitizers: RV_TEST_TIME_SCALE when set (a number
// above 0), else 3 under the sanitizers and 1 otherwise.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
#define RV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RV_TEST_SANITIZED 1
#endif
#endif

inline double rv_time_scale(void)
{
    if (const char* v = getenv("RV_TEST_TIME_SCALE")) {
        const double f = atof(v);
        if (f > 0)
            return f;
    }
#ifdef RV_TEST_SANITIZED
    return 3;
#else
    return 1;
#endif
}

// A hang guard of `seconds` on an unloaded machine without the sanitizers.
inline double rv_scaled(double seconds) { return seconds * rv_time_scale(); }

inline double rv_monotonic_seconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Polls pred every 10 ms until it holds (true) or the scaled guard of
// `seconds` runs out (false).
template <class P> bool rv_wait_until(P pred, double seconds)
{
    const double end = rv_monotonic_seconds() + rv_scaled(seconds);
    for (;;) {
        if (pred())
            return true;
        if (rv_monotonic_seconds() > end)
            return pred();
        usleep(10000);
    }
}

// Waits until the file holds the text; false when the guard ran out.
inline bool rv_wait_for_text(const std::string& path, const std::string& text, double seconds)
{
    return rv_wait_until([&] { return rv_read_file(path).find(text) != std::string::npos; }, seconds);
}

// Waits for a child's exit within the scaled guard: its exit status, or -1
// when it ended by a signal or had to be killed at the guard.
inline int rv_wait_exit(pid_t pid, double seconds)
{
    int status = 0;
    pid_t r = 0;
    const bool ended = rv_wait_until([&] { return (r = waitpid(pid, &status, WNOHANG)) == pid || r < 0; }, seconds);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    if (r < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
