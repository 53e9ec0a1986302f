#include "bike/tcol_geom.h"

#include <atomic>
#include <cmath>

#include "bike/vec3f.h"
#include "platform/volp_log.h"
#include "track/ground.h"

namespace {

const float ring_contact_epsilon = 9.5367431640625e-07f; // 2^-20
const float newton_derivative_floor = 9.313225746154785e-10f; // 2^-30
// Slack on the bounds that let a test skip work whose result could not
// count: far above the rounding of any result.
const float skip_margin = 1e-3f;

struct tri_v {
    v3 V[3];
    v3 E[3];
    v3 n; // face normal, not normalised
};

tri_v load_tri(const tcol_triangle t)
{
    tri_v r;
    for (int i = 0; i < 3; i++)
        r.V[i] = v3_of(t[i]);
    for (int i = 0; i < 3; i++)
        r.E[i] = r.V[(i + 1) % 3] - r.V[i];
    r.n = cross(r.V[1] - r.V[0], r.V[2] - r.V[0]);
    return r;
}

// P outside edge i of the prism whose edges have outward normals E_i x up.
bool outside_edge(const tri_v& t, int i, v3 up, v3 P)
{
    v3 m = cross(t.E[i], up);
    return dot(P - t.V[i], m) > 0;
}

bool outside_any(const tri_v& t, v3 up, v3 P)
{
    return outside_edge(t, 0, up, P) || outside_edge(t, 1, up, P) || outside_edge(t, 2, up, P);
}

v3 unit_or(v3 v, v3 fallback)
{
    float l = len(v);
    if (!(l > 0) || !std::isfinite(l))
        return fallback;
    return v * (1.0f / l);
}

v3 closest_on_circle(v3 M, v3 A, float R, v3 P)
{
    float out[3], m[3], a[3], p[3];
    v3_store(m, M);
    v3_store(a, A);
    v3_store(p, P);
    geom_closest_on_circle(out, m, a, R, p);
    return v3_of(out);
}

v3 line_plane(v3 L, v3 d, v3 Q, v3 n)
{
    float out[3], l[3], dd[3], q[3], nn[3];
    v3_store(l, L);
    v3_store(dd, d);
    v3_store(q, Q);
    v3_store(nn, n);
    geom_line_plane(out, l, dd, q, nn);
    return v3_of(out);
}

float plane_distance(v3 Q, v3 n, v3 P)
{
    float q[3], nn[3], p[3];
    v3_store(q, Q);
    v3_store(nn, n);
    v3_store(p, P);
    return geom_point_plane_distance(q, nn, p);
}

// --- Search ranges -----------------------------------------------------------

std::atomic<int> refused_count;

struct cell_range {
    int x0, x1, z0, z1; // inclusive; empty when x1 < x0 or z1 < z0
};

// Counts a body that makes no contact because its values would make the
// search undefined or unbounded; the log names the first one.
void refuse(const float c[3], float half)
{
    if (refused_count++ == 0)
        volp_log("tcol: no contacts for a body at (%g, %g, %g) reaching %g ft\n", (double)c[0],
                 (double)c[1], (double)c[2], (double)half);
}

// Cells within half of (cx, cz). A position or size that is not finite, or
// so large that the range would not fit an int or would take unbounded
// time, gives no range.
bool range_of(const ground* g, const float c[3], float half, cell_range* r)
{
    const float s = g->cell_size;
    if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) &&
          std::isfinite(half) && half >= 0 && s > 0))
        return false;
    float fx0 = floorf((c[0] - half) / s), fx1 = ceilf((c[0] + half) / s) - 1;
    float fz0 = floorf((c[2] - half) / s), fz1 = ceilf((c[2] + half) / s) - 1;
    const float limit = 16777216.0f; // 2^24: exact in float, far inside int
    if (!(fabsf(fx0) < limit && fabsf(fx1) < limit && fabsf(fz0) < limit &&
          fabsf(fz1) < limit && fx1 - fx0 < (float)TCOL_MAX_SEARCH_CELLS &&
          fz1 - fz0 < (float)TCOL_MAX_SEARCH_CELLS))
        return false;
    r->x0 = (int)fx0;
    r->x1 = (int)fx1;
    r->z0 = (int)fz0;
    r->z1 = (int)fz1;
    return true;
}

