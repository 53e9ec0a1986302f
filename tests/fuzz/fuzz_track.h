#pragma once
// A small track folder ("fz7": the test track's ground) in the user's data
// folder, its textures where its tileinfo names them (RV_HOME's
// "testtrack7"), the default data beside it; one of its files is replaced
// by the fuzz input for one whole track load under a chosen render method,
// then the ground textures are composed as the first frames would.
#include <unistd.h>

#include <string>

#include "bike/statue_contacts.h"
#include "fuzz/fuzz_support.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/track_load.h"

namespace fuzz {

inline const std::string& track_folder()
{
    static const std::string dir = [] {
        init();
        const std::string src = std::string(source_dir()) + "/tests/track/data/testtrack7";
        copy_folder_to_home(src, "testtrack7");
        for (const char* f : {"terrain.hf", "terrain.png", "shadingx2.ppm", "tilemap", "tileinfo", "desc"})
            put(user_dir(), std::string("fz7/") + f, read_file(src + "/" + f));
        rescan();
        statue_contacts_connect();
        // The smallest usual "Ground Texture Resolution": the same code
        // paths, a quarter of the texels of the default.
        ground_texture_resolution = 64;
        return user_dir() + "fz7/";
    }();
    return dir;
}

// Loads "fz7" with `file` holding `bytes` (the folder as it was afterwards);
// "shading.ppm" is read only without "shadingx2.ppm", which is then set aside.
inline void track_load_with(const char* file, const std::string& bytes, int method)
{
    const std::string dir = track_folder();
    const std::string old = read_file(dir + file);
    const bool had = !old.empty() || access((dir + file).c_str(), F_OK) == 0;
    const bool second_shading = std::string(file) == "shading.ppm";
    const std::string x2 = second_shading ? read_file(dir + "shadingx2.ppm") : std::string();
    if (second_shading)
        remove_file(dir, "shadingx2.ppm");
    put(dir, file, bytes);
    track_loader.render_method = method;
    gl();
    if (track_load("fz7") && current_ground) {
        for (int frame = 0; frame < 4; frame++) {
            current_ground->viewer_pos[0] = current_ground->extent * (0.2f + 0.2f * frame);
            current_ground->viewer_pos[2] = current_ground->extent * (0.5f - 0.1f * frame);
            groundtex_update(current_ground);
        }
    }
    track_free();
    if (had)
        put(dir, file, old);
    else
        remove_file(dir, file);
    if (second_shading)
        put(dir, "shadingx2.ppm", x2);
}

}  // namespace fuzz
