#pragma once
// Geometry kit of rv_modelgen: meshes built from extruded profiles, lathed
// profiles and quads, with texture coordinates given in texture pixels.
// Triangles are wound by the normals they are given (counter-clockwise seen
// from outside), so the builders need not care about orientation.
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/model.h"

namespace modelgen {

struct vec3 {
    float x, y, z;
};

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline vec3 normalised(vec3 a)
{
    float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1.0f / l) : a;
}

// world = m * local + t (m row-major).
struct xform {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    vec3 t = {0, 0, 0};
    vec3 apply(vec3 p) const
    {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + t.x, m[3] * p.x + m[4] * p.y + m[5] * p.z + t.y,
                m[6] * p.x + m[7] * p.y + m[8] * p.z + t.z};
    }
    vec3 turn(vec3 n) const
    {
        return normalised({m[0] * n.x + m[1] * n.y + m[2] * n.z, m[3] * n.x + m[4] * n.y + m[5] * n.z,
                           m[6] * n.x + m[7] * n.y + m[8] * n.z});
    }
};

inline xform translate(float x, float y, float z)
{
    xform t;
    t.t = {x, y, z};
    return t;
}
// Local x becomes the world's y axis (a lathe or an extrusion standing up).
inline xform x_to_y(vec3 at)
{
    xform t;
    const float m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        t.m[i] = m[i];
    t.t = at;
    return t;
}

// Texture pixel coordinates to the file's (u, v): v counts up from the
// image's bottom row. v is kept to a multiple of 2^-16 so that the file's v
// and the stored 1 - v are exact floats.
struct texture_space {
    float width, height;
    float u(float px) const { return px / width; }
    float v(float py) const { return std::round((1.0f - py / height) * 65536.0f) / 65536.0f; }
};

struct mesh {
    std::vector<vec3> pos, nrm;
    std::vector<float> uv; // u, file v
    std::vector<int> tri;