// The range of a body's search; a body without one makes no contact.
bool search_range(const ground* g, const float c[3], float half, cell_range* r)
{
    if (range_of(g, c, half, r))
        return true;
    refuse(c, half);
    return false;
}

// True when every vertex of the cells in range lies more than a hair below
// `bottom`: then every triangle there does, and nothing reaching no lower
// than `bottom` can touch them (each test's answers measure a distance to a
// triangle point, all of which are lower). Cheaper than the triangle tests,
// and exact: it only ends searches that would find nothing.
bool range_below(const ground* g, const cell_range& cr, float bottom)
{
    for (int k = cr.z0; k <= cr.z1 + 1; k++)
        for (int i = cr.x0; i <= cr.x1 + 1; i++)
            if (!(ground_vertex_height(g, i, k) + skip_margin < bottom))
                return false;
    return true;
}

} // namespace

void tcol_fix_normal(float n[3])
{
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) {
            n[1] = 0;
        } else {
            n[0] = 0;
            n[1] = 1;
            n[2] = 0;
        }
    }
    v3 u = unit_or(v3_of(n), v3{0, 1, 0});
    v3_store(n, u);
}

namespace {

bool result_finite(const float p[3], const float n[3], float d)
{
    return v3_finite(v3_of(p)) && v3_finite(v3_of(n)) && std::isfinite(d);
}

// Hands out a contact found by a search, its normal fixed up: 1, or 0 when
// there is none (depth not above 0) or it is not finite.
int deliver_contact(float d, float p[3], float n[3], float point[3], float normal[3], float* depth)
{
    if (!(d > 0))
        return 0;
    tcol_fix_normal(n);
    if (!result_finite(p, n, d))
        return 0;
    v3_store(point, v3_of(p));
    v3_store(normal, v3_of(n));
    *depth = d;
    return 1;
}

} // namespace

int tcol_refused_searches(void)
{
    return refused_count;
}

int tcol_clear_of_ground(const ground* g, const float centre[3], float reach)
{
    cell_range cr;
    return range_of(g, centre, reach, &cr) && range_below(g, cr, centre[1] - reach);
}

// --- Geometry helpers ----------------------------------------------------------

void geom_closest_on_circle(float out[3], const float Mp[3], const float Ap[3], float R,
                            const float Pp[3])
{
    v3 M = v3_of(Mp), A = v3_of(Ap), P = v3_of(Pp);
    float a2 = len2(A);
    v3 v = P - M;
    if (a2 > 0)
        v = v - A * (dot(v, A) / a2);
    // P on or near the axis: any direction across the axis serves.
    for (int counter = 0; !(len2(v) >= 1e-6f * R) && counter < 8; counter++) {
        v = v3{(counter & 1) ? R : 0.0f, (counter & 2) ? R : 0.0f, (counter & 4) ? R : 0.0f};
        if (a2 > 0)
            v = v - A * (dot(v, A) / a2);
    }
    float l = len(v);
    v3 r = l > 0 ? M + v * (R / l) : M;
    v3_store(out, r);
}

int geom_line_plane(float out[3], const float Lp[3], const float dp[3], const float Qp[3],
                    const float np[3])
{
    v3 L = v3_of(Lp), d = v3_of(dp), Q = v3_of(Qp), n = v3_of(np);
    float dn = dot(d, n);
    if (dn == 0) {
        v3_store(out, L);
        return 0;
    }
    float t = dot(Q - L, n) / dn;
    v3_store(out, L + d * t);
    return 1;
}

float geom_point_plane_distance(const float Qp[3], const float np[3], const float Pp[3])
{
    v3 n = v3_of(np);
    float n2 = len2(n);
    if (!(n2 > 0))
        return 0;
    return fabsf(dot(v3_of(Pp) - v3_of(Qp), n) / n2) * sqrtf(n2);
}

// --- Sphere ----------------------------------------------------------------------

