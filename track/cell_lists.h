#pragma once
#include "foundation/util_array.h"
// Grids whose cells hold ascending int indices (the statue grid, the decal
// grid): the indices of a block of cells, each once and in order.

// Ascending distinct indices of cells [cx0, cx1] x [cz0, cz1] of a grid
// `side` cells wide (cell (cx, cz) at cells[cz * side + cx]). A single cell
// is handed back as it stands; a larger block is merged through the two
// work lists, and the result is valid until they are used again.
const int* cell_lists_gather(const util_array* cells, int side, int cx0, int cz0, int cx1, int cz1,
                             util_array merge[2], int* count);
