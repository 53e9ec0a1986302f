/*
 * Computes the shading bytes of ground vertices from the heights, the sun and an optional shadow
 * map. shading_light_vertex_with does the arithmetic; relighting stores its result directly, while
 * painting uses it as the base from which the painted offset is measured. Relighting also reports
 * the changed rectangle through the ground texture hook, which painting a vertex does not do.
 */
#include "track/shading.h"
#include <cmath>
#include "track/ground.h"

shading_sun shading_current_sun = {
    {0.57735026f, 0.57735026f, 0.57735026f},
    {1.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f},
};

unsigned (*shading_tick_source)(void) = nullptr;

static int clamp_index(int v, int N)
{
    return v < 0 ? 0 : (v > N - 1 ? N - 1 : v);
}

void shading_light_vertex_with(const ground* g, const shading_sun* sun, int x, int z, uint8_t out[3])
{
    // The eight neighbours in order around the vertex. Consecutive entries form the triangles
    // below, so reordering them would flip or break the normals.
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    const int N = g->N;
    const float c = g->cell_size;
    x = clamp_index(x, N);
    z = clamp_index(z, N);
    const float hc = g->heights[x + N * z];
    float a[8][3];
    for (int k = 0; k < 8; k++) {
        int dx = ring[k][0], dz = ring[k][1];
        a[k][0] = (float)(x + dx) * c - (float)x * c;
        a[k][1] = ground_vertex_height(g, x + dx, z + dz) - hc;
        a[k][2] = (float)(z + dz) * c - (float)z * c;
    }
    float n[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float* p = a[k];
        const float* b = a[(k + 1) & 7];
        float cx = b[1] * p[2] - b[2] * p[1];
        float cy = b[2] * p[0] - b[0] * p[2];
        float cz = b[0] * p[1] - b[1] * p[0];
        float len = sqrtf(cx * cx + cy * cy + cz * cz);
        // Each triangle's normal is scaled to length 1 before it is added, so steep, larger
        // triangles weigh no more than flat ones. A zero-length one is left out to avoid dividing
        // by zero.
        if (len > 0) {
            n[0] += cx / len;
            n[1] += cy / len;
            n[2] += cz / len;
        }
    }
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0) {
        n[0] /= len;
        n[1] /= len;
        n[2] /= len;
    }
    float d = sun->direction[0] * n[0] + sun->direction[1] * n[1] + sun->direction[2] * n[2];
    d = d < 0 ? 0 : (d > 1 ? 1 : d);
    int shadow = g->shadows ? g->shadows[x + N * z] : 0;
    // Shadow 255 removes all sunlight and leaves the ambient. With the default sun, unshadowed
    // flat ground has d = 0.577, so v = 1.077 and the stored byte is 137; in full shadow it is 63.
    d *= 1.0f - (float)shadow / 255.0f;
    for (int ch = 0; ch < 3; ch++) {
        float v = sun->color[ch] * d + sun->ambient[ch];
        float s = v * 0.5f * 255.0f;
        // Clamp before converting: a wild light must not overflow the int.
        if (!(s > 0))
            s = 0;
        if (s > 255)
            s = 255;
        out[ch] = (uint8_t)(int)s;
    }
}

void shading_light_vertex(const ground* g, int x, int z, uint8_t out[3])
{
    shading_light_vertex_with(g, &shading_current_sun, x, z, out);
}

void shading_relight_rect(ground* g, int x0, int z0, int x1, int z1)
{
    if (!g->shading || !g->heights)
        return;
    const int N = g->N;
    // A rectangle wholly outside the grid collapses onto the nearest edge vertices, which are
    // relit. One with its bounds reversed after clamping does nothing.
    x0 = clamp_index(x0, N);
    x1 = clamp_index(x1, N);
    z0 = clamp_index(z0, N);
    z1 = clamp_index(z1, N);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            shading_light_vertex(g, x, z, g->shading + 3 * ((size_t)x + (size_t)N * z));
    if (x0 <= x1 && z0 <= z1 && groundtex_hooks.mark_dirty)
        groundtex_hooks.mark_dirty(g, x0, z0, x1, z1);
}

void shading_paint_vertex(ground* g, int x, int z, float amount, const int target[3])
{
    if (!g->shading)
        return;
    const int N = g->N;
    x = clamp_index(x, N);
    z = clamp_index(z, N);
    uint8_t lit[3];
    shading_light_vertex(g, x, z, lit);
    uint8_t* s = g->shading + 3 * (x + N * z);
    uint32_t tick = shading_tick_source ? shading_tick_source() : 0;
    // A hash of x + z and the tick gives a threshold from 0 to 1, shared by the three channels.
    uint32_t h = ((uint32_t)(x + z) + tick) * 1103515245u + 12345u;
    float t = (float)((h >> 16) & 0xfff) / 4095.0f;
    for (int ch = 0; ch < 3; ch++) {
        int offset = (int)s[ch] - (int)lit[ch];
        float o = (float)(target[ch] - offset) * amount;
        if (!std::isfinite(o))
            continue;
        float fr = floorf(o);
        if (fr < -512)
            fr = -512;
        if (fr > 512)
            fr = 512;
        int r = (int)fr;
        // Rounds up in proportion to the fraction, so small amounts still add up over many ticks.
        // Target 40, offset 10 and amount 0.25 give 7.5, which adds 7 or 8 about equally often.
        if (o - fr > t)
            r += 1;
        int v = (int)s[ch] + r;
        s[ch] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}
