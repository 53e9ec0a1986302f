// Writing ".qd" files: the inverse of the reader. Numbers are written with
// nine significant digits, enough for every float to read back unchanged;
// the file's v is 1 - the stored v, so a stored v reads back exactly when
// 1 - v is a float (as for every multiple of 2^-24 between 0 and 1).
#include <cmath>
#include <cstring>

#include "foundation/model.h"

// Returns 0 at the first NaN or infinity. "%.9g" would print such a value as a word, which
// scan_real takes for no number, so it has to be caught before writing.
static int finite_all(const float* v, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

static int mesh_writable(const model* mesh, int weights)
{
    size_t n = (size_t)mesh->vertex_count;
    // With weights, positions and normals hold a second set of 3 * n floats after the first, and
    // only that second set is checked and written: for 10 vertices it starts at float 30.
    size_t rest = weights > 0 ? 3 * n : 0;
    // The file states one weight count for all its meshes, so a mesh with another count cannot be
    // written.
    if (mesh->weights_per_vertex != weights)
        return 0;
    if (!std::isfinite(mesh->kind) || !finite_all(mesh->colour, 4))
        return 0;
    if (!finite_all(mesh->positions + rest, 3 * n) || !finite_all(mesh->normals + rest, 3 * n) ||
        !finite_all(mesh->texcoords, 2 * n))
        return 0;
    if (weights > 0 && !finite_all(mesh->weights, n * (size_t)weights))
        return 0;
    // Three indices per triangle, each from 0 to vertex_count - 1.
    for (int i = 0; i < 3 * mesh->triangle_count; i++)
        if (mesh->triangles[i] < 0 || mesh->triangles[i] >= mesh->vertex_count)
            return 0;
    return 1;
}

int model_write_qd(data_file* f, const model* m, const char* skeleton)
{
    if (!f || !m)
        return 0;
    int weights = m->weights_per_vertex;
    // The whole list is checked before the first byte goes out, so a refused model writes nothing
    // to the file.
    for (const model* mesh = m; mesh; mesh = mesh->next)
        if (!mesh_writable(mesh, weights))
            return 0;
    if (weights > 0) {
        // The name must stay one word on its line; a null or empty name, or one with a blank in
        // it, becomes "none".
        const char* word = skeleton && *skeleton && !strpbrk(skeleton, " \t\r\n") ? skeleton : "none";
        fs_printf(f, "QD2\n%d %s\n", weights, word);
    } else {
        fs_printf(f, "QD1\n");
    }
    for (const model* mesh = m; mesh; mesh = mesh->next) {
        int n = mesh->vertex_count;
        const float* pos = mesh->positions + (weights > 0 ? 3 * (size_t)n : 0);
        const float* nrm = mesh->normals + (weights > 0 ? 3 * (size_t)n : 0);
        fs_printf(f, "%.9g %.9g %.9g %.9g %.9g %d %d\n", mesh->kind, mesh->colour[3],
                  mesh->colour[0], mesh->colour[1], mesh->colour[2], n, mesh->triangle_count);
        for (int i = 0; i < n; i++) {
            const float* p = pos + 3 * i;
            const float* q = nrm + 3 * i;
            const float* t = mesh->texcoords + 2 * i;
            // The flip is done in double and rounded once to float: a stored 0.25 is written as
            // 0.75.
            float v = (float)(1.0 - (double)t[1]);
            fs_printf(f, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", p[0], p[1], p[2], q[0], q[1],
                      q[2], t[0], v);
            for (int j = 0; j < weights; j++)
                fs_printf(f, " %.9g", mesh->weights[(size_t)i * weights + j]);
            fs_printf(f, "\n");
        }
        for (int i = 0; i < mesh->triangle_count; i++) {
            const int* t = mesh->triangles + 3 * i;
            fs_printf(f, "%d %d %d\n", t[0], t[1], t[2]);
        }
    }
    return 1;
}
