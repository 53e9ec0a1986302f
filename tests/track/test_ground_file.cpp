// Ground files through the real loader: the test track, saving and
// loading again, the size and range checks, and bad files of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/support/file_faults.h"
#include "track/ground.h"
#include "track/support/track_test_util.h"
#include "track/tileinfo.h"

using namespace track_test;

namespace {

// Vertices along one side for n = 7: 2^(7 + 1) + 1 = 257, that is 256 cells. The tile map of the
// same ground is 128 x 128, one tile for 2 x 2 cells.
const int N7 = 257;

// Packs each value as two bytes, low byte first: 32768 becomes 00 80. Values must be below 65536,
// since higher bits are lost.
std::string u16le(const std::vector<unsigned>& v)
{
    std::string s;
    for (unsigned x : v) {
        s += (char)(x & 0xff);
        s += (char)(x >> 8);
    }
    return s;
}

// Binary colour image of one value: a text header, then three bytes for each pixel with nothing
// between them.
std::string ppm(int w, int h, unsigned char fill)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append((size_t)w * h * 3, (char)fill);
    return s;
}

// The grey counterpart of ppm(), with one byte for each pixel.
std::string pgm(int w, int h, unsigned char fill)
{
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append((size_t)w * h, (char)fill);
    return s;
}

// A complete, small track folder under RV_HOME: flat heights inline.
void put_minimal_track(data_folders& d, const std::string& name)
{
    // 32768 is about the middle of the 16-bit range, so with heights from 0 to 100 the ground lies
    // at 32768 * 100 / 65535, about 50.
    std::vector<unsigned> v((size_t)N7 * N7, 32768);
    // The header gives n, the cell size and the lowest and highest height. The colon says that the
    // raw samples follow in this file; without it they come from terrain.png.
    d.put(name + "/terrain.hf", "7 2.0 0.0 100.0\n:" + u16le(v));
    d.put(name + "/shadingx2.ppm", ppm(N7, N7, 128));
    // Each addtile closes one type, so there are two: type 0 with friction 1.0 and type 1 with
    // 0.5.
    d.put(name + "/tileinfo", "friction 1.0 1\naddtile\nfriction 0.5 1\naddtile\n");
    // The length is given explicitly because the content is zero bytes, at which a plain C string
    // would end.
    d.put(name + "/tilemap", std::string(128 * 128, '\0'));
}

// The state a failed load must leave behind. It is not all zeros: texture_size rests at 128 and
// the viewer cell at GROUND_NO_VIEWER.
bool ground_is_empty(const ground* g)
{
    return !g->heights && !g->shading && !g->shadows && !g->tile_map && !g->lod_errors[0] &&
           !g->node_active && !g->scratch && g->tile_type_count == 0 && g->n == 0 && g->N == 0 &&
           g->render_method == 0 && g->texture_size == 128 && g->viewer_cell[0] == GROUND_NO_VIEWER;
}

}  // namespace

