// The ground texture cache without a GL context: composition texels, the
// scheduler's order, marking, decal coverage and the span routines (plain
// against SSE2, byte for byte).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/image.h"
#include "foundation/util_alloc.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/groundtex.h"
#include "track/groundtex_spans.h"
#include "track/support/track_test_shared.h"
#include "track/terrain_mesh.h"

using track_test::ground_ptr;
using track_test::make_ground;

namespace {

// An RGBA image with its mip chain, every texel one colour.
std::vector<uint8_t> solid_image(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    std::vector<uint8_t> img(img_chain_bytes(w, h, 4));
    for (size_t i = 0; i < img.size(); i += 4) {
        img[i] = r, img[i + 1] = g, img[i + 2] = b, img[i + 3] = a;
    }
    return img;
}

struct mmx_scope {
    int saved = mmx_flag;
    explicit mmx_scope(int on) { mmx_flag = on; }
    ~mmx_scope() { mmx_flag = saved; }
};

// A flat n = 7 ground with shading 128, texture size S and a scratch image.
ground_ptr composing_ground(int S = 128)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    g->texture_size = S;
    g->scratch = (uint8_t*)util_xmalloc(GROUND_SCRATCH_BYTES);
    return g;
}

const uint8_t* texel(const ground* g, int i, int j) { return g->scratch + ((size_t)j * g->texture_size + i) * 3; }

}  // namespace

TEST(GroundTexCompose, SolidTilesUnderShading)
{
    for (int sse : {0, 1}) {
        mmx_scope m(sse);
        ground_ptr g = composing_ground();
        std::vector<uint8_t> red = solid_image(64, 64, 200, 100, 50);
        g->tile_image[0] = red.data();
        g->tile_image_w[0] = g->tile_image_h[0] = 64;
        // Tile (1, 0) has a type without an image: black.
        g->tile_type_count = 2;
        g->tile_map[1] = 1;
        const int NN = g->N * g->N;
        struct row {
            uint8_t shade;
            uint8_t want[3];
        } rows[] = {{128, {200, 100, 50}}, {255, {255, 199, 99}}, {64, {100, 50, 25}}, {0, {0, 0, 0}}};
        for (const row& r : rows) {
            memset(g->shading, r.shade, (size_t)NN * 3);
            groundtex_compose(g.get(), 0, 0, 2);
            for (int j = 0; j < 64; j += 9)  // the first row of tiles
                for (int i = 0; i < 64; i += 7) {
                    const uint8_t* t = texel(g.get(), i, j);
                    EXPECT_EQ(t[0], r.want[0]) << "shade " << (int)r.shade << " sse " << sse;
                    EXPECT_EQ(t[1], r.want[1]);
                    EXPECT_EQ(t[2], r.want[2]);
                    const uint8_t* b = texel(g.get(), 64 + i, j);
                    EXPECT_EQ(b[0] + b[1] + b[2], 0) << "untextured tile";
                }
        }
        EXPECT_EQ(g->composition_count, 4 * 4);
    }
}

