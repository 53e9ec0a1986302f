#pragma once
#include "foundation/util_array.h"
// The statue grid: 8 x 8 cells over the central three quarters of the
// ground, each the ascending indices of the statues whose shape reaches
// into it. A bike asks for the statues of the cells around it; statues
// without a shape are never in the grid.

enum { STATUE_GRID_SIDE = 8, STATUE_GRID_CELLS = 64 };

struct statue_grid_state {
    util_array cells[STATUE_GRID_CELLS];  // int, row z * 8 + column x
    util_array merge[2];                  // int, the gather's work lists
};
extern statue_grid_state statue_grid;

// Cell along one axis of a world coordinate, 0..7: the covered square runs
// from E/8 to 7E/8 (E the ground's extent); beyond it the edge cells.
int statuegrid_cell(float v);
// Enters statue i into every cell its shape's bounding circle reaches.
void statuegrid_insert(int i);
// Empties every cell (keeping the storage) and inserts every statue.
void statuegrid_rebuild(void);
// Ascending distinct statue indices of the cells that the rectangle
// [x0, x1] x [z0, z1] touches; the result is valid until the next call or
// a change of the grid.
const int* statuegrid_gather(float x0, float z0, float x1, float z1, int* count);
void statuegrid_free(void);