TEST(GroundFile, TestTrackLoads)
{
    data_folders d;
    // data_folders has already set RV_HOME to its own temporary folder, so this has to come after
    // its constructor, and the data layer must be reset once more to notice it.
    setenv("RV_HOME", test_data_dir().c_str(), 1);
    d.rescan();
    message_log log;
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@testtrack7", RENDER_METHOD_SOFTWARE), 1);
    EXPECT_TRUE(log.contains("Terrain texture rendering with TexSubImage"));
    EXPECT_EQ(g->n, 7);
    EXPECT_EQ(g->N, N7);
    EXPECT_FLOAT_EQ(g->cell_size, 2.0f);
    EXPECT_FLOAT_EQ(g->tile_size, 4.0f);
    EXPECT_FLOAT_EQ(g->extent, 512.0f);
    EXPECT_EQ(g->render_method, RENDER_METHOD_SOFTWARE);
    EXPECT_EQ(g->texture_size, 128);
    EXPECT_EQ(g->modified, 0);
    EXPECT_EQ(g->locked, 0);
    EXPECT_EQ(g->lod_completed_gen, g->lod_requested_gen);
    // One step of the 16-bit height samples. A stored height can't match the design more closely
    // than this, so the tolerances below are multiples of it.
    const float q = (g->max_height - g->min_height) / 65535.0f;

    // The four bands of the design.
    EXPECT_NEAR(terrain_height_at(g.get(), 200.0f, 60.0f), 10.0f, q);
    float n[3];
    terrain_normal_at(g.get(), 250.0f, 190.0f, n);
    // A slope h = a x has a normal along (-a, 1, 0), so this angle is the slope itself. The
    // normal's length cancels in the quotient and need not be 1.
    EXPECT_NEAR(atan2f(-n[0], n[1]) * 180 / M_PI, 10.0, 0.01);
    EXPECT_NEAR(terrain_height_at(g.get(), 208.0f, 320.0f), 14.0f, 2 * q);
    EXPECT_NEAR(terrain_height_at(g.get(), 280.0f, 320.0f), 18.0f, 2 * q);
    EXPECT_NEAR(terrain_height_at(g.get(), 250.0f, 450.0f), 10.0f, q);
    EXPECT_NEAR(terrain_height_at(g.get(), 260.0f, 450.0f), 13.0f, q);

    // Tile types: the plain dirt, grass and wet mud, 14 transitions, the
    // variant.
    ASSERT_EQ(g->tile_type_count, 18);
    EXPECT_EQ(g->tile_match[0], 0);
    // tile_match packs two materials and a corner mask: the first from bit 16, the second from bit
    // 8, the mask in the low byte. A plain type names itself twice with mask 0.
    EXPECT_EQ(g->tile_match[1], (1 << 16) | (1 << 8));
    EXPECT_EQ(g->tile_match[2], (2 << 16) | (2 << 8));              // mud: its own material
    // Transitions follow the three plain types in order of mask, starting at mask 1, so mask m
    // sits at 3 + m - 1. Mask 6, binary 0110, is type 8.
    EXPECT_EQ(g->tile_match[3 + 6 - 1], (0 << 16) | (1 << 8) | 6);  // dirt-grass-0110
    EXPECT_EQ(g->tile_match[17], 0);                                 // dirt-alt1: a dirt variant
    EXPECT_EQ(ground_tile_at(g.get(), 64.0f, 64.0f), 2);
    EXPECT_EQ(g->roost[2][0].mode, 2);
    EXPECT_EQ(ground_tile_at(g.get(), 300.0f, 300.0f), 0);
    EXPECT_EQ(g->roost[0][0].mode, 1);
    EXPECT_FLOAT_EQ(tile_friction_at(g.get(), 0, 5.0f), 1.2f);
    EXPECT_FLOAT_EQ(tile_friction_at(g.get(), 0, 50.0f), 0.8f);
    for (int t = 0; t < 18; t++) {
        EXPECT_NE(g->tile_image[t], nullptr) << t;
        EXPECT_EQ(g->tile_image_w[t], 32);
    }
    // No shadow file: all lit.
    for (int i = 0; i < N7 * N7; i++)
        ASSERT_EQ(g->shadows[i], 0);
}

