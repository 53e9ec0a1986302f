// Reading ".qd" files.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/model_internal.h"
#include "foundation/util_alloc.h"

model* model_new_mesh(const char* name, int vertex_count, int triangle_count,
                      int weights_per_vertex)
{
    model* m = (model*)util_xcalloc(1, sizeof(model));
    m->name = util_xstrdup(name ? name : "");
    m->vertex_count = vertex_count;
    m->triangle_count = triangle_count;
    m->weights_per_vertex = weights_per_vertex;
    m->colour[0] = m->colour[1] = m->colour[2] = m->colour[3] = 1.0f;
    size_t n = (size_t)vertex_count;
    size_t sets = weights_per_vertex > 0 ? 2 : 1;
    // One element at least, so an empty mesh still has arrays to point at.
    m->positions = (float*)util_xcalloc(3 * n * sets + 1, sizeof(float));
    m->normals = (float*)util_xcalloc(3 * n * sets + 1, sizeof(float));
    m->tangents = (float*)util_xcalloc(3 * n * sets + 1, sizeof(float));
    m->texcoords = (float*)util_xcalloc(2 * n + 1, sizeof(float));
    m->weights = weights_per_vertex > 0
                     ? (float*)util_xcalloc(n * (size_t)weights_per_vertex + 1, sizeof(float))
                     : nullptr;
    m->triangles = (int*)util_xcalloc(3 * (size_t)triangle_count + 1, sizeof(int));
    return m;
}

void model_set_material(model* mesh, float kind, float strength, float red, float green,
                        float blue)
{
    mesh->kind = kind;
    mesh->colour[0] = red;
    mesh->colour[1] = green;
    mesh->colour[2] = blue;
    mesh->colour[3] = kind < 0 ? strength : 1.0f;
    mesh->reflective = kind == (float)MODEL_KIND_REFLECTIVE;
}

// A mesh's data as read, before its arrays are made: memory grows with what
// the file really holds, not with the counts it claims.
struct mesh_data {
    std::vector<float> positions, normals, texcoords, weights;
    std::vector<int> triangles;
};

// Reads the vertices and triangles of a mesh whose counts are known; 0 when
// the data falls short or an index lies outside the vertices.
static int read_mesh_body(data_file* f, int n, int triangles, int w, mesh_data* d)
{
    for (int i = 0; i < n; i++) {
        float p[3], nm[3], u, v;
        if (fs_scanf(f, " %f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &nm[0], &nm[1], &nm[2], &u,
                     &v) != 8)
            return 0;
        d->positions.insert(d->positions.end(), p, p + 3);
        d->normals.insert(d->normals.end(), nm, nm + 3);
        d->texcoords.push_back(u);
        d->texcoords.push_back(1.0f - v);
        if (w > 0) {
            float wt[MODEL_MAX_WEIGHTS];
            float sum = 0;
            for (int j = 0; j < w; j++) {
                if (fs_scanf(f, " %f", &wt[j]) != 1)
                    return 0;
                sum += wt[j];
            }
            for (int j = 0; j < w; j++)
                d->weights.push_back(sum != 0 ? wt[j] / sum : 1.0f / (float)w);
        }
    }
    for (int i = 0; i < triangles; i++) {
        int tri[3];
        if (fs_scanf(f, " %d %d %d", &tri[0], &tri[1], &tri[2]) != 3)
            return 0;
        for (int k = 0; k < 3; k++)
            if (tri[k] < 0 || tri[k] >= n)
                return 0;
        d->triangles.insert(d->triangles.end(), tri, tri + 3);
    }
    return 1;
}

// The mesh made from what was read; a weighted mesh's rest set starts as the
// file's pose.
static model* make_mesh(const char* name, int n, int triangles, int w, const mesh_data& d)
{
    model* m = model_new_mesh(name, n, triangles, w);
    size_t three = 3 * (size_t)n;
    if (n > 0) {
        memcpy(m->positions, d.positions.data(), three * sizeof(float));
        memcpy(m->normals, d.normals.data(), three * sizeof(float));
        memcpy(m->texcoords, d.texcoords.data(), 2 * (size_t)n * sizeof(float));
        if (w > 0) {
            memcpy(m->weights, d.weights.data(), (size_t)n * (size_t)w * sizeof(float));
            memcpy(m->positions + three, d.positions.data(), three * sizeof(float));
            memcpy(m->normals + three, d.normals.data(), three * sizeof(float));
        }
    }
    if (triangles > 0)
        memcpy(m->triangles, d.triangles.data(), 3 * (size_t)triangles * sizeof(int));
    return m;
}

static int counts_ok(int vertices, int triangles)
{
    return vertices >= 0 && vertices <= MODEL_MAX_VERTICES && triangles >= 0 &&
           triangles <= MODEL_MAX_TRIANGLES;
}

// One mesh of a versioned file, or none at the end of the meshes (the file
// ends, or the mesh cannot be read or is refused).
static model* read_mesh(data_file* f, const char* name, int weights)
{
    float kind, strength, r, g, b;
    int vertices, triangles;
    if (fs_scanf(f, " %f %f %f %f %f %d %d", &kind, &strength, &r, &g, &b, &vertices,
                 &triangles) != 7)
        return nullptr;
    if (!counts_ok(vertices, triangles))
        return nullptr;
    mesh_data d;
    if (!read_mesh_body(f, vertices, triangles, weights, &d))
        return nullptr;
    model* m = make_mesh(name, vertices, triangles, weights, d);
    model_set_material(m, kind, strength, r, g, b);
    model_compute_tangents(m);
    model_build_display_list(m, 0);
    return m;
}

model* model_load(const char* name)
{
    if (!name)
        return nullptr;
    data_file* f = fs_open(name, "rb");
    if (!f)
        return nullptr;
    model* first = nullptr;
    int version = 0;
    int got = fs_scanf(f, "QD%d", &version);
    if (got == 1) {
        int weights = 0;
        int ok = version == 1 || version == 2;
        if (ok && version == 2) {
            char skeleton[1024];
            ok = fs_scanf(f, " %d %1023s", &weights, skeleton) == 2 && weights >= 0 &&
                 weights <= MODEL_MAX_WEIGHTS;
        }
        if (ok) {
            model** tail = &first;
            while (model* mesh = read_mesh(f, name, weights)) {
                *tail = mesh;
                tail = &mesh->next;
            }
        }
    } else if (got < 0) {
        // The older form: one mesh without a header, shininess 32.
        int vertices, triangles;
        mesh_data d;
        if (fs_scanf(f, " %d %d", &vertices, &triangles) == 2 && counts_ok(vertices, triangles) &&
            read_mesh_body(f, vertices, triangles, 0, &d)) {
            model* m = make_mesh(name, vertices, triangles, 0, d);
            m->kind = 32.0f;
            model_compute_tangents(m);
            model_build_display_list(m, 1);
            first = m;
        }
    }
    fs_close(f);
    if (first) {
        for (model* mesh = first->next; mesh; mesh = mesh->next)
            first->reflective |= mesh->reflective;
    }
    return first;
}
