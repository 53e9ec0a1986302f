// Image files through the readers the game calls: textures by magic word or
// PNG with a ".info" side file (GL upload), CPU images, 16-bit grey PNG
// heights, PGM shadows, PPM/Q6/Q7 through the RGB reader, and ".seq"
// animated textures.
// Input: selector byte, side-file length (2 bytes), the side file, the image.
#include <cstdlib>
#include <string>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/texture.h"
#include "fuzz/fuzz_support.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    fuzz::reader in{data, size};
    const int which = in.byte() % 6;
    const std::string info = in.take(in.u16());
    const std::string image = in.rest();
    if (fuzz::declares_large_picture(image))
        return 0;
    const bool seq = which == 5;
    const char* name = seq ? "@fz.seq" : "@fz.png";
    fuzz::put(fuzz::user_dir(), name + 1, image);
    if (!info.empty())
        fuzz::put(fuzz::user_dir(), std::string(name + 1) + ".info", info);
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    switch (which) {
    case 0:
    case 5:
        if (fuzz::gl()) {
            const unsigned id = tex_get(name);
            if (id) {
                tex_info(id);
                tex_anim_start(id, 0);
                tex_anim_update(1000);
                tex_anim_update(123456);
            }
        }
        break;
    case 1: {
        unsigned char* cached = nullptr;
        tex_image_get(name, &cached, &w, &h);
        break;
    }
    case 2: {
        unsigned short* s = nullptr;
        if (img_read_png_grey16(name, &s, &w, &h))
            free(s);
        if (img_read_rgba(name, &p, &w, &h))
            free(p);
        break;
    }
    case 3:
    case 4:
        if (data_file* f = fs_open(name, "rb")) {
            const int ok = which == 3 ? img_read_pgm(f, &p, &w, &h) : img_read_rgb(f, &p, &w, &h);
            if (ok)
                free(p);
            fs_close(f);
        }
        break;
    }
    tex_next_generation();
    tex_purge();
    fuzz::remove_file(fuzz::user_dir(), std::string(name + 1) + ".info");
    return 0;
}
