#pragma once
// The sort used for every sort of records: an in-place heapsort. The order
// it leaves equal records in is part of what later results depend on (the
// bike-pair order, for one), so callers must not swap in another sort.
// compare(a, b) > 0 when a sorts after b.
void util_heapsort(void* base, int count, int element_size, int (*compare)(const void* a, const void* b));
