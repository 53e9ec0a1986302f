// A million "%f" numbers scanned from memory against strtod over the same
// text: the scanner's own decimal conversion and byte-at-a-time reading
// against the C library's bulk parse.
#include "foundation/byte_source.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main()
{
    const int kCount = 1000000;
    // A fixed seed, so every run of the program scans the same text.
    std::mt19937 gen(1);
    std::string text;
    char buf[64];
    for (int i = 0; i < kCount; i++) {
        // Maps the generator's 32 bits to -1000 up to just below 1000: a draw of 1073741824 is a
        // quarter of the range and gives -500.
        double v = ((double)gen() / 4294967296.0 - 0.5) * 2000.0;
        snprintf(buf, sizeof buf, i % 8 == 7 ? "%.6f\n" : "%.6f ", v);
        text += buf;
    }

    // The fastest of three repetitions counts, which filters out interruptions by other work. The
    // start values are merely larger than any real time.
    double best_scan = 1e9, best_scan_lf = 1e9, best_strtod = 1e9;
    double sum_scan = 0, sum_scan_lf = 0, sum_strtod = 0;
    for (int rep = 0; rep < 3; rep++) {
        memory_source m;
        // Scanning uses up the source, so it is set up again before each pass.
        memory_source_init(&m, text.data(), (int)text.size());
        auto t0 = std::chrono::steady_clock::now();
        float f;
        double s = 0;
        int n = 0;
        while (scan_format(&m.src, " %f", &f) == 1) {
            s += f;
            n++;
        }
        best_scan = std::min(best_scan, seconds_since(t0));
        sum_scan = s;
        // An early stop would make the scanner look faster than it is, so a wrong count ends the
        // benchmark.
        if (n != kCount) {
            fprintf(stderr, "scanned %d numbers, wanted %d\n", n, kCount);
            return 1;
        }

        memory_source_init(&m, text.data(), (int)text.size());
        t0 = std::chrono::steady_clock::now();
        double d;
        // The sum gives each loop a result that is printed later, so the parsing cannot be
        // optimised away, and lets the three methods be compared. The float pass may differ
        // slightly through rounding.
        s = 0;
        while (scan_format(&m.src, " %lf", &d) == 1)
            s += d;
        best_scan_lf = std::min(best_scan_lf, seconds_since(t0));
        sum_scan_lf = s;

        t0 = std::chrono::steady_clock::now();
        const char* p = text.c_str();
        char* end;
        s = 0;
        for (;;) {
            double v = strtod(p, &end);
            // strtod leaves end at p when it finds no number, which happens at the terminating
            // zero after the last newline.
            if (end == p)
                break;
            s += v;
            p = end;
        }
        best_strtod = std::min(best_strtod, seconds_since(t0));
        sum_strtod = s;
    }
    printf("numbers: %d (%zu bytes), best of 3 runs\n", kCount, text.size());
    printf("scan \" %%f\"  : %.1f ms (%.1f ns/number), sum %.3f\n", best_scan * 1e3, best_scan * 1e9 / kCount, sum_scan);
    printf("scan \" %%lf\" : %.1f ms (%.1f ns/number), sum %.3f\n", best_scan_lf * 1e3, best_scan_lf * 1e9 / kCount,
           sum_scan_lf);
    printf("strtod       : %.1f ms (%.1f ns/number), sum %.3f\n", best_strtod * 1e3, best_strtod * 1e9 / kCount,
           sum_strtod);
    // Above 1 means the scanner is slower than strtod.
    printf("ratio scan %%f / strtod: %.2f\n", best_scan / best_strtod);
    printf("ratio scan %%lf / strtod: %.2f\n", best_scan_lf / best_strtod);
    return 0;
}