float tcol_sphere_vs_tri(float point[3], float normal[3], const float cp[3], float r,
                         const tcol_triangle tri)
{
    tri_v t = load_tri(tri);
    v3 c = v3_of(cp);
    v3 n = t.n;

    if (!outside_any(t, n, c)) {
        v3 nh = unit_or(n, v3{0, 1, 0});
        float depth = r - dot(nh, c - t.V[0]);
        if (depth <= 2 * r) {
            v3_store(normal, nh);
            v3_store(point, c - nh * r);
            return depth;
        }
        // Buried: the centre lies more than r behind the face.
        if (outside_any(t, v3{0, 1, 0}, c))
            return 0;
        v3_store(normal, v3{0, 1, 0});
        v3_store(point, c - nh * r);
        return depth;
    }

    v3 d;
    bool found = false;
    for (int k = 0; k < 3 && !found; k++) {
        v3 q = c - t.V[k];
        float e2 = len2(t.E[k]);
        if (!(e2 > 0))
            continue;
        float u = dot(q, t.E[k]) / e2;
        if (u >= 0 && u <= 1) {
            d = q - t.E[k] * u;
            found = true;
        }
    }
    if (!found) {
        int best = 0;
        float best2 = len2(c - t.V[0]);
        for (int j = 1; j < 3; j++) {
            float l2 = len2(c - t.V[j]);
            if (l2 < best2) {
                best2 = l2;
                best = j;
            }
        }
        d = c - t.V[best];
    }
    float L = len(d);
    // A centre exactly on the feature has no direction of its own.
    v3 dir = L > 0 ? d * (1.0f / L) : unit_or(n, v3{0, 1, 0});
    v3_store(normal, dir);
    v3_store(point, c - dir * r);
    return r - L;
}

int tcol_sphere_terrain(const ground* g, const float c[3], float radius, float point[3],
                        float normal[3], float* depth)
{
    cell_range cr;
    if (!search_range(g, c, radius, &cr) || range_below(g, cr, c[1] - radius))
        return 0;
    float best = 0;
    float bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    for (int iz = cr.z0; iz <= cr.z1; iz++) {
        for (int ix = cr.x0; ix <= cr.x1; ix++) {
            float tri[2][3][3];
            ground_cell_triangles(g, ix, iz, tri);
            for (int q = 0; q < 2; q++) {
                float p[3], n[3];
                float d = tcol_sphere_vs_tri(p, n, c, radius, tri[q]);
                if (d > best) {
                    best = d;
                    v3_store(bp, v3_of(p));
                    v3_store(bn, v3_of(n));
                }
            }
        }
    }
    return deliver_contact(best, bp, bn, point, normal, depth);
}

// --- Wheel -----------------------------------------------------------------------

namespace {

// Quartic whose roots are the stationary points of the squared distance
// between the edge line P(t) and the ring.
struct quartic {
    float c[5]; // c[k] t^k

    float value(float t) const { return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]; }
    float slope(float t) const { return ((4 * c[4] * t + 3 * c[3]) * t + 2 * c[2]) * t + c[1]; }
};

float newton(const quartic& g, float t)
{
    int taken = 0;
    float gt = g.value(t);
    while (taken < 4) {
        float d = g.slope(t);
        if (!(fabsf(d) >= newton_derivative_floor))
            break;
        float tn = t - gt / d;
        float gn = g.value(tn);
        // A step that runs off to infinity or NaN is never taken.
        if (!std::isfinite(tn) || !std::isfinite(gn) || fabsf(gn) > fabsf(gt))
            break;
        t = tn;
        gt = gn;
        taken++;
    }
    return t;
}

float clamp01(float t)
{
    if (!(t >= 0))
        return 0;
    return t > 1 ? 1 : t;
}

} // namespace