TEST(GroundTexCompose, TilesShowTheirInnerSevenEighthsAndPickTheMipLevel)
{
    ground_ptr g = composing_ground();
    // Level 0 holds each texel's column in red and row in green; smaller
    // levels are marked in blue by their number.
    const int w = 64;
    std::vector<uint8_t> img(img_chain_bytes(w, w, 4));
    for (int y = 0; y < w; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &img[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 0, p[3] = 255;
        }
    size_t at = img_level_bytes(w, w, 4);
    for (int s = w / 2, level = 1; s >= 1; s /= 2, level++) {
        for (size_t q = 0; q < (size_t)s * s; q++) {
            uint8_t* p = &img[at + q * 4];
            p[0] = p[1] = 0, p[2] = (uint8_t)(10 * level), p[3] = 255;
        }
        at += img_level_bytes(s, s, 4);
    }
    g->tile_image[0] = img.data();
    g->tile_image_w[0] = g->tile_image_h[0] = w;

    // One tile over the whole texture: level 0, every column and row from
    // 4 to 59 (the inner 56 of 64), in order.
    groundtex_compose(g.get(), 5, 5, 1);
    EXPECT_EQ(texel(g.get(), 0, 0)[0], 4);
    EXPECT_EQ(texel(g.get(), 127, 0)[0], 59);
    EXPECT_EQ(texel(g.get(), 0, 127)[1], 59);
    for (int i = 1; i < 128; i++) {
        const int a = texel(g.get(), i - 1, 64)[0], b = texel(g.get(), i, 64)[0];
        EXPECT_TRUE(b == a || b == a + 1) << i;
        EXPECT_EQ(texel(g.get(), i, 64)[2], 0);
    }
    // 64 tiles into 128 texels: 2x2 texels per tile from a smaller level
    // (steps below one texel there).
    groundtex_compose(g.get(), 0, 0, 64);
    EXPECT_EQ(texel(g.get(), 0, 0)[2], 50);  // 2x2, level 5
    // 4 tiles: 32 texels per tile, step 1.75 -> level 1.
    groundtex_compose(g.get(), 0, 0, 4);
    EXPECT_EQ(texel(g.get(), 3, 3)[2], 10);
}

TEST(GroundTexCompose, ShadingIsBilinearBetweenVertices)
{
    ground_ptr g = composing_ground();
    std::vector<uint8_t> grey = solid_image(16, 16, 128, 128, 128);
    g->tile_image[0] = grey.data();
    g->tile_image_w[0] = g->tile_image_h[0] = 16;
    // Vertex column 0 dark, column 1 twice as bright: the texels between
    // them ramp from 64 toward 128.
    for (int z = 0; z < g->N; z++)
        for (int x = 0; x < g->N; x++)
            memset(&g->shading[((size_t)z * g->N + x) * 3], x == 0 ? 64 : 128, 3);
    groundtex_compose(g.get(), 0, 0, 1);  // 2 vertices over 128 texels
    EXPECT_EQ(texel(g.get(), 0, 10)[0], 64);
    EXPECT_EQ(texel(g.get(), 32, 10)[0], 96);  // half way to vertex 1
    EXPECT_EQ(texel(g.get(), 64, 10)[0], 128);
    EXPECT_EQ(texel(g.get(), 127, 10)[0], 128);
}

// --- Scheduler ------------------------------------------------------------

namespace {

struct render_log {
    struct entry {
        int tx, tz, count;
    };
    std::vector<entry> renders;
    render_log()
    {
        groundtex_observer = {[](void* user, unsigned, int tx, int tz, int count) {
                                  ((render_log*)user)->renders.push_back({tx, tz, count});
                              },
                              this};
    }
    ~render_log() { groundtex_observer = {}; }
};

// A ground with its textures (names stay 0 without GL), the viewer at
// world (x, z).
ground_ptr scheduled_ground(int n, float x, float z)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), n, 2.0f, 0.0f);
    groundtex_create_textures(g.get());
    g->viewer_pos[0] = x, g->viewer_pos[2] = z;
    return g;
}

int level_of(int count) { return count == 64 ? 6 : (int)log2((double)count); }

int ready_count(const ground* g, int L)
{
    int n = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            n += g->near_ready[L][r][c];
    return n;
}

}  // namespace

TEST(GroundTexSchedule, FarTexturesFirstThenNearLevelsCoarsestFirstOnePerFrame)
{
    ground_ptr g = scheduled_ground(8, 300, 200);
    render_log log;
    groundtex_update(g.get());
    // All 16 far blocks of a 256-tile ground, rows outer, then one near
    // texture of level 5.
    ASSERT_EQ(log.renders.size(), 17u);
    for (int b = 0; b < 16; b++) {
        EXPECT_EQ(log.renders[b].count, 64);
        EXPECT_EQ(log.renders[b].tx, (b % 4) * 64);
        EXPECT_EQ(log.renders[b].tz, (b / 4) * 64);
    }
    for (int frame = 1; frame < 96; frame++)
        groundtex_update(g.get());
    ASSERT_EQ(log.renders.size(), 16u + 96u);
    int last_level = 5, in_level = 0;
    for (size_t q = 16; q < log.renders.size(); q++) {
        const int L = level_of(log.renders[q].count);
        if (L != last_level) {
            EXPECT_EQ(L, last_level - 1);
            EXPECT_EQ(in_level, 16);
            last_level = L, in_level = 0;
        }
        in_level++;
    }
    EXPECT_EQ(last_level, 0);
    // Level 0's window round viewer cell (150, 100): origin ((150 - 1) >> 1) - 1.
    EXPECT_EQ(log.renders[16 + 80].tx, 73);
    EXPECT_EQ(log.renders[16 + 80].tz, 48);
    // Everything ready and clean: nothing more to render.
    groundtex_update(g.get());
    EXPECT_EQ(log.renders.size(), 16u + 96u);
}

