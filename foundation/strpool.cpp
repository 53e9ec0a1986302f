#include "foundation/strpool.h"

#include "foundation/util_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The pool is the list of pointers in order of arrival; the open-addressed
// hash set beside it holds the same pointers so a lookup is not a walk of
// every name read so far.
util_array pool;
bool pool_ready = false;

const char** slots = nullptr; // power-of-two table, null = empty
uint32_t slot_mask = 0;
uint32_t slot_used = 0;

uint32_t text_hash(const char* text)
{
    uint32_t h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        h = (h ^ *p) * 16777619u;
    return h;
}

void set_insert(const char* pooled, uint32_t h)
{
    uint32_t i = h & slot_mask;
    while (slots[i])
        i = (i + 1) & slot_mask;
    slots[i] = pooled;
    slot_used++;
}

void set_grow(void)
{
    const char** old = slots;
    uint32_t old_size = old ? slot_mask + 1 : 0;
    uint32_t size = old_size ? old_size * 2 : 64;
    slots = (const char**)util_xcalloc(size, sizeof *slots);
    slot_mask = size - 1;
    slot_used = 0;
    for (uint32_t i = 0; i < old_size; i++)
        if (old[i])
            set_insert(old[i], text_hash(old[i]));
    free(old);
}

const char* set_find(const char* text, uint32_t h)
{
    if (!slots)
        return nullptr;
    for (uint32_t i = h & slot_mask; slots[i]; i = (i + 1) & slot_mask)
        if (strcmp(slots[i], text) == 0)
            return slots[i];
    return nullptr;
}

void pool_setup(void)
{
    if (!pool_ready) {
        util_array_init(&pool, (int)sizeof(const char*));
        pool_ready = true;
    }
}

} // namespace

const char* strpool_intern(const char* text)
{
    pool_setup();
    uint32_t h = text_hash(text);
    if (const char* found = set_find(text, h))
        return found;

    const char* copy = util_xstrdup(text);
    // Not pooled when the list cannot grow: the copy is still good to use.
    if (!util_array_append(&pool, &copy))
        return copy;
    if (!slots || (slot_used + 1) * 2 > slot_mask + 1)
        set_grow();
    set_insert(copy, h);
    return copy;
}

const util_array* strpool_list(void)
{
    pool_setup();
    return &pool;
}
