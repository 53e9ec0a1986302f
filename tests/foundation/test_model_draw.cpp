// Models drawn offscreen on llvmpipe and read back: the lit pass through the
// fixed-function pipeline and the programs, the drawing paths, skinning, the
// reflection pass on the CPU and in the shader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "model_gl_fixtures.h"

using namespace model_fixtures;
using namespace model_gl_fixtures;

namespace {

const std::string& g_root = root();

// One context for the whole program: the texture cache keeps its ids.
class ModelDraw : public testing::Test {
protected:
    static volp_window* window;
    static void SetUpTestSuite()
    {
        window = volp_test_window_open(VIEW, VIEW);
        if (window) {
            glx_load_extensions();
            shader_build_all();
        }
    }
    static void TearDownTestSuite()
    {
        shader_release_all();
        glx_reset();
        volp_test_window_close(window);
        window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(shader_slots.slots[SHADER_LIT].program != 0, true);
        model_cache.no_vertex_arrays = 0;
        shader_use(SHADER_FIXED);
        setup_scene();
    }
    void TearDown() override
    {
        shader_use(SHADER_FIXED);
        gl_caps.fragment_shader = 1;
        model_cache.no_vertex_arrays = 0;
    }
};
volp_window* ModelDraw::window = nullptr;

const float kOrigin[3] = {0, 0, 0};
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ModelDraw, LitSideIsBrighterAndBothPathsAgree)
{
    unsigned tex = paint_texture("draw/paint.ppm", 255, 200, 100);
    ASSERT_NE(tex, 0u);
    model* m = load_text("roof.qd", roof_text());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->display_list, 0u); // a static mesh keeps a display list
    glBindTexture(GL_TEXTURE_2D, tex);

    model_draw_lit_simple(m, kOrigin);
    std::vector<unsigned char> fixed = read_view();
    rgb dark = pixel_at(24, 32), lit = pixel_at(40, 32);
    // Ambient 0.1 + 0.3 on the side turned away; plus 0.5 times the cosine
    // 0.902 on the side turned to the light; both times the texture.
    EXPECT_NEAR(dark.r, 102, 3);
    EXPECT_NEAR(dark.g, 80, 3);
    EXPECT_NEAR(dark.b, 40, 3);
    EXPECT_NEAR(lit.r, 217, 3);
    EXPECT_NEAR(lit.g, 170, 3);
    EXPECT_NEAR(lit.b, 85, 3);
    EXPECT_GT(lit.r, dark.r + 80);

    setup_scene();
    shader_use(SHADER_LIT);
    model_draw_lit_simple(m, kOrigin);
    std::vector<unsigned char> lit_program = read_view();
    shader_use(SHADER_FIXED);
    EXPECT_LE(max_difference(fixed, lit_program), 3);

    // The same pixels from client arrays and from immediate mode.
    unsigned list = m->display_list;
    m->display_list = 0;
    setup_scene();
    model_draw_lit_simple(m, kOrigin);
    EXPECT_LE(max_difference(fixed, read_view()), 1);
    model_cache.no_vertex_arrays = 1;
    setup_scene();
    model_draw_lit_simple(m, kOrigin);
    EXPECT_LE(max_difference(fixed, read_view()), 1);
    m->display_list = list;
    model_free(m);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A skinned mesh draws its current (skinned) set: the roof moved by a bone
// looks like the roof moved by the model-view matrix.
TEST_F(ModelDraw, SkinnedMeshDrawsItsPose)
{
    unsigned tex = paint_texture("draw/paint.ppm", 255, 200, 100);
    glBindTexture(GL_TEXTURE_2D, tex);
    model* still = load_text("roof_still.qd", roof_text());
    // The same roof with one bone.
    std::string text = roof_text();
    text.replace(0, 4, "QD2\n1 body\n");
    std::string weighted;
    size_t line_start = 0;
    for (int line = 0; line_start < text.size(); line++) {
        size_t end = text.find('\n', line_start);
        std::string l = text.substr(line_start, end - line_start);
        weighted += l + (line >= 3 && line <= 10 ? " 1\n" : "\n");
        line_start = end + 1;
    }
    model* skinned = load_text("roof_skinned.qd", weighted);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(skinned, nullptr);
    ASSERT_EQ(skinned->weights_per_vertex, 1);
    EXPECT_EQ(skinned->display_list, 0u);

    glTranslatef(0.25f, 0, 0);
    model_draw_lit_simple(still, kOrigin);
    std::vector<unsigned char> moved = read_view();

    const float pivot[3] = {0, 0, 0}, shift[3] = {0.25f, 0, 0};
    for (int immediate = 0; immediate < 2; immediate++) {
        model_cache.no_vertex_arrays = immediate;
        setup_scene();
        model_draw_lit(skinned, kOrigin, pivot, shift, kIdentity, 1);
        EXPECT_LE(max_difference(moved, read_view()), 1) << immediate;
    }
    model_free(still);
    model_free(skinned);
}

