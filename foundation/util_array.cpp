/*
 * Keeps elements of one fixed size in a heap block that starts at 16 places and doubles when full.
 * Elements are copied in as raw bytes, and removal does not free what a pointer element refers to,
 * so the owner does that itself. An append can move the block, which makes earlier pointers into
 * it invalid.
 */
#include "foundation/util_array.h"

#include "foundation/util_alloc.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

void util_array_init(util_array* a, int element_size)
{
    a->element_size = element_size;
    a->count = 0;
    a->capacity = 16;
    a->data = util_xmalloc((size_t)16 * (size_t)element_size);
}

void util_array_free(util_array* a)
{
    free(a->data);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
}

int util_array_append(util_array* a, const void* element)
{
    size_t size = (size_t)a->element_size;
    if (a->count == a->capacity) {
        // Doubling the count; an array emptied by util_array_free (capacity
        // 0) starts again at 16 instead of "doubling" to nothing.
        if (a->count > INT_MAX / 2)
            return 0;
        int grown = a->count ? a->count * 2 : 16;
        // The element may live inside the block being moved.
        uintptr_t base = (uintptr_t)a->data;
        uintptr_t at = (uintptr_t)element;
        bool inside = element && a->data && at >= base && at < base + (size_t)a->count * size;
        // Plain realloc instead of util_xrealloc lets the caller handle failure; the old block and
        // count stay valid.
        void* data = realloc(a->data, (size_t)grown * size);
        if (!data)
            return 0;
        if (inside)
            element = (const char*)data + (at - base);
        a->data = data;
        a->capacity = grown;
    }
    void* slot = (char*)a->data + (size_t)a->count * size;
    if (element)
        memcpy(slot, element, size);
    else
        memset(slot, 0, size);
    a->count++;
    return 1;
}

void util_array_remove(util_array* a, int i)
{
    char* base = (char*)a->data;
    size_t size = (size_t)a->element_size;
    // i must be in 0..count-1; the two ranges overlap, hence memmove.
    memmove(base + (size_t)i * size, base + (size_t)(i + 1) * size, (size_t)(a->count - i - 1) * size);
    a->count--;
}
