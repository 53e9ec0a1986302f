// The track loader on real track folders: the order of the objects, the
// track hash, the folders it accepts, load/free/load, the loading screen,
// and the default track from the base archive.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/support/write_into.h"
#include "foundation/image.h"
#include "foundation/ripemd160.h"
#include "platform/volp_test_window.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/lighting.h"
#include "track/scenery.h"
#include "track/statue_grid.h"
#include "track/support/track_test_util.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_hash.h"
#include "track/track_load.h"

using namespace track_test;

namespace {

// "@rN.shp" stands for a shape of radius N (the files exist for the hash).
int live_shapes = 0;
// The returned pointer is really a float on the heap, seen by the loader as an opaque shape.
// "@r2.shp" gives radius 2 and the start gate 1.5; another name gives null and is not counted as
// live. Nothing but the hooks installed with it may look inside.
collision_shape* fake_shape(const char* name)
{
    float r = 1.5f;
    if (strcmp(name, "@startgate.shp") != 0 && sscanf(name, "@r%f.shp", &r) != 1)
        return nullptr;
    live_shapes++;
    return reinterpret_cast<collision_shape*>(new float(r));
}
// Deletes through float, the type it was allocated as. The counter goes down here, so a shape the
// loader forgets, or frees twice, shows up as a count other than 0.
void fake_shape_free(collision_shape* s)
{
    live_shapes--;
    delete reinterpret_cast<float*>(s);
}
float fake_shape_radius(const collision_shape* s)
{
    return *reinterpret_cast<const float*>(s);
}

// The files taken unchanged from the test data; the other files of the folder are written from the
// strings below.
const char* const ground_files[] = {"terrain.hf", "terrain.png", "tilemap", "tileinfo", "shadingx2.ppm",
                                    "desc"};

// Two start gates, two checkpoints, and a normal lap whose second entry is flagged.
const std::string gates =
    "startinggate:\n[ 100 0 100 ] 0\n[ 104 0 100 ] 0\n"
    "checkpoints:\n10 [ 100 0 200 ] [ 0 0 1 ]\n10 [ 300 0 200 ] [ 1 0 0 ]\n"
    "firstlap: 0 1\nnormallap: 0 100001\n";
// A record is position, angle, model, texture and shape, with null for a name that isn't there.
// The last statue has no shape, so it adds nothing to the hash or to the grid.
const std::string statues =
    "[200 0 200] 0 null null @r2.shp\n"
    "[300 0 300] 4 null null @r1.shp\n"
    "[310 0 300] -7 null null @r2.shp\n"  // the same shape: hashed once
    "[320 0 300] 0 null null null\n";
// The first record carries a tint between two # signs before the texture name; the second leaves
// it out.
const std::string billboards = "[50 1 60] 0.7 20 #ff8000#@tree.png\n[70 0 80] 1 1 @tree.png\n";
// One start, one finish and one checkpoint marshal, in this order. Each becomes a billboard of its
// own.
const std::string flaggers =
    "[ 90 0 100 ] [ 90 0 120 ] 0.5 6 2 @s0 @s1 @s2 @s3 @s4\n"
    "[ 95 0 100 ] 0.5 6 @f0 @f1 @f2 @f3\n"
    "[ 100 0 200 ] 0.5 6 0 1 -1 -1 @c @c-due\n";
// Not part of the folder that SetUp writes, so the other tests see the default lighting.
const std::string lighting = "sun_vector [ 0 2 0 ]\nfog [ 0.5 0.5 0.5 ] 0.001\n";

// Builds a whole track folder "t7" on disk for each test and replaces the shape hooks, so loading
// runs through the real files without the real collision shapes.
class TrackLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = scenery_loaders;
        scenery_loaders.shape_instance = fake_shape;
        scenery_loaders.shape_free = fake_shape_free;
        scenery_loaders.shape_radius = fake_shape_radius;
        // With the software method a load needs no window, so all but the loading-screen test run
        // without one.
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        for (const char* f : ground_files)
            put("t7/" + std::string(f), rv_read_file(test_data_dir() + "/testtrack7/" + f));
        // The textures where the tileinfo names them ("@testtrack7/...").
        for (const char* t : {"dirt", "grass", "mud", "dirt-alt1"})
            put("testtrack7/" + std::string(t) + ".png",
                rv_read_file(test_data_dir() + "/testtrack7/" + t + ".png"));
        // Fourteen masks, the four-digit ones without 0000 and 1111.
        for (const char* m : {"0001", "0010", "0011", "0100", "0101", "0110", "0111", "1000", "1001", "1010",
                              "1011", "1100", "1101", "1110"})
            put("testtrack7/dirt-grass-" + std::string(m) + ".png",
                rv_read_file(test_data_dir() + "/testtrack7/dirt-grass-" + m + ".png"));
        put("t7/timing_gates", gates);
        put("t7/statues", statues);
        put("t7/billboards", billboards);
        put("t7/flaggers", flaggers);
        // The fake loader goes by the name alone; the contents matter because the track hash
        // covers them.
        put("r1.shp", "1\n0 0 0 1 1 20000 2000\n");
        put("r2.shp", "1\n0 1 0 1 1 20000 2000\n");
        put("startgate.shp", "1\n0 0 0 0.5 1 20000 2000\n");
        folders.rescan();
    }
    void TearDown() override
    {
        // Must come before the hooks are put back: the shapes were made by fake_shape and have to
        // go through fake_shape_free.
        track_free();
        EXPECT_EQ(live_shapes, 0);
        scenery_loaders = saved;
        // Also drops the window and the drawing callback a test may have set, so no later load
        // calls into a window that is gone.
        track_loader = {nullptr, nullptr, RENDER_METHOD_FRAMEBUFFER, 0, nullptr, nullptr};
    }
    // Writes below the home folder and rescans, since the data layer finds files by its list and
    // would miss a new or removed one.
    void put(const std::string& rel, const std::string& bytes)
    {
        rv_write_file(folders.home + "/" + rel, bytes);
        folders.rescan();
    }
    std::string at_home(const std::string& rel) { return rv_read_file(folders.home + "/" + rel); }
    // The digest the track hash must equal: the defining files in their
    // order, then each distinct shape in statue order.
    std::vector<uint8_t> expected_hash(const std::vector<std::string>& shapes)
    {
        std::string all;
        // The bytes are joined without separators. The folder has no "texturelist" at first; it
        // then adds nothing, but its place between the terrain picture and the tilemap is fixed.
        for (const char* f : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                              "timing_gates", "statues"})
            all += at_home("t7/" + std::string(f));
        for (const std::string& s : shapes)
            all += at_home(s);
        uint8_t d[20];
        ripemd160_digest(all.data(), (int)all.size(), d);
        return std::vector<uint8_t>(d, d + 20);
    }
    // Loads the track afresh and copies the digest out before track_free, because track_hash
    // belongs to the loaded track.
    std::vector<uint8_t> loaded_hash()
    {
        EXPECT_EQ(track_load("t7"), 1);
        std::vector<uint8_t> h(track_hash, track_hash + 20);
        track_free();
        return h;
    }
    scenery_loader_hooks saved;
    data_folders folders;
};

