/*
 * Runs overlay tests in one offscreen GL window shared by the whole suite. Suite set-up points the
 * data folders at a temporary root before the window is opened and the fonts are loaded, and each
 * test then starts from reset key codes, a fixed field of view and a cleared frame. A test draws,
 * reads the picture back as top-down RGB rows, and checks single pixels or compares it with a
 * golden.
 */
#include "presentation/support/overlay_test.h"
#include "presentation/golden_compare.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "platform/volp_gl.h"
#include "presentation/render_world.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_keys.h"

overlay_data* OverlayTest::data;
volp_test_gl* OverlayTest::gl;

overlay_data::overlay_data()
{
    std::filesystem::create_directories(root.path() + "/xdg/Rutvane");
    setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
    unsetenv("RV_HOME");
    fs_reset_for_test();
}

overlay_data::~overlay_data()
{
    fs_reset_for_test();
}

void OverlayTest::SetUpTestSuite()
{
    data = new overlay_data();
    gl = new volp_test_gl(OVERLAY_W, OVERLAY_H);
    if (!gl->window)
        return;
    glx_load_extensions();
    font_load_all();
}

void OverlayTest::TearDownTestSuite()
{
    // The window goes first and the data folders last, the reverse of the order they were made in.
    delete gl;
    delete data;
    gl = nullptr;
    data = nullptr;
}

void OverlayTest::SetUp()
{
    if (!gl->window)
        GTEST_SKIP() << "no GL window";
    menu_key_codes_reset();
    render_settings.fov = 110;
    overlay_begin_frame();
}

void overlay_begin_frame(float r, float g, float b)
{
    widget_set_window_size(OVERLAY_W, OVERLAY_H);
    render_set_projection(OVERLAY_W, OVERLAY_H);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<unsigned char> overlay_read(void)
{
    const int W = OVERLAY_W, H = OVERLAY_H;
    std::vector<unsigned char> px((size_t)W * H * 3), flipped((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)y * W * 3], &px[(size_t)(H - 1 - y) * W * 3], (size_t)W * 3);
    return flipped;
}

overlay_rgb overlay_pixel(const std::vector<unsigned char>& px, int x, int y)
{
    const unsigned char* p = &px[((size_t)y * OVERLAY_W + x) * 3];
    return {p[0], p[1], p[2]};
}

void overlay_compare_golden(const std::vector<unsigned char>& px, const char* name)
{
    // At 320x240 a share of 200 lets up to 384 pixels be off by more than 3.
    golden_compare(px, OVERLAY_W, OVERLAY_H, name, "overlays", 3, 200);
}
