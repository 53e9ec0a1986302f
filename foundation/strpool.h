#pragma once
#include "foundation/util_array.h"
// Interned strings that live until the program ends: equal texts give one
// pointer, so pooled names compare by pointer.

const char* strpool_intern(const char* text);

// The pooled strings in the order they were added (element: const char*).
const util_array* strpool_list(void);
