// The cost of one pump of the window with no events waiting.
#include "platform/volp_test_window.h"

#include <chrono>
#include <cstdio>

int main()
{
    volp_window* w = volp_test_window_open(64, 64);
    if (!w) {
        printf("no window\n");
        return 1;
    }
    // Untimed pumps first, so events left over from opening the window are not counted.
    for (int i = 0; i < 1000; i++)
        volp_pump(w);
    const int kPumps = 200000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPumps; i++)
        volp_pump(w);
    auto t1 = std::chrono::steady_clock::now();
    // Two clock reads enclose the whole loop, so their own cost is spread over 200000 pumps.
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kPumps;
    printf("volp_pump with no events (offscreen driver): %.0f ns per pump over %d pumps\n", ns, kPumps);
    volp_test_window_close(w);
    return 0;
}
