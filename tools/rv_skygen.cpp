// rv_skygen: the built-in sky and the roost sprite.
//
//   rv_skygen DESIGN OUTPUT_FOLDER
//
// Writes the five sky faces "sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
// "sky-w.ppm", "sky-u.ppm" (north is -z, east +x), the angular environment
// map "sky-env.ppm" (straight up at its centre, straight down on its rim)
// and "roost.png". The sky is one function of the view direction (a
// gradient from the horizon haze to the zenith, the sun's glow, a layer of
// clouds), so the faces meet without seams; the sun stands where the
// design's "light" record puts it.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "tools/track_design.h"
#include "tools/trackgen_noise.h"

namespace {

struct vec {
    float x, y, z;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator*(vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec normalised(vec a)
{
    const float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : vec{0, 1, 0};
}
vec mix(vec a, vec b, float t) { return a + (b - a) * t; }
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float smooth(float a, float b, float v) { return tg_smooth(clamp01((v - a) / (b - a))); }

const vec zenith = {0.20f, 0.40f, 0.74f}, horizon = {0.76f, 0.83f, 0.92f}, haze = {0.62f, 0.67f, 0.70f};
const vec ground_colour = {0.34f, 0.36f, 0.26f};
const uint32_t cloud_seed = 9001;

// Cloud cover (0..1) over a point of the cloud layer, feet.
float cloud_cover(float x, float z)
{
    float n = 0, amp = 0.55f, cell = 2600;
    for (int o = 0; o < 5; o++) {
        n += amp * tg_value_noise(x, z, cell, 0, cloud_seed + (uint32_t)o);
        amp *= 0.5f;
        cell *= 0.5f;
    }
    return smooth(0.02f, 0.42f, n);
}

vec sky(vec d, vec sun)
{
    d = normalised(d);
    vec c;
    if (d.y >= 0)
        c = mix(horizon, zenith, std::pow(d.y, 0.55f));
    else
        c = mix(horizon, haze, smooth(0, 0.25f, -d.y));
    const float cs = dot(d, sun);
    // Glow around the sun, wider and warm near the horizon.
    const float glow = 0.30f * std::exp((cs - 1) * 6) + 0.45f * std::exp((cs - 1) * 60);
    c = c + vec{1.0f, 0.92f, 0.78f} * glow;
    if (d.y > 0.02f) {
        // A flat layer of clouds 2000 ft up, fading into the haze.
        const float h = 2000 / d.y;
        const float cover = cloud_cover(d.x * h, d.z * h) * smooth(0.02f, 0.2f, d.y);
        const float lit = 0.78f + 0.22f * clamp01(cs) + 0.25f * std::exp((cs - 1) * 10);
        const vec cloud = vec{0.96f, 0.96f, 0.97f} * lit;
        c = mix(c, cloud, cover * 0.9f);
    }
    if (cs > std::cos(0.012f))
        c = vec{1.0f, 0.98f, 0.92f} * 1.3f;
    return c;
}

unsigned char byte(float v) { return (unsigned char)std::lround(clamp01(v) * 255); }

bool write_face(const std::string& path, const vec corners[4], vec sun)
{
    const int S = 256;
    std::vector<unsigned char> px((size_t)S * S * 3);
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            // The sky box draws texture coordinates 1/128 .. 127/128 over the
            // face: map those to its corners.
            const float u = clamp01((((i + 0.5f) / S) - 1.0f / 128) / (126.0f / 128));
            const float v = clamp01((((j + 0.5f) / S) - 1.0f / 128) / (126.0f / 128));
            const vec p = corners[0] + (corners[3] - corners[0]) * u + (corners[1] - corners[0]) * v;
            const vec c = sky(p, sun);
            unsigned char* o = &px[((size_t)j * S + i) * 3];
            o[0] = byte(c.x);
            o[1] = byte(c.y);
            o[2] = byte(c.z);
        }
    return img_write_ppm(path.c_str(), px.data(), S, S, 255) == 1;
}

bool write_env(const std::string& path, vec sun)
{
    const int S = 256;
    std::vector<unsigned char> px((size_t)S * S * 3);
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            float dx = (i + 0.5f) / S - 0.5f, dz = (j + 0.5f) / S - 0.5f;
            float r = std::hypot(dx, dz);
            if (r > 0.5f) {
                dx *= 0.5f / r;
                dz *= 0.5f / r;
                r = 0.5f;
            }
            const float theta = r * 2 * 3.14159265f;
            const float k = r > 0 ? std::sin(theta) / r : 0;
            const vec d = {dx * k, std::cos(theta), dz * k};
            vec c = sky(d, sun);
            if (d.y < 0)
                c = mix(c, ground_colour, smooth(0, 0.3f, -d.y));
            unsigned char* o = &px[((size_t)j * S + i) * 3];
            o[0] = byte(c.x);
            o[1] = byte(c.y);
            o[2] = byte(c.z);
        }
    return img_write_ppm(path.c_str(), px.data(), S, S, 255) == 1;
}

// A pale clump of dirt with soft edges; the roost tints it per material.
bool write_roost(const std::string& path)
{
    const int S = 64;
    std::vector<unsigned char> px((size_t)S * S * 4);
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            const float x = (i + 0.5f) / S - 0.5f, y = (j + 0.5f) / S - 0.5f;
            float a = 0;
            for (int b = 0; b < 6; b++) {
                const float bx = (tg_unit((uint32_t)b, 1, 77) - 0.5f) * 0.45f;
                const float by = (tg_unit((uint32_t)b, 2, 77) - 0.5f) * 0.45f;
                const float br = 0.12f + 0.1f * tg_unit((uint32_t)b, 3, 77);
                const float d = std::hypot(x - bx, y - by) / br;
                a = std::fmax(a, clamp01(1.4f - d * d));
            }
            const float grain = 0.82f + 0.18f * tg_unit((uint32_t)i, (uint32_t)j, 78);
            unsigned char* o = &px[((size_t)j * S + i) * 4];
            o[0] = byte(0.95f * grain);
            o[1] = byte(0.93f * grain);
            o[2] = byte(0.9f * grain);
            o[3] = byte(a);
        }
    return img_write_png(path.c_str(), px.data(), S, S, 4, 8, nullptr, 0) == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rv_skygen DESIGN OUTPUT_FOLDER\n");
        return 2;
    }
    track_design d;
    std::string error;
    if (!design_load(argv[1], &d, &error)) {
        fprintf(stderr, "rv_skygen: %s\n", error.c_str());
        return 1;
    }
    const vec sun = normalised({d.sun[0], d.sun[1], d.sun[2]});
    const std::string out = std::string(argv[2]) + "/";
    struct face {
        const char* name;
        vec corners[4];
    };
    const face faces[5] = {
        {"sky-n.ppm", {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
        {"sky-e.ppm", {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
        {"sky-s.ppm", {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
        {"sky-w.ppm", {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
        {"sky-u.ppm", {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
    };
    for (const face& f : faces)
        if (!write_face(out + f.name, f.corners, sun)) {
            fprintf(stderr, "rv_skygen: can't write %s%s\n", out.c_str(), f.name);
            return 1;
        }
    if (!write_env(out + "sky-env.ppm", sun) || !write_roost(out + "roost.png")) {
        fprintf(stderr, "rv_skygen: can't write in %s\n", out.c_str());
        return 1;
    }
    return 0;
}