TEST_F(ModelDraw, SelfLitMeshAndShininessLimit)
{
    const float global[3] = {0.15f, 0.15f, 0.15f}, ambient[3] = {0.35f, 0.4f, 0.45f};
    model_set_scene_ambient(global, ambient);
    model* m = load_text("selflit.qd", std::string("QD1\n") +
                                           "-2 1 0.9 0.8 0.7 3 1\n"
                                           "0 0 -4 0 0 1 0 0\n1 0 -4 0 0 1 1 0\n0 1 -4 0 0 1 0 1\n"
                                           "0 1 2\n"
                                           "200 1 1 1 1 3 1\n"
                                           "0 0 -4 0 0 1 0 0\n1 0 -4 0 0 1 1 0\n0 1 -4 0 0 1 0 1\n"
                                           "0 1 2\n");
    ASSERT_NE(m, nullptr);
    model_draw_lit_simple(m, kOrigin);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR); // a shininess above 128 is clamped
    float shininess = 0, light[4], model_ambient[4];
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 128.0f);
    // After the self-lit mesh the scene's ambient colours are back.
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(light[k], ambient[k]);
        EXPECT_FLOAT_EQ(model_ambient[k], global[k]);
    }
    EXPECT_EQ(light[3], 1.0f);
    model_free(m);
}

TEST_F(ModelDraw, Wireframe)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    model* m = load_text("wire.qd", "QD1\n1 1 0 0 0 3 1\n"
                                    "-1.5 -1.5 -2 0 0 1 0 0\n1.5 -1.5 -2 0 0 1 1 0\n-1.5 1.5 -2 0 0 1 0 1\n"
                                    "0 1 2\n");
    ASSERT_NE(m, nullptr);
    model_draw_wire(m);
    // The three edges are drawn (about 48 + 48 + 68 pixels), the inside is not.
    std::vector<unsigned char> view = read_view();
    int lit = 0;
    for (int i = 0; i < VIEW * VIEW; i++)
        lit += view[4 * i] > 200;
    EXPECT_GT(lit, 140);
    EXPECT_LT(lit, 200);
    EXPECT_EQ(pixel_at(24, 24).r, 0);
    model_free(m);
}

// An environment texture whose colour tells the coordinates: red grows
// with s, green with t, blue marks the centre.
GLuint coordinate_texture(void)
{
    std::vector<unsigned char> px(64 * 64 * 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            unsigned char* p = &px[3 * (y * 64 + x)];
            p[0] = (unsigned char)(x * 4 + 2);
            p[1] = (unsigned char)(y * 4 + 2);
            p[2] = (x == 31 || x == 32) && (y == 31 || y == 32) ? 255 : 0;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return id;
}

// A reflective grid in the model's xy plane, facing +z.
model* mirror_grid(int n)
{
    int v = (n + 1) * (n + 1);
    model* m = model_new_mesh("mirror", v, 2 * n * n, 0);
    m->kind = -1;
    m->reflective = 1;
    m->colour[0] = m->colour[1] = m->colour[2] = 1;
    m->colour[3] = 1;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            int k = j * (n + 1) + i;
            m->positions[3 * k] = -2.4f + 4.8f * i / n;
            m->positions[3 * k + 1] = -2.4f + 4.8f * j / n;
            m->normals[3 * k + 2] = 1;
        }
    int t = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int a = j * (n + 1) + i;
            int q[6] = {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1};
            memcpy(m->triangles + 6 * t, q, sizeof q);
            t++;
        }
    model_compute_tangents(m);
    return m;
}

// The mirror turned 30 degrees about x at (0, 0, -3): the CPU coordinates
// (fixed function) and the "env" program give the same picture.
TEST_F(ModelDraw, ReflectionOnCpuAndInShaderAgree)
{
    GLuint env = coordinate_texture();
    glDisable(GL_LIGHTING);
    model* m = mirror_grid(24);
    const float c = cosf(0.5235988f), s = sinf(0.5235988f);
    const float rot[9] = {1, 0, 0, 0, c, -s, 0, s, c}; // row-major
    const float pos[3] = {0.2f, 0, -3};
    const float eye[3] = {0, 0, 0};
    const float gl_rot[16] = {rot[0], rot[3], rot[6], 0, rot[1], rot[4], rot[7], 0,
                              rot[2], rot[5], rot[8], 0, 0,      0,      0,      1};
    std::vector<unsigned char> image[2];
    for (int pass = 0; pass < 2; pass++) {
        setup_scene();
        glDisable(GL_LIGHTING);
        glBindTexture(GL_TEXTURE_2D, env);
        glTranslatef(pos[0], pos[1], pos[2]);
        glMultMatrixf(gl_rot);
        if (pass == 0) {
            gl_caps.fragment_shader = 0; // the path without programs
        } else {
            gl_caps.fragment_shader = 1;
            shader_set_envmat(kIdentity); // camera axes: the identity here
            shader_use(SHADER_ENV);
        }
        model_draw_reflection_simple(m, eye, pos, rot);
        shader_use(SHADER_FIXED);
        image[pass] = read_view();
    }
    gl_caps.fragment_shader = 1;
    int covered = 0, worst = 0, lo = 255, hi = 0;
    for (int i = 0; i < VIEW * VIEW; i++) {
        const unsigned char* a = &image[0][4 * i];
        const unsigned char* b = &image[1][4 * i];
        if (a[0] == 0 && a[1] == 0)
            continue;
        covered++;
        worst = std::max(worst, std::max(abs(a[0] - b[0]), abs(a[1] - b[1])));
        lo = std::min(lo, (int)a[1]);
        hi = std::max(hi, (int)a[1]);
    }
    EXPECT_GT(covered, VIEW * VIEW / 2);
    EXPECT_GT(hi - lo, 40); // the reflection really varies over the mirror
    // Per-vertex coordinates against per-fragment ones: within two texels.
    EXPECT_LE(worst, 8);
    glDeleteTextures(1, &env);
    model_free(m);
}

