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

// The file a fallback is read only without: "shading.ppm" without
// "shadingx2.ppm", "texturelist" without "tileinfo"; none for the others.
inline const char* track_file_shadowing(const std::string& file)
{
    if (file == "shading.ppm")
        return "shadingx2.ppm";
    if (file == "texturelist")
        return "tileinfo";
    return nullptr;
}

// Loads "fz7" with `file` holding `bytes` (the folder as it was afterwards);
// the file its fallback is read only without is set aside meanwhile.
inline void track_load_with(const char* file, const std::string& bytes, int method)
{
    const std::string dir = track_folder();
    const std::string old = read_file(dir + file);
    const bool had = !old.empty() || access((dir + file).c_str(), F_OK) == 0;
    const char* aside = track_file_shadowing(file);
    const std::string kept = aside ? read_file(dir + aside) : std::string();
    if (aside)
        remove_file(dir, aside);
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
    if (aside)
        put(dir, aside, kept);
}

}  // namespace fuzz