    int add(vec3 p, vec3 n, float u, float v)
    {
        pos.push_back(p);
        nrm.push_back(normalised(n));
        uv.push_back(u);
        uv.push_back(v);
        return (int)pos.size() - 1;
    }
    // Counter-clockwise seen from the side its normals point to.
    void triangle(int a, int b, int c)
    {
        vec3 face = cross(pos[b] - pos[a], pos[c] - pos[a]);
        vec3 n = nrm[a] + nrm[b] + nrm[c];
        if (dot(face, n) < 0)
            std::swap(b, c);
        tri.insert(tri.end(), {a, b, c});
    }
    void quad(int a, int b, int c, int d)
    {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

// A profile point in the (y, z) plane of an extrusion, or the (r, y) plane
// of a lathe: position, outward normal, the texture's v pixel; `cut` starts
// a new run (no strip from the point before).
struct profile_point {
    float a, b;
    float na, nb;
    float py;
    bool cut = false;
};

// The profile swept along local x from x0 to x1, u from px0 to px1; caps
// (when given a mapping) close both ends with fans over the profile points.
inline void extrude(mesh& m, const std::vector<profile_point>& prof, float x0, float x1, float px0,
                    float px1, const texture_space& ts, const xform& T,
                    const std::function<void(float a, float b, float* px, float* py)>& cap = nullptr)
{
    // Consecutive strips of one run share their edge vertices.
    int a0 = -1, a1 = -1;
    for (size_t i = 1; i < prof.size(); i++) {
        const profile_point &p = prof[i - 1], &q = prof[i];
        if (q.cut) {
            a0 = a1 = -1;
            continue;
        }
        if (a0 < 0) {
            a0 = m.add(T.apply({x0, p.a, p.b}), T.turn({0, p.na, p.nb}), ts.u(px0), ts.v(p.py));
            a1 = m.add(T.apply({x1, p.a, p.b}), T.turn({0, p.na, p.nb}), ts.u(px1), ts.v(p.py));
        }
        int b1 = m.add(T.apply({x1, q.a, q.b}), T.turn({0, q.na, q.nb}), ts.u(px1), ts.v(q.py));
        int b0 = m.add(T.apply({x0, q.a, q.b}), T.turn({0, q.na, q.nb}), ts.u(px0), ts.v(q.py));
        m.quad(a0, a1, b1, b0);
        a0 = b0;
        a1 = b1;
    }
    if (!cap)
        return;
    // The centre of the profile's points, then a fan at each end.
    float ca = 0, cb = 0;
    for (const auto& p : prof) {
        ca += p.a;
        cb += p.b;
    }
    ca /= (float)prof.size();
    cb /= (float)prof.size();
    for (int end = 0; end < 2; end++) {
        float x = end ? x1 : x0;
        vec3 n = T.turn({end ? 1.0f : -1.0f, 0, 0});
        float px, py;
        cap(ca, cb, &px, &py);
        int centre = m.add(T.apply({x, ca, cb}), n, ts.u(px), ts.v(py));
        // The outline once: no repeated corner, no closing copy of the first point.
        std::vector<const profile_point*> outline;
        for (const auto& p : prof) {
            const profile_point* last = outline.empty() ? nullptr : outline.back();
            if (last && last->a == p.a && last->b == p.b)
                continue;
            outline.push_back(&p);
        }
        if (outline.size() > 1 && outline.front()->a == outline.back()->a &&
            outline.front()->b == outline.back()->b)
            outline.pop_back();
        std::vector<int> ring;
        for (const profile_point* p : outline) {
            cap(p->a, p->b, &px, &py);
            ring.push_back(m.add(T.apply({x, p->a, p->b}), n, ts.u(px), ts.v(py)));
        }
        for (size_t i = 0; i < ring.size(); i++)
            m.triangle(centre, ring[i], ring[(i + 1) % ring.size()]);
    }
}

// The profile turned about local y, `segments` steps, u from px0 to px1 all
// the way round; `radius_scale` may vary the radius per step (seam kept).
inline void lathe(mesh& m, const std::vector<profile_point>& prof, int segments, float px0, float px1,
                  const texture_space& ts, const xform& T,
                  const std::function<float(int step)>& radius_scale = nullptr)
{
    const float two_pi = 6.28318530717958648f;
    auto scale = [&](int s) { return radius_scale ? radius_scale(s % segments) : 1.0f; };
    auto row = [&](const profile_point& p) {
        std::vector<int> out;
        for (int s = 0; s <= segments; s++) {
            float t = two_pi * (float)s / (float)segments;
            float c = std::cos(t), sn = std::sin(t), k = scale(s);
            float u = ts.u(px0 + (px1 - px0) * (float)s / (float)segments);
            out.push_back(m.add(T.apply({p.a * k * c, p.b, p.a * k * sn}),
                                T.turn({p.na * c, p.nb, p.na * sn}), u, ts.v(p.py)));
        }
        return out;
    };
    // Consecutive bands of one run share their rings of vertices.
    std::vector<int> row_p;
    for (size_t i = 1; i < prof.size(); i++) {
        const profile_point &p = prof[i - 1], &q = prof[i];
        if (q.cut) {
            row_p.clear();
            continue;
        }
        if (row_p.empty())
            row_p = row(p);
        std::vector<int> row_q = row(q);
        for (int s = 0; s < segments; s++) {
            // A point on the axis makes the quad a triangle.
            if (p.a == 0)
                m.triangle(row_p[s], row_q[s], row_q[s + 1]);
            else if (q.a == 0)
                m.triangle(row_p[s], row_p[s + 1], row_q[s]);
            else
                m.quad(row_p[s], row_p[s + 1], row_q[s + 1], row_q[s]);
        }
        row_p = row_q;
    }
}

// A rectangle with four corner arcs in the (a, b) plane, walked once round
// with outward normals; v runs from py0 to py1 along the perimeter.
inline std::vector<profile_point> rounded_rect(float a0, float b0, float a1, float b1, float radius,
                                               int arc_steps, float py0, float py1)
{
    struct corner {
        float ca, cb, start;
    };
    const float half_pi = 1.57079632679489662f;
    const corner corners[4] = {{a1 - radius, b1 - radius, 0},
                               {a0 + radius, b1 - radius, half_pi},
                               {a0 + radius, b0 + radius, 2 * half_pi},
                               {a1 - radius, b0 + radius, 3 * half_pi}};
    std::vector<profile_point> out;
    for (int c = 0; c < 4; c++)
        for (int s = 0; s <= arc_steps; s++) {
            float t = corners[c].start + half_pi * (float)s / (float)arc_steps;
            float na = std::cos(t), nb = std::sin(t);
            out.push_back({corners[c].ca + radius * na, corners[c].cb + radius * nb, na, nb, 0});
        }
    out.push_back(out.front());
    // v by the distance along the perimeter.
    float total = 0;
    std::vector<float> along(out.size(), 0);
    for (size_t i = 1; i < out.size(); i++) {
        total += std::hypot(out[i].a - out[i - 1].a, out[i].b - out[i - 1].b);
        along[i] = total;
    }
    for (size_t i = 0; i < out.size(); i++)
        out[i].py = py0 + (py1 - py0) * along[i] / total;
    return out;
}

// The mesh as one ".qd" mesh of the given kind and colour.
inline model* to_model(const mesh& src, const char* name, float kind, float r, float g, float b,
                       float strength)
{
    model* m = model_new_mesh(name, (int)src.pos.size(), (int)src.tri.size() / 3, 0);
    model_set_material(m, kind, strength, r, g, b);
    for (size_t i = 0; i < src.pos.size(); i++) {
        const float p[3] = {src.pos[i].x, src.pos[i].y, src.pos[i].z};
        const float n[3] = {src.nrm[i].x, src.nrm[i].y, src.nrm[i].z};
        for (int k = 0; k < 3; k++) {
            m->positions[3 * i + k] = p[k];
            m->normals[3 * i + k] = n[k];
        }
        m->texcoords[2 * i] = src.uv[2 * i];
        m->texcoords[2 * i + 1] = 1.0f - src.uv[2 * i + 1];
    }
    for (size_t i = 0; i < src.tri.size(); i++)
        m->triangles[i] = src.tri[i];
    return m;
}

} // namespace modelgen
