#pragma once
// The game's growable array: capacity 16 at first, doubled when full (an
// array emptied by util_array_free starts again at 16 on its next append).
struct util_array {
    void* data;
    int capacity;
    int count;
    int element_size;
};

void util_array_init(util_array* a, int element_size);
void util_array_free(util_array* a);
// Appends a copy of the element (zero bytes when element is null); 1 on
// success, 0 with the array unchanged when it cannot grow.
int util_array_append(util_array* a, const void* element);
// Removes element i (0..count-1), keeping the order of the rest.
void util_array_remove(util_array* a, int i);
// Element i, unchecked.
inline void* util_array_at(const util_array* a, int i)
{
    return (char*)a->data + (long)i * a->element_size;
}