TEST(GroundFile, SaveAndLoadAgain)
{
    data_folders d;
    // A copy of the test track with decals, in RV_HOME.
    for (const char* f : {"terrain.hf", "terrain.png", "shadingx2.ppm", "tileinfo", "tilemap", "dirt.png",
                          "grass.png", "mud.png"})
        d.put(std::string("tt/") + f, rv_read_file(test_data_dir() + "/testtrack7/" + f));
    // Masks 0 and 15 would mean one material on all four corners, which the plain types cover, so
    // only 1 to 14 have an image.
    for (int m = 1; m < 15; m++) {
        char name[64];
        // Writes the four bits of m from the highest down: m = 6 gives dirt-grass-0110.png.
        snprintf(name, sizeof name, "dirt-grass-%d%d%d%d.png", m >> 3 & 1, m >> 2 & 1, m >> 1 & 1, m & 1);
        d.put(std::string("tt/") + name, rv_read_file(test_data_dir() + "/testtrack7/" + name));
    }
    d.put("tt/dirt-alt1.png", rv_read_file(test_data_dir() + "/testtrack7/dirt-alt1.png"));
    // Each line holds x and z in brackets, then angle, size, aspect and image. The brackets appear
    // with and without inner spaces, and both forms must be read.
    d.put("tt/decals", "[ 100.5 200.25 ] 0.5 10 0.5 @tt/mud.png\n[300 40] -1.25 4.5 2 @tt/dirt.png\n"
                       "[ 1 2 ] 0 0 1 @tt/dirt.png\n[5 5] 0 2 1 @tt/missing.png\n");
    message_log log;
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@tt", RENDER_METHOD_SOFTWARE), 1);
    // The decal of size 0 and the one whose image is missing are dropped.
    ASSERT_EQ(g->decals.count, 2);
    EXPECT_TRUE(log.contains("bad decal"));
    // The grid finds each decal by its cells; a query over many cells gives
    // each one once, in order.
    int n = 0;
    const int* in = decal_grid_query(g.get(), 0, 0, 511, 511, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[1], 1);
    in = decal_grid_query(g.get(), 95, 195, 105, 205, &n);
    // The window reaches from 95 to 105 and from 195 to 205, around the first decal at (100.5,
    // 200.25). The second, at (300, 40), is far away.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(in[0], 0);
    in = decal_grid_query(g.get(), 0, 30, 511, 50, &n);
    // A strip over the whole width with z from 30 to 50 takes in only the second decal, at z = 40.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(in[0], 1);

    // Edit: raise a hill, paint shading, change tiles.
    for (int k = 0; k < 50; k++)
        terrain_raise_at(g.get(), 100.0f + k, 100.0f, 1.5f);
    // The second colour byte of vertex (10, 20). 250 is chosen above 127 so that doubling it on
    // saving has to hit the cap.
    g->shading[3 * (10 + N7 * 20) + 1] = 250;
    g->tile_map[5 + 128 * 6] = 3;
    // The name is given without "@" here, while the load below uses "@tt". That load must pick the
    // user's copy over the one in RV_HOME, or the edits would be missing from h.
    ASSERT_EQ(ground_save(g.get(), "tt"), 1);
    // Written into the user's folder, no temporary file left.
    EXPECT_TRUE(fs::exists(d.user + "/tt/terrain.png"));
    EXPECT_TRUE(fs::exists(d.user + "/tt/shading.ppm"));
    EXPECT_FALSE(fs::exists(d.user + "/tt/terrain.png.tmp"));
    // The track was loaded without a shadow file, and saving must not create one.
    EXPECT_FALSE(fs::exists(d.user + "/tt/shadows.pgm"));

    ground_ptr h = make_ground();
    ASSERT_EQ(ground_load(h.get(), "@tt", RENDER_METHOD_SOFTWARE), 1);
    EXPECT_NEAR(h->min_height, g->min_height, 1e-5);
    EXPECT_NEAR(h->max_height, g->max_height, 1e-5);
    // Rounding to the nearest sample moves a height by at most half of this step; the small
    // constant added below allows for float arithmetic.
    const float q = (g->max_height - g->min_height) / 65535.0f;
    for (int i = 0; i < N7 * N7; i++)
        ASSERT_NEAR(h->heights[i], g->heights[i], q * 0.5f + 1e-4f) << i;
    EXPECT_EQ(memcmp(h->shading, g->shading, (size_t)N7 * N7 * 3), 0);
    EXPECT_EQ(memcmp(h->tile_map, g->tile_map, 128 * 128), 0);
    ASSERT_EQ(h->decals.count, g->decals.count);
    for (int i = 0; i < g->decals.count; i++) {
        const decal* a = (const decal*)util_array_at(&g->decals, i);
        const decal* b = (const decal*)util_array_at(&h->decals, i);
        EXPECT_NEAR(a->x, b->x, 1e-5);
        EXPECT_NEAR(a->z, b->z, 1e-5);
        EXPECT_NEAR(a->angle, b->angle, 1e-6);
        EXPECT_NEAR(a->size, b->size, 1e-6);
        EXPECT_NEAR(a->aspect, b->aspect, 1e-6);
        EXPECT_STREQ(a->name, b->name);
    }
    // The full-scale shading doubles each byte, capped.
    std::string full = rv_read_file(d.user + "/tt/shading.ppm");
    // The header is compared byte for byte, and its length is then the offset of the first pixel.
    std::string head = "P6\n257 257\n255\n";
    ASSERT_EQ(full.compare(0, head.size(), head), 0);
    // 2 * 250 = 500 doesn't fit a byte and is capped.
    EXPECT_EQ((unsigned char)full[head.size() + 3 * (10 + N7 * 20) + 1], 255);
    unsigned char s0 = g->shading[0];
    // 127 still doubles to 254, but 128 would give 256, so the cap starts there.
    EXPECT_EQ((unsigned char)full[head.size()], s0 >= 128 ? 255 : 2 * s0);
}

