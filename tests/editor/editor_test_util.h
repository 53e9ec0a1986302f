#pragma once
// A ground in memory with the editor set up on it, a 1024 x 768 window and
// the cursor placed by world point.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/support/track_test_shared.h"
#include "track/track_folder.h"

namespace editor_test {

using track_test::ground_ptr;
using track_test::make_ground;

// Cursor pixel of a world point in the current view.
inline void cursor_at(float x, float z)
{
    const float s = ed_view_scale();
    const float E = ed.g->extent, H = (float)ed_view.height;
    const float px = (x - ed.centre[0]) * H * s / E + (float)(ed_view.width / 2);
    const float pz = (z - ed.centre[1]) * H * s / E + (float)(ed_view.height / 2);
    widget_set_mouse((int)std::lround(px), (int)std::lround(pz));
}

inline void press(int down)
{
    ed_key(menu_keys.cursor_left, down);
}

inline void ticks(int n)
{
    for (int i = 0; i < n; i++)
        ed_update();
}

// A stroke of tool t at (x, z): press, n ticks, release.
inline void stroke(float x, float z, int n = 1)
{
    cursor_at(x, z);
    press(1);
    ticks(n);
    press(0);
}

inline void type(unsigned int code)
{
    ed_key(code, 1);
}

class editor_fixture : public ::testing::Test {
protected:
    ground_ptr g = make_ground();

    // A flat ground of 2^(n+1) cells of c feet at height h.
    void set_up_flat(int n = 8, float c = 2.0f, float h = 10.0f)
    {
        ground_fixture_flat(g.get(), n, c, h);
        start();
    }

    void start()
    {
        track_dir = nullptr;
        menu_key_codes_reset();
        ed_widgets_reset();
        ed_object_hooks = {};
        ed_view = {1024, 768};
        widget_set_mouse(-1, -1);
        ed_init(g.get());
        editor_widgets.zoom.value = 0;
    }

    void TearDown() override { ed_free(); }

    float H(int i, int j) const { return g->heights[i + g->N * j]; }
};

} // namespace editor_test
