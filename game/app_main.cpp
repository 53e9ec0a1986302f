// The program: start-up, the frame loop, shutdown.
#include "game/app_main.h"
#include "game/app_window.h"
#include "game/controls.h"
#include "game/frame_loop.h"
#include "bike/statue_contacts.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"
#include "platform/volp_msgbox.h"
#include "platform/volp_time.h"

namespace {

constexpr int kDrawableTries = 161;

volp_window* app_window = nullptr;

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
    font_load_all();
    // The HUD and title pictures stay at full detail.
    for (const char* name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.ppm"})
        tex_get(name);
    return volp_gl_end_frame(w);
}

void shutdown(void)
{
    controls_release();
    volp_gl_close(app_window);
    app_window = nullptr;
}

} // namespace

void app_draw_clear(const volp_frame*)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

int app_main(int argc, char** argv)
{
    // The data check names the log file and verifies the base archive.
    if (!fs_startup_check()) {
        volp_message_box("Problem starting Rutvane", "Can't find game data\n");
        return 0;
    }

    app_window = app_open_window(&app_window_settings);
    if (!app_window) {
        volp_message_box("Problem starting Rutvane", "Can't open the game window\n");
        return 1;
    }

    if (first_frame(app_window)) {
        if (!frame_hooks.draw)
            frame_hooks.draw = app_draw_clear;
        controls_resolve(app_window);
        // Statues collide through the bike layer's shapes: connect them
        // before any track loads.
        statue_contacts_connect();
        if (!frame_hooks.event)
            frame_hooks.event = controls_event_hook;
        if (!frame_hooks.controls)
            frame_hooks.controls = controls_tick_hook;
        frame_loop_start(app_window_settings.xres, app_window_settings.yres);
        frame_loop_run(app_window);
    }
    shutdown();
    return 0;
}
