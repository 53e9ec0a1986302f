// rv_bikegen: the bikes' and riders' models and textures, built from our own
// geometry around the bike types' points: for every model prefix of the type
// table the six part models (frame, fork upper, fork lower, swingarm, side
// plates, front plate) and the maker-coloured texture with "-alt1"/"-alt2"
// skins; the shared wheels (chrome rims as reflective meshes), the helmet,
// and the rider's skinned body, first-person body and back plate, with
// their skins; one variant ("crf450-works-*.png" with "_*-works.qd" models);
// normal and specular maps for the crf450.
//
// Each part model is in its own body's coordinates (the bike's coordinates
// less the body's rest position). The rider's skinned models follow the
// skinning contract of bike/rider_skin.h: rest vertices in the rider body's
// coordinates, posed as the rest bones put the figure.
//
// usage: rv_bikegen <output folder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_info.h"
#include "bike/rider_skin.h"
#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "tools/modelgen_mesh.h"
#include "tools/modelgen_textures.h"

using namespace modelgen;
using rv_draw::rgb;

namespace {

const float PI = 3.14159265358979324f;
std::string g_out;
bool g_ok = true;

// ---- geometry ----------------------------------------------------------------

// A mesh with one bone weight row per vertex (skinned models) or none.
struct part {
    mesh m;
    std::vector<std::vector<float>> w; // RIDER_BONE_COUNT each, for skinned parts
    std::vector<float> cur;            // weights given to the vertices added next
    int add(vec3 p, vec3 n, float u, float v)
    {
        int i = m.add(p, n, u, v);
        if (!cur.empty())
            w.push_back(cur);
        return i;
    }
};

// A rectangle of the texture, in pixels, and the size of the texture.
struct region {
    float x0, y0, x1, y1;
};
texture_space g_ts{256, 256};

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Share of the round parts' segments kept: 1 for the models themselves,
// less for their coarser "_lod" levels.
float g_detail = 1;
int segments(int n, int least) { return std::max(least, (int)std::lround((float)n * g_detail)); }

// Any two unit vectors across the direction d.
void across(vec3 d, vec3* a, vec3* b)
{
    vec3 ref = std::fabs(d.x) < 0.9f ? vec3{1, 0, 0} : vec3{0, 1, 0};
    *a = normalised(cross(d, ref));
    *b = cross(d, *a);
}

// A box with its own axes (unit, at right angles) and half sizes; every face
// takes the whole region.
void box(part& p, vec3 c, vec3 ax, vec3 ay, vec3 az, vec3 h, region r)
{
    const vec3 axes[3] = {ax, ay, az};
    const float hs[3] = {h.x, h.y, h.z};
    for (int f = 0; f < 3; f++)
        for (int s = -1; s <= 1; s += 2) {
            vec3 n = axes[f] * (float)s;
            vec3 u = axes[(f + 1) % 3], v = axes[(f + 2) % 3];
            float hu = hs[(f + 1) % 3], hv = hs[(f + 2) % 3];
            vec3 o = c + n * hs[f];
            int i0 = p.add(o - u * hu - v * hv, n, g_ts.u(r.x0), g_ts.v(r.y1));
            int i1 = p.add(o + u * hu - v * hv, n, g_ts.u(r.x1), g_ts.v(r.y1));
            int i2 = p.add(o + u * hu + v * hv, n, g_ts.u(r.x1), g_ts.v(r.y0));
            int i3 = p.add(o - u * hu + v * hv, n, g_ts.u(r.x0), g_ts.v(r.y0));
            p.m.quad(i0, i1, i2, i3);
        }
}

// A box from a to b (its long axis), half sizes w across in x-ish and t in
// the remaining direction.
void beam(part& p, vec3 a, vec3 b, float hw, float ht, region r)
{
    vec3 d = b - a;
    float L = std::sqrt(dot(d, d));
    vec3 z = d * (1.0f / L);
    vec3 x = std::fabs(z.x) < 0.9f ? normalised(cross(vec3{0, 1, 0}, z)) : vec3{0, 1, 0};
    if (dot(x, x) < 0.5f)
        x = {1, 0, 0};
    if (x.x < 0)
        x = x * -1.0f;
    vec3 y = cross(z, x);
    box(p, (a + b) * 0.5f, x, y, z, {hw, ht, L * 0.5f}, r);
}

// A tube from a to b, radius ra at a and rb at b, closed at both ends; the
// region wraps round it. A weight callback may blend the vertices along it.
void tube(part& p, vec3 a, vec3 b, float ra, float rb, int seg, region r,
          const std::function<std::vector<float>(float t)>& weight = nullptr, int rings = 0)
{
    vec3 d = normalised(b - a), e1, e2;
    across(d, &e1, &e2);
    // A rigid tube needs no rings along it; a skinned one bends at its root.
    if (rings <= 0)
        rings = weight ? (g_detail < 1 ? 2 : 3) : 1;
    seg = segments(seg, 4);
    std::vector<std::vector<int>> rows;
    for (int k = 0; k <= rings; k++) {
        float t = (float)k / (float)rings;
        if (weight)
            p.cur = weight(t);
        vec3 c = a + (b - a) * t;
        float rad = lerp(ra, rb, t);
        std::vector<int> row;
        for (int s = 0; s <= seg; s++) {
            float th = 2 * PI * (float)s / (float)seg;
            vec3 n = e1 * std::cos(th) + e2 * std::sin(th);
            row.push_back(p.add(c + n * rad, n, g_ts.u(lerp(r.x0, r.x1, (float)s / (float)seg)),
                                g_ts.v(lerp(r.y1, r.y0, t))));
        }
        rows.push_back(row);
    }
    for (int k = 0; k < rings; k++)
        for (int s = 0; s < seg; s++)
            p.m.quad(rows[k][s], rows[k][s + 1], rows[k + 1][s + 1], rows[k + 1][s]);
    for (int end = 0; end < 2; end++) {
        if (weight)
            p.cur = weight((float)end);
        vec3 c = end ? b : a, n = end ? d : d * -1.0f;
        float rad = end ? rb : ra;
        int centre = p.add(c, n, g_ts.u((r.x0 + r.x1) / 2), g_ts.v((r.y0 + r.y1) / 2));
        std::vector<int> ring;
        for (int s = 0; s < seg; s++) {
            float th = 2 * PI * (float)s / (float)seg;
            vec3 o = e1 * std::cos(th) + e2 * std::sin(th);
            ring.push_back(p.add(c + o * rad, n, g_ts.u(lerp(r.x0, r.x1, (float)s / (float)seg)),
                                 g_ts.v(r.y0)));
        }
        for (int s = 0; s < seg; s++)
            p.m.triangle(centre, ring[s], ring[(s + 1) % seg]);
    }
}

// An ellipsoid with radii along the given axes.
void blob(part& p, vec3 c, vec3 ax, vec3 ay, vec3 az, vec3 rad, region r, int seg = 12)
{
    seg = segments(seg, 6) / 2 * 2;
    int rings = seg / 2;
    std::vector<std::vector<int>> rows;
    for (int k = 0; k <= rings; k++) {
        float ph = PI * (float)k / (float)rings - PI / 2;
        std::vector<int> row;
        for (int s = 0; s <= seg; s++) {
            float th = 2 * PI * (float)s / (float)seg;
            vec3 unit = {std::cos(ph) * std::cos(th), std::sin(ph), std::cos(ph) * std::sin(th)};
            vec3 pos = c + ax * (unit.x * rad.x) + ay * (unit.y * rad.y) + az * (unit.z * rad.z);
            vec3 n = ax * (unit.x / rad.x) + ay * (unit.y / rad.y) + az * (unit.z / rad.z);
            row.push_back(p.add(pos, n, g_ts.u(lerp(r.x0, r.x1, (float)s / (float)seg)),
                                g_ts.v(lerp(r.y1, r.y0, (float)k / (float)rings))));
        }
        rows.push_back(row);
    }
    for (int k = 0; k < rings; k++)
        for (int s = 0; s < seg; s++) {
            if (k == 0)
                p.m.triangle(rows[k][s], rows[k + 1][s + 1], rows[k + 1][s]);
            else if (k == rings - 1)
                p.m.triangle(rows[k][s], rows[k][s + 1], rows[k + 1][s]);
            else
                p.m.quad(rows[k][s], rows[k][s + 1], rows[k + 1][s + 1], rows[k + 1][s]);
        }
}

void ball(part& p, vec3 c, float rad, region r, int seg = 10)
{
    blob(p, c, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {rad, rad, rad}, r, seg);
}

// A flat quad with the whole of a texture (0..1), u along `right`, v along
// `up`, facing `right x up`; both windings when two-sided.
void plate(part& p, vec3 c, vec3 right, vec3 up, float hw, float hh)
{
    vec3 n = normalised(cross(right, up));
    int a = p.add(c - right * hw - up * hh, n, 0, 0);
    int b = p.add(c + right * hw - up * hh, n, 1, 0);
    int d = p.add(c + right * hw + up * hh, n, 1, 1);
    int e = p.add(c - right * hw + up * hh, n, 0, 1);
    p.m.quad(a, b, d, e);
}

// A torus about the x axis: ring radius R, tube radius r; `knobs` bumps the
// tread.
void torus(part& p, float R, float r, float half_width, int around, int seg, region reg, int knobs)
{
    around = segments(around, 12) / 4 * 4;
    seg = segments(seg, 5);
    std::vector<std::vector<int>> rows;
    for (int i = 0; i <= around; i++) {
        float th = 2 * PI * (float)i / (float)around;
        vec3 radial = {0, std::cos(th), std::sin(th)};
        std::vector<int> row;
        for (int j = 0; j <= seg; j++) {
            float ph = 2 * PI * (float)j / (float)seg;
            float outward = std::cos(ph);
            float k = 1;
            if (knobs && outward > 0.3f && ((i / 2) % 2 == 0))
                k = 1.06f;
            vec3 n = radial * std::cos(ph) + vec3{std::sin(ph), 0, 0};
            vec3 pos = radial * (R + r * std::cos(ph) * k) + vec3{half_width / r * r * std::sin(ph), 0, 0};
            row.push_back(p.add(pos, n, g_ts.u(lerp(reg.x0, reg.x1, (float)j / (float)seg)),
                                g_ts.v(lerp(reg.y0, reg.y1, (float)(i % 8) / 8.0f))));
        }
        rows.push_back(row);
    }
    for (int i = 0; i < around; i++)
        for (int j = 0; j < seg; j++)
            p.m.quad(rows[i][j], rows[i][j + 1], rows[i + 1][j + 1], rows[i + 1][j]);
}

// ---- writing -----------------------------------------------------------------

model* to_skinned(const part& p, const char* name, float kind)
{
    int n = (int)p.m.pos.size();
    model* m = model_new_mesh(name, n, (int)p.m.tri.size() / 3, RIDER_BONE_COUNT);
    model_set_material(m, kind, 1, 0.2f, 0.2f, 0.2f);
    for (int i = 0; i < n; i++) {
        const vec3 q = p.m.pos[i], nn = p.m.nrm[i];
        const float pv[3] = {q.x, q.y, q.z}, nv[3] = {nn.x, nn.y, nn.z};
        for (int k = 0; k < 3; k++) {
            m->positions[3 * i + k] = m->positions[3 * (n + i) + k] = pv[k];
            m->normals[3 * i + k] = m->normals[3 * (n + i) + k] = nv[k];
        }
        m->texcoords[2 * i] = p.m.uv[2 * i];
        m->texcoords[2 * i + 1] = 1.0f - p.m.uv[2 * i + 1];
        float sum = 0;
        for (int j = 0; j < RIDER_BONE_COUNT; j++)
            sum += p.w[i][j];
        for (int j = 0; j < RIDER_BONE_COUNT; j++)
            m->weights[(size_t)i * RIDER_BONE_COUNT + j] = p.w[i][j] / sum;
    }
    for (size_t i = 0; i < p.m.tri.size(); i++)
        m->triangles[i] = p.m.tri[i];
    return m;
}

model* chain(std::vector<model*> meshes)
{
    for (size_t i = 1; i < meshes.size(); i++)
        meshes[i - 1]->next = meshes[i];
    for (model* m : meshes)
        meshes[0]->reflective |= m->reflective;
    return meshes[0];
}

// "_lod5" while the coarser levels are made (drawn from 32 ft).
std::string g_lod_suffix;

void write_model(const std::string& name, model* m, const char* skeleton = nullptr)
{
    std::string file = name;
    if (!g_lod_suffix.empty())
        file.insert(file.size() - 3, g_lod_suffix);
    std::string path = g_out + "/" + file;
    data_file* f = fs_open(path.c_str(), "wb");
    bool ok = f && model_write_qd(f, m, skeleton) && fs_flush(f) == 0;
    if (f)
        fs_close(f);
    model_free(m);
    if (!ok) {
        fprintf(stderr, "rv_bikegen: can't write %s\n", path.c_str());
        g_ok = false;
    }
}

void write_png(const std::string& file, const canvas& cv, int channels = 3,
               const char* info_text = nullptr)
{
    std::string path = g_out + "/" + file;
    std::vector<unsigned char> px = cv.bytes(channels);
    img_png_text text = {"Comment", info_text};
    if (img_write_png(path.c_str(), px.data(), cv.w, cv.h, channels, 8, info_text ? &text : nullptr,
                      info_text ? 1 : 0) != 1) {
        fprintf(stderr, "rv_bikegen: can't write %s\n", path.c_str());
        g_ok = false;
    }
}

void write_text(const std::string& file, const char* text)
{
    std::string path = g_out + "/" + file;
    data_file* f = fs_open(path.c_str(), "wb");
    bool ok = f && fs_puts(f, text) >= 0 && fs_flush(f) == 0;
    if (f)
        fs_close(f);
    if (!ok) {
        fprintf(stderr, "rv_bikegen: can't write %s\n", path.c_str());
        g_ok = false;
    }
}

// ---- bike textures -------------------------------------------------------------

// The bike texture's regions (256 x 256).
const region R_PLASTIC = {0, 0, 128, 64};     // tank, shrouds, fenders: maker colour
const region R_FRAME = {128, 0, 256, 64};     // frame tubes
const region R_SEAT = {0, 64, 64, 128};
const region R_ENGINE = {64, 64, 128, 128};
const region R_FORK = {128, 64, 192, 128};    // stanchions, lower legs
const region R_BLACK = {192, 64, 256, 128};   // radiators, grips, plastics trim
const region R_GRAPHIC = {0, 128, 256, 256};  // shroud graphic: colour, stripe, white

struct scheme {
    rgba plastic, stripe, frame, fork;
};

rgba lit_noise(rgba c, float x, float y, int seed, float amount)
{
    return shade(c, 1 - amount / 2 + amount * value_noise(x, y, 3, seed));
}

canvas bike_texture(const scheme& s, int seed)
{
    canvas cv(256, 256);
    paint(cv, 0, 0, 128, 64, [&](float x, float y) { return lit_noise(s.plastic, x, y, seed, 0.06f); });
    paint(cv, 128, 0, 256, 64, [&](float x, float y) { return lit_noise(s.frame, x, y, seed + 1, 0.1f); });
    paint(cv, 0, 64, 64, 128, [&](float x, float y) {
        bool rib = std::fmod(y, 8.0f) < 1.5f;
        return lit_noise(rib ? rgb(40, 40, 44) : rgb(22, 22, 24), x, y, seed + 2, 0.1f);
    });
    paint(cv, 64, 64, 128, 128, [&](float x, float y) {
        bool fin = std::fmod(y, 6.0f) < 2.0f;
        return lit_noise(fin ? rgb(150, 150, 156) : rgb(96, 96, 104), x, y, seed + 3, 0.12f);
    });
    paint(cv, 128, 64, 192, 128, [&](float x, float y) { return lit_noise(s.fork, x, y, seed + 4, 0.08f); });
    paint(cv, 192, 64, 256, 128, [&](float x, float y) { return lit_noise(rgb(26, 26, 28), x, y, seed + 5, 0.1f); });
    paint(cv, 0, 128, 256, 256, [&](float x, float y) {
        // A diagonal stripe and a white flash across the shroud.
        float d = (x - 256 + y * 1.4f);
        rgba c = s.plastic;
        if (std::fabs(d - 40) < 22)
            c = s.stripe;
        else if (std::fabs(d + 20) < 10)
            c = rgb(245, 245, 245);
        return lit_noise(c, x, y, seed + 6, 0.05f);
    });
    return cv;
}

// ---- bike models ----------------------------------------------------------------

const bike_info* g_info;

vec3 V(const float* p) { return {p[0], p[1], p[2]}; }

// A point of the bike's coordinates in the body's own.
vec3 in_body(vec3 p, int body) { return p - V(bike_rest_position(g_info, body)); }

// The six part models of one prefix, each in its body's coordinates.
void make_bike_models(const std::string& prefix, const std::string& suffix, float scale_tank)
{
    const bike_info* t = g_info;
    vec3 S = V(t->steering_pos), FA = V(t->front_wheel_pos), RA = V(t->rear_wheel_pos);
    vec3 pivot = V(t->swingarm_pivot);
    vec3 d = normalised(FA - S); // down the fork
    float fx = t->fork_spacing / 2;

    // Frame: spars, down tubes, engine, tank, shrouds, seat, rear fender,
    // radiators, exhaust, shock.
    {
        part p;
        auto B = [&](vec3 q) { return in_body(q, BIKE_FRAME); };
        vec3 head_top = S - d * 0.35f, head_bot = S + d * 0.25f;
        tube(p, B(head_top), B(head_bot), 0.11f, 0.11f, 6, R_FRAME);
        for (float sx : {-0.27f, 0.27f}) {
            vec3 a = {sx * 0.4f, 2.8f, 2.3f}, b = {sx, 2.62f, 3.75f}, c = {sx, 1.6f, 4.1f};
            beam(p, B(a), B(b), 0.06f, 0.1f, R_FRAME);
            beam(p, B(b), B(c), 0.06f, 0.12f, R_FRAME);
            vec3 e = {sx * 0.8f, 1.0f, 2.75f}, f = {sx * 0.8f, 0.78f, 3.6f};
            tube(p, B(f), B(e), 0.06f, 0.06f, 6, R_FRAME);
            tube(p, B(f), B(c), 0.06f, 0.06f, 6, R_FRAME);
            // Subframe to the seat's tail.
            tube(p, B(b), B({sx * 0.9f, 3.3f, 5.7f}), 0.045f, 0.04f, 6, R_FRAME);
            tube(p, B({sx, 1.9f, 4.0f}), B({sx * 0.9f, 3.25f, 5.4f}), 0.04f, 0.04f, 6, R_FRAME);
        }
        tube(p, B({0, 2.55f, 2.3f}), B({0, 1.05f, 2.75f}), 0.07f, 0.07f, 6, R_FRAME);
        // Engine: crankcase, cylinder with fins, clutch cover.
        box(p, B({0, 1.4f, 3.35f}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.27f, 0.4f, 0.55f}, R_ENGINE);
        vec3 cz = normalised({0, 1, 0.35f});
        box(p, B({0, 2.05f, 3.05f}), {1, 0, 0}, cz, normalised(cross({1, 0, 0}, cz)), {0.24f, 0.32f, 0.24f},
            R_ENGINE);
        tube(p, B({0.27f, 1.35f, 3.4f}), B({0.38f, 1.35f, 3.4f}), 0.3f, 0.28f, 8, R_ENGINE);
        // Tank and shrouds (maker colour), radiators behind the shrouds.
        float tk = scale_tank;
        blob(p, B({0, 3.1f, 3.15f}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.36f * tk, 0.26f, 0.62f}, R_PLASTIC,
             14);
        for (float sx : {-1.0f, 1.0f}) {
            box(p, B({sx * 0.36f, 2.55f, 2.75f}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.06f, 0.42f, 0.3f},
                R_BLACK);
            vec3 up = normalised({0, 1, 0.45f});
            vec3 back = normalised(cross({1, 0, 0}, up));
            box(p, B({sx * 0.46f, 2.85f, 2.78f}), {1, 0, 0}, up, back, {0.035f, 0.45f, 0.5f}, R_GRAPHIC);
            // Side panel under the seat.
            box(p, B({sx * 0.34f, 2.95f, 4.7f}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.04f, 0.3f, 0.55f},
                R_PLASTIC);
        }
        // Seat from the tank to the tail.
        vec3 seat_a = {0, 3.45f, 3.55f}, seat_b = {0, 3.62f, 5.7f};
        vec3 sz = normalised(seat_b - seat_a);
        box(p, B((seat_a + seat_b) * 0.5f), {1, 0, 0}, normalised(cross(sz, {1, 0, 0})), sz,
            {0.26f, 0.1f, 1.1f}, R_SEAT);
        // Rear fender rising behind the seat.
        vec3 fa = {0, 3.5f, 5.4f}, fb = {0, 3.72f, 7.05f};
        vec3 fz = normalised(fb - fa);
        box(p, B((fa + fb) * 0.5f), {1, 0, 0}, normalised(cross(fz, {1, 0, 0})), fz, {0.3f, 0.04f, 0.85f},
            R_PLASTIC);
        // Exhaust: header, pipe and silencer on the right.
        tube(p, B({0.18f, 2.1f, 2.85f}), B({0.42f, 1.9f, 2.6f}), 0.07f, 0.07f, 6, R_FRAME);
        tube(p, B({0.42f, 1.9f, 2.6f}), B({0.45f, 2.7f, 4.3f}), 0.08f, 0.1f, 8, R_ENGINE);
        tube(p, B({0.45f, 2.7f, 4.3f}), B({0.45f, 3.15f, 5.9f}), 0.15f, 0.13f, 8, R_FRAME);
        // Shock between the frame and the linkage.
        tube(p, B({0, 2.75f, 3.95f}), B({0, 1.55f, 4.45f}), 0.1f, 0.08f, 8, R_FORK);
        std::vector<model*> meshes = {to_model(p.m, "frame", 24, 0.5f, 0.5f, 0.5f, 1)};
        write_model(prefix + "_frame" + suffix + ".qd", chain(meshes));
    }
    // Side plates: the number on both sides under the seat, read from outside.
    {
        part p;
        auto B = [&](vec3 q) { return in_body(q, BIKE_FRAME); };
        plate(p, B({-0.39f, 2.95f, 4.85f}), {0, 0, 1}, {0, 1, 0}, 0.42f, 0.3f);
        plate(p, B({0.39f, 2.95f, 4.85f}), {0, 0, -1}, {0, 1, 0}, 0.42f, 0.3f);
        write_model(prefix + "_side_plates" + suffix + ".qd", to_model(p.m, "side_plates", 8, 0.3f, 0.3f, 0.3f, 1));
    }
    // Fork upper: triple clamps, stanchions (chrome), handlebar with grips.
    {
        part p, chrome;
        auto B = [&](vec3 q) { return in_body(q, BIKE_STEERING); };
        vec3 side = {1, 0, 0};
        vec3 up = d * -1.0f;
        vec3 fwd = normalised(cross(side, up)) * -1.0f;
        for (float k : {-0.3f, 0.25f})
            box(p, B(S + d * k), side, up, fwd * -1.0f, {fx + 0.14f, 0.06f, 0.14f}, R_ENGINE);
        for (float sx : {-fx, fx}) {
            vec3 a = S - d * 0.4f + side * sx, b = S + d * 1.05f + side * sx;
            tube(p, B(a), B(b), 0.085f, 0.085f, 8, R_FORK);
            tube(chrome, B(S + d * 0.3f + side * sx), B(b), 0.087f, 0.087f, 8, R_FORK);
        }
        vec3 G1 = S + V(t->grip_points[0]), G2 = S + V(t->grip_points[1]);
        vec3 mid1 = {-0.45f, G1.y - 0.08f, G1.z - 0.2f}, mid2 = {0.45f, G2.y - 0.08f, G2.z - 0.2f};
        vec3 clamp_top = S - d * 0.33f;
        tube(p, B(mid1), B(mid2), 0.05f, 0.05f, 6, R_FRAME);
        tube(p, B(mid1 + vec3{0.1f, 0, 0}), B(clamp_top - side * 0.2f), 0.05f, 0.05f, 6, R_FRAME);
        tube(p, B(mid2 - vec3{0.1f, 0, 0}), B(clamp_top + side * 0.2f), 0.05f, 0.05f, 6, R_FRAME);
        tube(p, B(mid1), B(G1 + vec3{0.25f, 0, 0}), 0.05f, 0.05f, 6, R_FRAME);
        tube(p, B(mid2), B(G2 - vec3{0.25f, 0, 0}), 0.05f, 0.05f, 6, R_FRAME);
        tube(p, B(G1 - vec3{0.1f, 0, 0}), B(G1 + vec3{0.3f, 0, 0}), 0.07f, 0.07f, 8, R_BLACK);
        tube(p, B(G2 + vec3{0.1f, 0, 0}), B(G2 - vec3{0.3f, 0, 0}), 0.07f, 0.07f, 8, R_BLACK);
        // Levers.
        beam(p, B(G1 + vec3{0.25f, 0.02f, -0.05f}), B(G1 + vec3{-0.05f, -0.02f, -0.25f}), 0.02f, 0.03f, R_ENGINE);
        beam(p, B(G2 + vec3{-0.25f, 0.02f, -0.05f}), B(G2 + vec3{0.05f, -0.02f, -0.25f}), 0.02f, 0.03f, R_ENGINE);
        model* lit = to_model(p.m, "fork_upper", 32, 0.6f, 0.6f, 0.6f, 1);
        model* env = to_model(chrome.m, "fork_upper_chrome", MODEL_KIND_REFLECTIVE, 0.9f, 0.9f, 0.95f, 0.5f);
        write_model(prefix + "_fork_upper" + suffix + ".qd", chain({lit, env}));
    }
    // Front plate before the bar, the number read from ahead.
    {
        part p;
        auto B = [&](vec3 q) { return in_body(q, BIKE_STEERING); };
        vec3 up = d * -1.0f;
        vec3 c = S - d * 0.45f + normalised(cross({1, 0, 0}, up)) * -0.25f;
        plate(p, B(c), {-1, 0, 0}, up, 0.38f, 0.34f);
        write_model(prefix + "_front_plate" + suffix + ".qd", to_model(p.m, "front_plate", 8, 0.3f, 0.3f, 0.3f, 1));
    }
    // Fork lower: the legs down to the axle, the front fender over the tyre.
    {
        part p;
        auto B = [&](vec3 q) { return in_body(q, BIKE_FORK_LOWER); };
        for (float sx : {-fx, fx}) {
            vec3 a = FA + vec3{sx, 0, 0} + d * 0.1f, b = FA + vec3{sx, 0, 0} - d * 1.35f;
            tube(p, B(a), B(b), 0.12f, 0.11f, 8, R_BLACK);
        }
        tube(p, B(FA + vec3{-fx, 0, 0}), B(FA + vec3{fx, 0, 0}), 0.05f, 0.05f, 8, R_ENGINE);
        float rr = t->front_ring_radius + t->front_tyre_radius + 0.17f;
        for (int i = 0; i < 7; i++) {
            float a0 = (35.0f + 15.0f * (float)i) * PI / 180, a1 = a0 + 15.0f * PI / 180;
            vec3 p0 = FA + vec3{0, std::sin(a0) * rr, -std::cos(a0) * rr};
            vec3 p1 = FA + vec3{0, std::sin(a1) * rr, -std::cos(a1) * rr};
            beam(p, B(p0), B(p1), 0.27f, 0.025f, R_PLASTIC);
        }
        write_model(prefix + "_fork_lower" + suffix + ".qd", to_model(p.m, "fork_lower", 16, 0.4f, 0.4f, 0.4f, 1));
    }
    // Swingarm: two arms from the pivot to the axle, chain guide, axle.
    {
        part p;
        auto B = [&](vec3 q) { return in_body(q, BIKE_SWINGARM); };
        for (float sx : {-0.33f, 0.33f})
            beam(p, B(pivot + vec3{sx * 0.8f, 0, 0}), B(RA + vec3{sx, 0, 0.15f}), 0.05f, 0.11f, R_FRAME);
        beam(p, B(pivot + vec3{-0.3f, 0, 0.2f}), B(pivot + vec3{0.3f, 0, 0.2f}), 0.08f, 0.09f, R_FRAME);
        tube(p, B(RA + vec3{-0.36f, 0, 0}), B(RA + vec3{0.36f, 0, 0}), 0.05f, 0.05f, 8, R_ENGINE);
        // Sprocket and chain on the left.
        tube(p, B(RA + vec3{-0.25f, 0, 0}), B(RA + vec3{-0.22f, 0, 0}), 0.36f, 0.36f, 20, R_ENGINE, nullptr, 1);
        beam(p, B(pivot + vec3{-0.27f, 0.15f, -0.3f}), B(RA + vec3{-0.27f, 0.36f, 0}), 0.02f, 0.03f, R_BLACK);
        beam(p, B(pivot + vec3{-0.27f, -0.15f, -0.3f}), B(RA + vec3{-0.27f, -0.36f, 0}), 0.02f, 0.03f, R_BLACK);
        write_model(prefix + "_swingarm" + suffix + ".qd", to_model(p.m, "swingarm", 24, 0.5f, 0.5f, 0.5f, 1));
    }
}

// ---- wheels --------------------------------------------------------------------

const region W_TYRE = {0, 0, 64, 128};
const region W_RIM = {64, 0, 128, 64};
const region W_HUB = {64, 64, 128, 128};

canvas wheel_texture(rgba rim, rgba hub)
{
    canvas cv(128, 128);
    paint(cv, 0, 0, 64, 128, [](float x, float y) {
        bool tread = std::fmod(y, 16.0f) < 6.0f && (x < 14 || x > 50);
        return lit_noise(tread ? rgb(14, 14, 15) : rgb(36, 36, 38), x, y, 70, 0.15f);
    });
    paint(cv, 64, 0, 128, 64, [&](float x, float y) { return lit_noise(rim, x, y, 71, 0.08f); });
    paint(cv, 64, 64, 128, 128, [&](float x, float y) { return lit_noise(hub, x, y, 72, 0.1f); });
    return cv;
}

void make_wheel(const std::string& file, float ring, float tube_r)
{
    g_ts = {128, 128};
    part p, chrome;
    torus(p, ring, tube_r, tube_r * 0.95f, 36, 8, W_TYRE, 1);
    float rim_r = ring - tube_r * 0.55f;
    // Rim: a shallow channel both sides.
    tube(p, {-0.14f, 0, 0}, {0.14f, 0, 0}, rim_r, rim_r, 24, W_RIM, nullptr, 1);
    tube(chrome, {-0.145f, 0, 0}, {0.145f, 0, 0}, rim_r + 0.005f, rim_r + 0.005f, 24, W_RIM, nullptr, 1);
    // Hub and spokes.
    tube(p, {-0.22f, 0, 0}, {0.22f, 0, 0}, 0.16f, 0.16f, 10, W_HUB);
    tube(chrome, {-0.225f, 0, 0}, {0.225f, 0, 0}, 0.165f, 0.165f, 10, W_HUB);
    for (int i = 0; i < 12; i++) {
        float a = 2 * PI * (float)i / 12;
        float side = i % 2 ? 0.17f : -0.17f;
        vec3 h = {side, std::cos(a) * 0.14f, std::sin(a) * 0.14f};
        float b = a + (i % 2 ? 0.25f : -0.25f);
        vec3 r = {side * 0.4f, std::cos(b) * (rim_r - 0.02f), std::sin(b) * (rim_r - 0.02f)};
        beam(p, h, r, 0.012f, 0.012f, W_HUB);
    }
    model* lit = to_model(p.m, "wheel", 12, 0.3f, 0.3f, 0.3f, 1);
    model* env = to_model(chrome.m, "wheel_chrome", MODEL_KIND_REFLECTIVE, 1, 1, 1, 0.45f);
    write_model(file, chain({lit, env}));
    g_ts = {256, 256};
}

// ---- rider ---------------------------------------------------------------------

const region G_JERSEY = {0, 0, 128, 128};
const region G_SLEEVE = {128, 0, 256, 64};
const region G_PANTS = {128, 64, 256, 128};
const region G_GLOVE = {0, 128, 64, 192};
const region G_BOOT = {64, 128, 128, 192};
const region G_KNEE = {128, 128, 192, 192};
const region G_NECK = {192, 128, 256, 192};

canvas gear_texture(rgba jersey, rgba trim, rgba pants)
{
    canvas cv(256, 256);
    paint(cv, 0, 0, 128, 128, [&](float x, float y) {
        bool band = std::fabs(y - 64) < 12;
        return lit_noise(band ? trim : jersey, x, y, 80, 0.08f);
    });
    paint(cv, 128, 0, 256, 64, [&](float x, float y) {
        bool cuff = y > 52;
        return lit_noise(cuff ? trim : jersey, x, y, 81, 0.08f);
    });
    paint(cv, 128, 64, 256, 128, [&](float x, float y) { return lit_noise(pants, x, y, 82, 0.1f); });
    paint(cv, 0, 128, 64, 192, [&](float x, float y) { return lit_noise(trim, x, y, 83, 0.12f); });
    paint(cv, 64, 128, 128, 192, [&](float x, float y) {
        bool strap = std::fmod(y, 16.0f) < 4.0f;
        return lit_noise(strap ? rgb(60, 60, 64) : rgb(232, 232, 236), x, y, 84, 0.06f);
    });
    paint(cv, 128, 128, 192, 192, [&](float x, float y) { return lit_noise(rgb(40, 40, 44), x, y, 85, 0.1f); });
    paint(cv, 192, 128, 256, 192, [&](float x, float y) { return lit_noise(rgb(30, 30, 32), x, y, 86, 0.1f); });
    paint(cv, 0, 192, 256, 256, [&](float x, float y) { return lit_noise(jersey, x, y, 87, 0.08f); });
    return cv;
}

const region H_SHELL = {0, 0, 128, 64};
const region H_VISOR = {0, 64, 64, 128};
const region H_GOGGLE = {64, 64, 128, 128};

canvas helmet_texture(rgba shell, rgba stripe)
{
    canvas cv(128, 128);
    paint(cv, 0, 0, 128, 64, [&](float x, float y) {
        bool s = std::fabs(x - 64) < 8 || std::fabs(x - 32) < 3 || std::fabs(x - 96) < 3;
        return lit_noise(s ? stripe : shell, x, y, 90, 0.05f);
    });
    paint(cv, 0, 64, 64, 128, [&](float x, float y) { return lit_noise(stripe, x, y, 91, 0.05f); });
    paint(cv, 64, 64, 128, 128, [&](float x, float y) {
        bool lens = y > 76 && y < 116;
        return lens ? rgb(90, 70, 30) : lit_noise(rgb(20, 20, 22), x, y, 92, 0.1f);
    });
    return cv;
}

void make_helmet()
{
    g_ts = {128, 128};
    part p;
    // Head frame: x side, y up, z the look axis, which at rest points back
    // along the rider: the face is toward -z.
    blob(p, {0, 0.08f, 0.02f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.36f, 0.4f, 0.45f}, H_SHELL, 16);
    // Chin bar, peak and goggles on the face side.
    blob(p, {0, -0.2f, -0.3f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.26f, 0.16f, 0.2f}, H_VISOR, 12);
    vec3 pk = normalised({0, 0.25f, -1});
    box(p, {0, 0.36f, -0.5f}, {1, 0, 0}, normalised(cross(pk, {1, 0, 0})), pk, {0.3f, 0.02f, 0.22f}, H_VISOR);
    box(p, {0, 0.12f, -0.38f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, 0.1f, 0.06f}, H_GOGGLE);
    write_model("rider_head.qd", to_model(p.m, "rider_head", 64, 0.8f, 0.8f, 0.8f, 1));
    g_ts = {256, 256};
}

std::vector<float> only(int bone)
{
    std::vector<float> w(RIDER_BONE_COUNT, 0);
    w[bone] = 1;
    return w;
}

// Blends from the parent bone at the root of a limb to the bone itself.
std::function<std::vector<float>(float)> limb_weights(int bone, int parent)
{
    return [=](float t) {
        std::vector<float> w(RIDER_BONE_COUNT, 0);
        float k = t < 0.25f ? 0.5f + 2 * t : 1.0f;
        w[bone] = k;
        w[parent] += 1 - k;
        return w;
    };
}

// The rider's parts around the rest bones (rider body coordinates).
void rider_parts(part& p, bool torso, bool limbs)
{
    const rider_bones* rest = rider_rest_bones(g_info);
    const bike_info* t = g_info;
    vec3 Q = V(t->rider_pos);
    auto P = [&](int j) { return vec3{rest->pivot[j].x, rest->pivot[j].y, rest->pivot[j].z}; };
    vec3 G[2] = {V(t->steering_pos) + V(t->grip_points[0]) - Q, V(t->steering_pos) + V(t->grip_points[1]) - Q};
    vec3 F[2] = {V(t->frame_pos) + V(t->peg_points[0]) - Q, V(t->frame_pos) + V(t->peg_points[1]) - Q};
    vec3 H0 = P(RIDER_BONE_TORSO);
    vec3 S0 = {0, t->hand_points[0][1], t->hand_points[0][2]};
    if (torso) {
        p.cur = only(RIDER_BONE_TORSO);
        vec3 spine = normalised(S0 - H0);
        vec3 back = cross({1, 0, 0}, spine);
        // Chest and belly as two blobs, hips as a third.
        blob(p, H0 + spine * 0.95f + back * 0.02f, {1, 0, 0}, spine, back, {0.52f, 0.55f, 0.34f}, G_JERSEY, 16);
        blob(p, H0 + spine * 0.35f, {1, 0, 0}, spine, back, {0.42f, 0.45f, 0.3f}, G_JERSEY, 14);
        blob(p, H0 + spine * 0.02f, {1, 0, 0}, spine, back, {0.42f, 0.28f, 0.32f}, G_PANTS, 12);
        // Neck toward the head point (the helmet is drawn apart).
        tube(p, S0 - spine * 0.05f, V(t->head_point) - spine * 0.2f, 0.15f, 0.13f, 10, G_NECK);
        for (int s = 0; s < 2; s++)
            ball(p, P(RIDER_BONE_UPPER_ARM_1 + s), 0.2f, G_SLEEVE);
    }
    if (limbs) {
        for (int s = 0; s < 2; s++) {
            int up = RIDER_BONE_UPPER_ARM_1 + s, fore = RIDER_BONE_FOREARM_1 + s;
            int thigh = RIDER_BONE_THIGH_1 + s, shin = RIDER_BONE_SHIN_1 + s;
            vec3 Sh = P(up), E = P(fore), Hp = P(thigh), K = P(shin);
            tube(p, Sh, E, 0.17f, 0.14f, 10, G_SLEEVE, limb_weights(up, RIDER_BONE_TORSO));
            p.cur = only(fore);
            ball(p, E, 0.14f, G_SLEEVE, 8);
            tube(p, E, G[s], 0.14f, 0.11f, 10, G_SLEEVE, limb_weights(fore, up));
            p.cur = only(fore);
            ball(p, G[s], 0.13f, G_GLOVE, 8);
            tube(p, Hp, K, 0.26f, 0.2f, 12, G_PANTS, limb_weights(thigh, RIDER_BONE_TORSO));
            p.cur = only(shin);
            ball(p, K, 0.2f, G_KNEE, 10);
            tube(p, K, F[s] + (K - F[s]) * 0.25f, 0.19f, 0.18f, 12, G_PANTS, limb_weights(shin, thigh));
            p.cur = only(shin);
            // Boot: shaft and foot forward of the peg.
            tube(p, F[s] + (K - F[s]) * 0.35f, F[s] + vec3{0, 0.05f, 0}, 0.19f, 0.17f, 12, G_BOOT);
            box(p, F[s] + vec3{0, 0.02f, -0.12f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.15f, 0.12f, 0.42f}, G_BOOT);
        }
    }
}

void make_rider()
{
    {
        part p;
        rider_parts(p, true, true);
        write_model("rider_body.qd", to_skinned(p, "rider_body", 6), "rider");
    }
    {
        part p;
        rider_parts(p, false, true);
        write_model("rider_body_fp.qd", to_skinned(p, "rider_body_fp", 6), "rider");
    }
    {
        // The number on the rider's back, read from behind.
        const bike_info* t = g_info;
        const rider_bones* rest = rider_rest_bones(g_info);
        vec3 H0 = {rest->pivot[RIDER_BONE_TORSO].x, rest->pivot[RIDER_BONE_TORSO].y, rest->pivot[RIDER_BONE_TORSO].z};
        vec3 S0 = {0, t->hand_points[0][1], t->hand_points[0][2]};
        vec3 spine = normalised(S0 - H0);
        vec3 back = cross({1, 0, 0}, spine);
        part p;
        p.cur = only(RIDER_BONE_TORSO);
        plate(p, H0 + spine * 0.9f + back * 0.37f, {1, 0, 0}, spine, 0.3f, 0.26f);
        write_model("rider_plate.qd", to_skinned(p, "rider_plate", 4), "rider");
    }
}

struct maker {
    const char* prefix;
    scheme main, alt1, alt2;
};

rgba C(int r, int g, int b) { return rgb(r, g, b); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: rv_bikegen <output folder>\n");
        return 2;
    }
    g_out = argv[1];
    g_info = &bike_info_list[0];

