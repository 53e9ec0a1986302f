// "tileinfo" and "texturelist" through their parsers on a ground built in
// memory, under the software and the GL texture loaders.
// Input: selector byte (bit 0: texturelist, bit 1: GL textures), the file.
#include "foundation/data_file.h"
#include "foundation/texture.h"
#include "fuzz/fuzz_support.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/tileinfo.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    static bool once = [] {
        // The tile textures the seeds name.
        fuzz::copy_folder_to_home(std::string(fuzz::source_dir()) + "/tests/track/data/testtrack7", "testtrack7");
        fuzz::rescan();
        return true;
    }();
    (void)once;
    fuzz::reader in{data, size};
    const int sel = in.byte();
    fuzz::put(fuzz::user_dir(), "fz/tileinfo", in.rest());
    static ground g;
    ground_reset(&g);
    ground_fixture_flat(&g, 3, 4.0f, 0.0f);
    const bool gl = (sel & 2) && fuzz::gl();
    g.render_method = gl ? RENDER_METHOD_FRAMEBUFFER : RENDER_METHOD_SOFTWARE;
    if (data_file* f = fs_open("@fz/tileinfo", "rb")) {
        if (sel & 1)
            texturelist_parse(&g, f);
        else
            tileinfo_parse(&g, f);
        fs_close(f);
    }
    ground_free(&g);
    tex_next_generation();
    tex_purge();
    return 0;
}
