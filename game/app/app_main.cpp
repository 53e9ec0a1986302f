// The program: start-up, the frame loop, shutdown.
#include "game/app/app_main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "autopilot/autopilot_hooks.h"
#include "autopilot/lines_store.h"
#include "bike/physics_governor.h"
#include "bike/physics_threads.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/statue_contacts.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/msg_ring.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "foundation/util_alloc.h"
#include "game/app/app_hooks.h"
#include "game/app/app_window.h"
#include "game/app/command_line.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/app/game_clock.h"
#include "game/settings/settings_lists.h"
#include "game/menus/menu_lists.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"
#include "platform/volp_msgbox.h"
#include "platform/volp_time.h"
#include "presentation/menu.h"
#include "presentation/settings_options.h"
#include "presentation/settings_preset.h"
#include "presentation/settings_values.h"
#include "presentation/widget_value.h"
#include "track/ground.h"
#include "track/groundtex_spans.h"
#include "track/terrain_mesh.h"
#include "track/statue_grid.h"
#include "track/track_debug.h"
#include "track/track_folder.h"
#include "track/track_load.h"
#include "track/track_save.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

command_line_flags app_flags;
settings_render_values app_render;
std::string app_settings_track = "hollowcrest";

namespace {

constexpr int kDrawableTries = 161;

volp_window* app_window = nullptr;
std::vector<const char*> track_titles;
std::vector<std::string> track_choice_texts;  // what track_titles points into

void close_window_now(void)
{
    if (app_window) {
        volp_gl_close(app_window);
        app_window = nullptr;
    }
}

void close_audio_now(void)
{
    if (app_hooks.audio_close)
        app_hooks.audio_close();
}

double read_game_clock(void)
{
    return game_clock;
}

// The first drawable frame: driver strings and the GL state the game keeps.
// 0 when the window never became drawable or the first swap failed.
int first_frame(volp_window* w)
{
    volp_frame* f = nullptr;
    for (int i = 0; i < kDrawableTries && !f; i++) {
        f = volp_gl_begin_frame(w);
        if (!f)
            volp_sleep(0, 62500);
    }
    if (!f)
        return 0;
    glx_load_extensions();
    volp_log("GL_VENDOR: %s\n", gl_caps.vendor);
    volp_log("GL_RENDERER: %s\n", gl_caps.renderer);
    volp_log("GL_VERSION: %s\n", gl_caps.version);
    volp_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
    if (widget_choice_index(&menu_option.ground_mipmaps) == 0)
        gl_caps.generate_mipmap = 0;
    if (widget_choice_index(&menu_option.use_shader) == 0)
        gl_caps.vertex_shader = gl_caps.fragment_shader = 0;
    else if (gl_caps.vertex_shader && gl_caps.fragment_shader)
        shader_build_all();
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (app_flags.fugly)
        glShadeModel(GL_FLAT);
    font_load_all();
    // The HUD and title pictures stay at full detail.
    for (const char* name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.ppm"})
        tex_get(name);
    return volp_gl_end_frame(w);
}

// Start-up 8: the bike types and the skin lists of the four skin settings.
void build_skin_lists(void)
{
    settings_build_bike_list();
    settings_build_skin_lists();
}

// The render values reach the layers that read them.
void apply_render_values(const settings_render_values& r, const command_line_flags& f)
{
    terrain_detail = r.terrain_detail;
    ground_texture_resolution = r.ground_texture_resolution;
    // Each level dropped leaves out the finest near ground textures; six
    // leave only the far ones.
    terrain_finest_near_level = r.ground_texture_levels_dropped < 6 ? r.ground_texture_levels_dropped : 6;
    tex_set_detail_reduction(r.model_texture_levels_dropped);
    model_cache.lod_scale = r.model_lod_scale;
    model_cache.lod_bias = r.model_lod_bias;
    model_cache.no_vertex_arrays = f.novertexarrays;
    track_loader.render_method = r.render_method;
    track_loader.editor_mode = f.editor;
}

// Start-up 14 and 17: the track list and the "Track" setting.
int build_track_list(void)
{
    track_list_build();
    track_save_recover_all();
    int n = track_list_count();
    if (n == 0)
        return 0;
    track_titles.clear();
    track_choice_texts.clear();
    for (int i = 0; i < n; i++) {
        // A title that two folders share names its folder too, so the
        // player can tell the two apart in the list.
        int shared = 0;
        for (int j = 0; j < n; j++)
            shared += j != i && strcmp(track_list_title(i), track_list_title(j)) == 0;
        track_choice_texts.push_back(shared ? std::string(track_list_title(i)) + " (" + track_list_dir(i) + ")"
                                            : std::string(track_list_title(i)));
        if (app_flags.debug_level)
            volp_log("%s -> %s\n", track_list_dir(i), track_list_title(i));
    }
    for (const std::string& t : track_choice_texts)
        track_titles.push_back(t.c_str());
    widget_choice_set_list(&menu_option.track, track_titles.data(), n);
    return 1;
}

void point_track_setting(const std::string& track_name)
{
    const std::string& name = track_name.empty() ? app_settings_track : track_name;
    // By the folder: another folder may carry the same title.
    int i = track_list_find(name.c_str());
    if (i >= 0 && i < menu_option.track.count)
        menu_option.track.index = i;
}

void shutdown_step(int n, const char* what)
{
    volp_log("Shutdown %d: %s\n", n, what);
}

void shutdown(void)
{
    shutdown_step(1, "disconnect");
    if (app_hooks.net_socket_open && app_hooks.net_socket_open() && app_hooks.net_disconnect)
        app_hooks.net_disconnect();
    shutdown_step(2, "network client offline");
    if (app_hooks.net_reset_offline)
        app_hooks.net_reset_offline();
    shutdown_step(3, "points-series event");
    if (app_hooks.series_record_event)
        app_hooks.series_record_event();
    shutdown_step(4, "racing lines");
    if (app_hooks.lines_save_and_clear)
        app_hooks.lines_save_and_clear();
    shutdown_step(5, "contact group");
    if (physics.contact_group) {
        dJointGroupDestroy(physics.contact_group);
        physics.contact_group = nullptr;
    }
    shutdown_step(6, "bikes");
    volp_log("Deallocating bikes\n");
    if (app_hooks.enginesound_free_slot)
        for (int s = 0; s < SLOT_COUNT; s++)
            app_hooks.enginesound_free_slot(s);
    if (app_hooks.race_free_riders)
        app_hooks.race_free_riders();
    volp_log("Finished deallocating bikes\n");
    shutdown_step(7, "replays");
    if (app_hooks.demo_close_all)
        app_hooks.demo_close_all();
    shutdown_step(8, "track");
    track_free();
    shutdown_step(9, "physics world");
    physics_world_close();
    physics_threads_stop();
    shutdown_step(10, "statue grid");
    statuegrid_free();
    shutdown_step(11, "axes");
    controls_release();
    shutdown_step(12, "audio");
    close_audio_now();
    if (frame_pass.audio_capture) {
        fclose(frame_pass.audio_capture);
        frame_pass.audio_capture = nullptr;
    }
    shutdown_step(13, "window");
    close_window_now();
    shutdown_step(14, "engine-sound tables");
    if (app_hooks.enginesound_free_tables)
        app_hooks.enginesound_free_tables();
    shutdown_step(15, "settings file");
    if (app_hooks.config_write)
        app_hooks.config_write();
    shutdown_step(16, "sockets");
    if (app_hooks.udp_cleanup)
        app_hooks.udp_cleanup();
    shutdown_step(17, "done");
}

} // namespace

volp_window* app_current_window(void)
{
    return app_window;
}

int app_main(int argc, char** argv)
{
    app_hooks_install();
    app_flags = command_line_flags();
    frame_pass = frame_pass_state();
    frame_menu_screen_fallback = MENU_NONE;
    menu_reset();
    game_clock = 0;

    // 1. Standard output is already untranslated bytes on this system.
    // 2. The data check names the log file and verifies the base archive.
    if (!fs_startup_check()) {
        volp_message_box("Problem starting Rutvane", "Can't find game data\n");
        return 0;
    }
    // The fatal stop closes what is open before its box shows.
    util_set_close_audio_hook(close_audio_now);
    util_set_close_window_hook(close_window_now);
    msg_set_clock_hook(read_game_clock);

    // 3.
    if (app_hooks.server_history_clear)
        app_hooks.server_history_clear();
    msg_ring_clear();
    // 4.
    video_build_mode_list();
    // 5. The fast span routines of the ground textures.
    const int mmx = mmx_detect();
    if (!mmx)
        volp_log("This CPU does not have MMX!\n");
    // 6.
    if (app_hooks.setup_apply_stability)
        app_hooks.setup_apply_stability(widget_slider_value(&menu_option.stability));
    // 7.
    settings_apply_graphics_preset(GRAPHICS_PRESET_COMPATIBILITY);
    // 8.
    build_skin_lists();
    // 9.
    if (app_hooks.config_read)
        app_hooks.config_read();
    // 10.
    track_dir = nullptr;
    if (app_hooks.enginesound_free_slot)
        for (int s = 0; s < SLOT_COUNT; s++)
            app_hooks.enginesound_free_slot(s);
    if (app_hooks.demo_clear_descriptions)
        app_hooks.demo_clear_descriptions();
    // 11.
    settings_get_render_values(&app_render);
    // 12.
    switch (command_line_parse(argc, argv, &app_flags, &app_render, stderr)) {
    case COMMAND_LINE_ERROR:
        return 1;
    case COMMAND_LINE_EXIT_OK:
        return 0;
    default:
        break;
    }
    if (!app_flags.record_audio.empty() && !app_hooks.audio_open_readback) {
        fprintf(stderr, "--record-audio needs the sound output, which this build does not have yet\n");
        return 1;
    }
    if (app_flags.nommx && mmx)
        volp_log("Ignoring MMX\n");
    if (app_flags.nommx)
        mmx_flag = 0;
    if (app_flags.xres > 0)
        app_window_settings.xres = app_flags.xres;
    if (app_flags.yres > 0)
        app_window_settings.yres = app_flags.yres;
    app_window_settings.depth = app_flags.depth;
    track_debug_level = app_flags.debug_level;
    autopilot_debug_level = app_flags.debug_level;
    // "--learn": the racing-line store saves what the riders teach it.
    lines_learning = app_flags.learn;
    apply_render_values(app_render, app_flags);
    // 13. The server chooses the track.
    if (!app_flags.connect.empty())
        app_flags.track.clear();
    if (app_hooks.net_configure)
        app_hooks.net_configure(app_flags.connect.c_str(), app_flags.password.c_str(), app_flags.fake_lag,
                                app_flags.fake_loss);
    // The client holds the password now; no other copy stays.
    std::fill(app_flags.password.begin(), app_flags.password.end(), '\0');
    app_flags.password.clear();
    // 14.
    if (!build_track_list()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    // 15.
    demo_list_build();
    if (app_flags.debug_level)
        for (const demo_list_entry& d : demo_list)
            volp_log("%s -> %s\n", d.path.c_str(), d.name.c_str());
    // 16.
    if (app_hooks.series_load_all)
        app_hooks.series_load_all();
    // 17.
    point_track_setting(app_flags.track);

    // 18.
    int vm = widget_choice_index(&menu_option.video_mode);
    app_window_settings.video_mode = vm;
    app_window_settings.mode_width = vm >= 0 && vm < (int)video_mode_sizes.size() ? video_mode_sizes[(size_t)vm].width : 0;
    app_window_settings.mode_height = vm >= 0 && vm < (int)video_mode_sizes.size() ? video_mode_sizes[(size_t)vm].height : 0;
    if (app_flags.record_video)
        // A reader that goes away ends the video (a failed write), not the game.
        signal(SIGPIPE, SIG_IGN);
    app_window = app_open_window(&app_window_settings);
    if (!app_window) {
        volp_message_box("Problem starting Rutvane", "Can't open the game window\n");
        return 1;
    }
    frame_pass.video_mode_windowed = vm == VIDEO_MODE_WINDOWED;

    // 19.
    if (!app_flags.record_audio.empty()) {
        frame_pass.audio_capture = fopen(app_flags.record_audio.c_str(), "wb");
        if (!frame_pass.audio_capture)
            volp_log("Can't open '%s' for the audio capture\n", app_flags.record_audio.c_str());
        app_hooks.audio_open_readback(88320, 690);
    } else if (!app_flags.nosound && app_hooks.audio_open) {
        app_hooks.audio_open(app_window);
    }

    // 20, 21.
    if (first_frame(app_window)) {
        // 22.
        controls_resolve(app_window);
        // 23. Statues collide through the bike layer's shapes: connect them
        // before any track loads.
        statue_contacts_connect();
        track_loader.window = app_window;
        physics_world_create();
        // The physics threads: ground contacts and world islands (RV_THREADS
        // sets their number; 1 keeps everything on this thread). Unless the
        // user chose, the governor falls back to one thread while that is
        // faster (a machine busy with other work).
        physics_threads_start(physics_threads_machine_count());
        physics_governor_enable(getenv("RV_THREADS") == nullptr);
        // 24.
        std::string track_name = app_flags.track;
        int playback = 0;
        if (!app_flags.replay.empty() && app_hooks.demo_track_of) {
            if (const char* t = app_hooks.demo_track_of(app_flags.replay.c_str())) {
                track_name = t;
                playback = 1;
            }
        }
        // 25.
        for (int& r : frame_slot_roles)
            r = 0;
        // A robot rides unless a replay brings its riders (a replay that
        // cannot be read leaves the robot).
        if (!playback)
            frame_slot_roles[0] = 2;
        if (app_hooks.race_empty_slots)
            app_hooks.race_empty_slots(frame_slot_roles);
        // 26.
        if (!track_name.empty()) {
            point_track_setting(track_name);
            if (app_hooks.race_restart) {
                app_hooks.race_restart(frame_slot_roles, playback, 0, 0, 1000,
                                       widget_choice_index(&menu_option.skill));
            } else {
                // Without the race module the setting's track still loads
                // behind the menu.
                track_load(track_list_dir(widget_choice_index(&menu_option.track)));
            }
        }
        if (track_dir) {
            int n = 0;
            for (int i = 0; i < SLOT_COUNT; i++)
                n += app_hooks.slot_bike && app_hooks.slot_bike(i) ? 1 : 0;
            volp_log("Start-up race on '%s' with %d riders\n", track_dir, n);
        } else if (!track_name.empty()) {
            // The folder the race tried: a replay's, else the setting's.
            const char* tried = track_list_dir(widget_choice_index(&menu_option.track));
            if (playback || !tried)
                tried = track_name.c_str();
            const char* why = track_load_failure();
            volp_log("Track '%s' did not load (%s): the title screen\n", tried, *why ? why : "see the messages above");
        } else {
            volp_log("No track named: the title screen\n");
        }
        // 27.
        app_flags.replay.clear();
        frame_menu_set_screen(app_flags.connect.empty() ? MENU_MAIN : MENU_NONE, 0);
        frame_pass.show_hud = !app_flags.hidden_hud;
        frame_pass.show_pause = !app_flags.hidden_pause;
        frame_pass.glfinish = app_flags.glfinish;
        frame_pass.record_video = app_flags.record_video;
        frame_pass.editor_allowed = app_flags.editor;
        frame_pass.warp = app_flags.warp;
        for (int i = 0; i < 3; i++)
            frame_pass.chase_center[i] = app_flags.chase_center[i];
        frame_pass_install();
        frame_loop.lock_fps = app_flags.lock_fps;
        frame_loop.warp = app_flags.warp;
        frame_loop_start(app_window_settings.xres, app_window_settings.yres);
        frame_loop_run(app_window);
        volp_log("Frame loop ended after %lld frames and %lld ticks; race tick %d\n", frame_loop.frames,
                 frame_loop.ticks, race_clock.tick);
    }
    shutdown();
    return 0;
}
