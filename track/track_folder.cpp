#include "track/track_folder.h"
#include <cstdio>
#include <cstring>
#include "foundation/util_alloc.h"

const char* track_dir = nullptr;
const char* track_title = nullptr;

char* track_file_path(const char* file)
{
    if (!track_dir || !file)
        return nullptr;
    size_t n = strlen(track_dir) + strlen(file) + 3;
    char* path = (char*)util_xmalloc(n);
    snprintf(path, n, "@%s/%s", track_dir, file);
    return path;
}
