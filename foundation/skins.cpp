// Skin choice lists from the data name list.
#include <cstdlib>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/skins.h"
#include "foundation/strpool.h"
#include "foundation/util_alloc.h"

// n must be the length of s; comparing it with k first keeps the subtraction from reaching before
// the string.
static int ends_with(const char* s, size_t n, const char* suffix)
{
    const size_t k = strlen(suffix);
    return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

static void add(util_array* a, const char* s)
{
    if (!util_array_append(a, &s))
        util_out_of_memory();
}

void skins_collect(const char* prefix, util_array* paths, util_array* names)
{
    // Null data marks a list not made yet, so callers must pass zeroed arrays the first time.
    if (!paths->data)
        util_array_init(paths, (int)sizeof(const char*));
    if (!names->data)
        util_array_init(names, (int)sizeof(const char*));
    paths->count = 0;
    names->count = 0;
    // Every add to paths is paired with one to names, so an index means the same skin in both.
    add(paths, nullptr);
    add(names, strpool_intern("default"));
    const char* const* list = fs_list_names();
    if (!list)
        return;
    const size_t plen = strlen(prefix);
    for (; *list; list++) {
        const char* name = *list;
        const size_t n = strlen(name);
        if (!ends_with(name, n, ".png") || ends_with(name, n, "_norm.png") ||
            ends_with(name, n, "_spec.png"))
            continue;
        const char* slash = strrchr(name, '/');
        const char* file = slash ? slash + 1 : name;
        // The length test keeps dlen below from wrapping under zero. With prefix "wheels-", the
        // file "wheels-red.png" has 14 - 7 - 4 = 3 characters left, "red".
        if (strncmp(file, prefix, plen) != 0 || strlen(file) < plen + 4)
            continue;
        // Two extra bytes hold the '@' and the terminator.
        char* path = (char*)util_xmalloc(n + 2);
        path[0] = '@';
        memcpy(path + 1, name, n + 1);
        add(paths, strpool_intern(path));
        // The pool keeps its own copy, so the buffer can go.
        free(path);
        const size_t dlen = strlen(file) - plen - 4;
        char* display = (char*)util_xmalloc(dlen + 1);
        memcpy(display, file + plen, dlen);
        display[dlen] = 0;
        add(names, strpool_intern(display));
        free(display);
    }
}
