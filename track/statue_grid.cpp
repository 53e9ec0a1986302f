#include "track/statue_grid.h"
#include <cmath>
#include "track/ground.h"
#include "track/scenery.h"

#define INT_ARRAY {nullptr, 0, 0, (int)sizeof(int)}
#define INT_ARRAY8 INT_ARRAY, INT_ARRAY, INT_ARRAY, INT_ARRAY, INT_ARRAY, INT_ARRAY, INT_ARRAY, INT_ARRAY

statue_grid_state statue_grid = {
    {INT_ARRAY8, INT_ARRAY8, INT_ARRAY8, INT_ARRAY8, INT_ARRAY8, INT_ARRAY8, INT_ARRAY8, INT_ARRAY8},
    {INT_ARRAY, INT_ARRAY},
};

int statuegrid_cell(float v)
{
    const float E = current_ground->extent;
    float f = floorf(8.0f * (v / E - 0.125f) * 4.0f / 3.0f);
    // No ground, NaN or far away: the edge cells.
    if (!(f >= 0))
        return 0;
    if (f > 7)
        return 7;
    return (int)f;
}

void statuegrid_insert(int i)
{
    const statue* s = track_statue(i);
    if (!s->shape)
        return;
    const float r = s->shape_radius;
    const int x0 = statuegrid_cell(s->x - r), x1 = statuegrid_cell(s->x + r);
    const int z0 = statuegrid_cell(s->z - r), z1 = statuegrid_cell(s->z + r);
    for (int cz = z0; cz <= z1; cz++)
        for (int cx = x0; cx <= x1; cx++)
            util_array_append(&statue_grid.cells[cz * STATUE_GRID_SIDE + cx], &i);
}

void statuegrid_rebuild(void)
{
    for (util_array& c : statue_grid.cells)
        c.count = 0;
    for (int i = 0; i < track_scenery.statues.count; i++)
        statuegrid_insert(i);
}

// to = from merged with the cell, both ascending, a shared index once.
static void merge_into(util_array* to, const util_array* from, const util_array* cell)
{
    to->count = 0;
    const int* p = (const int*)from->data;
    const int* q = (const int*)cell->data;
    int i = 0, j = 0;
    while (i < from->count || j < cell->count) {
        int v;
        if (j >= cell->count || (i < from->count && p[i] < q[j]))
            v = p[i++];
        else if (i >= from->count || q[j] < p[i])
            v = q[j++];
        else {
            v = p[i++];
            j++;
        }
        if (!util_array_append(to, &v))
            return;
    }
}

const int* statuegrid_gather(float x0, float z0, float x1, float z1, int* count)
{
    const int cx0 = statuegrid_cell(x0), cx1 = statuegrid_cell(x1);
    const int cz0 = statuegrid_cell(z0), cz1 = statuegrid_cell(z1);
    if (cx0 == cx1 && cz0 == cz1) {
        const util_array* c = &statue_grid.cells[cz0 * STATUE_GRID_SIDE + cx0];
        *count = c->count;
        return (const int*)c->data;
    }
    int cur = 0;
    statue_grid.merge[0].count = 0;
    for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++) {
            merge_into(&statue_grid.merge[cur ^ 1], &statue_grid.merge[cur],
                       &statue_grid.cells[cz * STATUE_GRID_SIDE + cx]);
            cur ^= 1;
        }
    *count = statue_grid.merge[cur].count;
    return (const int*)statue_grid.merge[cur].data;
}

void statuegrid_free(void)
{
    for (util_array& c : statue_grid.cells)
        util_array_free(&c);
    util_array_free(&statue_grid.merge[0]);
    util_array_free(&statue_grid.merge[1]);
}
