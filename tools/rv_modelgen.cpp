// rv_modelgen: the default models with their textures and collision shapes,
// built from our own geometry: the start gate ("startgate.qd", ".ppm",
// ".shp") and the statues hay bale, tyre stack (both with normal maps), tree
// (with a coarser level "tree_lod6.qd", drawn from 64 ft) and banner.
//
// Units are feet, y up, each model standing on its origin. The start gate is
// the gate's bar: hinged along x at the origin and lying flat toward +z (the
// riders' side); the race raises it about x by up to 3/16 of a half turn.
//
// usage: rv_modelgen <font folder> <output folder>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "tools/modelgen_mesh.h"
#include "tools/modelgen_textures.h"

using namespace modelgen;
using rv_draw::rgb;

namespace {

const float PI = 3.14159265358979324f;

struct sphere {
    float x, y, z, radius;
};

struct shape {
    float friction, spring, damper;
    std::vector<sphere> spheres;
};

std::string g_out;
std::string g_font_dir;

bool write_model(const std::string& file, model* m)
{
    std::string path = g_out + "/" + file;
    data_file* f = fs_open(path.c_str(), "wb");
    // The flush reports a write that failed (a full disk, say).
    bool ok = f && model_write_qd(f, m, nullptr) && fs_flush(f) == 0;
    if (f)
        fs_close(f);
    model_free(m);
    if (!ok)
        fprintf(stderr, "rv_modelgen: can't write %s\n", path.c_str());
    return ok;
}

// A ".ppm" or a ".png" texture, by the file's name.
bool write_texture(const std::string& file, const canvas& cv)
{
    std::string path = g_out + "/" + file;
    std::vector<unsigned char> px = cv.bytes(3);
    bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    bool ok = png ? img_write_png(path.c_str(), px.data(), cv.w, cv.h, 3, 8, nullptr, 0) == 1
                  : img_write_ppm(path.c_str(), px.data(), cv.w, cv.h, 255) == 1;
    if (!ok)
        fprintf(stderr, "rv_modelgen: can't write %s\n", path.c_str());
    return ok;
}

// A tangent-space normal map from the brightness of a texture taken as
// height: x along u (right in the image), y up the image, z out of the
// surface; `depth` scales the bumps.
canvas normal_map(const canvas& cv, float depth)
{
    canvas out(cv.w, cv.h);
    auto height = [&](int x, int y) {
        x = (x + cv.w) % cv.w;
        y = y < 0 ? 0 : (y >= cv.h ? cv.h - 1 : y);
        const rgba& p = cv.at(x, y);
        return 0.3f * p.r + 0.59f * p.g + 0.11f * p.b;
    };
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float dx = (height(x + 1, y) - height(x - 1, y)) * 0.5f * depth;
            float dy = (height(x, y + 1) - height(x, y - 1)) * 0.5f * depth;
            vec3 n = normalised({-dx, dy, 1});
            out.at(x, y) = rgba{n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1};
        }
    return out;
}

// ".shp": the sphere count, then centre, radius, friction, spring, damper.
bool write_shape(const std::string& file, const shape& s)
{
    std::string path = g_out + "/" + file;
    data_file* f = fs_open(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "rv_modelgen: can't write %s\n", path.c_str());
        return false;
    }
    fs_printf(f, "%d\n", (int)s.spheres.size());
    for (const sphere& p : s.spheres)
        fs_printf(f, "%g %g %g %g %g %g %g\n", p.x, p.y, p.z, p.radius, s.friction, s.spring, s.damper);
    bool ok = fs_flush(f) == 0;
    fs_close(f);
    if (!ok)
        fprintf(stderr, "rv_modelgen: can't write %s\n", path.c_str());
    return ok;
}

// Chains meshes into one model (reflective meshes last, as the reader wants).
model* chain(std::vector<model*> meshes)
{
    for (size_t i = 1; i < meshes.size(); i++)
        meshes[i - 1]->next = meshes[i];
    for (model* m : meshes)
        meshes[0]->reflective |= m->reflective;
    return meshes[0];
}

std::string font_path(const char* file)
{
    return g_font_dir + "/" + file;
}

