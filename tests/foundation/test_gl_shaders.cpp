// The capability probe and the GLSL programs on a real context (llvmpipe).
#include <gtest/gtest.h>

#include <string>

#include "foundation/gl_ext.h"
#include "foundation/shader.h"
#include "model_fixtures.h"
#include "platform/volp_test_window.h"

using namespace model_fixtures;

namespace {

const std::string& g_root = root();

TEST(GlExtensions, WholeWordSearch)
{
    struct {
        const char* extensions;
        int found;
    } cases[] = {
        {"GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_EXT_foo", 1},
        {"GL_EXT_foo GL_ARB_multitexture", 1},
        {"GL_EXT_foo GL_ARB_multitexture GL_EXT_bar", 1},
        {"GL_ARB_multitexturex GL_EXT_foo", 0},       // only the start of a longer word
        {"xGL_ARB_multitexture", 0},                  // only the end of a longer word
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", 1}, // skipped, then found
        {"GL_ARB_multitextur", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glx_has_extension(c.extensions, "GL_ARB_multitexture"), c.found) << c.extensions;
    EXPECT_EQ(glx_has_extension(nullptr, "GL_ARB_multitexture"), 0);
}

TEST(GlExtensions, ProbeOnLlvmpipe)
{
    start_log();
    volp_test_gl gl;
    ASSERT_NE(gl.window, nullptr);
    glx_load_extensions();
    EXPECT_EQ(gl_caps.context, 1);
    EXPECT_EQ(gl_caps.multitexture, 1);
    EXPECT_EQ(gl_caps.texture_units, 8);
    EXPECT_EQ(gl_caps.vertex_shader, 1);
    EXPECT_EQ(gl_caps.fragment_shader, 1);
    EXPECT_EQ(gl_caps.framebuffer_object, 1);
    EXPECT_EQ(gl_caps.generate_mipmap, 1);
    EXPECT_NE(std::string(gl_caps.renderer).find("llvmpipe"), std::string::npos);
    EXPECT_NE(log_text().find("] 8 texture units\n"), std::string::npos);
    // Entry points of every extension the driver has.
    EXPECT_NE(gl_ext_procs.glActiveTextureARB, nullptr);
    EXPECT_NE(gl_ext_procs.glMultiTexCoord3fvARB, nullptr);
    EXPECT_NE(gl_ext_procs.glGenerateMipmapEXT, nullptr);
    EXPECT_NE(gl_ext_procs.glCreateProgramObjectARB, nullptr);
    EXPECT_NE(gl_ext_procs.glVertexAttrib4NubARB, nullptr);
    EXPECT_NE(gl_ext_procs.glGetAttribLocationARB, nullptr);
    glx_reset();
}

class GlShaders : public testing::Test {
protected:
    volp_test_gl gl;
    void SetUp() override
    {
        start_log();
        ASSERT_NE(gl.window, nullptr);
        glx_load_extensions();
    }
    void TearDown() override
    {
        shader_release_all();
        glx_reset();
    }
};

TEST_F(GlShaders, AllFiveBuildAndSwitch)
{
    ASSERT_EQ(shader_build_all(), 1);
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++)
        EXPECT_NE(shader_slots.slots[slot].program, 0u) << slot;
    EXPECT_EQ(shader_slots.slots[0].program, 0u);
    EXPECT_EQ(shader_slots.current, SHADER_FIXED);
    EXPECT_EQ(gl_caps.fragment_shader, 1);

    // The samplers point at units 1 and 2.
    GLint unit = -1;
    GLhandleARB spec = shader_slots.slots[SHADER_NORM_SPEC_LIT].program;
    gl_ext_procs.glGetUniformivARB(spec, gl_ext_procs.glGetUniformLocationARB(spec, "smap"), &unit);
    EXPECT_EQ(unit, 2);
    gl_ext_procs.glGetUniformivARB(spec, gl_ext_procs.glGetUniformLocationARB(spec, "nmap"), &unit);
    EXPECT_EQ(unit, 1);

    int switches = shader_slots.switches;
    shader_use(SHADER_LIT);
    EXPECT_EQ(shader_slots.switches, switches + 1);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ((GLhandleARB)current, shader_slots.slots[SHADER_LIT].program);
    // The current slot, a slot past the last, a negative slot: nothing.
    for (int slot : {(int)SHADER_LIT, 6, -1, 1000}) {
        shader_use(slot);
        EXPECT_EQ(shader_slots.current, SHADER_LIT);
        EXPECT_EQ(shader_slots.switches, switches + 1);
    }
    // Without the entry points, nothing either.
    auto use = gl_ext_procs.glUseProgramObjectARB;
    gl_ext_procs.glUseProgramObjectARB = nullptr;
    shader_use(SHADER_ENV);
    gl_ext_procs.glUseProgramObjectARB = use;
    EXPECT_EQ(shader_slots.current, SHADER_LIT);
    shader_use(SHADER_FIXED);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlShaders, EnvironmentMatrixIsRowMajor)
{
    ASSERT_EQ(shader_build_all(), 1);
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader_set_envmat(m);
    EXPECT_EQ(shader_slots.current, SHADER_FIXED);
    for (int slot : {(int)SHADER_ENV, (int)SHADER_NORM_ENV}) {
        GLhandleARB p = shader_slots.slots[slot].program;
        ASSERT_GE(shader_slots.envmat_location[slot], 0);
        float got[9];
        gl_ext_procs.glGetUniformfvARB(p, shader_slots.envmat_location[slot], got);
        // GL hands matrices back column by column: the first column is
        // the first number of every row.
        const float columns[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(got[i], columns[i]) << slot << " " << i;
    }
}

TEST_F(GlShaders, BrokenSourceLeavesNoProgramAndLogsTheCompiler)
{
    shader_slot slot = {7, 7, 7};
    const char* bad = "#version 110\nvoid main() { gl_FragColor = vec4(1); undeclared = 2.0; }\n";
    EXPECT_EQ(shader_compile_program(&slot, shader_sources[0].vertex, bad, "broken"), 0);
    EXPECT_EQ(slot.program, 0u);
    EXPECT_EQ(slot.vertex, 0u);
    EXPECT_EQ(slot.fragment, 0u);
    std::string log = log_text();
    size_t at = log.find("fragment shader status for broken:\n");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("undeclared", at), std::string::npos) << log;

    // Int constants where floats belong are refused by GLSL 1.10 too.
    EXPECT_EQ(shader_compile_program(&slot, shader_sources[0].vertex,
                                     "#version 110\nvoid main() { float a = 2; gl_FragColor = vec4(a); }\n",
                                     "int_constant"),
              0);
}

// One program that fails stops the whole build: nothing is left, the shader
// flags are cleared, and the log holds the failing program's text.
TEST_F(GlShaders, OneFailureLeavesNoProgramAtAll)
{
    shader_source saved = shader_sources[SHADER_NORM_ENV - 1];
    // Links only when main is there: this fragment shader has none.
    shader_sources[SHADER_NORM_ENV - 1].fragment = "#version 110\nvoid helper() {}\n";
    int built = shader_build_all();
    shader_sources[SHADER_NORM_ENV - 1] = saved;
    EXPECT_EQ(built, 0);
    for (int slot = 0; slot < SHADER_SLOT_COUNT; slot++) {
        EXPECT_EQ(shader_slots.slots[slot].program, 0u) << slot;
        EXPECT_EQ(shader_slots.slots[slot].vertex, 0u) << slot;
        EXPECT_EQ(shader_slots.slots[slot].fragment, 0u) << slot;
    }
    EXPECT_EQ(gl_caps.fragment_shader, 0);
    EXPECT_EQ(gl_caps.vertex_shader, 0);
    EXPECT_NE(log_text().find("link status for norm_env:\n"), std::string::npos) << log_text();
    // Without the flags, nothing is built.
    EXPECT_EQ(shader_build_all(), 0);
}

} // namespace