TEST(GroundTexSchedule, AOneStepMoveKeepsTwelveSlotsAndTheTexturesRotate)
{
    ground_ptr g = scheduled_ground(8, 300, 200);
    for (int frame = 0; frame < 96; frame++)
        groundtex_update(g.get());
    for (int L = 0; L < 6; L++)
        EXPECT_EQ(ready_count(g.get(), L), 16) << L;
    // Textures have names in a GL context: give them distinct ones.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            g->near_textures[0][r][c] = (unsigned)(100 + r * 4 + c);
    // One level-0 step east (one tile, two cells: viewer cell 150 -> 152);
    // level 3's window moves as well (origin 7 -> 8), level 1 and 2 stay.
    g->viewer_pos[0] += 4.0f;
    render_log log;
    groundtex_update(g.get());
    EXPECT_EQ(ready_count(g.get(), 0), 12);
    EXPECT_EQ(ready_count(g.get(), 1), 16);
    EXPECT_EQ(ready_count(g.get(), 2), 16);
    EXPECT_EQ(ready_count(g.get(), 3), 12 + 1);  // the coarsest gap renders first
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(g->near_ready[0][r][3], 0);
    // Column 0 now shows what column 1 showed; the old column 0 texture
    // came round to column 3.
    EXPECT_EQ(g->near_textures[0][2][0], 101u + 8);
    EXPECT_EQ(g->near_textures[0][2][3], 100u + 8);
    std::vector<unsigned> names;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            names.push_back(g->near_textures[0][r][c]);
    std::sort(names.begin(), names.end());
    for (int q = 0; q < 16; q++)
        EXPECT_EQ(names[q], 100u + q);
    ASSERT_EQ(log.renders.size(), 1u);
    EXPECT_EQ(log.renders[0].count, 8);
    EXPECT_EQ(log.renders[0].tx, (8 + 3) * 8);
}

TEST(GroundTexSchedule, TheOldestStaleSlotRendersFirstAndForgettingTheViewerReRendersAll)
{
    ground_ptr g = scheduled_ground(8, 300, 200);
    for (int frame = 0; frame < 96; frame++)
        groundtex_update(g.get());
    render_log log;
    // Level 0 window origin (73, 48) tiles: slot [r][c] covers vertices
    // 146 + 2c .. 148 + 2c by 96 + 2r .. 98 + 2r. Each mark also stamps
    // the coarser slots over it.
    g->frame_counter = 12;
    groundtex_mark_dirty(g.get(), 153, 97, 153, 97);  // level 0 slot [0][3]
    g->frame_counter = 10;
    groundtex_mark_dirty(g.get(), 147, 101, 147, 101);  // level 0 slot [2][0]
    EXPECT_EQ(g->near_stamp[0][2][0], 10);
    EXPECT_EQ(g->near_stamp[0][0][3], 12);
    groundtex_update(g.get());
    // Far blocks first, then the smallest stamp, finest level first on a
    // tie: level 0's frame-10 slot.
    ASSERT_GE(log.renders.size(), 2u);
    const auto& r = log.renders.back();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.tx, 73);
    EXPECT_EQ(r.tz, 50);
    EXPECT_EQ(g->near_stamp[0][2][0], 0);

    // Leaving the editor forgets the viewer: every slot counts as moved,
    // whatever the offset, and all render again.
    g->viewer_cell[0] = GROUND_NO_VIEWER;
    g->viewer_cell[1] = GROUND_NO_VIEWER;
    groundtex_update(g.get());
    for (int L = 0; L < 6; L++)
        EXPECT_LE(ready_count(g.get(), L), L == 5 ? 1 : 0) << L;
}