// A circle of the given radius round (a, b), `steps` points plus the first
// again, v from py0 to py1.
std::vector<profile_point> circle(float ca, float cb, float r, int steps, float py0, float py1,
                                  float start = 0)
{
    std::vector<profile_point> out;
    for (int i = 0; i <= steps; i++) {
        float t = start + 2 * PI * (float)i / (float)steps;
        out.push_back({ca + r * std::cos(t), cb + r * std::sin(t), std::cos(t), std::sin(t),
                       py0 + (py1 - py0) * (float)i / (float)steps});
    }
    return out;
}

// ---- start gate --------------------------------------------------------------

const float GATE_HALF_WIDTH = 1.6f, GATE_LENGTH = 3.0f, GATE_THICKNESS = 0.1f;

canvas startgate_texture()
{
    canvas cv(256, 256);
    // Plate top, the hinge at the image top: seen from the riders' side the
    // raised plate reads upright. Hazard stripes along the free end.
    paint(cv, 0, 0, 256, 128, [](float x, float y) {
        rgba c = shade(rgb(236, 188, 32), 0.92f + 0.12f * value_noise(x, y, 6, 1));
        if (y >= 106) {
            bool black = (int)std::floor((x + y) / 14.0f) % 2 == 0;
            c = black ? rgb(24, 24, 26) : rgb(240, 196, 40);
        } else if (y >= 103) {
            c = rgb(30, 30, 30);
        }
        return c;
    });
    rv_draw::font bold(font_path("DejaVuSans-Bold.ttf"), 40);
    bold.draw_centered(cv, 128, 72, "RUTVANE", rgb(20, 36, 92));
    for (float bx : {10.0f, 246.0f})
        for (float by : {10.0f, 94.0f})
            cv.disc(bx, by, 3.2f, rgb(90, 84, 70));
    // Plate underside: galvanised steel with three ribs.
    paint(cv, 0, 128, 256, 192, [](float x, float y) {
        float g = 0.52f + 0.08f * value_noise(x * 0.05f, y, 1.5f, 2) + 0.05f * value_noise(x, y, 3, 3);
        bool rib = std::fmod(x, 64.0f) < 5.0f;
        return rib ? rgba{g * 0.7f, g * 0.7f, g * 0.72f, 1} : rgba{g, g, g * 1.03f, 1};
    });
    // Edges: dark paint; hinge tube: bright steel shaded round the tube.
    paint(cv, 0, 192, 256, 224, [](float x, float y) {
        float g = 0.16f + 0.05f * value_noise(x, y, 4, 4);
        return rgba{g, g, g, 1};
    });
    paint(cv, 0, 224, 256, 256, [](float x, float y) {
        float t = (y - 224) / 32.0f;
        float g = 0.55f + 0.25f * std::sin(t * PI) + 0.04f * value_noise(x * 0.1f, y, 1, 5);
        return rgba{g, g, g * 1.04f, 1};
    });
    return cv;
}

bool make_startgate()
{
    const texture_space ts{256, 256};
    const float h = GATE_THICKNESS, L = GATE_LENGTH, w = GATE_HALF_WIDTH;
    mesh plate;
    // The slab's cross-section in (y, z), each face its own part of the texture.
    std::vector<profile_point> prof = {
        {h, 0, 1, 0, 0},             {h, L, 1, 0, 128},          // top, hinge at the image top
        {h, L, 0, 1, 200, true},     {0, L, 0, 1, 208},          // free end
        {0, L, -1, 0, 128, true},    {0, 0, -1, 0, 192},         // underside
        {0, 0, 0, -1, 208, true},    {h, 0, 0, -1, 216},         // hinge side
    };
    extrude(plate, prof, -w, w, 0, 256, ts, xform(), [&](float a, float b, float* px, float* py) {
        *px = 8 + 240 * b / L;
        *py = 196 + 24 * a / h;
    });
    mesh hinge;
    extrude(hinge, circle(0.05f, 0, 0.09f, 12, 224, 256), -w - 0.1f, w + 0.1f, 0, 256, ts, xform(),
            [](float a, float b, float* px, float* py) {
                *px = 128 + 100 * b;
                *py = 240 - 100 * (a - 0.05f);
            });
    model* m = chain({to_model(plate, "startgate", 24, 0.25f, 0.25f, 0.22f, 1),
                      to_model(hinge, "startgate", 48, 0.6f, 0.6f, 0.6f, 1),
                      // The chrome sheen over the lit tube.
                      to_model(hinge, "startgate", MODEL_KIND_REFLECTIVE, 0.9f, 0.9f, 1.0f, 0.45f)});
    shape s{0.8f, 20000, 2000, {}};
    for (int i = 0; i < 5; i++)
        for (float x : {-1.2f, -0.4f, 0.4f, 1.2f})
            s.spheres.push_back({x, 0.05f, 0.3f + 0.6f * (float)i, 0.25f});
    return write_model("startgate.qd", m) && write_texture("startgate.ppm", startgate_texture()) &&
           write_shape("startgate.shp", s);
}

