// What the server needs of a track: its folder, its hash (the clients
// compare theirs) and its gate counts per lap. Found by loading the track
// once with the game's own loader and then freeing it.
#include "server/server_tracks.h"

#include <cstring>
#include <memory>
#include <vector>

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
    server_track_from_loaded(dir, out);
    track_free();
    return 1;
}

void server_track_from_loaded(const std::string& dir, server_track* out)
{
    out->dir = dir;
    memcpy(out->hash, track_hash, 20);
    out->first_gates = track_gates.checkpoint_count > 0 ? track_gates.first_count : 0;
    out->lap_gates = track_gates.checkpoint_count > 0 ? track_gates.lap_count : 0;
    const track_gates_state& t = track_gates;
    out->checkpoints.clear();
    out->sequence.clear();
    if (t.checkpoint_count > 0) {
        out->checkpoints.assign(t.checkpoints, t.checkpoints + t.checkpoint_count);
        out->sequence.assign(t.sequence, t.sequence + t.first_count + t.lap_count);
    }
    out->surface = server_ground_copy(current_ground);
}

namespace {

// A ground record that owns its heights.
struct held_ground {
    ground g;
    std::vector<float> heights;
};

std::shared_ptr<const ground> hold(std::shared_ptr<held_ground> h)
{
    h->g.heights = h->heights.data();
    return std::shared_ptr<const ground>(h, &h->g);
}

} // namespace

std::shared_ptr<const ground> server_ground_copy(const ground* from)
{
    if (!from || !from->heights || from->N < 2)
        return nullptr;
    auto h = std::make_shared<held_ground>();
    ground_reset(&h->g);
    h->heights.assign(from->heights, from->heights + (size_t)from->N * from->N);
    h->g.n = from->n;
    h->g.N = from->N;
    h->g.cell_size = from->cell_size;
    h->g.tile_size = from->tile_size;
    h->g.extent = from->extent;
    h->g.min_height = from->min_height;
    h->g.max_height = from->max_height;
    return hold(h);
}