TEST(GroundFile, FailedSaveReportsAndKeepsTheOldFiles)
{
    data_folders d;
    put_minimal_track(d, "fs");
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@fs", RENDER_METHOD_SOFTWARE), 1);
    ASSERT_EQ(ground_save(g.get(), "fs"), 1);
    // The bytes of a good save. The raise that follows changes the heights, so a failed save that
    // replaced either file would show in the comparisons below.
    std::string hf = rv_read_file(d.user + "/fs/terrain.hf");
    std::string png = rv_read_file(d.user + "/fs/terrain.png");
    // The image's only write fails (a full disk): the save must fail.
    terrain_raise_at(g.get(), 50, 50, 20);
    message_log log;
    {
        // The fault applies while this object lives, hence the inner block. The trailing dot in
        // "terrain.png." matches names that continue after the extension, such as a temporary
        // file, but not terrain.png itself. Returning 0 injects no error.
        file_faults::scope full([](const file_faults::step& s) {
            const std::string name = fs::path(s.path).filename().string();
            return s.kind == file_faults::STEP_WRITE && name.rfind("terrain.png.", 0) == 0 ? ENOSPC : 0;
        });
        EXPECT_EQ(ground_save(g.get(), "fs"), 0);
    }
    // The message has to name the final file, not the temporary one whose write failed.
    EXPECT_TRUE(log.contains("Can't write '" + d.user + "/fs/terrain.png': No space left on device"));
    // Both files must stay as a pair: terrain.hf holds the height range by which the samples in
    // terrain.png are scaled, so a new one beside an old one would give wrong heights.
    EXPECT_EQ(rv_read_file(d.user + "/fs/terrain.hf"), hf);
    EXPECT_EQ(rv_read_file(d.user + "/fs/terrain.png"), png);
    // A failed save also has to clear away its temporary files.
    for (const auto& e : fs::directory_iterator(d.user + "/fs"))
        EXPECT_FALSE(file_set_is_temp(e.path().filename().string())) << e.path();
}

TEST(GroundFile, SmallTerrainPngIsClampedNotScaled)
{
    // A 129 x 129 16-bit image made by netpbm for a ground of 257 x 257.
    data_folders d;
    put_minimal_track(d, "small");
    // There is no colon, so the heights come from terrain.png. The range 0 to 65535 makes every
    // height equal to its sample.
    d.put("small/terrain.hf", "7 2.0 0.0 65535.0\n");
    std::string p2 = "P2\n129 129\n65535\n";
    // The sample at (x, y) is 300 x + 7 y, which differs for every pixel, so a height tells where
    // it was read. The largest, 128 * 300 + 128 * 7 = 39296, fits 16 bits.
    for (int y = 0; y < 129; y++)
        for (int x = 0; x < 129; x++)
            p2 += std::to_string(x * 300 + y * 7) + (x == 128 ? "\n" : " ");
    // Written without put(), since the data layer need not look again until the PNG exists too;
    // one rescan after the conversion is enough.
    rv_write_file(d.home + "/small/terrain.pgm", p2);
    std::string cmd = "pnmtopng '" + d.home + "/small/terrain.pgm' > '" + d.home + "/small/terrain.png' 2>/dev/null";
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "pnmtopng is not installed";
    d.rescan();
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@small", RENDER_METHOD_SOFTWARE), 1);
    auto H = [&](int i, int j) { return g->heights[i + N7 * j]; };
    EXPECT_FLOAT_EQ(H(5, 9), 5 * 300 + 9 * 7);
    EXPECT_FLOAT_EQ(H(128, 128), 128 * 300 + 128 * 7);
    // Column 200 lies beyond the image's last column, 128, whose value is repeated: 38400 + 350 =
    // 38750. Scaling the image would have read near column 100 instead.
    EXPECT_FLOAT_EQ(H(200, 50), 128 * 300 + 50 * 7);
    EXPECT_FLOAT_EQ(H(40, 256), 40 * 300 + 128 * 7);
    EXPECT_FLOAT_EQ(H(256, 256), 128 * 300 + 128 * 7);
}