TEST_F(TrackLoad, ObjectsComeInTheirOrder)
{
    message_log log;
    ASSERT_EQ(track_load("t7"), 1);
    EXPECT_STREQ(track_dir, "t7");
    EXPECT_STREQ(track_title, "Test Track 7");
    // One message about the render method is expected; any other, such as a warning about a
    // missing file, fails.
    for (const std::string& m : log.take())
        EXPECT_EQ(m, "Terrain texture rendering with TexSubImage");

    // Statues: the two start gates, then the file's four.
    const track_scenery_state& s = track_scenery;
    ASSERT_EQ(s.statues.count, 6);
    // The statues made from the gates come first, and this number marks where the file's own
    // begin. The writer depends on it to leave the generated ones out.
    EXPECT_EQ(s.first_file_statue, 2);
    EXPECT_EQ(track_gates.start_statue[1], 1);
    EXPECT_STREQ(track_statue(0)->shape_name, "@startgate.shp");
    EXPECT_STREQ(track_statue(2)->shape_name, "@r2.shp");
    // The record gives height 0, so the statue stands right on the terrain.
    EXPECT_FLOAT_EQ(track_statue(2)->y, terrain_height_at(current_ground, 200, 200));
    EXPECT_FLOAT_EQ(track_statue(3)->facing, 16.0f);

    // Billboards: the roost pool, the three marshals, the file's two.
    ASSERT_EQ(s.billboards.count, TRACK_ROOST_POOL + 3 + 2);
    EXPECT_EQ(s.first_file_billboard, TRACK_ROOST_POOL + 3);
    // A parallel list: billboard i and side i belong together, so code that adds to one must add
    // to the other.
    EXPECT_EQ(s.billboard_sides.count, s.billboards.count);
    // Samples the pool in steps of 199. Its billboards are placeholders of size 1 without a
    // texture name, there to be filled later.
    for (int i = 0; i < TRACK_ROOST_POOL; i += 199) {
        const billboard* b = track_billboard(i);
        EXPECT_EQ(b->texture_name, nullptr);
        EXPECT_FLOAT_EQ(b->size, 1);
        EXPECT_FLOAT_EQ(b->second_size, 1);
    }
    EXPECT_EQ(s.start_marshal.billboard, TRACK_ROOST_POOL);
    EXPECT_EQ(s.finish_marshal.billboard, TRACK_ROOST_POOL + 1);
    ASSERT_EQ(s.checkpoint_marshals.count, 1);
    // From the tint #ff8000: ff is 255 and 80 is 128.
    EXPECT_EQ(track_billboard(s.first_file_billboard)->r, 255);
    EXPECT_EQ(track_billboard(s.first_file_billboard)->g, 128);

    // The grid holds the shaped statues.
    int n = 0;
    // The box reaches 10 ft around (200, 200), where the file's first statue stands; the next
    // shaped one is at 300. The grid returns numbers of the whole statue list, so the answer is 2
    // and not 0.
    const int* near = statuegrid_gather(190, 190, 210, 210, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(near[0], 2);

    // No "lighting": the defaults, the sun normalised.
    EXPECT_NEAR(track_lighting.sun_direction[0], 0.57735f, 1e-5);
    EXPECT_EQ(track_lighting.fog_density, 0.0f);

    // The start gate's shape leads because its statues head the list. r2 comes before r1, as in
    // the file, and its second use adds nothing.
    EXPECT_EQ(std::vector<uint8_t>(track_hash, track_hash + 20),
              expected_hash({"startgate.shp", "r2.shp", "r1.shp"}));

    // The editor writes back exactly the file's objects.
    ASSERT_EQ(rv_write_into("@t7/statues", track_write_statues_into), 1);
    ASSERT_EQ(rv_write_into("@t7/billboards", track_write_billboards_into), 1);
    EXPECT_EQ(rv_read_file(folders.user + "/t7/statues"),
              "[200.000000 0.000000 200.000000] 0.000000 null null @r2.shp\n"
              "[300.000000 0.000000 300.000000] 4.000000 null null @r1.shp\n"
              "[310.000000 0.000000 300.000000] -7.000000 null null @r2.shp\n"
              "[320.000000 0.000000 300.000000] 0.000000 null null null\n");
    EXPECT_EQ(rv_read_file(folders.user + "/t7/billboards"),
              "[50.000000 1.000000 60.000000] 0.700000 20.000000 #ff8000#@tree.png\n"
              "[70.000000 0.000000 80.000000] 1.000000 1.000000 @tree.png\n");
}

TEST_F(TrackLoad, AGateLayoutALapCanBeTakenStandingOnIsNamed)
{
    // The normal lap consists of checkpoint 1 alone, so after the first lap each gate is the one
    // just passed.
    put("t7/timing_gates", "checkpoints:\n15 [100 0 100] [0 0 -1]\n15 [200 0 100] [0 0 1]\n"
                           "firstlap:\n0 1\nnormallap:\n1\n");
    message_log log;
    // The fault is a warning: the track is loaded all the same.
    ASSERT_EQ(track_load("t7"), 1);
    bool named = false;
    for (const std::string& m : log.take())
        named = named || m.rfind("@t7/timing_gates warning: the normal lap passes only checkpoint 1", 0) == 0;
    EXPECT_TRUE(named);
}

TEST_F(TrackLoad, HashCoversTheDefiningFilesOnly)
{
    const std::vector<uint8_t> base = loaded_hash();
    ASSERT_EQ(base, expected_hash({"startgate.shp", "r2.shp", "r1.shp"}));

    // Billboards, marshals and lighting play no part.
    put("t7/billboards", billboards + "[1 0 1] 1 1 @x.png\n");
    put("t7/lighting", lighting);
    put("t7/flaggers", "");
    EXPECT_EQ(loaded_hash(), base);

    // One byte of "statues", of a shape file, of the gates: a new hash.
    std::string changed = statues;
    // Turns "[200" into "[300", so the file is still valid and the load succeeds with a moved
    // statue.
    changed[1] = '3';
    put("t7/statues", changed);
    EXPECT_NE(loaded_hash(), base);
    // Each change is undone before the next, so a different hash has a single cause.
    put("t7/statues", statues);
    // The name of the shape stays and one digit in its file differs, which shows that the contents
    // are hashed and not just the name.
    put("r1.shp", "1\n0 0 0 1 1 20000 2001\n");
    const std::vector<uint8_t> shape_changed = loaded_hash();
    EXPECT_NE(shape_changed, base);
    EXPECT_EQ(shape_changed, expected_hash({"startgate.shp", "r2.shp", "r1.shp"}));
    put("r1.shp", "1\n0 0 0 1 1 20000 2000\n");
    // A blank at the end changes nothing the reader sees, yet the hash is over bytes and must
    // differ.
    put("t7/timing_gates", gates + " ");
    EXPECT_NE(loaded_hash(), base);
    put("t7/timing_gates", gates);
    // The old files give the old hash again, so nothing of the loads in between has stayed behind.
    EXPECT_EQ(loaded_hash(), base);

    // A stray "texturelist" beside "tileinfo" counts though it is unused.
    put("t7/texturelist", "dirt.png\n");
    const std::vector<uint8_t> with_list = loaded_hash();
    EXPECT_NE(with_list, base);
    EXPECT_EQ(with_list, expected_hash({"startgate.shp", "r2.shp", "r1.shp"}));
    // Taken away again, as the comparison with base below holds for a folder without it.
    std::remove((folders.home + "/t7/texturelist").c_str());
    folders.rescan();

    // A gzip file hashes as its plain form.
    const std::string path = folders.home + "/t7/statues";
    // The compressed copy is written first and the plain file removed after it, so that the name
    // "statues" can be answered by the .gz file alone.
    gzFile gz = gzopen((path + ".gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, statues.data(), (unsigned)statues.size());
    gzclose(gz);
    std::remove(path.c_str());
    folders.rescan();
    EXPECT_EQ(loaded_hash(), base);
}

TEST_F(TrackLoad, OnlyFoldersOfTheTrackList)
{
    // The empty file is enough to put the folder on the track list, which goes by the file's name;
    // loading it then fails later, at the ground.
    put("t7/sub/terrain.hf", "");  // a folder whose ground cannot load
    put("elsewhere/x", "");
    folders.rescan();
    // A directory must match a list entry letter by letter. Other spellings of t7, with dots,
    // slashes or a capital, are refused even though some would lead to the same folder on disk.
    for (const char* dir : {"../t7", "/t7", "t7/", "nosuch", "", "elsewhere", "t7/../t7", "T7"}) {
        message_log log;
        EXPECT_EQ(track_load(dir), 0) << dir;
        EXPECT_EQ(track_dir, nullptr);
        EXPECT_EQ(track_title, nullptr);
        EXPECT_TRUE(log.contains("Can't find track")) << dir;
    }
    EXPECT_EQ(track_load(nullptr), 0);

    // In the list, but its ground fails: 0 and no folder.
    ASSERT_GE(track_list_find("t7/sub"), 0);
    EXPECT_EQ(track_load("t7/sub"), 0);
    EXPECT_EQ(track_dir, nullptr);
    // Freeing after a failed load is allowed and leaves no billboards, not even the roost pool.
    track_free();
    EXPECT_EQ(track_scenery.billboards.count, 0);
    // A failed load must not get in the way of the next good one.
    ASSERT_EQ(track_load("t7"), 1);
}

TEST_F(TrackLoad, TrackListSortsByTitle)
{
    put("b/terrain.hf.gz", "x");
    // The title is the first line without its line end, and both the carriage return and the line
    // feed are cut.
    put("b/desc", "alpha\r\nmore");
    put("a/terrain.hf", "x");
    put("a/desc", "Beta");
    put("c/terrain.hf", "x");  // no desc: its folder is the title
    folders.rescan();
    track_list_build();
    // The three folders made here and t7 from SetUp.
    ASSERT_EQ(track_list_count(), 4);
    EXPECT_STREQ(track_list_dir(0), "b");
    EXPECT_STREQ(track_list_title(0), "alpha");
    EXPECT_STREQ(track_list_title(1), "Beta");
    EXPECT_STREQ(track_list_title(2), "c");
    EXPECT_STREQ(track_list_title(3), "Test Track 7");
    // The result is the place in the sorted list. Sorting ignores case but the lookup does not, so
    // "C" is not found.
    EXPECT_EQ(track_list_find("c"), 2);
    EXPECT_EQ(track_list_find("C"), -1);
}

TEST_F(TrackLoad, TrackListTitlesAndTheCaseRule)
{
    struct Case {
        const char* dir;
        const char* ground; // terrain.hf or terrain.hf.gz
        bool has_desc;
        std::string desc;
        const char* title;
    };
    // A desc that starts with a line end gives an empty title, which is different from having no
    // desc at all. The length 11 for "Cherry" keeps the NUL and the four letters after it, which a
    // plain literal would lose.
    const Case cases[] = {
        {"nodesc", "terrain.hf", false, "", "nodesc"},
        {"empty", "terrain.hf", true, "\nSecond line", ""},
        {"crlf", "terrain.hf.gz", true, "zebra Run\r\nmore", "zebra Run"},
        {"upper", "terrain.hf", true, "Apple", "Apple"},
        {"lower", "terrain.hf", true, "banana", "banana"},
        {"nul", "terrain.hf", true, std::string("Cherry\0tail", 11), "Cherry"},
    };
    for (const Case& c : cases) {
        put(std::string(c.dir) + "/" + c.ground, "x");
        if (c.has_desc)
            put(std::string(c.dir) + "/desc", c.desc);
    }
    // Folders that differ only in case are one folder to the data layer.
    put("Twice/terrain.hf", "x");
    put("twice/terrain.hf.gz", "x");
    // Not a track: the ground file must end the name.
    put("notrack/terrain.hf.bak", "x");
    // A desc without a line end is read up to a bounded title.
    put("long/terrain.hf", "x");
    // The title is cut to 255 characters, so a buffer of 256 with its terminator holds any title.
    put("long/desc", std::string(100000, 'y'));
    folders.rescan();
    track_list_build();
    std::vector<std::string> titles;
    for (int i = 0; i < track_list_count(); i++)
        titles.push_back(track_list_title(i));
    // Sorted without regard to case; the empty title first.
    const std::vector<std::string> expected = {"", "Apple", "banana", "Cherry", "nodesc", "Test Track 7", "Twice",
                                               std::string(255, 'y'), "zebra Run"};
    EXPECT_EQ(titles, expected);
    EXPECT_STREQ(track_list_dir(0), "empty");
    EXPECT_EQ(track_list_find("notrack"), -1);
}

TEST_F(TrackLoad, LoadFreeLoad)
{
    // Round 0 loads and frees, round 1 keeps its track, and round 2 loads over it. If the old
    // track were not freed, the statues would add up past 6.
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(track_load("t7"), 1);
        EXPECT_EQ(track_scenery.statues.count, 6);
        EXPECT_EQ(track_gates.checkpoint_count, 2);
        EXPECT_NE(current_ground->heights, nullptr);
        if (round == 1)
            continue;  // loaded over: the loader frees the old track first
        track_free();
        EXPECT_EQ(track_scenery.statues.count, 0);
        EXPECT_EQ(track_scenery.billboards.count, 0);
        EXPECT_EQ(track_gates.checkpoint_count, 0);
        // track_free empties the ground but leaves current_ground pointing at it, so reading the
        // field afterwards is valid.
        EXPECT_EQ(current_ground->heights, nullptr);
        EXPECT_EQ(track_dir, nullptr);
        EXPECT_EQ(live_shapes, 0);
        track_free();  // a second free does nothing
    }
}

struct screen_call {
    int width, height;
    std::string message;
};
std::vector<screen_call> screens;
// Copies the size and the text, because the frame and the message belong to the loader and are
// used after the call.
void record_screen(const volp_frame* f, const char* message)
{
    screens.push_back({f->width, f->height, message});
}

TEST_F(TrackLoad, LoadingScreenGoesThroughAFrame)
{
    // The window lives in this test, so the pointer given to the loader must be taken back before
    // the test ends.
    volp_test_gl gl(96, 64);
    if (!gl.window)
        GTEST_SKIP() << "no GL window";
    screens.clear();
    track_loader.window = gl.window;
    track_loader.draw_loading_screen = record_screen;
    ASSERT_EQ(track_load("t7"), 1);
    // One load draws one frame, in the size of the window.
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].width, 96);
    EXPECT_EQ(screens[0].height, 64);
    EXPECT_EQ(screens[0].message, "Loading track...");
    track_free();

    // Without the race view's screen the frame is cleared to black.
    track_loader.draw_loading_screen = nullptr;
    // The picture starts white, so a black pixel afterwards can come just from the load.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(track_load("t7"), 1);
    unsigned char px[4] = {9, 9, 9, 9};
    // Reads the front buffer, which holds what was shown; this also proves that the frame was
    // swapped.
    glReadBuffer(GL_FRONT);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0] + px[1] + px[2], 0);
    // The local window is destroyed before TearDown runs, and TearDown calls track_free before it
    // resets the loader.
    track_loader.window = nullptr;
}

