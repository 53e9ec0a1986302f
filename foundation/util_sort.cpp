#include "foundation/util_sort.h"

namespace {

struct heap {
    unsigned char* base;
    int size;
    int (*compare)(const void*, const void*);
};

unsigned char* record(const heap& h, int i)
{
    return h.base + (long)i * h.size;
}

void swap_records(const heap& h, int i, int j)
{
    unsigned char* a = record(h, i);
    unsigned char* b = record(h, j);
    for (int k = 0; k < h.size; k++) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// Children of i are 2i+1 and 2i+2; on a tie between them the left one is
// taken, and a child equal to its parent stays below it.
void sift_down(const heap& h, int parent, int n)
{
    for (;;) {
        int child = 2 * parent + 1;
        if (child >= n)
            return;
        if (child + 1 < n && h.compare(record(h, child + 1), record(h, child)) > 0)
            child++;
        if (h.compare(record(h, child), record(h, parent)) <= 0)
            return;
        swap_records(h, child, parent);
        parent = child;
    }
}

} // namespace

void util_heapsort(void* base, int count, int element_size, int (*compare)(const void* a, const void* b))
{
    heap h{(unsigned char*)base, element_size, compare};
    for (int i = count / 2 - 1; i >= 0; i--)
        sift_down(h, i, count);
    for (int n = count - 1; n >= 0; n--) {
        if (n != 0)
            swap_records(h, 0, n);
        sift_down(h, 0, n);
    }
}
