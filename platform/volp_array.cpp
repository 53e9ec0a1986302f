/*
 * Keeps elements of one size in a single heap block. An append may move the block, so a pointer
 * into data holds only until the next append or free.
 */
#include "platform/volp_array.h"

#include <climits>
#include <cstdlib>
#include <cstring>

int volp_array_init(volp_array* a, int element_size)
{
    a->count = 0;
    a->element_size = element_size;
    a->capacity = 16;
    a->data = calloc(16, (size_t)element_size);
    if (!a->data) {
        // With capacity 0 a later append tries to allocate again.
        a->capacity = 0;
        return 0;
    }
    return 1;
}

void volp_array_free(volp_array* a)
{
    free(a->data);
    a->data = nullptr;
    a->capacity = a->count = 0;
}

int volp_array_append(volp_array* a, const void* element)
{
    if (a->count >= a->capacity) {
        // Twice the count, but at least 16 (an array set up empty would
        // otherwise stay at zero), and never past the int range.
        int grown = 16;
        // From 8 elements on, doubling gives at least 16: 8 gives 16, and 16 gives 32.
        if (a->count >= 8) {
            if (a->count > INT_MAX / 2)
                return 0;
            grown = a->count * 2;
        }
        // The result goes to p first, because after a failure the old block is still valid and
        // must not be lost.
        void* p = realloc(a->data, (size_t)grown * (size_t)a->element_size);
        if (!p)
            return 0;
        a->data = p;
        a->capacity = grown;
    }
    char* slot = (char*)a->data + (size_t)a->count * (size_t)a->element_size;
    if (element)
        memcpy(slot, element, (size_t)a->element_size);
    else
        memset(slot, 0, (size_t)a->element_size);
    a->count++;
    return 1;
}