float tcol_rim_vs_tri_edges(const float Cp[3], const float Ap[3], float R, float r,
                            const tcol_triangle tri, const float face_normal[3], float point[3],
                            float normal[3])
{
    tri_v t = load_tri(tri);
    v3 C = v3_of(Cp), A = v3_of(Ap), n = v3_of(face_normal);
    float a2 = len2(A);
    float k = a2 > 0 ? 1.0f / a2 : 0.0f;

    float dist[6];
    v3 edge_point[3];
    for (int j = 0; j < 3; j++) {
        v3 off = t.V[j] - C;
        if (a2 > 0)
            off = off - A * (dot(off, A) / a2);
        float o2 = len2(off);
        if (o2 > R * R)
            off = off * (R / sqrtf(o2));
        dist[3 + j] = len(C + off - t.V[j]);
    }

    // No point of the ring is nearer an edge than the edge's distance from
    // the centre less R: an edge that cannot beat the nearest feature so
    // far is not solved for (it could not win the choice below).
    float nearest = dist[3];
    for (int j = 4; j < 6; j++)
        nearest = fminf(nearest, dist[j]);
    for (int i = 0; i < 3; i++) {
        v3 E = t.E[i];
        v3 D = C - t.V[i];
        float a = len2(E), b = dot(E, D), e = dot(E, A), f = dot(D, A);
        if (a > 0) {
            float foot = clamp01(b / a);
            float lower = len(D - E * foot) - R;
            if (lower > nearest + skip_margin) {
                dist[i] = INFINITY;
                edge_point[i] = t.V[i];
                continue;
            }
        }
        if (!(a > 0)) {
            edge_point[i] = t.V[i];
            dist[i] = len(closest_on_circle(C, A, R, t.V[i]) - t.V[i]);
            continue;
        }
        // rho^2(t) = alpha t^2 - 2 beta t + gamma: squared distance of P(t)
        // from the axle line.
        float alpha = a - k * e * e;
        float beta = b - k * e * f;
        float gamma = len2(D) - k * f * f;
        float R2 = R * R;
        quartic g;
        g.c[4] = -alpha * a * a;
        g.c[3] = 2 * alpha * a * b + 2 * beta * a * a;
        g.c[2] = R2 * alpha * alpha - alpha * b * b - 4 * beta * a * b - gamma * a * a;
        g.c[1] = -2 * R2 * alpha * beta + 2 * beta * b * b + 2 * gamma * a * b;
        g.c[0] = R2 * beta * beta - gamma * b * b;

        float tmid = b / a;
        v3 p = cross(cross(E, A), A);
        float delta;
        if (len2(p) >= 1e-6f * R)
            delta = fabsf(dot(unit_or(p, v3{0, 0, 0}) * R, E)) / a;
        else
            delta = 0.001f * R;
        float ts[2] = {clamp01(newton(g, tmid - delta)), clamp01(newton(g, tmid + delta))};
        for (int s = 0; s < 2; s++) {
            v3 P = t.V[i] + E * ts[s];
            float d = len(closest_on_circle(C, A, R, P) - P);
            if (s == 0 || d < dist[i]) {
                dist[i] = d;
                edge_point[i] = P;
            }
        }
        nearest = fminf(nearest, dist[i]);
    }
    int w = 0;
    for (int q = 1; q < 6; q++)
        if (dist[q] < dist[w])
            w = q;

    if (w < 3) {
        v3 Pe = edge_point[w];
        v3 G = closest_on_circle(C, A, R, Pe);
        if (dist[w] > ring_contact_epsilon) {
            v3_store(point, Pe);
            v3_store(normal, G - Pe);
        } else {
            // The ring passes through the edge: the normal lies across the
            // edge, in the plane of the edge and the ring's tangent.
            v3 T = cross(G - C, A);
            if (dot(T, n) < 0)
                T = -T;
            v3 m = cross(t.E[w], T);
            if (len2(m) < ring_contact_epsilon)
                m = n;
            m = unit_or(m, v3{0, 1, 0});
            v3_store(point, G - m * r);
            v3_store(normal, m);
        }
    } else {
        v3 V = t.V[w - 3];
        v3 m = dot(V - C, A) > 0 ? -A : A;
        v3_store(point, V);
        v3_store(normal, m);
    }
    return dist[w];
}

