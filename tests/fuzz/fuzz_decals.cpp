// A track's "decals" file through its reader on the loaded track and the
// ground texture composition of every far texture and the near windows,
// under each render method (the track is loaded again when the method
// changes). Input: render method byte, then the file.
#include "foundation/data_file.h"
#include "fuzz/fuzz_track.h"
#include "track/decal.h"

namespace {

int loaded_method = 0;

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::reader in{data, size};
    const int method = 1 + in.byte() % 3;
    const std::string bytes = in.rest();
    const std::string dir = fuzz::track_folder();
    if (method != loaded_method || !current_ground || !current_ground->heights) {
        fuzz::gl();
        track_loader.render_method = method;
        fuzz::remove_file(dir, "decals");
        if (track_load("fz7") != 1)
            abort();
        loaded_method = method;
    }
    ground* g = current_ground;
    fuzz::put(dir, "decals", bytes);
    decal_free_all(g);
    if (data_file* f = fs_open("@fz7/decals", "rb")) {
        decal_read_file(g, f);
        fs_close(f);
    }
    groundtex_mark_dirty(g, 0, 0, g->N - 1, g->N - 1);
    for (int frame = 0; frame < 4; frame++) {
        g->viewer_pos[0] = g->extent * (0.2f + 0.2f * frame);
        g->viewer_pos[2] = g->extent * (0.5f - 0.1f * frame);
        groundtex_update(g);
    }
    return 0;
}
