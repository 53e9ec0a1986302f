// Software ground texture composition, the plain routines against the SSE2
// ones in one run: whole textures of 64, 128 and 256 texels with 0, 20 and
// 200 decals, the shading spans and the decal drawing on their own, and the
// first frame after loading the default track (every far texture and the
// first near one, uploaded). Run from the build folder.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/util_alloc.h"
#include "platform/volp_test_window.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/groundtex.h"
#include "track/groundtex_spans.h"
#include "track/track_load.h"

namespace {

// Seconds per call of f, over at least 0.2 s.
template <class F>
double per_call(F f)
{
    // This call is left out of the timing: it fills the caches and touches the buffers first, so a
    // slow first run doesn't weigh on the mean.
    f();
    int n = 0;
    const double t0 = bench_now();
    double t = t0;
    // The clock is read after each whole call, and t starts at t0, so the loop runs at least once
    // and n is at least 1 at the division. A call of 30 ms is made 7 times: the sum passes 0.2 s
    // at 0.21 s, and the result is 0.21 / 7.
    while (t - t0 < 0.2) {
        f();
        n++;
        t = bench_now();
    }
    return (t - t0) / n;
}

std::vector<uint8_t> noise_rgba(int side, std::mt19937& rng, bool alpha_mix)
{
    std::vector<uint8_t> img(img_chain_bytes(side, side, 4));
    for (size_t i = 0; i < (size_t)side * side * 4; i++)
        img[i] = (uint8_t)rng();
    // About a quarter of the texels become fully clear, a quarter fully opaque and the rest keep
    // their random alpha, so decal drawing meets all three cases. rng() is drawn even without
    // alpha_mix, so the flag doesn't shift the numbers that follow.
    for (size_t i = 3; i < (size_t)side * side * 4; i += 4) {
        const unsigned k = rng() % 4;
        img[i] = !alpha_mix ? 255 : (k == 0 ? 0 : (k == 1 ? 255 : img[i]));
    }
    img_mip_chain_rgba(img.data(), side, side);
    return img;
}

// The ground holds raw pointers into tiles and decal_images, so these vectors must not be resized
// while g is in use. Members are destroyed after the destructor's body, so the images outlive the
// ground.
struct synthetic {
    ground* g = new ground();
    std::vector<uint8_t> tiles[4];
    std::vector<std::vector<uint8_t>> decal_images;
    static constexpr int TX = 64, TZ = 64, COUNT = 16;

    synthetic()
    {
        ground_reset(g);
        ground_fixture_bumps(g, 8, 2.0f, 3.0f, 40.0f, 5);
        std::mt19937 rng(3);
        for (size_t i = 0; i < (size_t)g->N * g->N * 3; i++)
            g->shading[i] = (uint8_t)(96 + rng() % 80);
        for (int t = 0; t < 4; t++) {
            tiles[t] = noise_rgba(64, rng, false);
            g->tile_image[t] = tiles[t].data();
            g->tile_image_w[t] = g->tile_image_h[t] = 64;
        }
        g->tile_type_count = 4;
        const int T = 1 << g->n;
        for (int i = 0; i < T * T; i++)
            g->tile_map[i] = (uint8_t)(rng() % 4);
        g->scratch = (uint8_t*)util_xmalloc(GROUND_SCRATCH_BYTES);
        util_array_init(&g->decals, sizeof(decal));
        for (util_array& a : g->decal_grid)
            util_array_init(&a, sizeof(int));
        util_array_init(&g->decal_merge[0], sizeof(int));
        util_array_init(&g->decal_merge[1], sizeof(int));
        for (int i = 0; i < 8; i++)
            decal_images.push_back(noise_rgba(64, rng, true));
    }
    ~synthetic()
    {
        ground_free(g);
        delete g;
    }
    // `count` decals over the region, 2 to 30 ft long, turned at random.
    void place_decals(int count)
    {
        // The list is emptied and the seed is the same at each call, so every texture size gets
        // the same decals, and the 20 decals of one run are the first 20 of the 200 in the next.
        g->decals.count = 0;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0, 1);
        // Two grid cells make one tile side, hence the factor 2. x0 also serves as the start in z,
        // which holds while TX equals TZ.
        const float x0 = 2.0f * TX * g->cell_size, span = 2.0f * COUNT * g->cell_size;
        for (int i = 0; i < count; i++) {
            decal d = {};
            d.image = decal_images[i % 8].data();
            d.image_w = d.image_h = 64;
            d.x = x0 + u(rng) * span;
            d.z = x0 + u(rng) * span;
            d.angle = u(rng) * 6.283f;
            d.size = 2 + u(rng) * 28;
            d.aspect = 0.3f + u(rng);
            d.sin_a = sinf(d.angle);
            d.cos_a = cosf(d.angle);
            util_array_append(&g->decals, &d);
        }
        decal_grid_rebuild(g);
    }
};

