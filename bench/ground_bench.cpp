// Ground queries and the level-of-detail pass.
//
// Height and normal queries per second on the default track (from the base
// archive beside the program, or RV_HOME), at random points over the ground,
// and one full LOD error pass at n = 8 (the default track) and n = 9 (a bump
// field of the same cell size).
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

namespace {

// Seconds of one full pass, best of a few.
double lod_pass_seconds(ground* g, int repeats)
{
    double best = 1e30;
    for (int r = 0; r < repeats; r++) {
        g->lod_requested_gen++;
        double t0 = bench_now();
        terrain_update_lod_errors(g, INT_MAX);
        double t = bench_now() - t0;
        if (t < best)
            best = t;
    }
    return best;
}

}  // namespace

int main()
{
    ground* g = new ground();
    ground_reset(g);
    if (!ground_load(g, "@hollowcrest", RENDER_METHOD_SOFTWARE)) {
        fprintf(stderr, "ground_bench: the default track does not load\n");
        return 1;
    }
    const int count = 1 << 20;
    std::vector<float> xs(count), zs(count);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(0.0f, g->extent);
    for (int i = 0; i < count; i++) {
        xs[i] = pos(rng);
        zs[i] = pos(rng);
    }
    volatile float sink = 0;
    double best_h = 1e30, best_n = 1e30;
    for (int r = 0; r < 5; r++) {
        double t0 = bench_now();
        float s = 0;
        for (int i = 0; i < count; i++)
            s += terrain_height_at(g, xs[i], zs[i]);
        double t1 = bench_now();
        float n[3];
        for (int i = 0; i < count; i++) {
            terrain_normal_at(g, xs[i], zs[i], n);
            s += n[0];
        }
        double t2 = bench_now();
        sink = sink + s;
        if (t1 - t0 < best_h)
            best_h = t1 - t0;
        if (t2 - t1 < best_n)
            best_n = t2 - t1;
    }
    printf("terrain_height_at: %.1f million queries/s (%.1f ns each)\n", count / best_h / 1e6, best_h / count * 1e9);
    printf("terrain_normal_at: %.1f million queries/s (%.1f ns each)\n", count / best_n / 1e6, best_n / count * 1e9);
    printf("LOD error pass, n = 8 (default track): %.2f ms\n", lod_pass_seconds(g, 5) * 1e3);
    ground_free(g);

    ground_fixture_bumps(g, 9, 2.0f, 4.0f, 60.0f, 9);
    printf("LOD error pass, n = 9 (bump field): %.2f ms\n", lod_pass_seconds(g, 3) * 1e3);
    ground_free(g);
    delete g;
    return 0;
}
