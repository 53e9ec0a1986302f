// Ground textures of the default track in a real GL context (Mesa's
// llvmpipe on SDL's offscreen driver): the software composition with and
// without the SSE2 spans, the two hardware methods against it, and a
// framebuffer that cannot be completed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "platform/support/test_files.h"
#include "platform/volp_test_window.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/groundtex_spans.h"
#include "track/support/track_test_shared.h"

using track_test::ground_ptr;
using track_test::make_ground;

namespace {

// The game's data as shipped: the base archive beside the test program.
struct archive_only {
    rv_temp_folder root;
    // The environment is changed before fs_reset_for_test is called, so lookups made afterwards
    // see the temporary folder and no RV_HOME. With the order reversed, paths worked out from the
    // old variables could stay in use.
    archive_only()
    {
        std::filesystem::create_directories(root.path() + "/xdg/Rutvane");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }
    // A destructor body runs before the members are destroyed, so the reset happens while root
    // still exists.
    ~archive_only() { fs_reset_for_test(); }
};

class GroundTexGL : public ::testing::Test {
protected:
    // One folder and one GL context serve the whole suite. GL state and global flags changed by
    // one test are therefore seen by the next, so a test has to put back what it alters.
    static archive_only* folders;
    static volp_test_gl* gl;
    static void SetUpTestSuite()
    {
        folders = new archive_only();
        gl = new volp_test_gl(256, 256);
        // Looking up extensions needs a current context. Without a window the call is left out,
        // and SetUp skips the tests one by one instead of letting them fail.
        if (gl->window)
            glx_load_extensions();
    }
    static void TearDownTestSuite()
    {
        delete gl;
        delete folders;
        glx_reset();
    }
    void SetUp() override
    {
        if (!gl->window)
            GTEST_SKIP() << "no GL window";
    }
    // The check is EXPECT and not ASSERT because ASSERT returns without a value and cannot be used
    // in a function that returns one. A failed load is reported, but the caller still gets the
    // ground.
    ground_ptr load(int method)
    {
        ground_ptr g = make_ground();
        EXPECT_EQ(ground_load(g.get(), "@hollowcrest", method), 1);
        return g;
    }
};
archive_only* GroundTexGL::folders;
volp_test_gl* GroundTexGL::gl;

// Makes an S by S texture of grey 77 with its mipmap chain down to 1 by 1, since the default
// minifying filter needs the full chain. The known grey makes a render that wrote nothing stand
// out.
unsigned new_texture(int S)
{
    std::vector<uint8_t> grey((size_t)S * S * 3, 77);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // At the small levels a row is not a multiple of four bytes: two texels take 6. The default
    // alignment of 4 would make GL step 8 bytes per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int level = 0, s = S; s >= 1; s /= 2, level++)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Level 0 of t must be S by S, because GL writes by the texture's own size and not by that of the
// vector.
std::vector<uint8_t> read_texture(unsigned t, int S)
{
    std::vector<uint8_t> px((size_t)S * S * 3);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// The result of the PNG write is not tested: the pictures are for looking at, and failing to write
// one does not fail a test.
void save_picture(const std::vector<uint8_t>& px, int S, const std::string& name)
{
    const std::string dir = std::string(RV_BINARY_DIR) + "/groundtex";
    std::filesystem::create_directories(dir);
    img_write_png((dir + "/" + name + ".png").c_str(), px.data(), S, S, 3, 8, nullptr, 0);
}

// The far block holding the finish line: tiles 64..127 both ways.
const int REGION_TX = 64, REGION_TZ = 64, REGION_COUNT = 64;

}  // namespace

TEST_F(GroundTexGL, HollowcrestTexturesAreTheSameWithAndWithoutSse)
{
    ground_ptr g = load(RENDER_METHOD_SOFTWARE);
    ASSERT_EQ(g->render_method, RENDER_METHOD_SOFTWARE);
    // Without decals the two compositions could agree while the decal painting went uncompared.
    ASSERT_TRUE(g->decals.data);
    const int S = g->texture_size;
    const int saved = mmx_flag;
    // The count sets how many tiles fill the same S by S texture, so 64 tiles are drawn small and
    // a single tile large. The blocks at (128,160), (130,168) and (131,169) lie inside one another
    // and repeat one spot at growing scale.
    struct region {
        int tx, tz, count;
    } regions[] = {{0, 0, 64}, {64, 64, 64}, {192, 128, 64}, {128, 160, 32}, {130, 168, 8}, {131, 169, 1},
                   {60, 80, 16}, {200, 20, 4}, {140, 100, 2}};
    for (const region& r : regions) {
        mmx_flag = 0;
        groundtex_compose(g.get(), r.tx, r.tz, r.count);
        // The pixels are copied out because the second composition overwrites the same scratch
        // buffer.
        const std::vector<uint8_t> plain(g->scratch, g->scratch + (size_t)S * S * 3);
        mmx_flag = 1;
        groundtex_compose(g.get(), r.tx, r.tz, r.count);
        const std::vector<uint8_t> sse(g->scratch, g->scratch + (size_t)S * S * 3);
        // EXPECT keeps the loop going after a mismatch, so the line that restores mmx_flag is
        // still reached.
        EXPECT_TRUE(plain == sse) << r.tx << "," << r.tz << " x" << r.count;
        if (r.tx == REGION_TX && r.tz == REGION_TZ && r.count == REGION_COUNT)
            save_picture(plain, S, "finish_block_software");
    }
    mmx_flag = saved;
}

TEST_F(GroundTexGL, HardwareMethodsMatchTheSoftwareComposition)
{
    // The far block with the finish line, and the last column of blocks,
    // whose shading crosses from the first low-detail texture (vertices
    // 0..447) into the second.
    struct region {
        int tx, tz;
    } regions[] = {{REGION_TX, REGION_TZ}, {192, 128}};
    // The references are made first, from a software ground that is gone before the hardware
    // grounds load. Only the pixels and S outlive the block.
    std::vector<uint8_t> references[2];
    int S = 0;
    {
        ground_ptr g = load(RENDER_METHOD_SOFTWARE);
        S = g->texture_size;
        for (int r = 0; r < 2; r++) {
            const unsigned t = new_texture(S);
            groundtex_render(g.get(), t, regions[r].tx, regions[r].tz, REGION_COUNT);
            references[r] = read_texture(t, S);
            glDeleteTextures(1, &t);
            // The upload is the composition itself.
            EXPECT_TRUE(std::equal(references[r].begin(), references[r].end(), g->scratch));
        }
    }
    for (int method : {RENDER_METHOD_COPY, RENDER_METHOD_FRAMEBUFFER}) {
        ground_ptr g = load(method);
        ASSERT_EQ(g->low_detail_count, 2);
        {
            // Across the low-detail block boundary (vertex 448, texel 64 of
            // this texture), band by band of 8 columns.
            const unsigned t = new_texture(S);
            groundtex_render(g.get(), t, regions[1].tx, regions[1].tz, REGION_COUNT);
            const std::vector<uint8_t> got = read_texture(t, S);
            glDeleteTextures(1, &t);
            // A seam at the boundary would disappear in an average over the whole texture, so the
            // limit holds for each band. Texel 64 is the first column of band 8, which covers
            // columns 64 to 71.
            for (int band = 0; band < S / 8; band++) {
                double diff = 0;
                for (int y = 0; y < S; y++)
                    for (int x = band * 8; x < band * 8 + 8; x++)
                        for (int c = 0; c < 3; c++) {
                            const size_t i = ((size_t)y * S + x) * 3 + c;
                            // Absolute differences are added, so texels that are too bright cannot
                            // cancel ones that are too dark. The sum is divided by the S * 8 * 3
                            // values of the band.
                            diff += abs((int)got[i] - (int)references[1][i]);
                        }
                EXPECT_LT(diff / (S * 8 * 3), 8.0) << "method " << method << " band " << band;
            }
        }
        const std::vector<uint8_t>& reference = references[0];
        ASSERT_EQ(g->render_method, method);
        ASSERT_EQ(g->texture_size, S);
        const unsigned t = new_texture(S);
        // What the view leaves on must not reach the composition, and
        // comes back after it.
        glEnable(GL_CULL_FACE);
        // Each of these would show in the result if it stayed on: fog and lighting change the
        // colours, culling can drop faces by their winding, and the alpha test drops fragments
        // with alpha below 0.75.
        glEnable(GL_FOG);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.75f);
        glEnable(GL_LIGHTING);
        // An odd viewport, smaller than the texture. Drawing through it would squeeze the
        // composition into a corner, and its numbers are easy to recognise when they are read
        // back.
        glViewport(3, 4, 50, 60);
        groundtex_render(g.get(), t, REGION_TX, REGION_TZ, REGION_COUNT);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_FOG));
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], 3);
        EXPECT_EQ(vp[3], 60);
        // The context is shared, so the state is cleared and the viewport set back to the 256 by
        // 256 window before the next method or test.
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_LIGHTING);
        glViewport(0, 0, 256, 256);
        const std::vector<uint8_t> got = read_texture(t, S);
        glDeleteTextures(1, &t);
        save_picture(got, S, method == RENDER_METHOD_COPY ? "finish_block_copy" : "finish_block_framebuffer");
        // Filtering differs (the card filters the tiles and the shading),
        // so compare the means and most texels loosely.
        double sum_ref = 0, sum_got = 0;
        int close = 0;
        for (size_t i = 0; i < got.size(); i++) {
            sum_ref += reference[i];
            sum_got += got[i];
            // The comparison adds 0 or 1, and it counts single colour values, not texels. At least
            // 95 percent must lie within 40 levels, which catches misplaced parts that the mean
            // alone would let through.
            close += abs((int)got[i] - (int)reference[i]) <= 40;
        }
        EXPECT_NEAR(sum_got / got.size(), sum_ref / got.size(), 4.0) << method;
        EXPECT_GT(close, (int)(got.size() * 0.95)) << method;
        // The finish line is painted in: its black and white squares,
        // filtered, stand out bright against the dirt.
        int bright = 0;
        for (size_t i = 0; i < got.size(); i += 3)
            bright += got[i] > 150 && got[i + 1] > 150 && got[i + 2] > 150;
        EXPECT_GT(bright, 20) << method;
    }
}