void synthetic_table(void)
{
    synthetic s;
    ground* g = s.g;
    printf("groundtex_render, software, %d x %d tiles (ms per texture; plain / SSE2 = speed-up)\n",
           (int)synthetic::COUNT, (int)synthetic::COUNT);
    printf("%5s %7s | %9s %9s %6s | %9s %9s %6s | %9s %9s %6s\n", "S", "decals", "whole", "", "", "shading",
           "", "", "decals", "", "");
    for (int S : {64, 128, 256})
        for (int nd : {0, 20, 200}) {
            g->texture_size = S;
            s.place_decals(nd);
            double whole[2], shade[2], dec[2];
            std::vector<uint8_t> base((size_t)S * S * 3);
            // mmx_flag picks the routines inside groundtex_compose, so index 0 of each result is
            // the plain time and index 1 the SSE2 time.
            for (int sse = 0; sse < 2; sse++) {
                mmx_flag = sse;
                whole[sse] = per_call([&] { groundtex_compose(g, synthetic::TX, synthetic::TZ, synthetic::COUNT); });
                memcpy(base.data(), g->scratch, base.size());
                // Grid cells per texel in 16.16 fixed point: the region's 32 cells over 64 texels
                // give 32768, half a cell, and over 256 texels 8192, an eighth.
                const int step16 = (int)(((long long)2 * synthetic::COUNT << 16) / S);
                shade[sse] = per_call([&] {
                    // The SSE2 routine takes all S rows in one call, while the plain one does a
                    // single row, so the loop moves z on by step16 per row.
                    if (sse)
                        mmx_shading_rows(g->scratch, S * 3, S, S, g->shading, g->N, 2 * synthetic::TX << 16,
                                         2 * synthetic::TZ << 16, step16);
                    else
                        for (int j = 0; j < S; j++)
                            shading_span_plain(g->scratch + (size_t)j * S * 3, S, g->shading, g->N,
                                               2 * synthetic::TX << 16, (2 * synthetic::TZ << 16) + j * step16,
                                               step16);
                });
                const float c = g->cell_size;
                dec[sse] = nd == 0 ? 0 : per_call([&] {
                    for (int q = 0; q < g->decals.count; q++)
                        groundtex_draw_decal(g->scratch, S, (const decal*)util_array_at(&g->decals, q),
                                             2.0f * synthetic::TX * c, 2.0f * synthetic::TZ * c,
                                             2.0f * synthetic::COUNT * c);
                });
            }
            printf("%5d %7d | %9.4f %9.4f %5.2fx | %9.4f %9.4f %5.2fx | %9.4f %9.4f %5.2fx\n", S, nd,
                   whole[0] * 1e3, whole[1] * 1e3, whole[0] / whole[1], shade[0] * 1e3, shade[1] * 1e3,
                   shade[0] / shade[1], dec[0] * 1e3, dec[1] * 1e3, nd ? dec[0] / dec[1] : 0.0);
        }
}

int first_frame(void)
{
    volp_window* w = volp_test_window_open(320, 240);
    if (!w) {
        printf("groundtex_bench: no GL window, first frame skipped\n");
        return 0;
    }
    glx_load_extensions();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    if (!track_load("hollowcrest")) {
        fprintf(stderr, "groundtex_bench: the default track does not load\n");
        volp_test_window_close(w);
        return 1;
    }
    ground* g = current_ground;
    // Far textures per side: n = 8 gives 4, so 16 in all; n of 6 or less gives a single one.
    const int side = g->n >= 6 ? 1 << (g->n - 6) : 1;
    double t[2];
    for (int sse = 0; sse < 2; sse++) {
        mmx_flag = sse;
        // The reset is part of the timed call because per_call repeats it: otherwise the second
        // run would find the textures ready and measure next to nothing.
        t[sse] = per_call([&] {
            // The state right after loading: every far texture stale, no
            // near texture ready, no viewer yet.
            memset(g->far_dirty, 1, (size_t)side * side);
            memset(g->near_ready, 0, sizeof g->near_ready);
            g->viewer_cell[0] = g->viewer_cell[1] = GROUND_NO_VIEWER;
            g->viewer_pos[0] = 284, g->viewer_pos[2] = 290;
            groundtex_update(g);
            // Waits until GL has finished the uploads; without it the clock could stop while they
            // are still queued.
            glFinish();
        });
    }
    printf("first frame after loading hollowcrest (%d far textures + 1 near, %d texels, uploaded): plain %.2f ms, "
           "SSE2 %.2f ms (%.2fx)\n",
           side * side, g->texture_size, t[0] * 1e3, t[1] * 1e3, t[0] / t[1]);
    track_free();
    volp_test_window_close(w);
    return 0;
}

}  // namespace

int main()
{
    // Both benches overwrite mmx_flag, so the detected value is kept here and put back before
    // leaving.
    const int saved = mmx_detect();
    synthetic_table();
    const int rc = first_frame();
    mmx_flag = saved;
    return rc;
}