// A reflection straight up or straight down has no direction on the map:
// the program takes its centre (a point whose eye ray lies on its normal).
TEST_F(ModelDraw, ShaderReflectionStraightUpOrDownTakesTheCentre)
{
    GLuint env = coordinate_texture();
    glDisable(GL_LIGHTING);
    // envmat carries the eye's +z to the world's +y (up), or to -y (down).
    const float up[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (const float* envmat : {up, down}) {
        setup_scene();
        glDisable(GL_LIGHTING);
        glBindTexture(GL_TEXTURE_2D, env);
        shader_set_envmat(envmat);
        shader_use(SHADER_ENV);
        glPointSize(4);
        glColor3f(1, 1, 1);
        glBegin(GL_POINTS);
        glNormal3f(0, 0, 1);
        glVertex3f(0, 0, -3);
        glEnd();
        shader_use(SHADER_FIXED);
        rgb p = pixel_at(32, 32);
        EXPECT_EQ(p.b, 255) << (envmat == up ? "up" : "down");
        EXPECT_NEAR(p.r, 128, 4);
        EXPECT_NEAR(p.g, 128, 4);
    }
    glDeleteTextures(1, &env);
}

// "norm_spec_lit": the specular map's alpha gives the exponent (0 gives
// 0.125, a broad highlight); alpha 255 takes the material's shininess.
TEST_F(ModelDraw, SpecularMapExponent)
{
    unsigned black = paint_texture("draw/black.ppm", 0, 0, 0);
    unsigned flat = paint_texture("draw/flat_norm.ppm", 128, 128, 255);
    unsigned char spec[4 * 4 * 4];
    unsigned maps[2];
    for (int alpha = 0; alpha < 2; alpha++) {
        for (int i = 0; i < 16; i++) {
            spec[4 * i] = spec[4 * i + 1] = spec[4 * i + 2] = 255;
            spec[4 * i + 3] = alpha ? 255 : 0;
        }
        std::string name = alpha ? "draw/spec255.q7" : "draw/spec0.q7";
        ASSERT_EQ(img_write_q67(data_path(name).c_str(), spec, 4, 4, 4), 1);
        maps[alpha] = tex_get(("@" + name).c_str());
        ASSERT_NE(maps[alpha], 0u);
    }
    // A quad filling the view at z = -1, shininess 128, white specular.
    model* m = load_text("shiny.qd", "QD1\n128 1 1 1 1 4 2\n"
                                     "-1 -1 -1 0 0 1 0 0\n1 -1 -1 0 0 1 1 0\n"
                                     "1 1 -1 0 0 1 1 1\n-1 1 -1 0 0 1 0 1\n"
                                     "0 1 2\n0 2 3\n");
    ASSERT_NE(m, nullptr);
    int brightness[2];
    for (int alpha = 0; alpha < 2; alpha++) {
        setup_scene();
        const float head_on[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, head_on);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, maps[alpha]);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, flat);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, black);
        shader_use(SHADER_NORM_SPEC_LIT);
        model_draw_lit_simple(m, kOrigin);
        shader_use(SHADER_FIXED);
        // Off the centre the view ray's reflection is about 27 degrees
        // from the light: 0.89 to the power 0.125 or 128.
        brightness[alpha] = pixel_at(48, 32).r;
    }
    EXPECT_GT(brightness[0], 240);
    EXPECT_LT(brightness[1], 5);
    model_free(m);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace

namespace {

// "norm_lit" with a flat normal map lights like "lit".
TEST_F(ModelDraw, FlatNormalMapLightsLikePlainLighting)
{
    unsigned tex = paint_texture("draw/paint.ppm", 255, 200, 100);
    unsigned flat = paint_texture("draw/flat_norm.ppm", 128, 128, 255);
    model* m = load_text("roof_norm.qd", roof_text());
    ASSERT_NE(m, nullptr);
    std::vector<unsigned char> image[2];
    for (int bumped = 0; bumped < 2; bumped++) {
        setup_scene();
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, flat);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, tex);
        shader_use(bumped ? SHADER_NORM_LIT : SHADER_LIT);
        model_draw_lit_simple(m, kOrigin);
        shader_use(SHADER_FIXED);
        image[bumped] = read_view();
    }
    EXPECT_NEAR(pixel_at(40, 32).r, 217, 3);
    EXPECT_LE(max_difference(image[0], image[1]), 3);
    model_free(m);
}

} // namespace