// ---- hay bale ----------------------------------------------------------------

canvas haybale_texture()
{
    canvas cv(256, 256);
    paint(cv, 0, 0, 256, 160, [](float x, float y) {
        rgba c = straw(x, y, 11);
        // Two twine bands round the bale.
        for (float band : {72.0f, 184.0f}) {
            float d = std::fabs(x - band);
            if (d < 2.5f)
                c = mix(rgb(96, 64, 30), c, d / 2.5f * 0.6f);
        }
        return c;
    });
    // The cut ends: short stalks seen end on.
    paint(cv, 0, 160, 256, 256, [](float x, float y) {
        rgba c = shade(straw(y * 3.1f, x * 0.7f, 12), 0.9f);
        if (hash01((int)x, (int)y, 13) > 0.93f)
            c = shade(c, 0.6f);
        return c;
    });
    return cv;
}

bool make_haybale()
{
    const texture_space ts{256, 256};
    mesh m;
    // 4 ft long (x), 1.6 ft high, 2 ft deep, with rounded long edges.
    extrude(m, rounded_rect(0, -1, 1.6f, 1, 0.22f, 3, 0, 160), -2, 2, 0, 256, ts, xform(),
            [](float a, float b, float* px, float* py) {
                *px = 128 + 120 * b;
                *py = 208 - 55 * (a - 0.8f);
            });
    shape s{0.9f, 20000, 2000, {}};
    for (float x : {-1.3f, -0.45f, 0.45f, 1.3f})
        for (float z : {-0.25f, 0.25f})
            s.spheres.push_back({x, 0.8f, z, 0.75f});
    const canvas texture = haybale_texture();
    return write_model("haybale.qd", to_model(m, "haybale", 4, 0.08f, 0.07f, 0.04f, 1)) &&
           write_texture("haybale.png", texture) && write_texture("haybale_norm.png", normal_map(texture, 4)) &&
           write_shape("haybale.shp", s);
}

// ---- tyre stack ----------------------------------------------------------------

const float TYRE_RING = 1.0f, TYRE_TUBE = 0.4f;

canvas tyrestack_texture()
{
    canvas cv(128, 128);
    // Rows round the tube: 0 the inside, 64 the tread, 128 the inside again.
    paint(cv, 0, 0, 128, 128, [](float x, float y) {
        bool painted = x >= 64;
        rgba c = rubber(x, y, 21);
        if (y > 52 && y < 76) {
            // Tread blocks across the crown, staggered, with dark grooves.
            int row = (int)((y - 52) / 8);
            float along = std::fmod(x + (row % 2) * 3.0f, 6.0f);
            c = along < 1.2f || std::fmod(y - 52, 8.0f) < 1.0f ? shade(c, 0.45f) : shade(c, 1.35f);
        } else if (std::fabs(y - 36) < 1.2f || std::fabs(y - 92) < 1.2f) {
            c = shade(c, 1.8f); // sidewall ring
        }
        if (painted) {
            float scuff = value_noise(x, y, 3, 22);
            c = mix(rgb(214, 214, 206), c, scuff > 0.8f ? 0.55f : 0.06f);
        }
        return c;
    });
    return cv;
}

