#pragma once
// A GL window with hollowcrest loaded from the base archive and the shader
// programs built, for the bike and track-object pictures; bikes placed on
// the ground; goldens compared with a tolerance.
//
// RV_UPDATE_GOLDENS=1 rewrites the goldens in the source tree (only on
// purpose, after looking at the pictures in build/bike_draw/).
#include <gtest/gtest.h>
#include "presentation/golden_compare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ode/ode.h>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/shader.h"
#include "platform/support/test_files.h"
#include "platform/volp_test_window.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/track_load.h"

namespace bike_scene {

struct archive_only {
    rv_temp_folder root;
    archive_only()
    {
        std::filesystem::create_directories(root.path() + "/xdg/Rutvane");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }
    ~archive_only() { fs_reset_for_test(); }
};

// Moves a bike from its rest pose to stand at (x, z) turned by yaw about
// the vertical (yaw 0 faces -z), its wheels on the ground.
inline void place(bike* b, float x, float z, float yaw)
{
    const float c = cosf(yaw), s = sinf(yaw);
    const float ground = terrain_height_at(current_ground, x, z) -
                         (b->info.front_wheel_pos[1] - b->info.front_ring_radius - b->info.front_tyre_radius);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, yaw);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float* p = bike_rest_position(&b->info, i);
        const float rx = c * p[0] + s * p[2], rz = -s * p[0] + c * p[2];
        dBodySetPosition(b->bodies[i], x + rx, ground + p[1], z + rz);
        dBodySetRotation(b->bodies[i], R);
        dBodySetLinearVel(b->bodies[i], 0, 0, 0);
        dBodySetAngularVel(b->bodies[i], 0, 0, 0);
    }
}

inline std::vector<unsigned char> read_rgb(int W, int H)
{
    std::vector<unsigned char> px((size_t)W * H * 3), flipped((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)y * W * 3], &px[(size_t)(H - 1 - y) * W * 3], (size_t)W * 3);
    return flipped;  // rows top to bottom
}

// Fewer than 1 pixel in 100 off by more than 8 in a channel.
inline void compare_golden(const std::vector<unsigned char>& px, int W, int H, const char* name)
{
    golden_compare(px, W, H, name, "bike_draw", 8, 100);
}

// One window and hollowcrest for a whole test file.
struct scene {
    archive_only folders;
    volp_test_gl gl;
    bool loaded = false;
    scene(int W, int H) : gl(W, H)
    {
        if (!gl.window)
            return;
        glx_load_extensions();
        shader_build_all();
        font_load_all();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        loaded = track_load("hollowcrest") == 1;
        physics_world_create();
        bikedraw_wire_hooks();
        render_window_size[0] = W;
        render_window_size[1] = H;
    }
    ~scene()
    {
        if (loaded)
            track_free();
        render_hooks = {};
    }
};

}  // namespace bike_scene
