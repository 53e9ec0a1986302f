/*
 * Collects the indices held by a block of grid cells into one ascending list without repeats. The
 * cells are folded in one at a time, each merge reading one work list and writing the other, so a
 * merge never overwrites its own input.
 */
#include "track/cell_lists.h"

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

const int* cell_lists_gather(const util_array* cells, int side, int cx0, int cz0, int cx1, int cz1,
                             util_array merge[2], int* count)
{
    if (cx0 == cx1 && cz0 == cz1) {
        const util_array* c = &cells[cz0 * side + cx0];
        *count = c->count;
        return (const int*)c->data;
    }
    int cur = 0;
    merge[0].count = 0;
    for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++) {
            // With cur 0 this reads merge[0] and writes merge[1]; the flip then makes merge[1] the
            // input for the next cell.
            merge_into(&merge[cur ^ 1], &merge[cur], &cells[cz * side + cx]);
            cur ^= 1;
        }
    *count = merge[cur].count;
    return (const int*)merge[cur].data;
}
