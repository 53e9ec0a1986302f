// ".qd" models (with their POV-Ray export and tangents), ".shp" collision
// shapes and font images, each through the loader the game calls.
// Input: selector byte, then the file.
#include <cstdlib>
#include <string>

#include "bike/collision_shape.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/model.h"
#include "fuzz/fuzz_support.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    fuzz::reader in{data, size};
    const int which = in.byte() % 3;
    const std::string bytes = in.rest();
    switch (which) {
    case 0: {
        fuzz::put(fuzz::user_dir(), "fz.qd", bytes);
        if (model* m = model_load("@fz.qd")) {
            model_name(m);
            model_has_reflection(m);
            if (data_file* f = fs_open("@fz.pov", "wb")) {
                for (const model* k = m; k; k = k->next)
                    model_export_povray(k, f);
                fs_close(f);
            }
            if (fuzz::gl()) {
                const float at[3] = {0, 0, -5};
                model_draw_lit_simple(m, at);
            }
            model_free(m);
        }
        break;
    }
    case 1: {
        fuzz::put(fuzz::user_dir(), "fz.shp", bytes);
        if (collision_shape* s = shape_instance("@fz.shp")) {
            shape_get_radius(s);
            shape_free(s);
        }
        shape_cache_clear();
        break;
    }
    case 2: {
        fuzz::put(fuzz::user_dir(), "fz.png", bytes);
        static bitmap_font font;
        font_load(&font, "@fz.png", "0123456789abcdefghijklmnopqrstuvwxyz");
        font_text_width(&font, "0a9z\nzz 1");
        font_free(&font);
        break;
    }
    }
    return 0;
}