namespace {

float wheel_vs_tri(float point[3], float normal[3], const float Cp[3], const float Ap[3],
                   float R, float r, const tcol_triangle tri, bool edge_case)
{
    tri_v t = load_tri(tri);
    v3 C = v3_of(Cp), A = v3_of(Ap), n = t.n;
    v3 up{0, 1, 0};

    auto edges = [&]() -> float {
        if (!edge_case)
            return 0;
        float fn[3];
        v3_store(fn, n);
        return r - tcol_rim_vs_tri_edges(Cp, Ap, R, r, tri, fn, point, normal);
    };

    // The ring's in-plane direction toward the face.
    v3 w = cross(cross(n, A), A);
    if (!(len2(w) > 1e-12f * len2(n))) {
        // Axle along the face normal (the wheel lies flat): every ring point
        // is as near as any other; take one across the axle.
        float a2 = len2(A);
        for (int axis = 0; axis < 3; axis++) {
            v3 e{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
            w = a2 > 0 ? e - A * (dot(e, A) / a2) : e;
            if (len2(w) > 0.25f)
                break;
        }
    }
    if (dot(w, n) > 0)
        w = -w;
    v3 wh = unit_or(w, v3{0, -1, 0});
    v3 nh = unit_or(n, up);
    v3 Plo = C + wh * R;
    v3 Phi = C - wh * R;

    if (dot(Plo - t.V[0], n) <= 0) {
        if (dot(Phi - t.V[0], n) > 0) {
            // The ring crosses the face plane.
            v3 Q = line_plane(C, w, t.V[0], n);
            if (!outside_any(t, n, Q)) {
                float e = plane_distance(t.V[0], n, Plo);
                v3 G = closest_on_circle(C, A, R, Plo);
                v3_store(normal, nh);
                v3_store(point, G - nh * r);
                return e + r;
            }
            bool side[3];
            for (int j = 0; j < 3; j++)
                side[j] = dot(t.V[j] - C, A) <= 0;
            for (int i = 0; i < 3; i++) {
                if (!outside_edge(t, i, n, Q) || side[i] == side[(i + 1) % 3])
                    continue;
                v3 X = line_plane(t.V[i], t.E[i], C, A);
                if (!(len2(X - C) < R * R))
                    continue;
                v3 T = cross(X - C, A);
                if (dot(T, n) < 0)
                    T = -T;
                v3 m = unit_or(cross(t.E[i], T), nh);
                v3 G = closest_on_circle(C, A, R, X);
                v3_store(normal, m);
                v3_store(point, G - m * r);
                return r - ring_contact_epsilon;
            }
            return edges();
        }
        // The whole ring lies behind the plane.
        if (!outside_any(t, up, C)) {
            v3_store(point, Plo);
            v3_store(normal, up);
            return 2 * R;
        }
        return edges();
    }

    if (outside_any(t, n, Plo))
        return edges();
    v3 F = Plo - n * (dot(Plo - t.V[0], n) / len2(n));
    v3 G = closest_on_circle(C, A, R, F);
    v3_store(normal, nh);
    v3_store(point, G - nh * r);
    return r - len(F - Plo);
}


// Distance from P to the nearest point of the triangle.
float point_triangle_distance(const tri_v& t, v3 P)
{
    v3 a = t.V[0], b = t.V[1], c = t.V[2];
    v3 ab = b - a, ac = c - a, ap = P - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return len(ap);
    v3 bp = P - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return len(bp);
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return len(ap - ab * (d1 / (d1 - d3)));
    v3 cp = P - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return len(cp);
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return len(ap - ac * (d2 / (d2 - d6)));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return len(bp - (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    float denom = 1.0f / (va + vb + vc);
    return len(ap - ab * (vb * denom) - ac * (vc * denom));
}

// True when the triangle cannot give the wheel a depth above `best`: the
// centre lies in front of its plane and more than R + r - best (and more
// than R) from it. Every point of the wheel's disc lies within R of the
// centre, so each of the test's answers (face, edge or vertex) then measures
// a distance of at least the centre's distance less R; the ring can neither
// cross the triangle nor lie behind it. Skipping such a triangle leaves the
// terrain pass's result exactly as it was.
bool wheel_cannot_reach(const tcol_triangle tri, v3 C, float R, float r, float best)
{
    tri_v t = load_tri(tri);
    if (!(dot(C - t.V[0], t.n) > 0))
        return false;
    float d = point_triangle_distance(t, C) - R;
    return d > skip_margin && r - d + skip_margin <= best;
}
} // namespace

float tcol_wheel_vs_tri(float point[3], float normal[3], const float C[3], const float A[3],
                        float R, float r, const tcol_triangle tri)
{
    return wheel_vs_tri(point, normal, C, A, R, r, tri, true);
}

float tcol_wheel_vs_tri_b(float point[3], float normal[3], const float C[3], const float A[3],
                          float R, float r, const tcol_triangle tri)
{
    return wheel_vs_tri(point, normal, C, A, R, r, tri, false);
}

namespace {

// The search itself checks the centre and the reach R + r.
bool wheel_inputs_ok(const float C[3], const float A[3], float R, float r)
{
    bool ok = v3_finite(v3_of(A)) && len2(v3_of(A)) > 0 && R >= 0 && r >= 0;
    if (!ok)
        refuse(C, R + r);
    return ok;
}

} // namespace

int tcol_wheel_terrain_at(const ground* g, const float C[3], const float A[3], float R, float r,
                          float point[3], float normal[3], float* depth)
{
    cell_range cr;
    if (!wheel_inputs_ok(C, A, R, r) || !search_range(g, C, R + r, &cr) ||
        range_below(g, cr, C[1] - R - r))
        return 0;
    const v3 Cv = v3_of(C);

    // First the cell under the ring's lowest point, which usually holds the
    // deepest contact: its depth lets the walk below skip every triangle
    // that cannot reach it. Those could neither win nor tie, so the walk's
    // answer is the same as without this.
    v3 Av = v3_of(A);
    v3 down = unit_or(v3{0, -1, 0} - Av * (-Av.y / len2(Av)), v3{0, -1, 0});
    v3 low = Cv + down * R;
    int hx = ground_cell_index(g, low.x), hz = ground_cell_index(g, low.z);
    float head_d[2] = {0, 0}, head_p[2][3], head_n[2][3];
    bool have_head = hx >= cr.x0 && hx <= cr.x1 && hz >= cr.z0 && hz <= cr.z1;
    float floor_d = 0;
    if (have_head) {
        float tri[2][3][3];
        ground_cell_triangles(g, hx, hz, tri);
        for (int q = 0; q < 2; q++) {
            head_d[q] = tcol_wheel_vs_tri(head_p[q], head_n[q], C, A, R, r, tri[q]);
            floor_d = fmaxf(floor_d, head_d[q]);
        }
    }

    float best = 0;
    float bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    for (int iz = cr.z0; iz <= cr.z1; iz++) {
        for (int ix = cr.x0; ix <= cr.x1; ix++) {
            bool head = have_head && ix == hx && iz == hz;
            float tri[2][3][3];
            if (!head)
                ground_cell_triangles(g, ix, iz, tri);
            for (int q = 0; q < 2; q++) {
                float p[3], n[3], d;
                if (head) {
                    d = head_d[q];
                    v3_store(p, v3_of(head_p[q]));
                    v3_store(n, v3_of(head_n[q]));
                } else {
                    if (wheel_cannot_reach(tri[q], Cv, R, r, fmaxf(best, floor_d)))
                        continue;
                    d = tcol_wheel_vs_tri(p, n, C, A, R, r, tri[q]);
                }
                if (d > best) {
                    best = d;
                    v3_store(bp, v3_of(p));
                    v3_store(bn, v3_of(n));
                }
            }
        }
    }
    return deliver_contact(best, bp, bn, point, normal, depth);
}

int tcol_wheel_terrain_b_at(const ground* g, const float C[3], const float A[3], float R,
                            float r, float point[3], float normal[3], float* depth)
{
    cell_range cr;
    if (!wheel_inputs_ok(C, A, R, r) || !search_range(g, C, R + r, &cr) ||
        range_below(g, cr, C[1] - R - r))
        return 0;
    const v3 Cv = v3_of(C);
    int nz = cr.z1 - cr.z0 + 1, nx = cr.x1 - cr.x0 + 1;
    int mz = (nz - 1) >> 1, mx = (nx - 1) >> 1;
    for (int kz = 0; kz < nz; kz++) {
        int iz = cr.z0 + ((kz & 1) == 0 ? mz - kz / 2 : mz + 1 + (kz - 1) / 2);
        for (int kx = 0; kx < nx; kx++) {
            int ix = cr.x0 + ((kx & 1) == 0 ? mx - kx / 2 : mx + 1 + (kx - 1) / 2);
            float tri[2][3][3];
            ground_cell_triangles(g, ix, iz, tri);
            for (int q = 0; q < 2; q++) {
                if (wheel_cannot_reach(tri[q], Cv, R, r, 0))
                    continue;
                float p[3], n[3];
                float d = tcol_wheel_vs_tri_b(p, n, C, A, R, r, tri[q]);
                if (d > 0)
                    return deliver_contact(d, p, n, point, normal, depth);
            }
        }
    }
    return 0;
}
