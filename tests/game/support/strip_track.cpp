/*
 * Turns a strip_shape into a folder of track files, sampling the shape's callbacks on a square
 * grid that starts at x = z = 0. Heights are sampled first and kept, because the light is worked
 * out from their slopes. The tile map comes from the distance to the strip, and the start and
 * checkpoints from places along it. Each file is built whole in memory and then written, and the
 * first failed write stops the later ones.
 */
#include "game/support/strip_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace race_test {

namespace {

// The shape's heights must stay within this range, since the 16-bit samples are not clamped.
const float kTop = 32;             // heights 0..kTop

bool put(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may fail only at the close, so its result counts too; it stands first so that
    // a short write still closes the file.
    return fclose(f) == 0 && ok;
}


// A flat tile picture with a little grain, binary PPM.
std::string texture(int r, int g, int b, unsigned seed)
{
    const int s = 64;
    std::string t = "P6\n64 64\n255\n";
    for (int i = 0; i < s * s; i++) {
        seed = seed * 1103515245u + 12345u;
        // One offset of -10..10 serves all three channels, so the grain changes brightness; fixed
        // seeds repeat the same picture.
        const int d = (int)((seed >> 16) % 21) - 10;
        for (int c : {r, g, b})
            t += (char)(unsigned char)std::max(0, std::min(255, c + d));
    }
    return t;
}

}  // namespace

