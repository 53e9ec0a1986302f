// rv_trackview: pictures of a track folder's ground, to look the course over.
//
//   rv_trackview TRACK OUTPUT_PREFIX
//
// Finds its data as the game does (the game's own data check: your data
// folder, then RV_HOME or the tool's own folder, with the base archive),
// loads the track folder TRACK through the game's own track loader (ground,
// timing gates, scenery, lighting), prints every warning the game would give
// on standard error, and writes three PNG images:
//   PREFIX-heights.png  the heights, hill-shaded and coloured by height, with
//                       a contour line every 5 ft (2 pixels per cell)
//   PREFIX-tiles.png    the tile map, each tile in its texture's mean colour
//                       (4 pixels per tile)
//   PREFIX-ground.png   the tile textures under the shading, roughly as the
//                       ground looks from above (1 pixel per foot)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "bike/statue_contacts.h"
#include "track/ground.h"
#include "track/track_load.h"

namespace {

// What the loader says goes to the track maker.
void print_message(const char* text)
{
    std::string m = text;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    if (m.rfind("Terrain texture rendering", 0) != 0)
        fprintf(stderr, "rv_trackview: %s\n", m.c_str());
}

uint8_t byte_of(float v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : lrintf(v))); }

bool write_rgb(const std::string& name, const std::vector<uint8_t>& rgb, int w, int h)
{
    if (!img_write_png(name.c_str(), rgb.data(), w, h, 3, 8, nullptr, 0)) {
        fprintf(stderr, "rv_trackview: can't write %s\n", name.c_str());
        return false;
    }
    printf("%s\n", name.c_str());
    return true;
}

