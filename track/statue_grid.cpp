/*
 * Sorts statues with a shape into a coarse grid, so that a query looks only at nearby ones.
 * Insertion and gathering both map coordinates through statuegrid_cell, so positions beyond the
 * covered square meet in the same edge cells.
 */
#include "track/statue_grid.h"
#include <cmath>
#include "track/cell_lists.h"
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
    // With extent 800 the covered square runs from 100 to 700 in cells of 75: 100 gives 0, 400
    // gives 4, and 700 gives 8, which is clamped to 7.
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
    // Covers the square around the bounding circle, so a statue may be listed in several cells.
    for (int cz = z0; cz <= z1; cz++)
        for (int cx = x0; cx <= x1; cx++)
            util_array_append(&statue_grid.cells[cz * STATUE_GRID_SIDE + cx], &i);
}

void statuegrid_rebuild(void)
{
    for (util_array& c : statue_grid.cells)
        c.count = 0;
    // Going up through the indices keeps every cell's list ascending.
    for (int i = 0; i < track_scenery.statues.count; i++)
        statuegrid_insert(i);
}

const int* statuegrid_gather(float x0, float z0, float x1, float z1, int* count)
{
    return cell_lists_gather(statue_grid.cells, STATUE_GRID_SIDE, statuegrid_cell(x0), statuegrid_cell(z0),
                             statuegrid_cell(x1), statuegrid_cell(z1), statue_grid.merge, count);
}

void statuegrid_free(void)
{
    for (util_array& c : statue_grid.cells)
        util_array_free(&c);
    util_array_free(&statue_grid.merge[0]);
    util_array_free(&statue_grid.merge[1]);
}