    const rgba red = C(206, 22, 26), green = C(60, 176, 40), yellow = C(238, 204, 18),
               blue = C(22, 64, 178), orange = C(238, 112, 10), white = C(240, 240, 240),
               black = C(28, 28, 30), silver = C(170, 172, 178), gold = C(196, 150, 60);
    const scheme honda = {red, white, red, gold}, kawa = {green, black, green, gold},
                 suzi = {yellow, blue, blue, gold}, yama = {blue, white, blue, gold},
                 ktm = {orange, black, orange, gold};
    auto alt_white = [&](scheme s) { return scheme{white, s.plastic, s.frame, silver}; };
    auto alt_black = [&](scheme s) { return scheme{black, s.plastic, silver, silver}; };
    const struct {
        const char* prefix;
        scheme s;
        float tank;
    } makers[] = {
        {"crf450", honda, 1.05f}, {"kx450f", kawa, 1.05f}, {"rmz450", suzi, 1.05f}, {"yz450f", yama, 1.05f},
        {"450sxf", ktm, 1.05f},   {"350sxf", ktm, 1.0f},   {"250sx", ktm, 0.95f},   {"cr250", honda, 0.95f},
        {"kx250", kawa, 0.95f},   {"rm250", suzi, 0.95f},  {"yz250", yama, 0.95f},  {"crf250", honda, 1.0f},
        {"kx250f", kawa, 1.0f},   {"rmz250", suzi, 1.0f},  {"yz250f", yama, 1.0f},  {"cr125", honda, 0.9f},
        {"kx125", kawa, 0.9f},    {"rm125", suzi, 0.9f},   {"yz125", yama, 0.9f},   {"125sx", ktm, 0.9f},
    };
    int seed = 0;
    for (const auto& m : makers) {
        std::string pre = m.prefix;
        make_bike_models(pre, "", m.tank);
        write_png(pre + ".png", bike_texture(m.s, seed));
        write_png(pre + "-alt1.png", bike_texture(alt_white(m.s), seed + 1));
        write_png(pre + "-alt2.png", bike_texture(alt_black(m.s), seed + 2));
        seed += 7;
    }
    // The special edition's own graphics on the yz250f's models, and its
    // two others as every model has them (the roster names them).
    const scheme se = {black, yellow, blue, gold};
    write_png("yz250f_se.png", bike_texture(se, 500));
    write_png("yz250f_se-alt1.png", bike_texture(alt_white(se), 501));
    write_png("yz250f_se-alt2.png", bike_texture({yellow, black, blue, silver}, 502));
    // Plate colours: yellow plates with black digits in a text chunk for the
    // suzukis' main skins, white digits on black in a side file for the kx450f.
    write_png("rmz450.png", bike_texture(suzi, 14), 3, "[numberbackground:1,0.9,0.1][numberforeground:0,0,0]");
    write_text("kx450f.png.info", "[numberbackground:0,0,0]\n[numberforeground:1,1,1]\n");
    // A variant: "crf450-works-<anything>.png" selects "crf450_*-works.qd".
    make_bike_models("crf450", "-works", 1.15f);
    write_png("crf450-works-1.png", bike_texture({white, red, red, gold}, 600));
    // Normal and specular maps for the crf450.
    {
        canvas base = bike_texture(honda, 0);
        canvas nm(256, 256), sp(256, 256);
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                float h0 = value_noise((float)x, (float)y, 2, 900), hx = value_noise((float)x + 1, (float)y, 2, 900),
                      hy = value_noise((float)x, (float)y + 1, 2, 900);
                vec3 n = normalised({-(hx - h0) * 0.8f, (hy - h0) * 0.8f, 1});
                nm.at(x, y) = rgba{n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1};
                // Plastics and chrome shine, the seat and the rubber do not.
                bool dull = (y >= 64 && y < 128 && (x < 64 || x >= 192));
                float s = dull ? 0.1f : 0.8f;
                sp.at(x, y) = rgba{s, s, s, 1};
            }
        write_png("crf450_norm.png", nm);
        write_png("crf450_spec.png", sp);
    }

    // The coarser level of every model, drawn from 32 ft.
    g_detail = 0.4f;
    g_lod_suffix = "_lod5";
    for (const auto& m : makers)
        make_bike_models(m.prefix, "", m.tank);
    make_bike_models("crf450", "-works", 1.15f);
    make_wheel("front_wheel.qd", g_info->front_ring_radius, g_info->front_tyre_radius);
    make_wheel("rear_wheel.qd", g_info->rear_ring_radius, g_info->rear_tyre_radius);
    make_helmet();
    make_rider();
    g_detail = 1;
    g_lod_suffix.clear();

    make_wheel("front_wheel.qd", g_info->front_ring_radius, g_info->front_tyre_radius);
    make_wheel("rear_wheel.qd", g_info->rear_ring_radius, g_info->rear_tyre_radius);
    write_png("wheels.png", wheel_texture(C(30, 30, 32), silver));
    write_png("wheels-alt1.png", wheel_texture(gold, silver));
    write_png("wheels-alt2.png", wheel_texture(blue, black));

    make_helmet();
    write_png("rider_head.png", helmet_texture(white, red));
    write_png("rider_head-alt1.png", helmet_texture(black, orange));
    write_png("rider_head-alt2.png", helmet_texture(yellow, blue));
    write_png("rider_head-alt3.png", helmet_texture(green, white));

    make_rider();
    write_png("rider_body.png", gear_texture(C(30, 60, 160), white, C(40, 40, 46)));
    write_png("rider_body-alt1.png", gear_texture(red, black, C(230, 230, 230)));
    write_png("rider_body-alt2.png", gear_texture(C(250, 200, 20), black, C(30, 30, 30)));
    write_png("rider_body-alt3.png", gear_texture(green, white, C(60, 60, 66)));
    return g_ok ? 0 : 1;
}