TEST(GroundFile, InlineHeightsAndGzipFiles)
{
    data_folders d;
    put_minimal_track(d, "inl");
    std::vector<unsigned> v((size_t)N7 * N7);
    // Neighbouring samples differ by 37 and wrap at 65536, so swapped bytes or a shifted start
    // would show.
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (unsigned)(i * 37 % 65536);
    rv_write_file(d.home + "/inl/terrain.hf", "7 1.5 -20 44\n:" + u16le(v));
    // gzip replaces each file by one with .gz added. The track is still loaded by its usual name,
    // so the loader has to find and unpack the compressed files.
    std::string gz = "gzip -f '" + d.home + "/inl/terrain.hf' '" + d.home + "/inl/tilemap'";
    ASSERT_EQ(system(gz.c_str()), 0);
    // The data layer last looked while the uncompressed files were there.
    d.rescan();
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@inl", RENDER_METHOD_SOFTWARE), 1);
    EXPECT_FLOAT_EQ(g->extent, 1.5f * 256);
    // The range from -20 to 44 spans 64. The comparison is exact, so writing this expression with
    // another order of operations could round differently and fail.
    for (size_t i = 0; i < v.size(); i += 101)
        ASSERT_EQ(g->heights[i], -20.0f + (float)v[i] * 64.0f / 65535.0f) << i;
}

TEST(GroundFile, TileMapIsClampedAndAShortOneFilledWithZero)
{
    data_folders d;
    put_minimal_track(d, "tm");
    std::string map(100, '\x01');
    // Only types 0 and 1 exist. Read as a signed byte this would be -56, so it must be taken as
    // unsigned to be lowered to 1.
    map[3] = (char)200;
    d.put("tm/tilemap", map);
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@tm", RENDER_METHOD_SOFTWARE), 1);
    ASSERT_EQ(g->tile_type_count, 2);
    EXPECT_EQ(g->tile_map[0], 1);
    EXPECT_EQ(g->tile_map[3], 1);  // 200 lowered to the last type
    // Index 99 is the last byte the file supplies; the zero fill begins right after it.
    EXPECT_EQ(g->tile_map[99], 1);
    for (int i = 100; i < 128 * 128; i++)
        ASSERT_EQ(g->tile_map[i], 0) << i;
}

TEST(GroundFile, RenderMethodChoice)
{
    data_folders d;
    put_minimal_track(d, "rm");
    // Framebuffer objects forced off: method 3 asked, method 1 given.
    gl_capabilities saved = gl_caps;
    gl_caps.framebuffer_object = 0;
    int old_res = ground_texture_resolution;
    // Larger than method 1 allows, so the texture size must come out as 256.
    ground_texture_resolution = 512;
    message_log log;
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@rm", RENDER_METHOD_FRAMEBUFFER), 1);
    EXPECT_EQ(g->render_method, RENDER_METHOD_SOFTWARE);
    EXPECT_EQ(g->texture_size, 256);
    EXPECT_EQ(g->framebuffer, 0u);
    EXPECT_TRUE(log.contains("Terrain texture rendering with TexSubImage"));
    // Both settings are globals that outlive this test, so they are put back. The table below
    // passes its inputs as arguments and doesn't depend on them.
    gl_caps = saved;
    ground_texture_resolution = old_res;

    // Inputs are the method asked for, whether framebuffer objects exist, the name the generator
    // returns and the configured size; the rest is expected. Name 0 means that none was made, and
    // method 1 is used instead. Method 3 keeps 1024, while methods 1 and 2 stop at 256 and leave
    // 128 and 64 alone.
    struct {
        int requested, fbo;
        unsigned name;
        int configured, method, size;
        const char* text;
    } cases[] = {
        {3, 1, 7, 1024, 3, 1024, "Terrain texture rendering with framebuffer objects"},
        {3, 1, 0, 1024, 1, 256, "Terrain texture rendering with TexSubImage"},
        {3, 0, 7, 128, 1, 128, "Terrain texture rendering with TexSubImage"},
        {2, 1, 7, 512, 2, 256, "Terrain texture rendering with CopyTexSubImage"},
        {1, 1, 7, 64, 1, 64, "Terrain texture rendering with TexSubImage"},
    };
    // Static so that the lambda below can read it without a capture; only a lambda without
    // captures converts to a plain function pointer.
    static unsigned next_name;
    for (auto& c : cases) {
        next_name = c.name;
        // A marker: the check for 0 below shows that the function writes the name even when it
        // doesn't choose method 3.
        unsigned fb = 99;
        int size = 0;
        int m = ground_choose_render_method(c.requested, c.fbo, c.configured, [] { return next_name; }, &fb,
                                            &size);
        EXPECT_EQ(m, c.method);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(fb, c.method == 3 ? c.name : 0u);
        std::vector<std::string> lines = log.take();
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, so a fallback may report something before it.
        EXPECT_EQ(lines.back(), c.text);
    }
}

