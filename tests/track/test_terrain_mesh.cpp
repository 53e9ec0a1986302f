// The ground mesh as drawn: fans captured as they are emitted (no GL), so
// the mesh can be checked for cracks, overlaps, culling and texture binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/support/track_test_util.h"
#include "track/terrain_mesh.h"

using namespace track_test;

namespace {

struct fan_record {
    std::vector<std::pair<int, int>> v;  // vertex indices (x, z)
    std::vector<float> uv;
    unsigned texture;
    int level;
};

struct capture {
    std::vector<fan_record> fans;
    const ground* g;
    static void on_fan(void* user, const float* xyz, const float* uv, int count, unsigned texture,
                       int level)
    {
        capture* c = (capture*)user;
        fan_record f;
        f.texture = texture;
        f.level = level;
        for (int i = 0; i < count; i++) {
            const float x = xyz[3 * i] / c->g->cell_size, z = xyz[3 * i + 2] / c->g->cell_size;
            f.v.push_back({(int)lrintf(x), (int)lrintf(z)});
            f.uv.push_back(uv[2 * i]);
            f.uv.push_back(uv[2 * i + 1]);
        }
        c->fans.push_back(f);
    }
    capture(const ground* gr) : g(gr)
    {
        terrain_observer = {on_fan, this};
    }
    ~capture() { terrain_observer = {}; }
};

void look(ground* g, float x, float y, float z, float dx, float dy, float dz)
{
    g->viewer_pos[0] = x, g->viewer_pos[1] = y, g->viewer_pos[2] = z;
    g->view_dir[0] = dx, g->view_dir[1] = dy, g->view_dir[2] = dz;
}

// Looks straight down from above (x, z): nothing is behind the viewer.
void look_down(ground* g, float x, float z) { look(g, x, g->max_height + 50, z, 0, -1, 0); }

// Checks the fans cover the ground exactly once without a crack: every
// triangle has area, the areas add up to the whole ground, and every edge
// inside the ground is shared by exactly two triangles (a T-junction leaves
// an edge used once).
void expect_watertight(const ground* g, const std::vector<fan_record>& fans, const char* what)
{
    const int last = g->N - 1;
    std::vector<std::pair<long, long>> edges;
    long long area2 = 0;
    int degenerate = 0;
    auto key = [&](std::pair<int, int> a) { return (long)a.first * 100000 + a.second; };
    for (const fan_record& f : fans) {
        for (size_t t = 1; t + 1 < f.v.size(); t++) {
            std::pair<int, int> p[3] = {f.v[0], f.v[t], f.v[t + 1]};
            long long a = (long long)(p[1].first - p[0].first) * (p[2].second - p[0].second) -
                          (long long)(p[2].first - p[0].first) * (p[1].second - p[0].second);
            if (a == 0)
                degenerate++;
            area2 += a < 0 ? -a : a;
            for (int e = 0; e < 3; e++) {
                long ka = key(p[e]), kb = key(p[(e + 1) % 3]);
                edges.push_back({ka < kb ? ka : kb, ka < kb ? kb : ka});
            }
        }
    }
    EXPECT_EQ(degenerate, 0) << what;
    EXPECT_EQ(area2, 2LL * last * last) << what;
    std::sort(edges.begin(), edges.end());
    int bad = 0;
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j] == edges[i])
            j++;
        const std::pair<long, long> e = edges[i];
        const int count = (int)(j - i);
        i = j;
        const int ax = (int)(e.first / 100000), az = (int)(e.first % 100000);
        const int bx = (int)(e.second / 100000), bz = (int)(e.second % 100000);
        const bool border = (ax == bx && (ax == 0 || ax == last)) || (az == bz && (az == 0 || az == last));
        if (count != (border ? 1 : 2))
            bad++;
    }
    EXPECT_EQ(bad, 0) << what << ": edges not shared by exactly two triangles";
}

float noise(float x, float z, void* user)
{
    uint32_t h = (uint32_t)(x * 7919) * 2654435761u ^ (uint32_t)(z * 104729) * 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    h ^= h >> 16;
    return (float)(h % 1000) / 1000.0f * *(float*)user;
}

float spikes(float x, float z, void*)
{
    // A few tall single-vertex spikes on flat ground.
    const int ix = (int)lrintf(x), iz = (int)lrintf(z);
    return (ix % 97 == 13 && iz % 89 == 7) ? 40.0f : 0.0f;
}

}  // namespace

