// The racing-line work of a race restart on the default track: pruning a
// full first-lap row (45 lines of 400 samples) and one line-set analysis of
// the shipped expert lines, in milliseconds.
//
// The track comes from the base archive beside the program (or RV_HOME).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_clock.h"
#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "bike/line_sample.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"

namespace {

// 45 wavy lines 2 ft apart along x: neighbours cross now and then, so the
// crossing counts see both early and full scans.
void fill_row(autopilot_line* row)
{
    std::vector<line_sample> s(400);
    for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++) {
        for (int i = 0; i < 400; i++)
            s[i] = {2.5f * i, 1.5f, 2.0f * k + 1.5f * sinf(0.05f * i + 0.7f * k), 40, 0};
        lines_store_line(&row[k], s.data(), 400, 1000 + k, 2000 + 3 * k);
    }
}

}  // namespace

int main()
{
    track_list_build();
    const int at = track_list_find("hollowcrest");
    if (at < 0) {
        fprintf(stderr, "lines_bench: the default track is not found\n");
        return 1;
    }
    track_dir = track_list_dir(at);
    track_read_timing_gates("@hollowcrest/timing_gates");
    if (!autopilot_segment_rows()) {
        fprintf(stderr, "lines_bench: the default track has no timing gates\n");
        return 1;
    }

    const int runs = 5;
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        autopilot_line* row = autopilot_row_slots(0);
        fill_row(row);
        const double t0 = bench_now();
        lines_prune_row(row);
        best = std::fmin(best, bench_now() - t0);
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            track_line_reset(&row[k]);
    }
    printf("prune of a full row (45 lines x 400 samples): %.1f ms (best of %d)\n", best * 1000, runs);

    lines_load(2);
    int lines = 0;
    for (int r = 0; r < autopilot_segment_rows(); r++)
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            lines += autopilot_row_slots(r)[k].sample_count > 0;
    best = 1e30;
    for (int r = 0; r < runs; r++) {
        const double t0 = bench_now();
        autopilot_analyze_line_sets();
        best = std::fmin(best, bench_now() - t0);
    }
    printf("line-set analysis of hollowcrest (%d segments, %d lines, 3 variants): %.2f ms (best of %d)\n",
           autopilot_segment_rows(), lines, best * 1000, runs);
    // The worst case: every slot of every row holding a line.
    for (int r = 0; r < autopilot_segment_rows(); r++) {
        autopilot_line* row = autopilot_row_slots(r);
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            if (row[k].sample_count == 0)
                lines_store_line(&row[k], row[0].samples, row[0].sample_count, 1000, 2000);
    }
    best = 1e30;
    for (int r = 0; r < runs; r++) {
        const double t0 = bench_now();
        autopilot_analyze_line_sets();
        best = std::fmin(best, bench_now() - t0);
    }
    printf("line-set analysis with all 45 slots of every row full: %.2f ms (best of %d)\n", best * 1000, runs);
    track_free_timing_gates();
    return 0;
}