// Needs height, off_strip and along set, with along giving a unit direction. On false, files
// already written stay behind.
bool write_strip_files(const std::string& folder, const std::string& name, const strip_shape& r)
{
    // A tile spans two cells: n = 7 gives 128 tiles and 257 vertices a side, 1024 ft at cell 4.
    const int kN = r.n, kVerts = (1 << (kN + 1)) + 1;
    const float kCell = r.cell;
    std::error_code ec;
    // With ec this does not throw; a folder that could not be made shows as a failed put.
    std::filesystem::create_directories(folder, ec);
    bool ok = put(folder + "/desc", r.desc);

    // terrain.hf with the heights inline: 16-bit little-endian, 0..65535 over 0..kTop.
    char head[64];
    snprintf(head, sizeof head, "%d %g 0 %g:", kN, (double)kCell, (double)kTop);
    std::string hf = head;
    std::vector<float> h((size_t)kVerts * kVerts);
    for (int j = 0; j < kVerts; j++)
        for (int i = 0; i < kVerts; i++) {
            const float v = r.height(i * kCell, j * kCell);
            h[(size_t)j * kVerts + i] = v;
            // A height of 2 ft gives 4096, stored as bytes 0 and 16.
            const int q = (int)std::lround(v / kTop * 65535);
            hf += (char)(q & 255);
            hf += (char)(q >> 8);
        }
    ok = ok && put(folder + "/terrain.hf", hf);

    // Vertex light at half scale, 128 = full light: the sun from the south-east, high.
    const float sun[3] = {0.4f, 0.8f, 0.45f};
    std::string ppm = "P6\n" + std::to_string(kVerts) + " " + std::to_string(kVerts) + "\n255\n";
    for (int j = 0; j < kVerts; j++)
        for (int i = 0; i < kVerts; i++) {
            auto at = [&](int a, int b) {
                a = std::max(0, std::min(kVerts - 1, a));
                b = std::max(0, std::min(kVerts - 1, b));
                return h[(size_t)b * kVerts + a];
            };
            const float dx = (at(i + 1, j) - at(i - 1, j)) / (2 * kCell);
            const float dz = (at(i, j + 1) - at(i, j - 1)) / (2 * kCell);
            const float len = std::sqrt(dx * dx + 1 + dz * dz);
            // The ground's normal (-dx, 1, -dz) against the sun: flat ground gets 0.8 and so 115,
            // a slope turned away 64.
            const float lit = std::max(0.0f, (-dx * sun[0] + sun[1] - dz * sun[2]) / len);
            const int v = (int)(128 * (0.5f + 0.5f * lit));
            ppm += std::string(3, (char)(unsigned char)std::min(128, v));
        }
    ok = ok && put(folder + "/shadingx2.ppm", ppm);

    // Tile types: 0 grass, 1 dirt.
    const std::string at = "@" + name + "/";
    ok = ok && put(folder + "/grass.ppm", texture(74, 112, 48, 7)) && put(folder + "/dirt.ppm", texture(128, 92, 60, 11));
    ok = ok && put(folder + "/tileinfo",
                   "texture " + at + "grass.ppm\nfriction 0.95 1\nfriction 0.80 40\nroll_resist 6 20 1\n"
                   "roost count=5 dig=0.3 slip_threshold=6 size=0.3 r=82 g=112 b=52 fade_a=-256\naddtile\n"
                   "texture " + at + "dirt.ppm\nfriction 1.20 1\nfriction 1.00 60\nroll_resist 4 14 1\n"
                   "roost count=12 dig=1 slip_threshold=4 r=118 g=86 b=58 fade_a=-256\naddtile\n");
    const int tiles = 1 << kN;
    const float tile = 2 * kCell;
    std::string map((size_t)tiles * tiles, '\0');
    for (int j = 0; j < tiles; j++)
        for (int i = 0; i < tiles; i++) {
            const float x = (i + 0.5f) * tile, z = (j + 0.5f) * tile;
            // Judged at the tile's centre, so the dirt's edge moves in whole tiles.
            map[(size_t)j * tiles + i] = r.off_strip(x, z) <= r.half ? 1 : 0;
        }
    // Grass 12 ft along the strip across it.
    if (r.gap >= 0) {
        float gx, gz, tx, tz;
        r.along(r.gap, &gx, &gz, &tx, &tz);
        for (int j = 0; j < tiles; j++)
            for (int i = 0; i < tiles; i++) {
                const float dx = (i + 0.5f) * tile - gx, dz = (j + 0.5f) * tile - gz;
                // Distance along, then across; the bound across spares other stretches of the
                // course lying on the same line.
                if (std::fabs(dx * tx + dz * tz) < 6 && std::fabs(dx * tz - dz * tx) < r.half + 10)
                    map[(size_t)j * tiles + i] = 0;
            }
        }
    ok = ok && put(folder + "/tilemap", map);

    // The grid across the strip, the riders facing along it; the finish
    // 40 ft on.
    std::string gates = "startinggate:\n";
    float x, z, tx, tz;
    r.along(r.grid, &x, &z, &tx, &tz);
    // Angle 0 faces -z, and east is -pi/2. Adding zero turns a negative zero positive, so it does
    // not print as -0.
    const float angle = std::atan2(-tx, -tz) + 0.0f;
    for (int k = 0; k < 10; k++) {
        // Ten places 3 ft apart, from -13.5 to 13.5 ft about the middle line.
        const float o = -13.5f + 3 * (float)k;
        char line[96];
        snprintf(line, sizeof line, "[%.2f 0 %.2f] %g\n", x - o * tz, z + o * tx, (double)angle);
        gates += line;
    }
    gates += "checkpoints:\n";
    std::string order;
    for (size_t k = 0; k < r.gates.size(); k++) {
        r.along(r.gates[k], &x, &z, &tx, &tz);
        char line[96];
        snprintf(line, sizeof line, "%g [%.2f 0 %.2f] [%.4f 0 %.4f]\n", (double)r.gate_radius, x, z, tx, tz);
        gates += line;
        order += (k ? " " : "") + std::to_string(k);
    }
    // Both laps take the gates in list order, so four gates give "0 1 2 3".
    gates += "firstlap:\n" + order + "\nnormallap:\n" + order + "\n";
    ok = ok && put(folder + "/timing_gates", gates);
    return ok;
}

}  // namespace race_test
