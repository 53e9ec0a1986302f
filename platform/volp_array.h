#pragma once
// The platform library's growable array: 16 elements at first, doubled when full.
struct volp_array {
    void* data;
    int capacity;
    int count;
    int element_size;
};

// Sets up an empty array of 16 elements; 0 when the allocation fails.
int volp_array_init(volp_array* a, int element_size);
void volp_array_free(volp_array* a);
// Appends a copy of the element (zero bytes when element is null); 1 on
// success, 0 with the array unchanged when it cannot grow.
int volp_array_append(volp_array* a, const void* element);