TEST(GroundTexSchedule, FinestLevelSixRendersOnlyFarTextures)
{
    const int saved = terrain_finest_near_level;
    terrain_finest_near_level = 6;
    ground_ptr g = scheduled_ground(8, 300, 200);
    render_log log;
    for (int frame = 0; frame < 20; frame++)
        groundtex_update(g.get());
    groundtex_mark_dirty(g.get(), 100, 100, 101, 101);
    groundtex_update(g.get());
    terrain_finest_near_level = saved;
    for (const auto& r : log.renders)
        EXPECT_EQ(r.count, 64);
    EXPECT_EQ(log.renders.size(), 17u);
}

TEST(GroundTexSchedule, MarksReachTheFarBlocksTheyTouch)
{
    ground_ptr g = scheduled_ground(8, 300, 200);
    groundtex_update(g.get());
    groundtex_mark_dirty(g.get(), 120, 0, 128, 5);  // x1 on the boundary of blocks 0 and 1
    EXPECT_EQ(g->far_dirty[0], 1);
    EXPECT_EQ(g->far_dirty[1], 1);
    EXPECT_EQ(g->far_dirty[2], 0);
    EXPECT_EQ(g->far_dirty[4], 0);
    // Far outside or backwards: clamped, nothing out of range.
    groundtex_mark_dirty(g.get(), -100000, -5, -90000, 1000000);
    EXPECT_EQ(g->far_dirty[12], 1);
}

TEST(GroundTexSchedule, RoostErosionMarksTheTexturesAndTheLevelOfDetail)
{
    ground_ptr g = scheduled_ground(8, 300, 200);
    for (int frame = 0; frame < 96; frame++)
        groundtex_update(g.get());
    g->frame_counter = 7;
    const int gen = g->lod_requested_gen;
    terrain_raise_at(g.get(), 300.0f, 200.0f, -0.5f);  // under the viewer
    EXPECT_EQ(g->lod_requested_gen, gen + 1);
    EXPECT_EQ(g->far_dirty[1], 1);  // vertex (150, 100)
    int stamped = 0;
    for (int L = 0; L < 6; L++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                stamped += g->near_stamp[L][r][c] == 7;
    EXPECT_GE(stamped, 6);  // one slot per level at least
}

TEST(GroundTexSchedule, LowDetailMarksIncludeTheBlockMargins)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 9, 1.0f, 0.0f);  // 1024 vertices: 3 x 3 blocks
    g->render_method = RENDER_METHOD_FRAMEBUFFER;
    g->low_detail_count = 3;
    groundtex_build_low_detail(g.get());
    groundtex_create_textures(g.get());
    EXPECT_FLOAT_EQ(g->low_detail_tc_scale, 1.0f / 256);
    for (int b = 0; b < 9; b++)
        EXPECT_EQ(g->low_detail_dirty[b], 0);
    // Vertex 430 lies in block 0 and in block 1's left margin (from 416).
    groundtex_mark_dirty(g.get(), 430, 10, 430, 10);
    EXPECT_EQ(g->low_detail_dirty[0], 1);
    EXPECT_EQ(g->low_detail_dirty[1], 1);
    EXPECT_EQ(g->low_detail_dirty[2], 0);
    EXPECT_EQ(g->low_detail_dirty[3], 0);
    // Under the hardware methods the near and far textures wait for the
    // block's refresh, which then marks what it covers.
    memset(g->far_dirty, 0, 64);
    EXPECT_EQ(g->far_dirty[0], 0);
    groundtex_refresh_low_detail(g.get(), 1);
    EXPECT_EQ(g->low_detail_dirty[0], 0);
    EXPECT_EQ(g->low_detail_dirty[1], 1);
    EXPECT_EQ(g->far_dirty[0], 1);
    EXPECT_EQ(g->far_dirty[3], 1);  // vertex 448 begins block 3
    EXPECT_EQ(g->far_dirty[4], 0);
    groundtex_refresh_low_detail(g.get(), 0);
    EXPECT_EQ(g->low_detail_dirty[1], 0);
}

