// One track folder file replaced by the input, through the whole track load
// and the first ground texture compositions.
// Input: file selector byte, render method byte, then the file.
#include "fuzz/fuzz_track.h"

namespace {

const char* const files[] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "shading.ppm", "shadows.pgm",
                             "tilemap",    "tileinfo",    "texturelist",   "timing_gates", "billboards",
                             "statues",    "flaggers",    "lighting",      "map.png",      "decals",
                             "desc"};

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::reader in{data, size};
    const char* file = files[in.byte() % (sizeof files / sizeof *files)];
    const int method = 1 + in.byte() % 3;
    const std::string bytes = in.rest();
    if (fuzz::declares_large_picture(bytes))
        return 0;
    fuzz::track_load_with(file, bytes, method);
    return 0;
}