TEST(TerrainMesh, WatertightForEveryViewerAndGround)
{
    ground_ptr g = make_ground();
    struct ground_case {
        const char* name;
        int kind;
    } grounds[] = {{"flat", 0}, {"random", 1}, {"spiky", 2}};
    for (const ground_case& gc : grounds) {
        float amp = 6;
        if (gc.kind == 0) {
            ground_fixture_flat(g.get(), 7, 1.0f, 3.0f);
        } else if (gc.kind == 1) {
            ground_fixture_from_function(g.get(), 7, 1.0f, noise, &amp);
        } else {
            ground_fixture_from_function(g.get(), 7, 1.0f, spikes, nullptr);
        }
        const float E = g->extent;
        const float viewers[][2] = {{E / 2, E / 2}, {E * 0.3f, E * 0.71f}, {0, 0},  {E, E},
                                    {0, E},         {E - 0.5f, 1},         {-3000, -3000},
                                    {E + 1e6f, E / 3}, {E / 2, -20000}};
        for (const auto& v : viewers) {
            capture c(g.get());
            look_down(g.get(), v[0], v[1]);
            terrain_draw(g.get());
            std::string what = std::string(gc.name) + " at " + std::to_string(v[0]) + "," + std::to_string(v[1]);
            ASSERT_FALSE(c.fans.empty()) << what;
            expect_watertight(g.get(), c.fans, what.c_str());
            EXPECT_EQ(terrain_counts.fans, (int)c.fans.size());
            int rims = 0;
            for (const fan_record& f : c.fans)
                rims += (int)f.v.size() - 1;
            EXPECT_EQ(g->triangle_count, rims);
        }
    }
}

TEST(TerrainMesh, RefinesNearTheViewerAndCoarsensAway)
{
    ground_ptr g = make_ground();
    float amp = 0.02f;  // a little roughness: refinement by distance
    ground_fixture_from_function(g.get(), 7, 1.0f, noise, &amp);
    capture c(g.get());
    look_down(g.get(), 40, 40);
    terrain_draw(g.get());
    // The viewer's own tile is drawn at the finest level, a far corner coarsely.
    EXPECT_TRUE(terrain_node_is_active(g.get(), g->n, 20, 20));
    EXPECT_FALSE(terrain_node_is_active(g.get(), g->n, 120, 120));
    // Every active node's parent is active (the mesh is a proper tree).
    for (int i = 1; i <= g->n; i++)
        for (int k = 0; k < (1 << i); k++)
            for (int j = 0; j < (1 << i); j++) {
                if (terrain_node_is_active(g.get(), i, j, k)) {
                    ASSERT_TRUE(terrain_node_is_active(g.get(), i - 1, j / 2, k / 2)) << i << " " << j << " " << k;
                }
            }
}

TEST(TerrainMesh, ForcedWindowsStayInsideTheLevels)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    const float far[] = {-1e9f, -500, 0, 255, 1e9f};
    for (float x : far)
        for (float z : far) {
            look_down(g.get(), x, z);
            terrain_draw(g.get());
            for (int i = 1; i <= g->n; i++) {
                const terrain_window& w = terrain_windows[i];
                EXPECT_GE(w.x0, 0);
                EXPECT_GE(w.z0, 0);
                EXPECT_LE(w.x1, 1 << i);
                EXPECT_LE(w.z1, 1 << i);
                EXPECT_LT(w.x0, w.x1);
                EXPECT_LT(w.z0, w.z1);
            }
            // Level 1 has only two nodes a side: the window covers both.
            EXPECT_EQ(terrain_windows[1].x0, 0);
            EXPECT_EQ(terrain_windows[1].x1, 2);
        }
}

TEST(TerrainMesh, NodesBehindTheViewerDrawNothing)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 1.0f, 0.0f);
    const float E = g->extent;
    {
        capture c(g.get());
        look(g.get(), E / 2, 6, E / 2, 1, 0, 0);  // looking along +x
        terrain_draw(g.get());
        ASSERT_FALSE(c.fans.empty());
        EXPECT_GT(terrain_counts.nodes_culled, 0);
        for (const fan_record& f : c.fans) {
            int maxx = -1;
            for (auto v : f.v)
                maxx = v.first > maxx ? v.first : maxx;
            EXPECT_GE((float)maxx, E / 2) << "a fan wholly behind the eye";
        }
    }
    {
        capture c(g.get());
        look(g.get(), E + 10, 6, E / 2, 1, 0, 0);  // the whole ground behind
        terrain_draw(g.get());
        EXPECT_TRUE(c.fans.empty());
        EXPECT_EQ(g->triangle_count, 0);
    }
}