bool make_tyrestack()
{
    const texture_space ts{128, 128};
    mesh m;
    for (int i = 0; i < 3; i++) {
        float yc = TYRE_TUBE + 0.8f * (float)i;
        std::vector<profile_point> prof;
        // From the inside of the tube round over the tread, 16 steps.
        for (int k = 0; k <= 16; k++) {
            float t = PI + 2 * PI * (float)k / 16.0f;
            prof.push_back({TYRE_RING + TYRE_TUBE * std::cos(t), yc + TYRE_TUBE * std::sin(t), std::cos(t),
                            std::sin(t), 128.0f * (float)k / 16.0f});
        }
        float px0 = i == 1 ? 64 : 0;
        lathe(m, prof, 24, px0, px0 + 64, ts, xform());
    }
    shape s{0.7f, 15000, 1500, {}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 8; k++) {
            float t = 2 * PI * (float)k / 8.0f;
            s.spheres.push_back({TYRE_RING * std::cos(t), TYRE_TUBE + 0.8f * (float)i, TYRE_RING * std::sin(t),
                                 0.42f});
        }
    const canvas texture = tyrestack_texture();
    return write_model("tyrestack.qd", to_model(m, "tyrestack", 6, 0.1f, 0.1f, 0.1f, 1)) &&
           write_texture("tyrestack.png", texture) && write_texture("tyrestack_norm.png", normal_map(texture, 6)) &&
           write_shape("tyrestack.shp", s);
}

// ---- tree ------------------------------------------------------------------------

canvas tree_texture()
{
    canvas cv(256, 256);
    paint(cv, 0, 0, 64, 256, [](float x, float y) { return bark(x, y); });
    paint(cv, 64, 0, 256, 256, [](float x, float y) { return leaves(x, y, 0.75f + 0.25f * (1 - y / 256)); });
    return cv;
}

struct cone {
    float base_y, radius, top_y;
};

// Trunk and cones; `segments` round, fewer for the coarse level.
model* tree_model(int trunk_segments, int segments, const std::vector<cone>& cones)
{
    const texture_space ts{256, 256};
    mesh trunk;
    const float r0 = 0.45f, r1 = 0.28f, top = 6.0f;
    vec3 side = normalised({top, r0 - r1, 0}); // outward, tilted up by the taper
    lathe(trunk, {{r0, 0, side.x, side.y, 256}, {r1, top, side.x, side.y, 0}}, trunk_segments, 0, 64, ts,
          xform());
    mesh leaves_mesh;
    for (size_t c = 0; c < cones.size(); c++) {
        const cone& k = cones[c];
        float height = k.top_y - k.base_y;
        vec3 slant = normalised({height, k.radius, 0}); // outward and up
        std::vector<profile_point> prof = {
            {0, k.base_y, 0, -1, 250},
            {k.radius, k.base_y, 0, -1, 256},
            {k.radius, k.base_y, slant.x, slant.y, 250, true},
            {0, k.top_y, slant.x, slant.y, 4},
        };
        lathe(leaves_mesh, prof, segments, 64, 256, ts, xform(),
              [c](int step) { return 0.82f + 0.32f * hash01(step, (int)c, 51); });
    }
    return chain({to_model(trunk, "tree", 2, 0.04f, 0.04f, 0.03f, 1),
                  to_model(leaves_mesh, "tree", 3, 0.05f, 0.08f, 0.05f, 1)});
}

bool make_tree()
{
    const std::vector<cone> full = {{3.5f, 4.2f, 9.0f}, {6.5f, 3.4f, 11.5f}, {9.5f, 2.4f, 14.0f}};
    const std::vector<cone> coarse = {{3.5f, 4.0f, 10.0f}, {8.0f, 2.8f, 14.0f}};
    shape s{0.6f, 20000, 2000, {}};
    for (float y : {0.5f, 1.4f, 2.3f, 3.2f})
        s.spheres.push_back({0, y, 0, 0.5f});
    return write_model("tree.qd", tree_model(10, 14, full)) &&
           write_model("tree_lod6.qd", tree_model(5, 7, coarse)) &&
           write_texture("tree.png", tree_texture()) && write_shape("tree.shp", s);
}

