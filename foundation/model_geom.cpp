// Mesh geometry without GL: tangents, skinning, environment coordinates.
#include <cmath>
#include <cstring>

#include "foundation/model_internal.h"

// Computes what drawing needs from a mesh's arrays on the CPU: tangents, the skinned pose, a
// bounding sphere and reflection coordinates, and writes a mesh out as text. Weighted meshes keep
// two sets in one array, the current pose first and the rest pose n vertices later. Tangents are
// computed first and copied to the rest set, skinning then reads the rest set and overwrites the
// current one, and the reflection coordinates and the export read the current one. The bound uses
// the rest set, so it does not depend on the pose.
static const float TINY = 1.0f / 1048576.0f; // 2^-20

static void sub3(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The results are held in locals until the end, so `out` may be the same array as `a` or `b`.
static void cross3(float* out, const float* a, const float* b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Normalises in place; a zero (or non-finite) vector is left zero, never NaN.
static void normalise_or_zero(float* v)
{
    float l2 = dot3(v, v);
    // The squared length can overflow even for finite input: a component of 1e20 squares beyond a
    // float's range, and the vector becomes zero.
    if (!(l2 > 0) || !std::isfinite(l2)) {
        v[0] = v[1] = v[2] = 0;
        return;
    }
    float l = sqrtf(l2);
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
}

// Sums one tangent per triangle into its three corners, then normalises. It reads the current
// positions, so on a weighted mesh it must run before any skinning for the rest tangents to match
// the rest pose.
void model_compute_tangents(model* mesh)
{
    int n = mesh->vertex_count;
    float* tangents = mesh->tangents;
    memset(tangents, 0, 3 * (size_t)n * sizeof(float));
    const float* pos = mesh->positions;
    const float* uv = mesh->texcoords;
    for (int i = 0; i < mesh->triangle_count; i++) {
        const int* tri = mesh->triangles + 3 * i;
        const float *p0 = pos + 3 * tri[0], *p1 = pos + 3 * tri[1], *p2 = pos + 3 * tri[2];
        const float *t0 = uv + 2 * tri[0], *t1 = uv + 2 * tri[1], *t2 = uv + 2 * tri[2];
        float e1[3], e2[3], t[3];
        sub3(e1, p1, p0);
        sub3(e2, p2, p0);
        float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
        float du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        float d = du1 * dv2 - du2 * dv1;
        // d is twice the signed area of the triangle in texture space; near zero the division
        // would blow up, so such triangles take the edge fallback.
        if (fabsf(d) >= TINY) {
            float b[3], tb[3], face[3];
            for (int k = 0; k < 3; k++) {
                t[k] = (e1[k] * dv2 - e2[k] * dv1) / d;
                b[k] = (e2[k] * du1 - e1[k] * du2) / d;
            }
            cross3(tb, t, b);
            cross3(face, e2, e1);
            // Holds when d is negative, that is when the texture is mirrored on the triangle. With
            // edges (1,0,0) and (0,1,0) and texture steps (-1,0) and (0,1), d is -1 and t is
            // (-1,0,0); it is flipped to (1,0,0), the same as for the unmirrored triangle, so the
            // two do not cancel at shared vertices.
            if (dot3(tb, face) >= 0) {
                t[0] = -t[0];
                t[1] = -t[1];
                t[2] = -t[2];
            }
        } else {
            // The longer of the two edges stands in, scaled to length 2^-20: too short to sway a
            // vertex that has proper tangents, yet enough to give a direction to one that has
            // none.
            float l1 = dot3(e1, e1), l2 = dot3(e2, e2);
            const float* e = l1 > l2 ? e1 : e2;
            float l = sqrtf(l1 > l2 ? l1 : l2);
            if (l > 0) {
                for (int k = 0; k < 3; k++)
                    t[k] = TINY * e[k] / l;
            } else {
                t[0] = TINY;
                t[1] = t[2] = 0;
            }
        }
        for (int c = 0; c < 3; c++) {
            float* out = tangents + 3 * tri[c];
            out[0] += t[0];
            out[1] += t[1];
            out[2] += t[2];
        }
    }
    for (int i = 0; i < n; i++)
        normalise_or_zero(tangents + 3 * i);
    if (mesh->weights_per_vertex > 0)
        memcpy(tangents + 3 * (size_t)n, tangents, 3 * (size_t)n * sizeof(float));
}

void model_skin(model* mesh, const float* pivots, const float* translations,
                const float* matrices, int bone_count)
{
    if (!mesh || bone_count <= 0 || bone_count != mesh->weights_per_vertex)
        return;
    int n = mesh->vertex_count;
    const float* rest_pos = mesh->positions + 3 * (size_t)n;
    const float* rest_nrm = mesh->normals + 3 * (size_t)n;
    const float* rest_tan = mesh->tangents + 3 * (size_t)n;
    for (int i = 0; i < n; i++) {
        const float* w = mesh->weights + (size_t)i * bone_count;
        const float* rp = rest_pos + 3 * i;
        const float* rn = rest_nrm + 3 * i;
        const float* rt = rest_tan + 3 * i;
        // Each call starts from nothing, so the skin never drifts.
        float p[3] = {0, 0, 0}, nm[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int j = 0; j < bone_count; j++) {
            float wj = w[j];
            // Skips zero, negative and NaN weights; a vertex with no positive weight ends at the
            // origin with a zero normal.
            if (!(wj > 0))
                continue;
            const float* m = matrices + 9 * j;
            const float* pv = pivots + 3 * j;
            const float* tr = translations + 3 * j;
            float d[3];
            sub3(d, rp, pv);
            for (int k = 0; k < 3; k++) {
                // The matrix is stored by columns, and the translation is where the pivot itself
                // lands. With pivot (1,0,0), a quarter turn about z and translation (1,0,0), the
                // vertex (2,0,0) has offset (1,0,0), which turns to (0,1,0) and lands at (1,1,0).
                p[k] += wj * (m[k] * d[0] + m[3 + k] * d[1] + m[6 + k] * d[2] + tr[k]);
                nm[k] += wj * (m[k] * rn[0] + m[3 + k] * rn[1] + m[6 + k] * rn[2]);
                t[k] += wj * (m[k] * rt[0] + m[3 + k] * rt[1] + m[6 + k] * rt[2]);
            }
        }
        normalise_or_zero(nm);
        normalise_or_zero(t);
        memcpy(mesh->positions + 3 * i, p, sizeof p);
        memcpy(mesh->normals + 3 * i, nm, sizeof nm);
        memcpy(mesh->tangents + 3 * i, t, sizeof t);
    }
}

const float* model_bound(model* m)
{
    static const float none[4] = {0, 0, 0, 0};
    if (!m)
        return none;
    // Kept for the model's lifetime, so levels attached or vertices changed after the first call
    // are not taken in.
    if (m->bound_known)
        return m->bound;
    // The box's centre, then the farthest vertex from it.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    auto each = [&](auto&& f) {
        for (const model* level = m; level; level = level->next_lod)
            for (const model* mesh = level; mesh; mesh = mesh->next) {
                const float* p = mesh->positions;
                if (mesh->weights_per_vertex > 0)
                    p += 3 * (size_t)mesh->vertex_count;
                for (int i = 0; i < mesh->vertex_count; i++)
                    f(p + 3 * i);
            }
    };
    each([&](const float* p) {
        for (int k = 0; k < 3; k++) {
            lo[k] = fminf(lo[k], p[k]);
            hi[k] = fmaxf(hi[k], p[k]);
        }
    });
    float c[3];
    // Without vertices the limits never cross over, and the centre falls back to 0; the infinite
    // limits then make the radius infinite below.
    for (int k = 0; k < 3; k++)
        c[k] = lo[k] <= hi[k] ? 0.5f * (lo[k] + hi[k]) : 0.0f;
    float r2 = 0;
    each([&](const float* p) {
        float d[3];
        sub3(d, p, c);
        r2 = fmaxf(r2, dot3(d, d));
    });
    memcpy(m->bound, c, sizeof c);
    // A little over, for the rounding of the drawn transforms. A vertex that
    // is not finite leaves the radius infinite: never culled.
    m->bound[3] = sqrtf(r2) * 1.0001f + 1e-4f;
    for (float v : lo)
        if (!std::isfinite(v))
            m->bound[3] = INFINITY;
    for (float v : hi)
        if (!std::isfinite(v))
            m->bound[3] = INFINITY;
    m->bound_known = 1;
    return m->bound;
}

// Works in model space to avoid rotating every vertex and normal: the eye offset is brought in
// once and only the reflected ray is turned back out. The rotation is stored by rows here, unlike
// the bone matrices in model_skin.
void model_env_texcoords(model* mesh, const float eye[3], const float position[3],
                         const float rotation[9])
{
    const float* R = rotation;
    // The eye-to-model offset in model space (transpose of the rotation).
    float off[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    float local[3];
    for (int k = 0; k < 3; k++)
        local[k] = R[k] * off[0] + R[3 + k] * off[1] + R[6 + k] * off[2];
    const float inv_two_pi = 0.15915494309189535f;
    for (int i = 0; i < mesh->vertex_count; i++) {
        const float* p = mesh->positions + 3 * i;
        const float* nm = mesh->normals + 3 * i;
        float e[3] = {p[0] + local[0], p[1] + local[1], p[2] + local[2]};
        float en = 2 * dot3(e, nm);
        // Mirrors the eye ray about the normal, which holds only for normals of unit length.
        float r[3] = {e[0] - en * nm[0], e[1] - en * nm[1], e[2] - en * nm[2]};
        float w[3];
        for (int k = 0; k < 3; k++)
            w[k] = R[3 * k] * r[0] + R[3 * k + 1] * r[1] + R[3 * k + 2] * r[2];
        normalise_or_zero(w);
        float* uv = mesh->texcoords + 2 * i;
        float h = sqrtf(w[0] * w[0] + w[2] * w[2]);
        if (!(h > 0)) {
            // Straight up, straight down or no reflection at all: the centre.
            uv[0] = uv[1] = 0.5f;
            continue;
        }
        // Rounding can push a unit component just past 1, where acosf would give NaN.
        float y = w[1] < -1 ? -1 : (w[1] > 1 ? 1 : w[1]);
        float a = acosf(y) * inv_two_pi;
        // The angle from straight up, in turns, becomes the distance from the centre, 0 to 0.5. A
        // ray along (1,0,0) has a = 0.25 and maps to (0.75, 0.5).
        uv[0] = 0.5f + w[0] / h * a;
        uv[1] = 0.5f + w[2] / h * a;
    }
}

// One "mesh2" block of n vectors of 2 or 3 numbers, comma-separated.
static void export_vectors(data_file* f, const char* block, const float* v, int size, int n)
{
    fs_printf(f, "\t%s {\n", block);
    fs_printf(f, "\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const float* p = v + (size_t)size * i;
        const char* comma = i + 1 < n ? "," : "";
        if (size == 3)
            fs_printf(f, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], comma);
        else
            fs_printf(f, "\t\t<%f,%f>%s\n", p[0], p[1], comma);
    }
    fs_printf(f, "\t}\n");
}

// Positions, normals and texture coordinates share one numbering, so a single index list serves
// all three. A weighted mesh is written in its current pose.
void model_export_povray(const model* mesh, data_file* f)
{
    int n = mesh->vertex_count;
    fs_printf(f, "mesh2 {\n");
    export_vectors(f, "vertex_vectors", mesh->positions, 3, n);
    export_vectors(f, "normal_vectors", mesh->normals, 3, n);
    export_vectors(f, "uv_vectors", mesh->texcoords, 2, n);
    int tris = mesh->triangle_count;
    fs_printf(f, "\tface_indices {\n");
    fs_printf(f, "\t\t%d\n", tris);
    for (int i = 0; i < tris; i++) {
        const int* t = mesh->triangles + 3 * i;
        fs_printf(f, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], i + 1 < tris ? "," : "");
    }
    fs_printf(f, "\t}\n");
    fs_printf(f, "}\n");
}
