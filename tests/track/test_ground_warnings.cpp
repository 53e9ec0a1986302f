// What a track maker is told about a track folder that loads but not as
// written: no height picture, one of the wrong size, a short tile map, a
// tile texture that is not there; and rv_trackview passes it on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/image.h"
#include "track/ground.h"
#include "track/support/track_test_util.h"

using namespace track_test;

namespace {

// The test track as "tt" in RV_HOME, with its textures where its tileinfo
// names them; `leave_out` is not copied.
void copy_test_track(data_folders& d, const std::string& leave_out = "")
{
    for (const char* f : {"terrain.hf", "terrain.png", "shadingx2.ppm", "tileinfo", "tilemap"})
        if (leave_out != f)
            d.put(std::string("tt/") + f, rv_read_file(test_data_dir() + "/testtrack7/" + f));
    for (const char* t : {"dirt", "grass", "mud", "dirt-alt1"})
        if (leave_out != std::string(t) + ".png")
            d.put("testtrack7/" + std::string(t) + ".png", rv_read_file(test_data_dir() + "/testtrack7/" + t + ".png"));
    for (int m = 1; m < 15; m++) {
        char name[64];
        snprintf(name, sizeof name, "dirt-grass-%d%d%d%d.png", m >> 3 & 1, m >> 2 & 1, m >> 1 & 1, m & 1);
        d.put(std::string("testtrack7/") + name, rv_read_file(test_data_dir() + "/testtrack7/" + name));
    }
}

std::vector<std::string> load_messages(data_folders& d)
{
    message_log log;
    ground_ptr g = make_ground();
    EXPECT_EQ(ground_load(g.get(), "@tt", RENDER_METHOD_SOFTWARE), 1);
    std::vector<std::string> out;
    for (const std::string& m : log.take())
        if (m.rfind("Terrain texture rendering", 0) != 0)
            out.push_back(m);
    return out;
}

}  // namespace

TEST(GroundWarnings, AWellFormedFolderSaysNothing)
{
    data_folders d;
    copy_test_track(d);
    EXPECT_TRUE(load_messages(d).empty());
}

TEST(GroundWarnings, NoHeightPictureGivesAFlatGroundAndSaysSo)
{
    data_folders d;
    copy_test_track(d, "terrain.png");
    message_log log;
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@tt", RENDER_METHOD_SOFTWARE), 1);
    EXPECT_TRUE(log.contains("Warning: no heights in '@tt/terrain.png'"));
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 300, 200), terrain_height_at(g.get(), 20, 20));
}

TEST(GroundWarnings, AHeightPictureOfAnotherSize)
{
    data_folders d;
    copy_test_track(d);
    // 100 x 60 grey samples in place of 257 x 257.
    std::vector<unsigned short> px(100 * 60, 30000);
    const std::string path = d.home + "/tt/terrain.png";
    ASSERT_EQ(img_write_png_grey16(path.c_str(), px.data(), 100, 60), 1);
    d.rescan();
    const std::vector<std::string> m = load_messages(d);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("'@tt/terrain.png' is 100x60, the ground needs 257x257"), std::string::npos) << m[0];
}

TEST(GroundWarnings, AShortTileMap)
{
    data_folders d;
    copy_test_track(d);
    d.put("tt/tilemap", std::string(1000, '\1'));
    const std::vector<std::string> m = load_messages(d);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Warning: '@tt/tilemap' holds 1000 of 16384 tiles; the rest are tile type 0");
}

TEST(GroundWarnings, AMissingTileTexture)
{
    data_folders d;
    copy_test_track(d, "mud.png");
    const std::vector<std::string> m = load_messages(d);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "tileinfo warning: tile texture '@testtrack7/mud.png' not found; the tile shows grey");
}

TEST(GroundWarnings, TheTrackViewerPrintsThem)
{
    data_folders d;
    copy_test_track(d, "terrain.png");
    // The game's data beside the track, in RV_HOME.
    fs::create_symlink(std::string(RV_BINARY_DIR) + "/zzzz.saf", d.home + "/zzzz.saf");
    const std::string err = d.home + "/err.txt";
    const std::string cmd = std::string(RV_BINARY_DIR) + "/rv_trackview tt " + d.home + "/view > /dev/null 2> " + err;
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_NE(rv_read_file(err).find("rv_trackview: Warning: no heights in '@tt/terrain.png'"), std::string::npos)
        << rv_read_file(err);
}