TEST(GroundFile, BadFilesFailWithTheirMessageAndLeaveAnEmptyGround)
{
    std::vector<unsigned> flat((size_t)N7 * N7, 100);
    // A complete file. One case below cuts its final byte, leaving the last sample half there.
    const std::string inline_ok = "7 2.0 0.0 100.0\n:" + u16le(flat);
    struct bad_case {
        const char* file;      // replaced in the minimal track ("" removes it)
        std::string bytes;
        const char* message;   // expected among the messages (null: none checked)
        // Tells a missing file from an empty one. With empty bytes and no removal the file exists
        // with length 0, and terrain.hf then fails on its parameters rather than on opening.
        bool remove = false;
    } cases[] = {
        {"terrain.hf", "", "Can't open '@bad/terrain.hf'", true},
        {"terrain.hf", "", "Bad height field parameters"},
        {"terrain.hf", "garbage\n", "Bad height field parameters"},
        {"terrain.hf", "7 2.0 0.0", "Error reading heights"},
        {"terrain.hf", "6 2.0 0 100\n", "Bad height field parameters (n 6"},
        {"terrain.hf", "12 2.0 0 100\n", "Bad height field parameters (n 12"},
        {"terrain.hf", "2147483647 2.0 0 100\n", "Bad height field parameters"},
        {"terrain.hf", "-1 2.0 0 100\n", "Bad height field parameters"},
        {"terrain.hf", "7 0 0 100\n", "cell size 0"},
        {"terrain.hf", "7 -2 0 100\n", "cell size -2"},
        {"terrain.hf", "7 nan 0 100\n", "Bad height field parameters"},
        {"terrain.hf", "7 inf 0 100\n", "Bad height field parameters"},
        {"terrain.hf", "7 2 50 10\n", "heights 50 to 10"},
        {"terrain.hf", "7 2 nan 10\n", "Bad height field parameters"},
        {"terrain.hf", inline_ok.substr(0, inline_ok.size() - 1), "Error reading heights"},
        {"terrain.hf", "7 2 0 100\n:", "Error reading heights"},
        {"shadingx2.ppm", "", "Can't open '@bad/shadingx2.ppm' (nor '@bad/shading.ppm')", true},
        {"shadingx2.ppm", "P6\nxx", "Error reading shading"},
        {"shadingx2.ppm", ppm(5, 5, 128), "Bad shading dimensions (5x5)"},
        {"shadingx2.ppm", ppm(N7, 256, 128), "Bad shading dimensions (257x256)"},
        {"tileinfo", "", "Can't open '@bad/tileinfo' (nor '@bad/texturelist')", true},
        {"tileinfo", "friction 1 1\n# no addtile\n", "No tile types"},
        {"tilemap", "", "Can't open '@bad/tilemap'", true},
        {"shadows.pgm", "P5 7", "Error reading shadows"},
        {"shadows.pgm", pgm(N7, N7 - 1, 0), nullptr},
    };
    for (const bad_case& c : cases) {
        // Names the case in any failure. The test for null matters because a std::string can't be
        // built from a null pointer.
        SCOPED_TRACE(std::string(c.file) + ": " + (c.message ? c.message : "-"));
        // Fresh folders for each case, so that one case's damage can't reach the next.
        data_folders d;
        put_minimal_track(d, "bad");
        if (c.remove)
            fs::remove(d.home + "/bad/" + c.file);
        else
            d.put(std::string("bad/") + c.file, c.bytes);
        // put() has already rescanned, but fs::remove goes past the data layer, so the removal
        // cases need this.
        d.rescan();
        message_log log;
        ground_ptr g = make_ground();
        EXPECT_EQ(ground_load(g.get(), "@bad", RENDER_METHOD_SOFTWARE), 0);
        // Whatever was loaded before the bad file turned up must have been released as well.
        EXPECT_TRUE(ground_is_empty(g.get()));
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message));
        }
    }
}

