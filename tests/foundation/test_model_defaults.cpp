// The default models as the game finds them: from the base archive built by
// the data tools, read through the data layer and drawn offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

namespace {

// The build folder (holding zzzz.saf) is the second data folder; the user's
// folder is an empty one of this process, so nothing there can override.
char g_user[64];
const bool g_folders = [] {
    char tmpl[] = "/tmp/rv_model_defaults_XXXXXX";
    const char* user = mkdtemp(tmpl);
    snprintf(g_user, sizeof g_user, "%s", user ? user : "/nonexistent");
    setenv("XDG_DATA_HOME", g_user, 1);
    setenv("RV_HOME", RV_BINARY_DIR, 1);
    if (user)
        atexit([] { rmdir(g_user); });
    return true;
}();

struct statue {
    const char* model;
    const char* texture;
    const char* shape;
    int meshes;
};
const statue kStatues[] = {
    {"@startgate.qd", "@startgate.ppm", "@startgate.shp", 3},
    {"@haybale.qd", "@haybale.png", "@haybale.shp", 1},
    {"@tyrestack.qd", "@tyrestack.png", "@tyrestack.shp", 1},
    {"@tree.qd", "@tree.png", "@tree.shp", 2},
    {"@banner.qd", "@banner.png", "@banner.shp", 2},
};

bool finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

TEST(ModelDefaults, EveryModelLoadsWhole)
{
    ASSERT_TRUE(g_folders);
    for (const statue& s : kStatues) {
        SCOPED_TRACE(s.model);
        model* m = model_get(s.model);
        ASSERT_NE(m, nullptr);
        int meshes = 0;
        for (model* mesh = m; mesh; mesh = mesh->next, meshes++) {
            ASSERT_GT(mesh->triangle_count, 0);
            for (int i = 0; i < 3 * mesh->triangle_count; i++)
                ASSERT_TRUE(mesh->triangles[i] >= 0 && mesh->triangles[i] < mesh->vertex_count);
            for (int i = 0; i < mesh->vertex_count; i++) {
                const float* n = mesh->normals + 3 * i;
                ASSERT_TRUE(finite3(mesh->positions + 3 * i) && finite3(mesh->tangents + 3 * i));
                ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
            }
        }
        EXPECT_EQ(meshes, s.meshes);
        // Standing on its origin: nothing below the ground (the gate's hinge
        // tube reaches a little under its flat bar).
        float lowest = 0;
        for (model* mesh = m; mesh; mesh = mesh->next)
            for (int i = 0; i < mesh->vertex_count; i++)
                lowest = std::min(lowest, mesh->positions[3 * i + 1]);
        EXPECT_GE(lowest, -0.05f);
    }
    // The start gate: the bar lies toward +z, its chrome sheen comes last.
    model* gate = model_get("@startgate.qd");
    EXPECT_EQ(model_has_reflection(gate), 1);
    EXPECT_EQ(gate->next->next->reflective, 1);
    EXPECT_EQ(gate->next->next->kind, -1.0f);
    float zmax = 0;
    for (int i = 0; i < gate->vertex_count; i++)
        zmax = std::max(zmax, gate->positions[3 * i + 2]);
    EXPECT_FLOAT_EQ(zmax, 3.0f);
    // The tree's coarser level comes from the archive's name list.
    model* tree = model_get("@tree.qd");
    ASSERT_NE(tree->next_lod, nullptr);
    EXPECT_FLOAT_EQ(tree->next_lod->lod_distance, 64.0f);
    EXPECT_LT(tree->next_lod->triangle_count + tree->next_lod->next->triangle_count,
              tree->triangle_count + tree->next->triangle_count);
}

// The files are what the writer makes of what the reader reads.
TEST(ModelDefaults, FilesAreTheWritersOwnText)
{
    for (const char* name : {"@startgate.qd", "@tree_lod6.qd", "@banner.qd"}) {
        SCOPED_TRACE(name);
        std::string original;
        data_file* f = fs_open(name, "rb");
        ASSERT_NE(f, nullptr);
        for (int c; (c = fs_getc(f)) >= 0;)
            original += (char)c;
        fs_close(f);
        model* m = model_load(name);
        ASSERT_NE(m, nullptr);
        std::string path = std::string(getenv("XDG_DATA_HOME")) + "/again.qd";
        f = fs_open(path.c_str(), "wb");
        ASSERT_EQ(model_write_qd(f, m, nullptr), 1);
        fs_close(f);
        model_free(m);
        std::string again;
        f = fs_open(path.c_str(), "rb");
        for (int c; (c = fs_getc(f)) >= 0;)
            again += (char)c;
        fs_close(f);
        remove(path.c_str());
        EXPECT_EQ(again, original);
    }
}

// ".shp": the sphere count, then seven numbers per sphere, nothing after;
// the spheres sit inside the model's bounds.
TEST(ModelDefaults, ShapesAreWholeAndOnTheirModels)
{
    for (const statue& s : kStatues) {
        SCOPED_TRACE(s.shape);
        data_file* f = fs_open(s.shape, "rb");
        ASSERT_NE(f, nullptr);
        int count = 0;
        ASSERT_EQ(fs_scanf(f, "%d", &count), 1);
        ASSERT_GT(count, 0);
        model* m = model_get(s.model);
        for (int i = 0; i < count; i++) {
            float v[7];
            ASSERT_EQ(fs_scanf(f, " %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 7);
            EXPECT_GT(v[3], 0);
            EXPECT_GT(v[4], 0);
            EXPECT_GT(v[5], 0);
            EXPECT_GT(v[6], 0);
            // The sphere's centre lies within the model's bounds.
            for (int k = 0; k < 3; k++) {
                float lo = 1e9f, hi = -1e9f;
                for (model* mesh = m; mesh; mesh = mesh->next)
                    for (int j = 0; j < mesh->vertex_count; j++) {
                        lo = std::min(lo, mesh->positions[3 * j + k]);
                        hi = std::max(hi, mesh->positions[3 * j + k]);
                    }
                EXPECT_GE(v[k], lo) << i << " " << k;
                EXPECT_LE(v[k], hi) << i << " " << k;
            }
        }
        char rest[8];
        EXPECT_EQ(fs_scanf(f, " %7s", rest), -1);
        fs_close(f);
    }
}

// Each model drawn with its texture from the archive covers part of the
// view and leaves GL without errors, through both pipelines.
TEST(ModelDefaults, DrawOffscreen)
{
    volp_test_gl gl(64, 64);
    ASSERT_NE(gl.window, nullptr);
    glx_load_extensions();
    ASSERT_EQ(shader_build_all(), 1);
    for (const statue& s : kStatues) {
        SCOPED_TRACE(s.model);
        // Loaded with a context: the display lists are made now.
        model* m = model_load(s.model);
        ASSERT_NE(m, nullptr);
        unsigned tex = tex_get(s.texture);
        ASSERT_NE(tex, 0u);
        int width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_GE(width, 128);
        EXPECT_EQ(width & (width - 1), 0);
        EXPECT_EQ(height & (height - 1), 0);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, middle[3], size = 0;
        for (model* mesh = m; mesh; mesh = mesh->next)
            for (int j = 0; j < 3 * mesh->vertex_count; j++) {
                lo[j % 3] = std::min(lo[j % 3], mesh->positions[j]);
                hi[j % 3] = std::max(hi[j % 3], mesh->positions[j]);
            }
        for (int k = 0; k < 3; k++) {
            middle[k] = (lo[k] + hi[k]) / 2;
            size = std::max(size, hi[k] - lo[k]);
        }
        for (int slot : {(int)SHADER_FIXED, (int)SHADER_LIT}) {
            glViewport(0, 0, 64, 64);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 200);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // Looking at the model's middle from twice its size, a little above.
            glTranslatef(0, 0, -2 * size);
            glRotatef(20, 1, 0, 0);
            glTranslatef(-middle[0], -middle[1], -middle[2]);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, tex);
            shader_use(slot);
            const float at[3] = {0, 0, 0};
            model_draw_lit_simple(m, at);
            shader_use(SHADER_FIXED);
            std::vector<unsigned char> px(64 * 64 * 4);
            glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            int covered = 0;
            for (int i = 0; i < 64 * 64; i++)
                covered += px[4 * i] + px[4 * i + 1] + px[4 * i + 2] > 30;
            EXPECT_GT(covered, 60) << slot;
        }
        glDisable(GL_CULL_FACE);
        model_free(m);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    shader_release_all();
    glx_reset();
}

} // namespace
