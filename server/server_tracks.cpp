// What the server needs of a track: its folder, its hash (the clients
// compare theirs) and its gate counts per lap. Found by loading the track
// once with the game's own loader and then freeing it.
#include "server/server_tracks.h"

#include <cstring>

#include "track/ground.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_hash.h"
#include "track/track_load.h"

int server_track_info(const std::string& dir, server_track* out, std::string* error)
{
    track_list_build();
    if (track_list_find(dir.c_str()) < 0) {
        if (error)
            *error = "no track '" + dir + "' in the track list";
        return 0;
    }
    // A server draws nothing: its ground needs no rendering method.
    track_loader.render_method = RENDER_METHOD_NONE;
    if (!track_load(dir.c_str())) {
        if (error)
            *error = "track '" + dir + "' does not load";
        return 0;
    }
    out->dir = dir;
    memcpy(out->hash, track_hash, 20);
    out->first_gates = track_gates.checkpoint_count > 0 ? track_gates.first_count : 0;
    out->lap_gates = track_gates.checkpoint_count > 0 ? track_gates.lap_count : 0;
    const ground* g = current_ground;
    net_floor_build(&out->floor, g->heights, g->N, g->cell_size, g->min_height);
    track_free();
    return 1;
}
