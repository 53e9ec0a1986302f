// A driver without GL_ARB_fragment_shader (Mesa told to hide it before the
// context exists): the build reports failure and models draw through the
// fixed-function pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "model_gl_fixtures.h"

using namespace model_fixtures;
using namespace model_gl_fixtures;

namespace {

// Before anything opens a context.
const bool g_override = [] {
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_fragment_shader", 1);
    root();
    return true;
}();

// The window layer's context, or, when it cannot make one on this driver
// (Mesa then offers GL 1.5 only and refuses a request for a newer version),
// a context asked for as GL 1.1 directly.
struct fallback_window {
    volp_window* platform = nullptr;
    SDL_Window* sdl = nullptr;
    SDL_GLContext gl = nullptr;
    fallback_window()
    {
        platform = volp_test_window_open(VIEW, VIEW);
        if (platform)
            return;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        sdl = SDL_CreateWindow("fallback", 0, 0, VIEW, VIEW, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (sdl)
            gl = SDL_GL_CreateContext(sdl);
        if (gl)
            SDL_GL_MakeCurrent(sdl, gl);
    }
    ~fallback_window()
    {
        if (platform)
            volp_test_window_close(platform);
        if (gl)
            SDL_GL_DeleteContext(gl);
        if (sdl)
            SDL_DestroyWindow(sdl);
    }
    bool open() const { return platform || gl; }
};

TEST(GlFallback, NoFragmentShaderMeansFixedFunction)
{
    ASSERT_TRUE(g_override);
    fallback_window window;
    ASSERT_TRUE(window.open());
    glx_load_extensions();
    EXPECT_EQ(gl_caps.fragment_shader, 0);
    EXPECT_EQ(gl_caps.multitexture, 1);
    EXPECT_EQ(shader_build_all(), 0);
    for (int slot = 0; slot < SHADER_SLOT_COUNT; slot++)
        EXPECT_EQ(shader_slots.slots[slot].program, 0u);

    // Without shaders a reflective mesh keeps no display list (the
    // reflection pass rewrites its coordinates); the lit mesh keeps one.
    std::string text = roof_text();
    text += "-1 1 1 1 1 3 1\n0 0 -2 0 0 1 0 0\n1 0 -2 0 0 1 1 0\n0 1 -2 0 0 1 0 1\n0 1 2\n";
    model* m = load_text("fallback_roof.qd", text);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_NE(m->display_list, 0u);
    EXPECT_EQ(m->next->display_list, 0u);

    unsigned tex = paint_texture("fallback/paint.ppm", 255, 200, 100);
    ASSERT_NE(tex, 0u);
    setup_scene();
    glBindTexture(GL_TEXTURE_2D, tex);
    const float origin[3] = {0, 0, 0};
    model_draw_lit_simple(m, origin);
    rgb dark = pixel_at(24, 32), lit = pixel_at(40, 32);
    EXPECT_NEAR(dark.r, 102, 3);
    EXPECT_NEAR(lit.r, 217, 3);
    EXPECT_GT(lit.r, dark.r + 80);

    // The reflection pass computes its coordinates on the CPU.
    const float eye[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m->next->texcoords[0] = -7;
    model_draw_reflection_simple(m, eye, origin, rot);
    EXPECT_NE(m->next->texcoords[0], -7.0f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    model_free(m);
    glx_reset();
}

} // namespace
