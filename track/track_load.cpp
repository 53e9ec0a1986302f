/*
 * Builds a track in one pass and keeps the state needed to take it down again. track_load finds
 * the folder in the track list, reads the ground first because it alone can fail the load, then
 * adds gates, scenery and lighting. Alongside, it feeds one digest that ends up in track_hash, and
 * closes a timed step after each stage. Messages from the ground loader are caught by a temporary
 * listener and kept as the failure text. track_free undoes the work, guarded by the loaded flag.
 */
#include "track/track_load.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include "foundation/gl_ext.h"
#include "foundation/msg_ring.h"
#include "foundation/ripemd160.h"
#include "foundation/texture.h"
#include "platform/volp_log.h"
#include "platform/volp_window.h"
#include "track/ground.h"
#include "track/lighting.h"
#include "track/scenery.h"
#include "track/statue_grid.h"
#include "track/timing_gates.h"
#include "track/track_debug.h"
#include "track/track_folder.h"
#include "track/track_hash.h"
#include "track/track_save.h"

track_load_hooks track_loader = {nullptr, nullptr, RENDER_METHOD_FRAMEBUFFER, 0, nullptr, nullptr};
track_load_profile_state track_load_profile;

namespace {

using clock_type = std::chrono::steady_clock;
// Start of the step being timed; each mark moves it on, so steps follow one another without gaps.
clock_type::time_point step_start;

void profile_begin(void)
{
    track_load_profile.count = 0;
    step_start = clock_type::now();
}

// Closes the step that ran since the last mark.
void profile_mark(const char* what)
{
    const clock_type::time_point now = clock_type::now();
    track_load_profile_state& p = track_load_profile;
    // Steps past TRACK_LOAD_STEPS_MAX are dropped rather than written beyond the array; a full
    // load marks 12 of the 16.
    if (p.count < TRACK_LOAD_STEPS_MAX)
        p.steps[p.count++] = {what, std::chrono::duration<double>(now - step_start).count()};
    step_start = now;
}

void log_texture_memory(const char* after)
{
    if (track_debug_level >= 1)
        volp_log("%lu bytes texture memory used after %s creation\n", (unsigned long)tex_memory_used(), after);
}

void show_loading_screen(void)
{
    if (!track_loader.window)
        return;
    volp_frame* frame = volp_gl_begin_frame(track_loader.window);
    if (!frame)
        return;
    if (track_loader.draw_loading_screen) {
        track_loader.draw_loading_screen(frame, "Loading track...");
    } else {
        glViewport(0, 0, frame->width, frame->height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    volp_gl_end_frame(track_loader.window);
}

// The objects a track folder names are read from its own files.
void read_track_file(void (*reader)(const char*), const char* file)
{
    // The path lives only for the call: a reader that needs it later must copy it.
    char* path = track_file_path(file);
    reader(path);
    free(path);
}

// Set from the moment a load starts building, not when it succeeds.
int loaded = 0;

// Why the last load failed: what the ground loader said while it failed.
std::string failure;
// The listener that was set before the ground load; it still gets each message and is put back
// afterwards.
msg_listener passed_on = nullptr;

// Listener used during ground_load. Trailing line ends are cut before joining, so "A\n" then "B\n"
// leaves "A; B", while the earlier listener receives the text unchanged.
void keep_failure_message(const char* text)
{
    std::string m = text;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    // Messages that begin with this text are passed on but are not counted as a reason for
    // failure.
    if (m.rfind("Terrain texture rendering", 0) != 0)
        failure += (failure.empty() ? "" : "; ") + m;
    if (passed_on)
        passed_on(text);
}

}  // namespace

const char* track_load_failure(void)
{
    return failure.c_str();
}

int track_load(const char* dir)
{
    // At most one track: a loaded one goes first.
    if (loaded)
        track_free();
    profile_begin();
    failure.clear();

    // Only a folder of the track list: a name from a replay or a packet
    // must not lead the reads (and later the editor's writes) elsewhere.
    int at = track_list_find(dir);
    if (at < 0) {
        track_list_build();
        at = track_list_find(dir);
    }
    if (at < 0) {
        msg_printf("Can't find track '%.150s'", dir ? dir : "");
        failure = std::string("Can't find track '") + (dir ? dir : "") + "'";
        track_dir = track_title = nullptr;
        return 0;
    }
    track_dir = track_list_dir(at);
    track_title = track_list_title(at);
    // Must come before the first file is read, so that the hash and the ground loader see the
    // folder after any repair.
    track_save_recover(track_dir);

    ripemd160_ctx digest;
    ripemd160_init(&digest);

    track_free_scenery();  // the statue grid with it
    // Set before the ground is read: when that fails, loaded stays 1, and the next track_load or
    // track_free releases what was built so far.
    loaded = 1;
    profile_mark("start");

    show_loading_screen();
    profile_mark("loading screen");

    // The order of this list is part of the track hash: changing it gives a different hash for the
    // same files. The block size passed below does not affect the digest.
    static const char* const ground_files[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap",
                                               "tileinfo"};
    for (const char* file : ground_files)
        track_hash_track_file(&digest, file, 2048);
    profile_mark("hash of the ground files");

    const std::string folder = std::string("@") + track_dir;
    if (track_debug_level >= 1)
        volp_log("Loading '%s'\n", folder.c_str());
    passed_on = msg_set_listener(keep_failure_message);
    const int ground_loaded = ground_load(current_ground, folder.c_str(), track_loader.render_method);
    msg_set_listener(passed_on);
    if (!ground_loaded) {
        // A ground loader that failed without a message still leaves a reason to show.
        if (failure.empty())
            failure = "the ground of '" + folder + "' did not load";
        track_dir = track_title = nullptr;
        return 0;
    }
    // Drops what the listener gathered during a ground load that worked, so track_load_failure
    // gives "".
    failure.clear();
    profile_mark("ground");
    if (track_debug_level >= 1)
        volp_log("%lu bytes texture memory used after hf creation\n", (unsigned long)tex_memory_used());

    track_hash_track_file(&digest, "timing_gates", 1024);
    read_track_file(track_read_timing_gates, "timing_gates");
    for (const std::string& fault : track_gates_off_ground(current_ground->extent))
        msg_printf("%s/timing_gates warning: %s", folder.c_str(), fault.c_str());
    for (const std::string& fault : track_lap_layout_faults())
        msg_printf("%s/timing_gates warning: %s", folder.c_str(), fault.c_str());
    profile_mark("timing_gates");

    // The pool is added before the flaggers and billboards files are read, so its entries come
    // first in the list.
    for (int i = 0; i < TRACK_ROOST_POOL; i++)
        track_add_billboard(0, 0, 0, 1, 1, nullptr);
    profile_mark("roost pool");

    read_track_file(track_read_flaggers, "flaggers");
    log_texture_memory("flagger");
    profile_mark("flaggers");

    // Everything added so far, the roost pool included, lies below these indexes; entries from the
    // billboards and statues files start at them.
    track_scenery.first_file_billboard = track_scenery.billboards.count;
    track_scenery.first_file_statue = track_scenery.statues.count;

    read_track_file(track_read_billboards, "billboards");
    log_texture_memory("billboard");
    profile_mark("billboards");

    track_hash_track_file(&digest, "statues", 1024);
    read_track_file(track_read_statues, "statues");
    log_texture_memory("statue");
    profile_mark("statues");

    read_track_file(track_read_lighting, "lighting");
    profile_mark("lighting");

    {
        char* path = track_file_path("map.png");
        // Without a texture loader the map texture is 0.
        track_scenery.map_texture = scenery_loaders.load_texture ? scenery_loaders.load_texture(path) : 0;
        free(path);
    }
    profile_mark("map.png");

    // Needs the statues read above, and runs before the editor starts.
    statuegrid_rebuild();
    if (track_loader.editor_mode && track_loader.editor_init)
        track_loader.editor_init();

    // The shape names come from the statue list, so this can only follow the reading of "statues".
    track_hash_statue_shapes(&digest);
    ripemd160_final(&digest);
    memcpy(track_hash, digest.digest, sizeof track_hash);
    profile_mark("statue grid and shape hash");
    return 1;
}

void track_free(void)
{
    if (!loaded)
        return;
    volp_log("Deallocating track\n");
    // The editor is started last and freed first, while the track it works on still exists.
    if (track_loader.editor_mode && track_loader.editor_free)
        track_loader.editor_free();
    track_free_timing_gates();
    track_free_scenery();
    track_free_lighting();
    ground_free(current_ground);
    track_dir = track_title = nullptr;
    loaded = 0;
    volp_log("Finished deallocating track\n");
}