TEST_F(GroundTexGL, AnIncompleteFramebufferLeavesTheTextureAndSaysSo)
{
    // A hard stop, because the rest of the test depends on the framebuffer method being available.
    ASSERT_TRUE(gl_caps.framebuffer_object);
    ground_ptr g = load(RENDER_METHOD_FRAMEBUFFER);
    const int S = g->texture_size;
    // A depth texture cannot be a colour attachment.
    std::vector<unsigned short> depth((size_t)S * S, 12345);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Only level 0 is given, so a filter without mipmaps keeps the texture complete as a texture.
    // What is wrong with it as a target is its depth format.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, S, S, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                 depth.data());
    // The log starts after the ground has loaded, so messages from loading do not count towards
    // the single line expected.
    track_test::message_log log;
    groundtex_render(g.get(), t, 0, 0, 64);
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Framebuffer error ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0], "Framebuffer error 8cd5");  // not "complete"
    // Starting at -1 keeps a query that fails from passing as 0. Zero means the window is bound
    // again; otherwise later drawing would go to the unfinished framebuffer.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    // The buffer is filled with 0, not 12345, so a read that returns nothing fails the comparison.
    std::vector<unsigned short> after((size_t)S * S, 0);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, after.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(after == depth);
    glDeleteTextures(1, &t);
}