// --- Decals ---------------------------------------------------------------

namespace {

// Centre strictly inside the convex polygon, or -1 when within eps of an
// edge (either answer is right there).
int inside(const float c[4][2], float x, float y, float eps)
{
    int sign = 0;
    for (int e = 0; e < 4; e++) {
        const float* a = c[e];
        const float* b = c[(e + 1) & 3];
        const float ex = b[0] - a[0], ey = b[1] - a[1];
        const float len = sqrtf(ex * ex + ey * ey);
        const float d = (ex * (y - a[1]) - ey * (x - a[0])) / len;
        if (fabsf(d) < eps)
            return -1;
        const int s = d > 0 ? 1 : -1;
        if (sign && s != sign)
            return 0;
        sign = s;
    }
    return 1;
}

}  // namespace

TEST(GroundTexDecal, CoverageIsTheTexelCentresInsideTheParallelogram)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-20, 84), len(0.5f, 40), ang(0, 6.2832f);
    std::vector<uint8_t> src = solid_image(8, 8, 255, 255, 255);
    const int S = 64;
    for (int sse : {0, 1}) {
        mmx_scope m(sse);
        for (int trial = 0; trial < 300; trial++) {
            const float cx = pos(rng), cz = pos(rng), a = ang(rng), l = len(rng), wdt = len(rng);
            const float X[2] = {cosf(a) * wdt / 2, -sinf(a) * wdt / 2}, Z[2] = {sinf(a) * l / 2, cosf(a) * l / 2};
            const float c[4][2] = {{cx - X[0] - Z[0], cz - X[1] - Z[1]},
                                   {cx + X[0] - Z[0], cz + X[1] - Z[1]},
                                   {cx + X[0] + Z[0], cz + X[1] + Z[1]},
                                   {cx - X[0] + Z[0], cz - X[1] + Z[1]}};
            std::vector<uint8_t> img((size_t)S * S * 3, 0);
            const float step[2] = {0.1f, 0.1f};
            decal_rasterize(img.data(), S, src.data(), 8, 8, c, c[0], step, step);
            for (int y = 0; y < S; y++)
                for (int x = 0; x < S; x++) {
                    const int want = inside(c, x + 0.5f, y + 0.5f, 1e-3f);
                    if (want < 0)
                        continue;
                    ASSERT_EQ(img[((size_t)y * S + x) * 3] == 255, want == 1)
                        << "trial " << trial << " texel " << x << "," << y << " sse " << sse;
                }
        }
    }
}

