// A track's "decals" file through the whole track load and the ground
// texture composition (far textures and the near windows) under each render
// method. Input: render method byte, then the file.
#include "fuzz/fuzz_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::reader in{data, size};
    const int method = 1 + in.byte() % 3;
    const std::string bytes = in.rest();
    if (fuzz::skip_known_faults() && fuzz::has_huge_number(bytes))
        return 0;
    fuzz::track_load_with("decals", bytes, method);
    return 0;
}