TEST_F(GroundTexGL, CopiedTexturesWithoutMipmapGenerationFilterLinearly)
{
    ground_ptr g = load(RENDER_METHOD_COPY);
    const int saved = gl_caps.generate_mipmap;
    struct row {
        int sgis;
        GLint min_filter;
        // Without automatic generation the smaller levels would not follow a copied level 0, so
        // the filter has to be plain GL_LINEAR, which samples level 0 alone.
        GLint generate;
    } rows[] = {{1, GL_LINEAR_MIPMAP_NEAREST, GL_TRUE}, {0, GL_LINEAR, GL_FALSE}};
    for (const row& r : rows) {
        gl_caps.generate_mipmap = r.sgis;
        GLuint t = groundtex_create_placeholder(g.get(), 16, 255);
        ASSERT_NE(t, 0u);
        glBindTexture(GL_TEXTURE_2D, t);
        // Neither starting value is an expected result, so a query that writes nothing is noticed.
        GLint min = 0, gen = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &gen);
        // The checker: texel (16, 0) is in a white cell, (0, 0) black.
        std::vector<uint8_t> px((size_t)g->texture_size * g->texture_size * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &t);
        EXPECT_EQ(min, r.min_filter) << r.sgis;
        EXPECT_EQ(gen, r.generate) << r.sgis;
        EXPECT_EQ(px[0], 0);
        // Three bytes per texel put texel 16 of the first row at byte 48.
        EXPECT_EQ(px[16 * 3], 255);
    }
    gl_caps.generate_mipmap = saved;
}
