/*
 * Feeds file contents into a running RIPEMD-160 digest that the caller starts and finishes. The
 * other two functions end in track_hash_file, so the order of the calls decides the result.
 * Nothing here writes track_hash; track_load copies the finished digest into it.
 */
#include "track/track_hash.h"
#include <cstdlib>
#include <cstring>
#include <vector>
#include "foundation/data_file.h"
#include "track/scenery.h"
#include "track/track_folder.h"

uint8_t track_hash[20];

void track_hash_file(ripemd160_ctx* ctx, const char* path, int block)
{
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (!f)
        return;
    std::vector<unsigned char> buf((size_t)block);
    int n;
    // End of file and a read error both end the loop.
    while ((n = fs_read(f, buf.data(), block)) > 0)
        ripemd160_update(ctx, buf.data(), n);
    fs_close(f);
}

void track_hash_track_file(ripemd160_ctx* ctx, const char* file, int block)
{
    char* path = track_file_path(file);
    track_hash_file(ctx, path, block);
    free(path);
}

void track_hash_statue_shapes(ripemd160_ctx* ctx)
{
    // Borrowed names, compared by text.
    std::vector<const char*> done;
    const util_array& list = track_scenery.statues;
    for (int i = 0; i < list.count; i++) {
        const char* name = track_statue(i)->shape_name;
        if (!name)
            continue;
        bool seen = false;
        for (const char* d : done)
            seen = seen || strcmp(d, name) == 0;
        if (seen)
            continue;
        done.push_back(name);
        track_hash_file(ctx, name, 1024);
    }
}