TEST(GroundFile, TruncatedAndGarbledFilesNeverCrash)
{
    // Every file of the test track cut short or with bytes changed; a load
    // either succeeds with a complete ground or fails with an empty one.
    const char* files[] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "tileinfo", "tilemap"};
    // The fixed seed repeats the same damage on every run, so a failing k can be reproduced.
    std::mt19937 rng(5);
    for (int k = 0; k < 40; k++) {
        data_folders d;
        for (const char* f : files)
            d.put(std::string("gt/") + f, rv_read_file(test_data_dir() + "/testtrack7/" + f));
        // k % 5 picks the file and k % 2 the kind of damage. Having no common factor, they give
        // all ten pairs, four times each in 40 rounds.
        const char* f = files[k % 5];
        std::string bytes = rv_read_file(test_data_dir() + "/testtrack7/" + f);
        if (k % 2 == 0) {
            // The + 1 lets the new length be anything from 0 to the full size.
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            for (int m = 0; m < 8; m++)
                bytes[rng() % bytes.size()] = (char)rng();
        }
        d.put(std::string("gt/") + f, bytes);
        ground_ptr g = make_ground();
        if (ground_load(g.get(), "@gt", RENDER_METHOD_SOFTWARE)) {
            ASSERT_NE(g->heights, nullptr);
            ASSERT_GE(g->tile_type_count, 1);
            // Tile entries index the per-type tables, so even a garbled map has to end up within
            // the types that were loaded.
            for (int i = 0; i < 128 * 128; i++)
                ASSERT_LT(g->tile_map[i], g->tile_type_count);
            // The result is ignored; the call only has to return.
            terrain_height_at(g.get(), 100, 100);
        } else {
            ASSERT_TRUE(ground_is_empty(g.get()));
        }
    }
}

TEST(GroundFile, TexturelistWithCrlfAndNoFinalLineFeed)
{
    data_folders d;
    put_minimal_track(d, "tl");
    // The texturelist stands in for a missing tileinfo. The put() calls below also make the data
    // layer notice this removal.
    fs::remove(d.home + "/tl/tileinfo");
    d.put("tl/a.png", rv_read_file(test_data_dir() + "/testtrack7/dirt.png"));
    d.put("tl/b.png", rv_read_file(test_data_dir() + "/testtrack7/grass.png"));
    // The first line has leading blanks, a friction, two rolling values and an image. The second
    // is empty but for its line end and must not count as a type. The last has only an image, so
    // it takes the defaults.
    d.put("tl/texturelist", "  1.5 4 12 tl/a.png\r\n\r\ntl/b.png");
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@tl", RENDER_METHOD_SOFTWARE), 1);
    ASSERT_EQ(g->tile_type_count, 2);
    EXPECT_NE(g->tile_image[0], nullptr);
    EXPECT_NE(g->tile_image[1], nullptr);
    // The single friction also reaches value slot 7, although the speeds hold just one point: 1 in
    // the first slot, then 0.
    EXPECT_EQ(g->friction_value[0][7], 1.5f);
    EXPECT_EQ(g->friction_speed[0][0], 1.0f);
    EXPECT_EQ(g->friction_speed[0][1], 0.0f);
    EXPECT_EQ(g->roll_resist[0][3][0], 4.0f);
    EXPECT_EQ(g->roll_resist[0][3][1], 12.0f);
    // Defaults for the line without numbers: friction 1 and a second rolling value of 15.
    EXPECT_EQ(g->friction_value[1][0], 1.0f);
    EXPECT_EQ(g->roll_resist[1][0][1], 15.0f);
    EXPECT_EQ(g->roost[1][0].mode, 1);
    EXPECT_EQ(g->roost[1][1].mode, 0);
    EXPECT_EQ(g->tile_match[0], 0);
    EXPECT_EQ(g->tile_match[1], (1 << 16) | (1 << 8));
}

TEST(GroundFile, FullScaleShadingIsHalvedWithoutTheDoubledFile)
{
    data_folders d;
    put_minimal_track(d, "sh");
    // With the doubled file present the loader would not need shading.ppm.
    fs::remove(d.home + "/sh/shadingx2.ppm");
    std::string img = "P6\n257 257\n255\n";
    // As 7 is odd, the bytes run through all 256 values, odd ones included, where halving drops
    // the low bit: 7 becomes 3.
    for (int i = 0; i < N7 * N7 * 3; i++)
        img += (char)(i * 7 % 256);
    d.put("sh/shading.ppm", img);
    ground_ptr g = make_ground();
    ASSERT_EQ(ground_load(g.get(), "@sh", RENDER_METHOD_SOFTWARE), 1);
    // A step of 13 is no multiple of 3, so the samples fall on all three colour channels.
    for (int i = 0; i < N7 * N7 * 3; i += 13)
        ASSERT_EQ(g->shading[i], (i * 7 % 256) >> 1) << i;
}
