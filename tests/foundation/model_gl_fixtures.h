#pragma once
// A small lit scene for the drawing tests: a 64 by 64 view through a
// frustum from the origin down -z, light 0 from the right, and a "roof"
// model of two facing quads whose normals turn toward and away from it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "foundation/texture.h"
#include "model_fixtures.h"
#include "platform/volp_test_window.h"

namespace model_gl_fixtures {

enum { VIEW = 64 };

struct rgb {
    int r, g, b;
};

inline rgb pixel_at(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return rgb{p[0], p[1], p[2]};
}

inline std::vector<unsigned char> read_view(void)
{
    std::vector<unsigned char> out(VIEW * VIEW * 4);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

inline int max_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (i % 4 == 3)
            continue;
        int d = abs((int)a[i] - (int)b[i]);
        worst = d > worst ? d : worst;
    }
    return worst;
}

// Projection, camera at the origin with identity axes, light 0 directional
// from (1, 0, 0.2), no specular light, depth test on.
inline void setup_scene(void)
{
    glViewport(0, 0, VIEW, VIEW);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const float pos[4] = {1, 0, 0.2f, 0};
    const float diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    const float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    const float global[4] = {0.1f, 0.1f, 0.1f, 1};
    const float none[4] = {0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Two quads side by side at z = -2 (pixels 16 to 32 and 32 to 48 across),
// facing the camera; the left one's
// normal turns away from the light, the right one's toward it. Black
// specular colour, so both paths light alike.
inline const char* roof_text(void)
{
    return "QD1\n"
           "1 1 0 0 0 8 4\n"
           "-1 -1 -2  -0.8 0 0.6  0 0\n"
           " 0 -1 -2  -0.8 0 0.6  1 0\n"
           " 0  1 -2  -0.8 0 0.6  1 1\n"
           "-1  1 -2  -0.8 0 0.6  0 1\n"
           " 0 -1 -2   0.8 0 0.6  0 0\n"
           " 1 -1 -2   0.8 0 0.6  1 0\n"
           " 1  1 -2   0.8 0 0.6  1 1\n"
           " 0  1 -2   0.8 0 0.6  0 1\n"
           "0 1 2\n0 2 3\n4 5 6\n4 6 7\n";
}

// A flat-coloured texture through the texture manager (a PPM file in the
// test's data folder; the writer makes its folders).
inline unsigned paint_texture(const char* name, unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char px[4 * 4 * 3];
    for (int i = 0; i < 16; i++) {
        px[3 * i] = r;
        px[3 * i + 1] = g;
        px[3 * i + 2] = b;
    }
    std::string path = model_fixtures::data_path(name);
    if (!img_write_ppm(path.c_str(), px, 4, 4, 255))
        return 0;
    return tex_get(("@" + std::string(name)).c_str());
}

} // namespace model_gl_fixtures
