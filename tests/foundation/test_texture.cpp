// The texture manager on a real GL context (SDL offscreen, llvmpipe): level
// sizes, wrap modes, filters and border colour read back from GL; caching,
// generations and the purge; ".seq" animations.
#include <GL/gl.h>

#include "foundation/image_test_util.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

using namespace image_test;

namespace {

// One window serves all tests of the suite, and textures loaded by one test may still be cached in
// the next. That is why the tests compare counts with values taken beforehand.
volp_window* g_window = nullptr;

// Joins a sandbox made for each test with the GL context shared by the suite. Detail reduction and
// verbosity belong to the texture manager and outlive a test, so SetUp puts both back.
struct Texture : image_sandbox {
    static void SetUpTestSuite() { g_window = volp_test_window_open(64, 64); }
    static void TearDownTestSuite()
    {
        volp_test_window_close(g_window);
        g_window = nullptr;
    }
    void SetUp() override
    {
        image_sandbox::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test makes GL calls
        // without a context.
        ASSERT_NE(g_window, nullptr) << "no GL context";
        tex_set_detail_reduction(0);
        tex_set_verbose(0);
    }
    // A file in the user's data folder, reachable as "@" + name.
    std::string data(const std::string& name) const { return box.user + name; }

    void ppm(const std::string& name, int w, int h, unsigned seed = 1)
    {
        // A different seed gives a different picture, for tests that need several.
        std::vector<unsigned char> rgb = pattern((size_t)w * h * 3, seed);
        ASSERT_TRUE(img_write_ppm(data(name).c_str(), rgb.data(), w, h, 255));
    }
};

void level_size(unsigned id, int level, int* w, int* h)
{
    // The query works on the bound texture. Afterwards texture 0 is bound, so a caller's own
    // binding does not survive this helper, nor the two after it.
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

int param(unsigned id, GLenum name)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// The RGBA texels of one level.
std::vector<unsigned char> texels(unsigned id, int level)
{
    int w, h;
    level_size(id, level, &w, &h);
    // GL converts to RGBA while reading, so four bytes a texel are right for three-channel
    // textures too.
    std::vector<unsigned char> v((size_t)w * h * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

} // namespace

TEST_F(Texture, NonPowerOfTwoIsResampledWithItsWarning)
{
    ppm("odd.ppm", 100, 60);
    const unsigned id = tex_get("@odd.ppm");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(last_message(), "Warning: Non power of 2 texture '@odd.ppm'");
    int w, h;
    // Each side goes up to the next power of two on its own: 100 to 128 and 60 to 64.
    level_size(id, 0, &w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    // 128 halved seven times is 1. The height reaches 1 a level earlier and stays there.
    level_size(id, 7, &w, &h); // the whole chain down to 1 by 1
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_STREQ(tex_name(id), "@odd.ppm");
    // Nearest samples: texel (127, 63) is source pixel (99, 59).
    std::vector<unsigned char> src = pattern(100 * 60 * 3, 1);
    std::vector<unsigned char> t = texels(id, 0);
    // 127 * 100 / 128 is 99.2 and 63 * 60 / 64 is 59.06, both cut down, which gives the last pixel
    // of the source.
    const unsigned char* want = &src[(59 * 100 + 99) * 3];
    EXPECT_EQ(t[(63 * 128 + 127) * 4 + 0], want[0]);
    EXPECT_EQ(t[(63 * 128 + 127) * 4 + 2], want[2]);
}

TEST_F(Texture, DetailReductionAndFullDetail)
{
    ppm("big.ppm", 512, 512);
    ppm("flat.ppm", 256, 64);
    ppm("hud.ppm", 512, 512, 2);
    tex_set_detail_reduction(2);
    int w, h;
    const unsigned big = tex_get("@big.ppm");
    level_size(big, 0, &w, &h);
    // 512 halved twice.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    const unsigned flat = tex_get("@flat.ppm");
    level_size(flat, 0, &w, &h);
    EXPECT_EQ(w, 256); // 64 is not above 128: nothing dropped
    EXPECT_EQ(h, 64);
    // "!" first: full detail, and the same texture without "!" later.
    const unsigned hud = tex_get("!@hud.ppm");
    level_size(hud, 0, &w, &h);
    EXPECT_EQ(w, 512);
    // Both spellings lead to one cache entry, so whichever load comes first settles the detail.
    EXPECT_EQ(tex_get("@hud.ppm"), hud);
    // "!" after the reduced load gets the cached, reduced texture.
    EXPECT_EQ(tex_get("!@big.ppm"), big);
    // The memory counter counted every uploaded level of each.
    EXPECT_GT(tex_memory_used(), 512 * 512 * 3);
}

TEST_F(Texture, LargerThanTheDriverTakesDropsLevelsUntilItFits)
{
    EXPECT_GE(tex_max_size(), 64);
    // Even a full-detail picture: the driver cannot take more.
    ppm("wide.ppm", 512, 128);
    tex_set_max_size_for_test(128);
    const unsigned id = tex_get("!@wide.ppm");
    // Lifted before the first assertion, because a failing ASSERT leaves the test at once and the
    // limit would stay in force for later tests.
    tex_set_max_size_for_test(0);
    ASSERT_NE(id, 0u);
    int w, h;
    level_size(id, 0, &w, &h);
    // The width decides: 512 needs two halvings to reach 128, and the height goes along from 128
    // to 32.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 32);
    // Level 0 now holds what the picture's level 2 held: the 2 by 2 average
    // of it twice over, texel (0, 0) from the top-left 4 by 4 pixels.
    std::vector<unsigned char> src = pattern(512 * 128 * 3, 1);
    std::vector<unsigned char> t = texels(id, 0);
    int sum = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            sum += src[(size_t)(y * 512 + x) * 3];
    // Red channel of 16 pixels. The tolerance allows for rounding in each of the two averaging
    // steps.
    EXPECT_NEAR(t[0], sum / 16.0, 2.0);
}

TEST_F(Texture, WrapMarkersFiltersAndBorder)
{
    // Edges mostly (200, 100, 50); a few other pixels on them.
    std::vector<unsigned char> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    // Turns red to 0 in five of the 44 edge pixels. The commonest colour is unchanged by that,
    // while an average over the edge would shift.
    for (int x = 0; x < 5; x++)
        rgb[x * 3] = 0;
    for (const char* n : {"w-repeat.ppm", "w-hrepeat.ppm", "w-vrepeat.ppm", "w.ppm"})
        ASSERT_TRUE(img_write_ppm(data(n).c_str(), rgb.data(), 16, 8, 255));
    struct {
        const char* name;
        int s, t;
    } cases[] = {
        {"@w-repeat.ppm", GL_REPEAT, GL_REPEAT},
        {"@w-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"@w-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"@w.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (auto& c : cases) {
        // "-repeat" in the name repeats both ways, "-hrepeat" along S, "-vrepeat" along T, and a
        // name without a marker clamps both.
        const unsigned id = tex_get(c.name);
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(param(id, GL_TEXTURE_WRAP_S), c.s) << c.name;
        EXPECT_EQ(param(id, GL_TEXTURE_WRAP_T), c.t) << c.name;
        EXPECT_EQ(param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
        EXPECT_EQ(param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    }
    // Border: the commonest edge colour quantised to 8 levels, alpha 0.
    GLfloat border[4];
    // The argument is evaluated first, so whatever tex_get binds is replaced by this binding
    // before the query.
    glBindTexture(GL_TEXTURE_2D, tex_get("@w.ppm"));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // In sevenths of 255, 200 is 5.49, 100 is 2.75 and 50 is 1.37. Each is cut down, not rounded,
    // to 5, 2 and 1.
    EXPECT_NEAR(border[0], 5 / 7.0f, 1e-5);
    EXPECT_NEAR(border[1], 2 / 7.0f, 1e-5);
    EXPECT_NEAR(border[2], 1 / 7.0f, 1e-5);
    EXPECT_EQ(border[3], 0.0f);
    // Four channels: transparent black.
    std::vector<unsigned char> rgba(8 * 8 * 4, 200);
    // Every byte is 200, so a border taken from the edge colour would not come out as zero.
    ASSERT_TRUE(img_write_q67(data("a.q7").c_str(), rgba.data(), 8, 8, 4));
    glBindTexture(GL_TEXTURE_2D, tex_get("@a.q7"));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(border[k], 0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Texture, CaseMismatchAndFailures)
{
    ppm("Mixed.ppm", 4, 4);
    const unsigned id = tex_get("@Mixed.ppm");
    ASSERT_NE(id, 0u);
    int count_before;
    // A null pointer leaves out a count that is not wanted.
    tex_cache_counts(&count_before, nullptr, nullptr);
    // The other spelling finds the texture already loaded and gives a warning. The equal counts
    // below show that no second copy was made.
    EXPECT_EQ(tex_get("@mixed.PPM"), id);
    EXPECT_EQ(last_message(), "Warning: case mismatch on '@mixed.PPM'");
    int count_after;
    tex_cache_counts(&count_after, nullptr, nullptr);
    EXPECT_EQ(count_after, count_before);

    // A missing name: the verbose message, nothing cached, tried again later.
    tex_set_verbose(1);
    EXPECT_EQ(tex_get("@later.ppm"), 0u);
    EXPECT_EQ(last_message(), "Can't open texture \"@later.ppm\"");
    ppm("later.ppm", 2, 2);
    // The file appeared after the failed request. Had the failure been cached, this would still
    // give 0.
    EXPECT_NE(tex_get("@later.ppm"), 0u);
    // Garbage is not an image.
    write_file(data("junk.png"), "not an image at all");
    EXPECT_EQ(tex_get("@junk.png"), 0u);
    EXPECT_EQ(tex_get(nullptr), 0u);
}

TEST_F(Texture, PngInformationTextStaysWithTheTexture)
{
    std::vector<unsigned char> rgb = pattern(4 * 4 * 3, 3);
    img_png_text t = {"Comment", "[numberbackground:0,0,1]"};
    ASSERT_TRUE(img_write_png(data("bike.png").c_str(), rgb.data(), 4, 4, 3, 8, &t, 1));
    const unsigned id = tex_get("@bike.png");
    ASSERT_NE(id, 0u);
    // The text comes back without its keyword.
    EXPECT_STREQ(tex_info(id), "[numberbackground:0,0,1]");
    ppm("noinfo.ppm", 4, 4);
    EXPECT_EQ(tex_info(tex_get("@noinfo.ppm")), nullptr);
}

TEST_F(Texture, CpuImages)
{
    ppm("tile.ppm", 512, 256);
    tex_set_detail_reduction(1);
    unsigned char* p;
    int w, h;
    ASSERT_TRUE(tex_image_get("@tile.ppm", &p, &w, &h));
    EXPECT_EQ(w, 256); // one level dropped
    EXPECT_EQ(h, 128);
    // The pixel pointer itself serves as the key for finding the name.
    EXPECT_STREQ(tex_image_name(p), "@tile.ppm");
    // Widened to RGBA on every level, down to the 1 by 1 level.
    EXPECT_EQ(p[3], 255);
    // The last byte of the chain is the alpha of the 1 by 1 level.
    EXPECT_EQ(p[img_chain_bytes(w, h, 4) - 1], 255);
    // Level 1 of the file is level 0 here.
    std::vector<unsigned char> src = pattern(512 * 256 * 3, 1);
    std::vector<unsigned char> chain(img_chain_bytes(512, 256, 3));
    // Level 0 has to be in place first, as the chain function builds the smaller levels behind it
    // in the same buffer.
    std::copy(src.begin(), src.end(), chain.begin());
    img_mip_chain_rgb(chain.data(), 512, 256);
    const unsigned char* l1 = chain.data() + 512 * 256 * 3;
    EXPECT_EQ(p[0], l1[0]);
    // Green of the texel at x 7, y 5, at four bytes a texel here and three in the chain.
    EXPECT_EQ(p[(5 * 256 + 7) * 4 + 1], l1[(5 * 256 + 7) * 3 + 1]);
    // Found again by name (same pixels), and with "!" too.
    unsigned char* q;
    ASSERT_TRUE(tex_image_get("!@tile.ppm", &q, &w, &h));
    EXPECT_EQ(q, p);
    // A non-power-of-two image is resampled.
    ppm("odd.ppm", 30, 20);
    ASSERT_TRUE(tex_image_get("@odd.ppm", &p, &w, &h));
    EXPECT_EQ(w, 32);
    // 20 goes up to 32, although 16 is nearer.
    EXPECT_EQ(h, 32);
    EXPECT_FALSE(tex_image_get("@nothing.ppm", &p, &w, &h));
}

TEST_F(Texture, PurgeByGeneration)
{
    ppm("start.ppm", 8, 8);
    ppm("track1.ppm", 8, 8, 2);
    ppm("track2.ppm", 8, 8, 3);
    const unsigned start = tex_get("@start.ppm"); // before the first track change
    unsigned char* img;
    int w, h;
    ASSERT_TRUE(tex_image_get("@start.ppm", &img, &w, &h));
    const int g0 = tex_generation();

    // The order matters: first a new generation, then a zeroed counter, then the loads, so that
    // the counter holds what this generation uses.
    tex_next_generation();
    tex_set_memory_used(0);
    const unsigned t1 = tex_get("@track1.ppm");
    unsigned char* img1;
    ASSERT_TRUE(tex_image_get("@track1.ppm", &img1, &w, &h));
    const int t1_memory = tex_memory_used();
    EXPECT_GT(t1_memory, 0);

    tex_next_generation();
    tex_set_memory_used(0);
    const unsigned t2 = tex_get("@track2.ppm");
    const int t2_memory = tex_memory_used();
    EXPECT_EQ(tex_get("@start.ppm"), start);
    EXPECT_EQ(tex_memory_used(), t2_memory); // permanent: not counted again
    tex_set_verbose(1);
    // t1 was last asked for one generation ago and goes. t2 belongs to the current one and stays.
    tex_purge();
    if (g0 == 0) { // true unless a filter ran this test after a track change
        EXPECT_TRUE(glIsTexture(start));
    }
    EXPECT_FALSE(glIsTexture(t1));
    EXPECT_TRUE(glIsTexture(t2));
    EXPECT_EQ(tex_name(t1), nullptr);
    // After the purge img1 may serve as a key to look up, but its pixels must not be read.
    EXPECT_EQ(tex_image_name(img1), nullptr);
    EXPECT_STREQ(tex_name(t2), "@track2.ppm");

    // Asked for again in a later generation: re-stamped and counted again.
    tex_next_generation();
    tex_set_memory_used(0);
    // Without this request the texture would still carry the older generation, and the purge below
    // would take it.
    EXPECT_EQ(tex_get("@track2.ppm"), t2);
    EXPECT_EQ(tex_memory_used(), t2_memory);
    tex_purge();
    EXPECT_TRUE(glIsTexture(t2));
    tex_set_verbose(0);
}

namespace {

// A 2 by 2 Q7 frame of one colour, inline in a ".seq" file.
std::string q7_frame(unsigned char r, unsigned char g, unsigned char b)
{
    std::string s = "Q7\n2 2\n";
    const unsigned char px[4] = {r, g, b, 255};
    // 16 bytes follow the header: the colour of the first pixel, then twelve zeros that add
    // nothing to the prediction. They are appended one by one, since a zero byte would end a C
    // string.
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 4; c++)
            s += (char)(i == 0 ? px[c] : 0); // the predictions repeat the first pixel
    return s;
}

// The red values 10, 20 and 30 mark frames 0, 1 and 2; another value gives -1.
int shown_frame(unsigned id)
{
    std::vector<unsigned char> t = texels(id, 0);
    std::vector<unsigned char> l1 = texels(id, 1);
    EXPECT_EQ(t[0], l1[0]); // every level replaced together
    return t[0] == 10 ? 0 : t[0] == 20 ? 1 : t[0] == 30 ? 2 : -1;
}

} // namespace

TEST_F(Texture, AnimationTimeline)
{
    tex_next_generation(); // not a start-up texture, so the purge may take it
    std::vector<unsigned char> png(2 * 2 * 4);
    for (int i = 0; i < 4; i++) {
        // The third frame comes from a PNG file and has red 30 to be told apart.
        png[i * 4] = 30;
        png[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(img_write_png(data("f2.png").c_str(), png.data(), 2, 2, 4, 8, nullptr, 0));
    // The header gives steps, frames, time per step and a loop flag. The body starts with the
    // frame for each step, here 0 1 2 1, followed by the three frames. The blanks around the PNG
    // name must be ignored.
    const std::string body = "0 1 2 1\n" + q7_frame(10, 0, 0) + q7_frame(20, 0, 0) + "PNG  @f2.png  \n";
    write_file(data("loop.seq"), "ANIM1 4 3 10 1\n" + body);
    write_file(data("once.seq"), "ANIM1 4 3 10 0\n" + body);
    int anims_before;
    tex_cache_counts(nullptr, nullptr, &anims_before);
    const unsigned loop = tex_get("@loop.seq");
    const unsigned once = tex_get("@once.seq");
    ASSERT_NE(loop, 0u);
    ASSERT_NE(once, 0u);
    int anims;
    tex_cache_counts(nullptr, nullptr, &anims);
    EXPECT_EQ(anims, anims_before + 2);
    EXPECT_STREQ(tex_name(loop), "@loop.seq");
    // Frame 0 is visible right after loading, before the first update.
    EXPECT_EQ(shown_frame(loop), 0);
    // A step lasts 10 and there are four. At 40 the looping animation is back at step 0, while the
    // other holds its last step, frame 1. At 55, step 5 modulo 4 is 1, so frame 1. At -5 the
    // looping one shows frame 0, and the one that has run out stays on its last frame.
    struct {
        int time, loop_frame, once_frame;
    } steps[] = {{0, 0, 0}, {9, 0, 0}, {10, 1, 1}, {19, 1, 1}, {20, 2, 2}, {30, 1, 1},
                 {39, 1, 1}, {40, 0, 1}, {55, 1, 1}, {1000, 0, 1}, {-5, 0, 1}};
    for (auto& s : steps) {
        tex_anim_update(s.time);
        EXPECT_EQ(shown_frame(loop), s.loop_frame) << "time " << s.time;
        EXPECT_EQ(shown_frame(once), s.once_frame) << "time " << s.time;
    }
    // Started later, and paused.
    tex_anim_start(loop, 100);
    tex_anim_update(105);
    EXPECT_EQ(shown_frame(loop), 0);
    tex_anim_update(95); // before its start: step 0
    EXPECT_EQ(shown_frame(loop), 0);
    tex_anim_update(112);
    EXPECT_EQ(shown_frame(loop), 1);
    tex_anim_pause(loop);
    tex_anim_update(125);
    // Unpaused, 25 after the start would be step 2.
    EXPECT_EQ(shown_frame(loop), 1);
    // Starting again ends the pause, and 125 then gives step 2.
    tex_anim_start(loop, 100);
    tex_anim_update(125);
    EXPECT_EQ(shown_frame(loop), 2);

    // The purge takes the animation with its texture.
    tex_next_generation();
    tex_purge();
    tex_cache_counts(nullptr, nullptr, &anims);
    EXPECT_EQ(anims, anims_before);
    EXPECT_FALSE(glIsTexture(loop));
}

TEST_F(Texture, BadAnimationsAreRefused)
{
    std::vector<unsigned char> rgb(2 * 2 * 3, 7);
    ASSERT_TRUE(img_write_png(data("rgb.png").c_str(), rgb.data(), 2, 2, 3, 8, nullptr, 0));
    // Right depth but wrong size, where rgb.png has the right size but the wrong depth, so each
    // mismatch is met on its own.
    std::vector<unsigned char> big(4 * 4 * 4, 9);
    ASSERT_TRUE(img_write_png(data("big.png").c_str(), big.data(), 4, 4, 4, 8, nullptr, 0));
    const std::string f0 = q7_frame(10, 0, 0);
    // An empty message marks a file that is refused silently: too few step entries, no steps at
    // all, or enormous counts.
    struct {
        const char* name;
        std::string text, message;
    } cases[] = {
        {"t0.seq", "ANIM1 1 1 0 1\n0\n" + f0, "Bad time per step 0 reading .seq"},
        {"tneg.seq", "ANIM1 1 1 -4 1\n0\n" + f0, "Bad time per step -4 reading .seq"},
        {"idx.seq", "ANIM1 2 1 5 1\n0 1\n" + f0, "Bad frame index 1 reading .seq"},
        {"neg.seq", "ANIM1 1 1 5 1\n-1\n" + f0, "Bad frame index -1 reading .seq"},
        {"path.seq", "ANIM1 1 1 5 1\n0\nPNG /etc/passwd\n", "Bad frame name '/etc/passwd' in .seq"},
        {"up.seq", "ANIM1 1 1 5 1\n0\nPNG @../x.png\n", "Bad frame name '@../x.png' in .seq"},
        {"word.seq", "ANIM1 1 1 5 1\n0\nJPG @x.jpg\n", "Error reading .seq frame 0"},
        {"none.seq", "ANIM1 1 1 5 1\n0\nPNG @none.png\n", "Can't read @none.png"},
        {"eof.seq", "ANIM1 1 1 5 1\n0\nPNG", "EOF while reading .seq"},
        {"size.seq", "ANIM1 2 2 5 1\n0 1\n" + f0 + "PNG @big.png\n", "Width/height mismatch reading .seq"},
        {"depth.seq", "ANIM1 2 2 5 1\n0 1\n" + f0 + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
        {"short.seq", "ANIM1 3 1 5 1\n0 0\n", ""},
        {"zero.seq", "ANIM1 0 1 5 1\n", ""},
        {"huge.seq", "ANIM1 2000000000 2000000000 5 1\n0 1 2\n", ""},
    };
    int before[3];
    tex_cache_counts(&before[0], &before[1], &before[2]);
    for (auto& c : cases) {
        write_file(data(c.name), c.text);
        // Sets a known last message, so that a silent refusal is not mistaken for the message of
        // the case before.
        msg_print("-");
        EXPECT_EQ(tex_get((std::string("@") + c.name).c_str()), 0u) << c.name;
        EXPECT_EQ(last_message(), c.message.empty() ? "-" : c.message) << c.name;
    }
    int after[3];
    tex_cache_counts(&after[0], &after[1], &after[2]);
    // Refused files may leave neither a texture nor an animation behind.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);

    // Every truncation of a good file fails or loads; none crashes.
    const std::string good = "ANIM1 2 2 5 1\n1 0\n" + f0 + q7_frame(20, 0, 0);
    for (size_t n = 0; n < good.size(); n++) {
        // Each length gets its own file name, so that a texture cached from one cut cannot answer
        // for another.
        write_file(data("cut" + std::to_string(n) + ".seq"), good.substr(0, n));
        tex_get(("@cut" + std::to_string(n) + ".seq").c_str());
    }
}

TEST_F(Texture, UploadCountsEveryLevel)
{
    std::vector<unsigned char> p(img_chain_bytes(8, 2, 4), 1);
    const int before = tex_memory_used();
    // The repeat flag travels in the width argument, so S repeats and T clamps.
    const unsigned id = tex_create(p.data(), 8 | TEX_REPEAT, 2, 4);
    // The levels are 8 by 2, 4 by 1, 2 by 1 and 1 by 1: 23 texels of four bytes, 92 in all.
    EXPECT_EQ(tex_memory_used() - before, 4 * (16 + 4 + 2 + 1));
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    int w, h;
    level_size(id, 3, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    GLuint g = id;
    // The texture was created without a name, and the test deletes it itself.
    glDeleteTextures(1, &g);
}