TEST(GroundTexDecal, AlphaBlendsAndTheFilterFollowsTheScale)
{
    const int S = 32;
    const float c[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
    for (int sse : {0, 1}) {
        mmx_scope m(sse);
        struct row {
            uint8_t alpha;
            uint8_t want;  // over a ground of 100, source 200
        } rows[] = {{0, 100}, {255, 200}, {128, (200 * 128 + 100 * 127) / 255}, {1, (200 + 100 * 254) / 255}};
        for (const row& r : rows) {
            std::vector<uint8_t> src = solid_image(32, 32, 200, 200, 200, r.alpha);
            std::vector<uint8_t> img((size_t)S * S * 3, 100);
            const float col[2] = {1, 0}, rowstep[2] = {0, 1};
            decal_rasterize(img.data(), S, src.data(), 32, 32, c, c[0], col, rowstep);
            EXPECT_EQ(img[(16 * S + 16) * 3], r.want) << (int)r.alpha << " sse " << sse;
        }
        // A 2x2 checker shown 16 times larger: bilinear, so greys between.
        std::vector<uint8_t> checker = solid_image(2, 2, 0, 0, 0);
        checker[4] = checker[5] = checker[6] = 255;
        checker[8] = checker[9] = checker[10] = 255;
        std::vector<uint8_t> img((size_t)S * S * 3, 0);
        const float mag[2] = {1.0f / 16, 0}, magr[2] = {0, 1.0f / 16};
        decal_rasterize(img.data(), S, checker.data(), 2, 2, c, c[0], mag, magr);
        int greys = 0;
        for (int i = 0; i < S * S; i++)
            greys += img[i * 3] > 20 && img[i * 3] < 235;
        EXPECT_GT(greys, S * S / 4);
    }
    // A decal shown at a quarter of its image size samples a smaller mip
    // level, nearest: each level has its own colour here.
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 1.0f, 0.0f);
    std::vector<uint8_t> img(img_chain_bytes(64, 64, 4));
    size_t at = 0;
    for (int s = 64, level = 0; s >= 1; s /= 2, level++) {
        for (size_t q = 0; q < (size_t)s * s; q++) {
            uint8_t* p = &img[at + q * 4];
            p[0] = (uint8_t)(40 * level), p[1] = 0, p[2] = 0, p[3] = 255;
        }
        at += img_level_bytes(s, s, 4);
    }
    decal d = {};
    d.image = img.data();
    d.image_w = d.image_h = 64;
    d.x = d.z = 8;
    d.size = 16;
    d.aspect = 1;
    d.cos_a = 1;
    std::vector<uint8_t> out((size_t)S * S * 3, 0);
    groundtex_draw_decal(out.data(), S, &d, 0, 0, 32);  // 16 ft = 16 texels for 64 image texels
    EXPECT_EQ(out[(8 * S + 8) * 3], 80);                // level 2, 16 x 16
    // A hair-thin decal and one far away: source steps beyond any image,
    // positions clamped, nothing out of range.
    for (float aspect : {1e-7f, 1e-30f}) {
        decal e = d;
        e.aspect = aspect;
        e.size = 100;
        std::vector<uint8_t> o((size_t)S * S * 3, 7);
        groundtex_draw_decal(o.data(), S, &e, 0, 0, 32);
        e.x = 3e9f;
        groundtex_draw_decal(o.data(), S, &e, 0, 0, 32);
    }
    // No size or not a number: nothing drawn, nothing read.
    for (float bad : {0.0f, -3.0f, NAN, INFINITY}) {
        decal e = d;
        e.size = bad;
        std::vector<uint8_t> o((size_t)S * S * 3, 7);
        groundtex_draw_decal(o.data(), S, &e, 0, 0, 32);
        e = d;
        e.aspect = bad;
        groundtex_draw_decal(o.data(), S, &e, 0, 0, 32);
        EXPECT_EQ(o[(8 * S + 8) * 3], 7) << bad;
    }
}

// --- Plain against SSE2 ---------------------------------------------------

