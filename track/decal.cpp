/*
 * Keeps a ground's decals and an 8 x 8 grid whose cells list, in ascending order, the indices of
 * the decals whose bounding box reaches them. Reading a file appends the accepted records and then
 * builds the grid in one pass; a query turns a world rectangle into a block of cells and merges
 * their lists. Insertion and removal both work out the cells from the decal's present place, size
 * and rotation, so a decal has to leave the grid before those change and be inserted again
 * afterwards.
 */
#include "track/decal.h"
#include <cmath>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "track/cell_lists.h"
#include "track/ground.h"
#include "track/tileinfo.h"

// Adds the projections of both half sides on each axis; the absolute values make it hold for every
// angle. Size 4 and aspect 0.5 without rotation give hx 1 and hz 2.
void decal_half_extents(const decal* d, float* hx, float* hz)
{
    *hx = fabsf(d->cos_a * d->aspect * d->size / 2) + fabsf(d->sin_a * d->size / 2);
    *hz = fabsf(d->cos_a * d->size / 2) + fabsf(d->sin_a * d->aspect * d->size / 2);
}

static int grid_cell(const ground* g, float v)
{
    // A cell is an eighth of the extent wide: with extent 800, v = 250 gives floor(2.5) = 2.
    // Points off the ground count to the border cells.
    float f = floorf(8.0f * v / g->extent);
    // The negated test also catches NaN, whose conversion to int would be undefined.
    if (!(f >= 0))
        return 0;
    if (f > 7)
        return 7;
    return (int)f;
}

void decal_free_all(ground* g)
{
    util_array_free(&g->decals);
    for (util_array& a : g->decal_grid)
        util_array_free(&a);
    util_array_free(&g->decal_merge[0]);
    util_array_free(&g->decal_merge[1]);
    // A null decals.data marks a ground without decals; the rebuild and the query test for it.
    memset(&g->decals, 0, sizeof g->decals);
    memset(g->decal_grid, 0, sizeof g->decal_grid);
    memset(g->decal_merge, 0, sizeof g->decal_merge);
}

static void make_containers(ground* g)
{
    if (g->decals.data)
        return;
    util_array_init(&g->decals, sizeof(decal));
    for (util_array& a : g->decal_grid)
        util_array_init(&a, sizeof(int));
    util_array_init(&g->decal_merge[0], sizeof(int));
    util_array_init(&g->decal_merge[1], sizeof(int));
}

void decal_mark_dirty(ground* g, int index)
{
    if (groundtex_hooks.mark_decal_dirty)
        groundtex_hooks.mark_decal_dirty(g, index);
}

static void cell_range(const ground* g, const decal* d, int* cx0, int* cz0, int* cx1, int* cz1)
{
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    *cx0 = grid_cell(g, d->x - hx);
    *cx1 = grid_cell(g, d->x + hx);
    *cz0 = grid_cell(g, d->z - hz);
    *cz1 = grid_cell(g, d->z + hz);
}

void decal_grid_insert(ground* g, int index)
{
    decal_mark_dirty(g, index);
    const decal* d = (const decal*)util_array_at(&g->decals, index);
    int cx0, cz0, cx1, cz1;
    cell_range(g, d, &cx0, &cz0, &cx1, &cz1);
    for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++) {
            util_array* b = &g->decal_grid[cz * 8 + cx];
            if (!util_array_append(b, &index))
                continue;
            // The new index sits at the end and moves down past larger ones: adding 3 to 1, 5, 7
            // shifts 7 and 5 up and stores 3 at position 1.
            int* v = (int*)b->data;
            int at = b->count - 1;
            while (at > 0 && v[at - 1] > index) {
                v[at] = v[at - 1];
                at--;
            }
            v[at] = index;
        }
}

void decal_grid_remove(ground* g, int index)
{
    decal_mark_dirty(g, index);
    const decal* d = (const decal*)util_array_at(&g->decals, index);
    int cx0, cz0, cx1, cz1;
    cell_range(g, d, &cx0, &cz0, &cx1, &cz1);
    for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++) {
            util_array* b = &g->decal_grid[cz * 8 + cx];
            int* v = (int*)b->data;
            for (int q = 0; q < b->count; q++)
                if (v[q] == index) {
                    // Closing the gap in place keeps the cell ascending, which merging cells
                    // relies on.
                    memmove(v + q, v + q + 1, sizeof(int) * (size_t)(b->count - q - 1));
                    b->count--;
                    break;
                }
        }
}

void decal_grid_rebuild(ground* g)
{
    if (!g->decals.data)
        return;
    for (util_array& a : g->decal_grid)
        a.count = 0;
    // Indices arrive in rising order, so each one stays where the append put it.
    for (int i = 0; i < g->decals.count; i++)
        decal_grid_insert(g, i);
}

const int* decal_grid_query(ground* g, float x0, float z0, float x1, float z1, int* count)
{
    *count = 0;
    if (!g->decals.data)
        return nullptr;
    // The answer is as coarse as the cells: a decal that shares a cell with the rectangle is
    // returned even when the two do not overlap.
    int cx0 = grid_cell(g, x0), cx1 = grid_cell(g, x1);
    int cz0 = grid_cell(g, z0), cz1 = grid_cell(g, z1);
    return cell_lists_gather(g->decal_grid, 8, cx0, cz0, cx1, cz1, g->decal_merge, count);
}

void decal_read_file(ground* g, data_file* f)
{
    make_containers(g);
    for (;;) {
        float x, z, angle, size, aspect;
        char name[1024];
        // A record needs all six fields; the end of the file or malformed text stops the reading,
        // and the decals accepted so far stay.
        if (fs_scanf(f, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) < 6)
            break;
        // A decal of no size divides by zero when it is drawn.
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) || !std::isfinite(size) ||
            !std::isfinite(aspect) || !(size > 0) || !(aspect > 0)) {
            msg_printf("Warning: bad decal '%.900s' skipped", name);
            continue;
        }
        // A decal must lie at least partly on the ground: one wholly off it
        // is never seen, and its far corners are past what drawing can hold.
        const double hx = std::fabs(cos(angle) * aspect * size / 2) + std::fabs(sin(angle) * size / 2);
        const double hz = std::fabs(cos(angle) * size / 2) + std::fabs(sin(angle) * aspect * size / 2);
        const double E = g->extent;
        if (!(x + hx >= 0 && x - hx <= E && z + hz >= 0 && z - hz <= E)) {
            msg_printf("Warning: bad decal '%.900s' skipped", name);
            continue;
        }
        if (!fs_data_name_is_safe(name)) {
            msg_printf("Warning: decal texture '%.900s' is not a data name", name);
            continue;
        }
        decal d = {};
        if (g->render_method == RENDER_METHOD_SOFTWARE) {
            if (!tileinfo_texture_loaders.image ||
                !tileinfo_texture_loaders.image(name, &d.image, &d.image_w, &d.image_h))
                d.image = nullptr;
        } else if (tileinfo_texture_loaders.texture) {
            d.texture = tileinfo_texture_loaders.texture(name);
        }
        if (!d.image && !d.texture)
            continue;
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        d.sin_a = sinf(angle);
        d.cos_a = cosf(angle);
        // The name buffer lasts for one turn of the loop, so the record keeps the pooled string
        // instead.
        d.name = strpool_intern(name);
        util_array_append(&g->decals, &d);
    }
    decal_grid_rebuild(g);
}