// Hypsometric colour: valley green through brown to pale rim.
void height_colour(float t, float out[3])
{
    static const float stops[5][3] = {
        {70, 120, 70}, {150, 160, 90}, {170, 130, 80}, {150, 110, 90}, {235, 230, 220}};
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    float f = t * 4;
    int i = (int)f;
    if (i > 3)
        i = 3;
    float u = f - (float)i;
    for (int c = 0; c < 3; c++)
        out[c] = stops[i][c] + (stops[i + 1][c] - stops[i][c]) * u;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rv_trackview TRACK OUTPUT_PREFIX (the data folders as for the game: yours, then "
                        "RV_HOME or this tool's folder)\n");
        return 2;
    }
    const std::string track = argv[1], prefix = argv[2];
    if (!fs_data_name_is_safe(("@" + track).c_str())) {
        fprintf(stderr, "rv_trackview: '%s' is not a track folder's name\n", track.c_str());
        return 2;
    }
    // The game's own data check, without taking over the game's log: the
    // same folders and the same base archive, so the same files are found.
    if (!fs_find_game_data()) {
        std::string folders;
        for (int n = 0; fs_data_dir(n); n++)
            folders += std::string(n ? ", " : "") + fs_data_dir(n);
        fprintf(stderr, "rv_trackview: Can't find game data: no base archive zzzz.saf of this build in the data "
                        "folders (%s)\n", folders.empty() ? "none" : folders.c_str());
        return 1;
    }
    msg_set_listener(print_message);
    // Statues get their collision shapes as in the game, so a missing shape
    // file is named here too.
    statue_contacts_connect();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    if (!track_load(track.c_str())) {
        fprintf(stderr, "rv_trackview: @%s does not load\n", track.c_str());
        return 1;
    }
    ground* g = current_ground;
    const int N = g->N, T = 1 << g->n;
    const float c = g->cell_size;
    const float span = g->max_height > g->min_height ? g->max_height - g->min_height : 1;

    // Mean colour of each tile type's texture (inner part).
    std::vector<float> mean((size_t)g->tile_type_count * 3, 128);
    for (int t = 0; t < g->tile_type_count; t++) {
        const uint8_t* img = g->tile_image[t];
        int w = g->tile_image_w[t], h = g->tile_image_h[t];
        if (!img)
            continue;
        double s[3] = {0, 0, 0};
        int count = 0;
        for (int y = h / 16; y < h - h / 16; y++)
            for (int x = w / 16; x < w - w / 16; x++) {
                for (int ch = 0; ch < 3; ch++)
                    s[ch] += img[((size_t)y * w + x) * 4 + ch];
                count++;
            }
        for (int ch = 0; ch < 3; ch++)
            mean[t * 3 + ch] = (float)(s[ch] / count);
    }

    // Heights.
    {
        const int S = 2;
        const int W = (N - 1) * S;
        std::vector<uint8_t> rgb((size_t)W * W * 3);
        const float light[3] = {-0.5f, 0.75f, -0.45f};
        for (int y = 0; y < W; y++)
            for (int x = 0; x < W; x++) {
                float wx = (x + 0.5f) * c / S, wz = (y + 0.5f) * c / S;
                float h = terrain_height_at(g, wx, wz);
                float n[3];
                terrain_normal_at(g, wx, wz, n);
                float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                float lit = (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / len;
                lit = 0.45f + 0.75f * (lit > 0 ? lit : 0);
                float col[3];
                height_colour((h - g->min_height) / span, col);
                // Contours every 5 ft: darken where a band boundary passes.
                float hx = terrain_height_at(g, wx + c / S, wz), hz = terrain_height_at(g, wx, wz + c / S);
                bool contour = floorf(h / 5) != floorf(hx / 5) || floorf(h / 5) != floorf(hz / 5);
                float k = contour ? 0.55f : 1.0f;
                // The course shows through in its own colour.
                int tile = g->tile_map[(int)(wx / g->tile_size) + (size_t)T * (int)(wz / g->tile_size)];
                const float* m = &mean[(size_t)tile * 3];
                float dirt = m[0] > m[1] ? 0.6f : 0.0f;
                for (int ch = 0; ch < 3; ch++)
                    col[ch] = col[ch] + (m[ch] * 1.3f - col[ch]) * dirt;
                uint8_t* o = &rgb[((size_t)y * W + x) * 3];
                for (int ch = 0; ch < 3; ch++)
                    o[ch] = byte_of(col[ch] * lit * k);
            }
        if (!write_rgb(prefix + "-heights.png", rgb, W, W))
            return 1;
    }

    // Tile map.
    {
        const int S = 4;
        const int W = T * S;
        std::vector<uint8_t> rgb((size_t)W * W * 3);
        for (int y = 0; y < W; y++)
            for (int x = 0; x < W; x++) {
                int t = g->tile_map[(x / S) + (size_t)T * (y / S)];
                uint8_t* o = &rgb[((size_t)y * W + x) * 3];
                for (int ch = 0; ch < 3; ch++)
                    o[ch] = byte_of(mean[t * 3 + ch]);
            }
        if (!write_rgb(prefix + "-tiles.png", rgb, W, W))
            return 1;
    }

    // Ground: the textures' inner parts stretched over their tiles, times
    // twice the shading (128 = full light), as the ground textures show it.
    {
        const int W = (int)g->extent;  // one pixel per foot
        std::vector<uint8_t> rgb((size_t)W * W * 3);
        const float ts = g->tile_size;
        for (int y = 0; y < W; y++)
            for (int x = 0; x < W; x++) {
                float wx = x + 0.5f, wz = y + 0.5f;
                int tx = (int)(wx / ts), tz = (int)(wz / ts);
                int t = g->tile_map[tx + (size_t)T * tz];
                const uint8_t* img = g->tile_image[t];
                float col[3] = {128, 128, 128};
                if (img) {
                    int w = g->tile_image_w[t], h = g->tile_image_h[t];
                    float u = wx / ts - (float)tx, v = wz / ts - (float)tz;
                    int sx = (int)((0.0625f + 0.875f * u) * (float)w), sy = (int)((0.0625f + 0.875f * v) * (float)h);
                    const uint8_t* p = img + ((size_t)sy * w + sx) * 4;
                    col[0] = p[0];
                    col[1] = p[1];
                    col[2] = p[2];
                }
                int vi = (int)(wx / c + 0.5f), vj = (int)(wz / c + 0.5f);
                const uint8_t* s = g->shading + 3 * ((size_t)vi + (size_t)N * vj);
                uint8_t* o = &rgb[((size_t)y * W + x) * 3];
                for (int ch = 0; ch < 3; ch++)
                    o[ch] = byte_of(col[ch] * (float)s[ch] / 128.0f);
            }
        if (!write_rgb(prefix + "-ground.png", rgb, W, W))
            return 1;
    }
    track_free();
    return 0;
}