// ---- banner ------------------------------------------------------------------------

const float BANNER_HALF = 4.85f, BANNER_LOW = 4.0f, BANNER_HIGH = 6.6f, POLE_X = 5.0f;

canvas banner_texture()
{
    canvas cv(256, 128);
    paint(cv, 0, 0, 256, 96, [](float x, float y) {
        rgba c = shade(rgb(246, 244, 236), 0.95f + 0.05f * value_noise(x, y, 3, 61));
        if (x < 6 || x > 250 || y < 6 || y > 90)
            c = rgb(196, 28, 32);
        return c;
    });
    rv_draw::font bold(font_path("DejaVuSans-Bold.ttf"), 44, 0.9f);
    bold.draw_centered(cv, 128, 56, "RUTVANE", rgb(196, 28, 32));
    rv_draw::font plain(font_path("DejaVuSans.ttf"), 16);
    plain.draw_centered(cv, 128, 80, "MOTOCROSS", rgb(28, 28, 34));
    paint(cv, 0, 96, 256, 128, [](float x, float y) {
        bool band = std::fmod(x, 32.0f) < 16.0f;
        float g = band ? 0.85f : 0.25f;
        g *= 0.9f + 0.1f * value_noise(x, y, 2, 62);
        return rgba{g, g, g, 1};
    });
    return cv;
}

bool make_banner()
{
    const texture_space ts{256, 128};
    mesh cloth;
    // A gently waving sheet, printed on both sides (the back mirrored so it
    // reads the right way round).
    const int cols = 12, rows = 2;
    for (int side = 0; side < 2; side++) {
        std::vector<int> grid;
        for (int j = 0; j <= rows; j++)
            for (int i = 0; i <= cols; i++) {
                float t = (float)i / (float)cols;
                float x = -BANNER_HALF + 2 * BANNER_HALF * t;
                float y = BANNER_LOW + (BANNER_HIGH - BANNER_LOW) * (float)j / (float)rows;
                float z = 0.12f * std::sin(2 * PI * t * 1.5f);
                float dz = 0.12f * 2 * PI * 1.5f / (2 * BANNER_HALF) * std::cos(2 * PI * t * 1.5f);
                vec3 n = normalised({-dz, 0, 1});
                if (side)
                    n = n * -1.0f;
                float px = side ? 256 * (1 - t) : 256 * t;
                float py = 96.0f * (1 - (float)j / (float)rows);
                grid.push_back(cloth.add({x, y, z}, n, ts.u(px), ts.v(py)));
            }
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < cols; i++) {
                int a = j * (cols + 1) + i;
                cloth.quad(grid[a], grid[a + 1], grid[a + cols + 2], grid[a + cols + 1]);
            }
    }
    mesh poles;
    for (float x : {-POLE_X, POLE_X}) {
        std::vector<profile_point> prof = {{0.12f, 0, 1, 0, 128},
                                           {0.12f, 7.0f, 1, 0, 96},
                                           {0.12f, 7.0f, 0, 1, 100, true},
                                           {0, 7.05f, 0, 1, 96}};
        lathe(poles, prof, 8, 0, 256, ts, translate(x, 0, 0));
    }
    shape s{0.6f, 20000, 2000, {}};
    for (float x : {-POLE_X, POLE_X})
        for (int i = 0; i < 12; i++)
            s.spheres.push_back({x, 0.3f + 0.6f * (float)i, 0, 0.3f});
    return write_model("banner.qd", chain({to_model(cloth, "banner", 2, 0.05f, 0.05f, 0.05f, 1),
                                           to_model(poles, "banner", 32, 0.5f, 0.5f, 0.5f, 1)})) &&
           write_texture("banner.png", banner_texture()) && write_shape("banner.shp", s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rv_modelgen <font folder> <output folder>\n");
        return 2;
    }
    g_font_dir = argv[1];
    g_out = argv[2];
    bool ok = make_startgate() && make_haybale() && make_tyrestack() && make_tree() && make_banner();
    return ok ? 0 : 1;
}
