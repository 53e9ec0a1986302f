// The track generator: the same design gives the same files, and the test
// track kept with the tests is what its design makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "track/support/track_test_util.h"

using namespace track_test;

namespace {

// These tests run the built generator as a separate process through the shell, with its output
// thrown away, so they judge it by exit status and by the files it leaves. `run` hands back what
// `system` returns, where only zero or non-zero is looked at. Each test makes its own
// `data_folders` and writes below its `home`.
int run(const std::string& cmd) { return system((cmd + " > /dev/null 2>&1").c_str()); }

std::string tool() { return std::string(RV_BINARY_DIR) + "/rv_trackgen"; }

}  // namespace

TEST(TrackGen, TestTrackFilesMatchTheirDesign)
{
    data_folders d;
    const std::string out = d.home + "/testtrack7";
    // An assertion that stops the test, since iterating a folder that was never made would throw
    // further down.
    ASSERT_EQ(run(tool() + " " + test_data_dir() + "/testtrack7.design " + out), 0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(test_data_dir() + "/testtrack7")) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(rv_read_file(out + "/" + name), rv_read_file(e.path().string())) << name;
        files++;
    }
    // The loop above walks only the kept files, so a surplus file from the generator shows up only
    // in this count.
    int made = 0;
    for (const auto& e : fs::directory_iterator(out))
        made += e.is_regular_file();
    EXPECT_EQ(made, files);
    // Needed on its own: a texturelist both kept and generated would satisfy the comparisons
    // above.
    EXPECT_FALSE(fs::exists(out + "/texturelist"));
}

TEST(TrackGen, DefaultTrackIsDeterministic)
{
    data_folders d;
    const std::string design = std::string(RV_SOURCE_DIR) + "/data/tracks/hollowcrest.design";
    // Both outputs end in the same folder name, so that name cannot cause a difference between
    // them.
    ASSERT_EQ(run(tool() + " " + design + " " + d.home + "/a/hollowcrest"), 0);
    ASSERT_EQ(run(tool() + " " + design + " " + d.home + "/b/hollowcrest"), 0);
    for (const char* f : {"terrain.hf", "terrain.png", "tilemap", "tileinfo", "shadingx2.ppm", "shadows.pgm",
                          "desc", "dirt.png", "dirt-grass-1010.png"})
        EXPECT_EQ(rv_read_file(d.home + "/a/hollowcrest/" + f), rv_read_file(d.home + "/b/hollowcrest/" + f)) << f;
    // Two equally wrong runs would still match, so one copy's content is checked too.
    std::string info = rv_read_file(d.home + "/a/hollowcrest/tileinfo");
    EXPECT_NE(info.find("texture @hollowcrest/dirt-grass-0110.png"), std::string::npos);
    EXPECT_NE(info.find("splash=1"), std::string::npos);
}

TEST(TrackGen, BadDesignsAreRefused)
{
    data_folders d;
    // Every case after the first has a title, so a missing title cannot be what gets it refused.
    struct {
        const char* text;
    } cases[] = {
        {"grid n=8 cell=2\n"},                                  // no title
        {"title X\ngrid n=12 cell=2\n"},                        // n out of range
        {"title X\ngrid n=8 cell=0\n"},
        {"title X\npoint 1 2\n"},                               // point without width
        {"title X\npoint 1 2 3\npoint 4 5 6\n"},                // two points make no loop
        {"title X\nmaterial dirt\nfriction 1 1\n"},             // block never ended
        {"title X\nlight sun=0,0,0\n"},
        {"title X\ntiles size=0\n"},                            // no texture to paint
        {"title X\ngrid n=1e12 cell=2\n"},
    };
    for (auto& c : cases) {
        rv_write_file(d.home + "/bad.design", c.text);
        EXPECT_NE(run(tool() + " " + d.home + "/bad.design " + d.home + "/out"), 0) << c.text;
    }
    EXPECT_NE(run(tool() + " " + d.home + "/missing.design " + d.home + "/out"), 0);
}