TEST(GroundTexSpans, SseGivesThePlainBytes)
{
    std::mt19937 rng(21);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 3000; trial++) {
        const int count = rnd(0, 37);
        std::vector<uint8_t> row(count * 3 + 1);
        for (uint8_t& b : row)
            b = (uint8_t)rnd(0, 255);
        std::vector<uint8_t> a = row, b = row;
        switch (trial % 3) {
        case 0: {
            const int N = rnd(2, 40);
            std::vector<uint8_t> sh((size_t)N * N * 3);
            for (uint8_t& s : sh)
                s = (uint8_t)(trial & 8 ? rnd(0, 255) : rnd(100, 160));
            const int x16 = rnd(-70000, N << 16), z16 = rnd(-70000, (N + 1) << 16);
            const int step = rnd(0, 3) == 0 ? 65536 : rnd(0, 200000);
            shading_span_plain(a.data(), count, sh.data(), N, x16, z16, step);
            mmx_shading_span(b.data(), count, sh.data(), N, x16, z16, step);
            // Several rows at once, reusing the blended vertex rows.
            if (count > 0) {
                const int rows = rnd(1, 9), zstep = rnd(0, 3) ? step : rnd(0, 300000);
                std::vector<uint8_t> img((size_t)rows * count * 3);
                for (uint8_t& p : img)
                    p = (uint8_t)rnd(0, 255);
                std::vector<uint8_t> plain = img;
                for (int j = 0; j < rows; j++)
                    shading_span_plain(plain.data() + (size_t)j * count * 3, count, sh.data(), N, x16,
                                       z16 + j * zstep, zstep);
                mmx_shading_rows(img.data(), count * 3, rows, count, sh.data(), N, x16, z16, zstep);
                ASSERT_EQ(plain, img) << "rows, trial " << trial;
            }
            break;
        }
        default: {
            const int w = rnd(1, 9), h = rnd(1, 9);
            std::vector<uint8_t> src((size_t)w * h * 4);
            for (size_t q = 0; q < src.size(); q++)
                src[q] = (uint8_t)(q % 4 == 3 && rnd(0, 2) ? (rnd(0, 1) ? 255 : 0) : rnd(0, 255));
            int u = rnd(-200000, (w + 2) << 16), v = rnd(-200000, (h + 2) << 16);
            int du = rnd(-90000, 90000), dv = rnd(-90000, 90000);
            if (trial % 50 == 1) {  // far outside and racing away: clamped, never overflowing
                u = rnd(-(1 << 30), 1 << 30), v = rnd(-(1 << 30), 1 << 30);
                du = rnd(-(1 << 30), 1 << 30), dv = rnd(-(1 << 30), 1 << 30);
            }
            if (trial % 3 == 1) {
                decal_span_nearest_plain(a.data(), count, src.data(), w, h, u, v, du, dv);
                mmx_decal_span_nearest(b.data(), count, src.data(), w, h, u, v, du, dv);
            } else {
                decal_span_bilinear_plain(a.data(), count, src.data(), w, h, u, v, du, dv);
                mmx_decal_span_bilinear(b.data(), count, src.data(), w, h, u, v, du, dv);
            }
            break;
        }
        }
        ASSERT_EQ(a, b) << "trial " << trial << " count " << count;
    }
}

TEST(GroundTexSpans, DetectSetsTheFlagFromTheProcessor)
{
    const int saved = mmx_flag;
    EXPECT_EQ(mmx_detect(), 1);  // every x86-64 processor has SSE2
    EXPECT_EQ(mmx_flag, 1);
    mmx_flag = saved;
}

TEST(GroundTexSchedule, DecalsMarkTheirTexturesUnderEveryMethod)
{
    for (int method : {RENDER_METHOD_SOFTWARE, RENDER_METHOD_COPY, RENDER_METHOD_FRAMEBUFFER}) {
        ground_ptr g = scheduled_ground(8, 300, 200);
        g->render_method = method;
        if (method != RENDER_METHOD_SOFTWARE) {
            g->low_detail_count = 2;
            groundtex_build_low_detail(g.get());
        }
        for (int frame = 0; frame < 96; frame++)
            groundtex_update(g.get());
        util_array_init(&g->decals, sizeof(decal));
        for (util_array& a : g->decal_grid)
            util_array_init(&a, sizeof(int));
        util_array_init(&g->decal_merge[0], sizeof(int));
        util_array_init(&g->decal_merge[1], sizeof(int));
        // 10 ft long, 5 ft wide, at angle 0 round (300, 200): vertices
        // 148..151 by 97..102.
        decal d = {};
        d.x = 300, d.z = 200, d.size = 10, d.aspect = 0.5f, d.cos_a = 1;
        util_array_append(&g->decals, &d);
        g->frame_counter = 33;
        decal_grid_insert(g.get(), 0);
        EXPECT_EQ(g->far_dirty[1], 1) << method;
        EXPECT_EQ(g->far_dirty[0], 0) << method;
        // Level 0 slots: columns 146 + 2c, rows 96 + 2r (edges touching
        // count): c 0..2, r 0..3.
        EXPECT_EQ(g->near_stamp[0][0][0], 33) << method;
        EXPECT_EQ(g->near_stamp[0][3][2], 33) << method;
        EXPECT_EQ(g->near_stamp[0][1][3], 0) << method;
        if (g->low_detail_dirty) {
            EXPECT_EQ(g->low_detail_dirty[0], 0) << method;  // not part of the shading
        }
        int n = 0;
        const int* list = decal_grid_query(g.get(), 295, 195, 305, 205, &n);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(list[0], 0);
    }
}