TEST(TerrainMesh, FansGoNearestLastAndBindOnlyOnChange)
{
    ground_ptr g = make_ground();
    float amp = 4;
    ground_fixture_from_function(g.get(), 7, 1.0f, noise, &amp);
    // Far textures for the four 64x64-tile blocks: names 1..4 (no GL here).
    unsigned far[4] = {1, 2, 3, 4};
    g->far_textures = far;
    capture c(g.get());
    look_down(g.get(), 30, 30);
    terrain_draw(g.get());
    g->far_textures = nullptr;
    ASSERT_FALSE(c.fans.empty());
    int changes = 0;
    for (size_t i = 0; i < c.fans.size(); i++) {
        const fan_record& f = c.fans[i];
        EXPECT_EQ(f.level, TERRAIN_FAR_LEVEL);
        // The block of the fan's centre.
        const int block = (f.v[0].second >> 7) * 2 + (f.v[0].first >> 7);
        EXPECT_EQ(f.texture, far[block]);
        for (size_t k = 0; k < f.uv.size(); k++) {
            EXPECT_GE(f.uv[k], 0.0f);
            EXPECT_LE(f.uv[k], 1.0f);
        }
        if (i == 0 || f.texture != c.fans[i - 1].texture)
            changes++;
    }
    EXPECT_EQ(terrain_counts.texture_binds, changes);
    // The fan holding the viewer comes last: back to front.
    const fan_record& last = c.fans.back();
    int x0 = 1 << 30, x1 = -1, z0 = 1 << 30, z1 = -1;
    for (auto v : last.v) {
        x0 = std::min(x0, v.first), x1 = std::max(x1, v.first);
        z0 = std::min(z0, v.second), z1 = std::max(z1, v.second);
    }
    EXPECT_TRUE(x0 <= 30 && 30 <= x1 && z0 <= 30 && 30 <= z1) << x0 << ".." << x1 << " " << z0 << ".." << z1;
}

TEST(TerrainMesh, UsesTheFinestReadyNearLevel)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 8, 1.0f, 0.0f);
    look_down(g.get(), 100, 100);
    terrain_activate(g.get());
    // Nothing ready: far textures.
    EXPECT_EQ(terrain_node_texture_level(g.get(), g->n, 50, 50), TERRAIN_FAR_LEVEL);
    for (int L = 0; L < GROUND_NEAR_LEVELS; L++)
        for (int r = 0; r < 4; r++)
            for (int col = 0; col < 4; col++) {
                g->near_ready[L][r][col] = 1;
                g->near_textures[L][r][col] = 100 + L * 16 + r * 4 + col;
            }
    // The viewer's tile: level 0; a tile far away falls to a coarser level.
    EXPECT_EQ(terrain_node_texture_level(g.get(), g->n, 50, 50), 0);
    const int far_level = terrain_node_texture_level(g.get(), g->n, 250, 250);
    EXPECT_GT(far_level, 2);
    // A coarse node never takes a level finer than its size.
    EXPECT_EQ(terrain_node_texture_level(g.get(), g->n - 3, 6, 6), 3);
    terrain_finest_near_level = 2;
    EXPECT_EQ(terrain_node_texture_level(g.get(), g->n, 50, 50), 2);
    terrain_finest_near_level = 6;
    EXPECT_EQ(terrain_node_texture_level(g.get(), g->n, 50, 50), TERRAIN_FAR_LEVEL);
    terrain_finest_near_level = 0;
    // The texture named for a near level is the window slot's.
    int ox, oz;
    terrain_near_origin(g.get(), 0, &ox, &oz);
    EXPECT_EQ(terrain_node_texture(g.get(), g->n, 50, 50, 0),
              g->near_textures[0][(50 - oz) & 3][(50 - ox) & 3]);
}

TEST(TerrainMesh, FrameCounterWrapsToOne)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 1.0f, 0.0f);
    look_down(g.get(), 10, 10);
    g->frame_counter = 0;
    terrain_draw(g.get());
    EXPECT_EQ(g->frame_counter, 1);
    g->frame_counter = 0x7fffffff;
    terrain_draw(g.get());
    EXPECT_EQ(g->frame_counter, 1);
}
