// The default track as the game finds it: in the base archive beside the
// program, through the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/data_file.h"
#include "track/ground.h"
#include "track/support/track_test_util.h"

using namespace track_test;

namespace {

// Only the program's folder (with zzzz.saf) and an empty user folder.
struct archive_only {
    data_folders d;
    archive_only()
    {
        unsetenv("RV_HOME");
        d.rescan();
    }
};

std::string first_line(const char* name)
{
    data_file* f = fs_open(name, "rb");
    if (!f)
        return "<none>";
    char line[256] = {};
    fs_gets(f, line, sizeof line);
    fs_close(f);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

}  // namespace

TEST(DefaultTrack, LoadsFromTheBaseArchive)
{
    archive_only a;
    message_log log;
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@hollowcrest", RENDER_METHOD_SOFTWARE), 1);
    for (const std::string& m : log.take())
        EXPECT_EQ(m, "Terrain texture rendering with TexSubImage");
    EXPECT_EQ(g->n, 8);
    EXPECT_FLOAT_EQ(g->cell_size, 2.0f);
    EXPECT_FLOAT_EQ(g->extent, 1024.0f);
    EXPECT_EQ(first_line("@hollowcrest/desc"), "Hollowcrest");
    // No "texturelist": it would change the track hash.
    EXPECT_EQ(fs_open("@hollowcrest/texturelist", "rb"), nullptr);

    // A valley: the rim stands well above the floor on every side.
    float centre = terrain_height_at(g.get(), 512, 480);
    for (float x : {20.0f, 1000.0f})
        for (float z : {20.0f, 1000.0f})
            EXPECT_GT(terrain_height_at(g.get(), x, z), centre + 50) << x << " " << z;

    // Tiles: dirt, grass, the transitions, the variant and the wet type, all
    // with their textures and curves.
    ASSERT_EQ(g->tile_type_count, 18);
    int counts[18] = {};
    for (int i = 0; i < 256 * 256; i++)
        counts[g->tile_map[i]]++;
    int used = 0;
    for (int t = 0; t < 18; t++) {
        used += counts[t] > 0;
        EXPECT_NE(g->tile_image[t], nullptr) << t;
        EXPECT_GT(g->friction_speed[t][1], 0.0f) << t;  // a curve, not one point
        EXPECT_GT(g->roll_speed[t][1], 0.0f) << t;
    }
    // Every plain type is laid; of the transitions all but perhaps the two
    // diagonal ones (grass on opposite corners).
    // The plain materials lead the list (the editor paints those), the
    // transitions and the variant follow.
    for (int t : {0, 1, 2, 17})
        EXPECT_GT(counts[t], 0) << t;
    EXPECT_GE(used, 16);
    for (int t : {0, 1, 2})
        EXPECT_EQ(g->tile_match[t], t << 16 | t << 8) << t;
    EXPECT_EQ(g->tile_match[3], 0 << 16 | 1 << 8 | 1);  // dirt-grass-0001
    EXPECT_EQ(g->tile_match[17], 0);  // "dirt-alt1" is a dirt variant
    EXPECT_EQ(g->roost[0][0].mode, 1);
    EXPECT_EQ(g->roost[2][0].mode, 2);  // mud splashes
    double course = 0;
    for (int t : {0, 2, 17})
        course += counts[t];
    // The course (about 2600 ft by 28 ft, and the start area) is a small
    // part of the ground, the grass most of it.
    EXPECT_GT(course / (256 * 256), 0.05);
    EXPECT_LT(course / (256 * 256), 0.2);
    EXPECT_GT(counts[1], 256 * 256 / 2);

    // Shading lit from the heights, with some ground in shadow.
    int shadowed = 0, lo = 255, hi = 0;
    for (int i = 0; i < g->N * g->N; i++) {
        shadowed += g->shadows[i] > 0;
        lo = std::min<int>(lo, g->shading[3 * i]);
        hi = std::max<int>(hi, g->shading[3 * i]);
    }
    EXPECT_GT(shadowed, 0);
    EXPECT_LT(lo, hi - 40);
    EXPECT_LE(hi, 200);

    // Load, free, load again.
    ground_free(g.get());
    EXPECT_EQ(g->heights, nullptr);
    ASSERT_EQ(ground_load(g.get(), "@hollowcrest", RENDER_METHOD_SOFTWARE), 1);
}