// Reads by data name and so also from the archive, where rv_read_file needs a real path. A name
// that can't be opened gives an empty string, which a caller has to tell from an empty file.
std::string data_text(const char* name)
{
    data_file* f = fs_open(name, "rb");
    std::string out;
    if (!f)
        return out;
    char buf[4096];
    int n;
    while ((n = fs_read(f, buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    fs_close(f);
    return out;
}

// The default track as the game finds it, with a GL context so that every
// texture loads: whole and without a warning.
TEST(DefaultTrackLoad, LoadsWholeWithoutAWarning)
{
    data_folders d;
    // Without the home folder the track has to come from the base data. The rescan after it makes
    // the data layer notice the change.
    unsetenv("RV_HOME");
    d.rescan();
    volp_test_gl gl(64, 64);
    if (!gl.window)
        GTEST_SKIP() << "no GL window";
    // Needs the context that the window above has made current.
    glx_load_extensions();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;

    message_log log;
    // The second round loads after a free with the same context, so textures or counts left over
    // from the first would show.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(track_load("hollowcrest"), 1);
        for (const std::string& m : log.take())
            EXPECT_EQ(m, "Terrain texture rendering with TexSubImage");
        const track_scenery_state& s = track_scenery;
        EXPECT_STREQ(track_title, "Hollowcrest");
        EXPECT_EQ(track_gates.start_count, 40);
        EXPECT_GT(track_gates.checkpoint_count, 4);
        EXPECT_LT(track_gates.first_counted, track_gates.first_count);  // some entries flagged
        EXPECT_GT(track_gates.lap_counted, 0);
        // One statue for each of the 40 start gates comes before those of the file.
        EXPECT_EQ(s.first_file_statue, 40);
        // Counts the special kinds. The checks below ask for at least one of each, so that the
        // track goes through these paths of the loader at all.
        int facing = 0, upright = 0, unshaped = 0, bales = 0;
        for (int i = 0; i < s.statues.count; i++) {
            const statue* st = track_statue(i);
            EXPECT_NE(st->mesh, nullptr) << i;
            EXPECT_NE(st->texture, 0u) << i;
            // A comparison adds 1 when it holds. Angles from TRACK_FACING_ANGLE up and those at or
            // below -2 pi are markers for how the statue turns, not plain headings.
            facing += st->angle >= TRACK_FACING_ANGLE;
            upright += st->angle <= -2 * M_PI;
            unshaped += st->shape_name == nullptr;
            if (st->model_name && strcmp(st->model_name, "@haybale.qd") == 0) {
                bales++;
                EXPECT_NE(st->normal_map, 0u);
            }
        }
        EXPECT_GE(facing, 1);
        EXPECT_GE(upright, 1);
        EXPECT_GE(unshaped, 1);
        EXPECT_GE(bales, 10);
        ASSERT_GT(s.billboards.count, s.first_file_billboard);
        int tinted = 0;
        // Starts behind the roost pool, whose entries have no texture name.
        for (int i = TRACK_ROOST_POOL; i < s.billboards.count; i++) {
            const billboard* b = track_billboard(i);
            EXPECT_NE(b->texture, 0u) << i;
            tinted += b->r != 255 || b->g != 255 || b->b != 255;
        }
        EXPECT_GE(tinted, 1);
        EXPECT_GE(s.start_marshal.billboard, 0);
        EXPECT_GE(s.finish_marshal.billboard, 0);
        for (unsigned t : s.start_marshal.textures)
            EXPECT_NE(t, 0u);
        for (unsigned t : s.finish_marshal.textures)
            EXPECT_NE(t, 0u);
        EXPECT_GE(s.checkpoint_marshals.count, 1);
        EXPECT_EQ(track_lighting.flares.count, 1);
        EXPECT_GT(track_lighting.fog_density, 0.0f);
        for (unsigned t : track_lighting.sky)
            EXPECT_NE(t, 0u);
        EXPECT_NE(track_lighting.sky_env, 0u);
        EXPECT_NE(s.map_texture, 0u);
        EXPECT_GE(current_ground->decals.count, 1);

        // What the editor writes back is what the archive holds.
        if (round == 0) {
            const std::string files[3] = {"statues", "billboards", "timing_gates"};
            std::string before[3];
            // Read before the writes, because the new copies in the user folder have the same data
            // names and could be found in place of the archive's.
            for (int k = 0; k < 3; k++)
                before[k] = data_text(("@hollowcrest/" + files[k]).c_str());
            ASSERT_EQ(rv_write_into("@hollowcrest/statues", track_write_statues_into), 1);
            ASSERT_EQ(rv_write_into("@hollowcrest/billboards", track_write_billboards_into), 1);
            ASSERT_EQ(rv_write_into("@hollowcrest/timing_gates", track_write_timing_gates_into), 1);
            for (int k = 0; k < 3; k++) {
                // Two empty texts would also be equal, so this rules out a failed read on both
                // sides.
                EXPECT_FALSE(before[k].empty());
                EXPECT_EQ(rv_read_file(d.user + "/hollowcrest/" + files[k]), before[k]) << files[k];
            }
        }
        track_free();
    }
    // There is no fixture here to reset the loader.
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
}

// Decal records far beyond the ground in the user's copy of hollowcrest:
// those no ground holds are refused with a warning, and one that crosses
// the whole ground from far outside is clipped to each texture, in every
// render method, drawn where it lies and nowhere else.
TEST(DefaultTrackLoad, DecalsBeyondTheGroundAreRefusedOrClipped)
{
    data_folders d;
    unsetenv("RV_HOME");
    d.rescan();
    // The decals are composed in the card as well, in two of the three methods, so this test can't
    // run without GL.
    volp_test_gl gl(256, 256);
    if (!gl.window)
        GTEST_SKIP() << "no GL window";
    glx_load_extensions();
    const std::string shipped = data_text("@hollowcrest/decals");
    ASSERT_FALSE(shipped.empty());
    // Every shipped decal takes one line. The total expected later is this number plus one, for
    // the stripe.
    const int shipped_count = (int)std::count(shipped.begin(), shipped.end(), '\n');
    // A stripe 20 ft wide and 10^10 ft long through (512, 512) at 0.7 rad.
    const float cx = 512, cz = 512, angle = 0.7f, half_width = 10;
    // The user's copy replaces the shipped file, so the shipped records are repeated in front.
    // This also makes the stripe the last decal, which the step that removes it relies on.
    rv_write_file(d.user + "/hollowcrest/decals",
                  shipped + "[300.0 12000000000.0] 0.5 10000.0 0.65 @hollowcrest/skid-marks.png\n"
                            "[300.0 12000000000.0] 0.5 40.0 0.65 @hollowcrest/skid-marks.png\n"
                            "[-1e30 500] 0 40 0.65 @hollowcrest/skid-marks.png\n"
                            "[512 512] 0.7 10000000000.0 0.000000002 @hollowcrest/finish-line.png\n");
    d.rescan();
    // The region around the stripe's centre: tiles 96..159, 4 ft each.
    const int TX = 96, TZ = 96, COUNT = 64;
    // Indexed by method - 1, so the software picture is with[0].
    std::vector<uint8_t> with[3], without;
    int S = 0;
    for (int method : {RENDER_METHOD_SOFTWARE, RENDER_METHOD_COPY, RENDER_METHOD_FRAMEBUFFER}) {
        track_loader.render_method = method;
        message_log log;
        ASSERT_EQ(track_load("hollowcrest"), 1);
        int refused = 0;
        // Counts by the texture name. The stripe uses another texture, so a wrong refusal of it
        // shows in the decal count and not here.
        for (const std::string& m : log.take())
            refused += m.find("Warning: bad decal '@hollowcrest/skid-marks.png' skipped") != std::string::npos;
        EXPECT_EQ(refused, 3) << method;
        ground* g = current_ground;
        // A load that fell back to another method would compare a picture with itself, so the
        // method is checked first.
        ASSERT_EQ(g->render_method, method);
        EXPECT_EQ(g->decals.count, shipped_count + 1) << method;
        // Every ground texture composed, as the first frames do.
        g->viewer_pos[0] = cx;
        g->viewer_pos[2] = cz;
        // Several updates, since one frame need not bring all the textures up to date.
        for (int frame = 0; frame < 8; frame++)
            groundtex_update(g);
        S = g->texture_size;
        // Draws the ground of the region into a fresh texture and returns its S * S texels as RGB
        // bytes. It uses the ground as it is at the call, so it can be called again after the
        // decals change.
        auto compose = [&] {
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            std::vector<uint8_t> px((size_t)S * S * 3, 0);
            // All levels down to 1 by 1 are created before the drawing, because the texture is
            // incomplete without them.
            for (int level = 0, s2 = S; s2 >= 1; s2 /= 2, level++)
                glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, s2, s2, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            groundtex_render(g, t, TX, TZ, COUNT);
            // Bound again, as the drawing may have left another texture bound.
            glBindTexture(GL_TEXTURE_2D, t);
            // Rows are packed without padding. The default alignment of 4 would add bytes, and
            // write past the buffer, where S * 3 is not a multiple of 4.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &t);
            return px;
        };
        with[method - 1] = compose();
        if (method == RENDER_METHOD_SOFTWARE) {
            // The same region without the stripe, the last decal.
            g->decals.count--;
            decal_grid_rebuild(g);
            without = compose();
        }
        track_free();
    }
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
    // The loops below index both pictures with one offset; an empty or different one must stop the
    // test here.
    ASSERT_EQ(with[0].size(), without.size());
    // The pictures are kept for looking at and take no part in the checks.
    const std::string dir = std::string(RV_BINARY_DIR) + "/groundtex";
    std::filesystem::create_directories(dir);
    for (int m = 0; m < 3; m++)
        img_write_png((dir + "/stripe_method" + std::to_string(m + 1) + ".png").c_str(), with[m].data(), S, S, 3, 8,
                      nullptr, 0);
    // Texel (i, j) lies at world (x0 + (i + 0.5) w / S, ...): the software
    // picture differs from the one without the stripe only on it.
    const float x0 = 4.0f * TX, z0 = 4.0f * TZ, w = 4.0f * COUNT;
    int on = 0, changed_on = 0, changed_off = 0;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            // The middle of the texel in feet, relative to the stripe's centre. With S = 256 a
            // texel would be 1 ft wide and texel 128 would lie 0.5 ft past the centre.
            const float x = x0 + (i + 0.5f) * w / S - cx, z = z0 + (j + 0.5f) * w / S - cz;
            // Distance across the stripe: along its width axis (cos, -sin).
            const float across = std::fabs(x * std::cos(angle) - z * std::sin(angle));
            const size_t k = ((size_t)j * S + i) * 3;
            const bool changed = memcmp(&with[0][k], &without[k], 3) != 0;
            // Texels from 8.5 to 11.5 ft off the middle line are left out, as the edge may fall on
            // either side of them.
            if (across < half_width - 1.5f) {
                on++;
                changed_on += changed;
            } else if (across > half_width + 1.5f) {
                changed_off += changed;
            }
        }
    // Without enough texels on the stripe the share below would mean little, and with none it
    // could not fail properly.
    EXPECT_GT(on, 1000);
    // Three quarters are enough: where the decal's colour equals the ground's, a texel stays the
    // same though it was drawn.
    EXPECT_GT(changed_on, on * 3 / 4);
    // No tolerance here. A single changed texel beside the stripe means that the clipping of the
    // huge decal went wrong.
    EXPECT_EQ(changed_off, 0);
    // The card's pictures: the same stripe, loosely (it filters).
    for (int m = 1; m < 3; m++) {
        // The mean difference over all colour bytes, on a scale of 255. A missing or misplaced
        // stripe raises it, while filtering spreads small differences that stay under the limit of
        // 12.
        double diff = 0;
        for (size_t k = 0; k < with[0].size(); k++)
            diff += std::abs((int)with[m][k] - (int)with[0][k]);
        EXPECT_LT(diff / (double)with[0].size(), 12.0) << "method " << m + 1;
    }
}

}  // namespace
