// ".qd" models (with their POV-Ray export and drawing), a model with a
// "_lod" level through the model cache, ".shp" collision shapes and font
// images, each through the loader the game calls.
// Input: selector byte, then the file; for the level, the text after
// "_lod" in its name (a length byte and the text), then the level's file,
// the base model being the default data's haybale.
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
    static const std::string base = fuzz::read_file(std::string(fuzz::stage_dir()) + "/haybale.qd");
    fuzz::reader in{data, size};
    const int which = in.byte() % 4;
    const std::string suffix = which == 3 ? in.take(in.byte() % 16) : std::string();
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
        if (fuzz::declares_large_picture(bytes))
            break;
        fuzz::put(fuzz::user_dir(), "fz.png", bytes);
        static bitmap_font font;
        font_load(&font, "@fz.png", "0123456789abcdefghijklmnopqrstuvwxyz");
        font_text_width(&font, "0a9z\nzz 1");
        font_free(&font);
        break;
    }
    case 3: {
        // Models found before the first track change stay: this one is of
        // a later generation, released by the purge.
        model_cache.generation++;
        const std::string level = "fzl/m_lod" + suffix + ".qd";
        fuzz::put(fuzz::user_dir(), "fzl/m.qd", base);
        fuzz::put(fuzz::user_dir(), level, bytes);
        fuzz::rescan();
        if (model* m = model_get("@fzl/m.qd")) {
            const float near[3] = {0, 0, 1}, far[3] = {0, 0, 1e4f};
            model_choose_lod(m, near);
            model_choose_lod(m, far);
        }
        model_cache.generation++;
        model_purge();
        fuzz::remove_file(fuzz::user_dir(), level);
        break;
    }
    }
    return 0;
}
