// Graphics/Sound Setup and Advanced Graphics Setup.
#include <cmath>
#include <cstdio>

#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/app/app_window.h"
#include "game/app/frame_pass.h"
#include "game/app/game_clock.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "game/menus/menu_lists.h"
#include "game/app/video_switch.h"
#include "platform/volp_gl.h"
#include "platform/volp_window.h"
#include "presentation/settings_options.h"
#include "presentation/settings_preset.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_value.h"

namespace {

menu_option_table& o = menu_option;
menu_button gr_back = {"Back to Main Menu", {}};
menu_button gr_adv = {"Advanced Graphics Setup", {}};
// The position is the preset number: row - 2 goes straight to settings_apply_graphics_preset, so
// the order matters.
menu_button gr_presets[GRAPHICS_PRESET_COUNT] = {
    {"Use Compatibility Settings", {}},
    {"Use High FPS Settings", {}},
    {"Use Normal Settings", {}},
    {"Use High Detail Settings", {}},
};
menu_button gr_switch = {"Switch To Selected Mode Now", {}};
menu_button ag_back = {"Back to Graphics/Sound Menu", {}};

// Start-up capabilities, kept from the first probe.
int caps_known, caps_fbo, caps_shaders;

// Copies the capabilities once, at the first call with a GL context; later changes to gl_caps do
// not reach the copy. Before that the flags stay 0 and both questions below answer no.
void note_caps(void)
{
    if (caps_known || !gl_caps.context)
        return;
    caps_known = 1;
    caps_fbo = gl_caps.framebuffer_object;
    caps_shaders = gl_caps.vertex_shader && gl_caps.fragment_shader;
}

int has_fbo(void)
{
    if (menu_setup_hooks.gl_has_fbo)
        return menu_setup_hooks.gl_has_fbo();
    note_caps();
    return caps_fbo;
}

// Without the hook, both shader kinds are needed; one alone counts as none.
int has_shaders(void)
{
    if (menu_setup_hooks.gl_has_shaders)
        return menu_setup_hooks.gl_has_shaders();
    note_caps();
    return caps_shaders;
}

}  // namespace

// Worked out anew at each call; a result outside the four presets reads as Custom.
const char* menu_current_settings_text(void)
{
    switch (settings_current_graphics_preset()) {
    case GRAPHICS_PRESET_COMPATIBILITY: return "Current Settings: Compatibility";
    case GRAPHICS_PRESET_HIGH_FPS: return "Current Settings: High FPS";
    case GRAPHICS_PRESET_NORMAL: return "Current Settings: Normal";
    case GRAPHICS_PRESET_HIGH_DETAIL: return "Current Settings: High Detail";
    }
    return "Current Settings: Custom";
}

// "Switch To Selected Mode Now": the display changes at once.
void menu_switch_video_mode(void)
{
    // Three cases: windowed takes the window's stored size, a higher number takes its entry in
    // video_mode_sizes, and the rest take the size volp_display_modes reports. If that gives
    // nothing, the size stays 0 by 0. On the direct path flags matters only as zero or not, where
    // non-zero becomes VOLP_FULLSCREEN.
    const int vm = widget_choice_index(&o.video_mode);
    int w = 0, h = 0, flags = 512;
    if (vm == VIDEO_MODE_WINDOWED) {
        w = app_window_settings.xres;
        h = app_window_settings.yres;
        flags = 0;
    } else if (vm > VIDEO_MODE_WINDOWED && vm < (int)video_mode_sizes.size()) {
        w = video_mode_sizes[(size_t)vm].width;
        h = video_mode_sizes[(size_t)vm].height;
    } else if (const volp_display_mode* m = volp_display_modes()) {
        // "Default Fullscreen": the desktop mode.
        w = m->width;
        h = m->height;
    }
    // Must come before the settings change below, because it is given the old mode and size along
    // with the new mode.
    video_switch_asked(app_window_settings.video_mode, app_window_settings.mode_width,
                       app_window_settings.mode_height, vm, flags != 0, game_clock);
    app_window_settings.video_mode = vm;
    // A size is stored only for a listed mode: 1920 by 1080 from the list is kept, while windowed
    // and default fullscreen both store 0 and 0.
    app_window_settings.mode_width = vm > VIDEO_MODE_WINDOWED ? w : 0;
    app_window_settings.mode_height = vm > VIDEO_MODE_WINDOWED ? h : 0;
    frame_pass.video_mode_windowed = vm == VIDEO_MODE_WINDOWED;
    // The hook replaces the direct call, so the mode is set once.
    if (menu_setup_hooks.set_display_mode)
        menu_setup_hooks.set_display_mode(w, h, flags);
    else if (volp_window* win = app_current_window())
        volp_set_mode(win, w, h, flags ? VOLP_FULLSCREEN : 0);
}

static const widget_rect* const graphics_items[] = {
    &gr_back.rect, &gr_adv.rect, &gr_presets[0].rect, &gr_presets[1].rect, &gr_presets[2].rect,
    &gr_presets[3].rect, &o.video_mode.rect, &gr_switch.rect, &o.hide_rider.rect, &o.rigid_camera.rect,
    &o.fov.rect, &o.first_person_height.rect, &o.first_person_angle.rect, &o.volume.rect, nullptr,
};

// Lays out two columns at the top and full-width rows under them. Row numbers must match
// graphics_items and the cases in menu_graphics_key.
static void graphics_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Graphics/Sound Setup");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&gr_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&gr_adv, row == 1, l, 15, 0);
    // The presets to the right of the two buttons.
    // The presets in the frame's right half, level with the back button.
    widget_move_cursor(&l, 21.333334f, 1.375f);
    widget_draw_text_box(menu_current_settings_text(), widget_caption_text, widget_caption_bg, 20.663334f, 0.5f);
    for (int i = 0; i < GRAPHICS_PRESET_COUNT; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        widget_draw_label(&gr_presets[i], row == 2 + i, l, 20.663334f, 0);
    }
    // Undoes the move to the right half, then goes down one row of 1.375 plus a gap of 1.5.
    widget_move_cursor(&l, -21.333334f, -2.875f);
    widget_draw_choice(&o.video_mode, row == 6, l, 41.99667f, 0, 0.5f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&gr_switch, row == 7, l, 41.99667f, 0);
    widget_move_cursor(&l, 0, -0.5f);
    menu_choice* choices[2] = {&o.hide_rider, &o.rigid_camera};
    for (int i = 0; i < 2; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        widget_draw_choice(choices[i], row == 8 + i, l, 41.99667f, 0, 0.5f);
    }
    menu_slider* sliders[4] = {&o.fov, &o.first_person_height, &o.first_person_angle, &o.volume};
    for (int i = 0; i < 4; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        widget_draw_slider(sliders[i], row == 10 + i, l, 41.99667f, 0, 0.5f);
    }
    widget_move_cursor(&l, 21.003334f, -1.5f - 1.375f);
    text_draw_centered_shadow(1, 0, 0, 1, -12.5f, 12.5f, "Some settings will not take effect until next restart");
    glTranslatef(0, -1, 0);
    // The text shrinks to three quarters, so the limits are divided by 0.75: 12.5 / 0.75 is about
    // 16.67, which still covers 12.5 on screen.
    glScalef(0.75f, 0.75f, 1);
    const char* lines[4] = {"Driver info:", gl_caps.vendor ? gl_caps.vendor : "NULL",
                            gl_caps.renderer ? gl_caps.renderer : "NULL", gl_caps.version ? gl_caps.version : "NULL"};
    for (int i = 0; i < 4; i++) {
        char text[256];
        // The limit of 200 characters keeps a long driver string within the 256-byte buffer.
        snprintf(text, sizeof text, "%.200s", lines[i]);
        text_draw_centered_shadow(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, text);
        glTranslatef(0, -1, 0);
    }
    widget_end();
}

// Gives the key to the current row, unless menu_move_row has handled it. The last row of 13 also
// keeps the default case within its array, which has entries for rows 10 to 13 only.
void menu_graphics_key(unsigned int code)
{
    if (menu_move_row(code, 13))
        return;
    const int row = menu_state.item;
    switch (row) {
    case 0:
        if (widget_button_activated(&gr_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
        break;
    case 1:
        if (widget_button_activated(&gr_adv, code))
            menu_set_screen(MENU_SCREEN_ADVANCED_GRAPHICS, 0);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        if (widget_button_activated(&gr_presets[row - 2], code))
            settings_apply_graphics_preset(row - 2);
        break;
    case 6:
        // Only selects a mode; the button on row 7 makes the switch.
        widget_choice_key(&o.video_mode, code);
        break;
    case 7:
        if (widget_button_activated(&gr_switch, code))
            menu_switch_video_mode();
        break;
    case 8:
        widget_choice_key(&o.hide_rider, code);
        break;
    case 9:
        widget_choice_key(&o.rigid_camera, code);
        break;
    default: {
        menu_slider* sliders[4] = {&o.fov, &o.first_person_height, &o.first_person_angle, &o.volume};
        widget_slider_key(sliders[row - 10], code);
        break;
    }
    }
}

// ---- Advanced Graphics Setup ----

static const widget_rect* const advanced_items[] = {
    &ag_back.rect, &o.ground_detail.rect, &o.ground_texture_detail.rect, &o.ground_texture_dim.rect,
    &o.ground_mipmaps.rect, &o.render_texture.rect, &o.use_shader.rect, &o.model_detail.rect,
    &o.model_texture_detail.rect, &o.roost_density.rect, &o.lens_flare.rect, nullptr,
};

// The note beside "Terrain Rendering Method" and "Use Shader Programs".
int menu_graphics_note_available(int row)
{
    // Only choice 2 depends on framebuffer objects; the other choices count as available.
    if (row == 5)
        return !(widget_choice_index(&o.render_texture) == 2 && !has_fbo());
    // Every row but 5 lands here; choice 1 is the one that needs shaders.
    return !(widget_choice_index(&o.use_shader) == 1 && !has_shaders());
}

// Starts 0.375 after the row's 31.67 and is 9.951668 wide, so it ends at about 41.99667 like the
// full-width rows. The translation is undone for the next row.
static void draw_note(int row)
{
    const int ok = menu_graphics_note_available(row);
    glTranslatef(0.375f + 31.67f, 0, 0);
    if (ok)
        widget_draw_text_box("Available", {0.9f, 0.9f, 0.9f, 1}, {0, 1, 0, 0.5f}, 9.951668f, 0.5f);
    else
        widget_draw_text_box("Not Available", {0, 0, 0, 1}, {1, 0, 0, 0.5f}, 9.951668f, 0.5f);
    glTranslatef(-(0.375f + 31.67f), 0, 0);
}

static void advanced_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Advanced Graphics Setup");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&ag_back, row == 0, l, 15, 0);
    // The loop adds the other 1.375, putting the first row 2.875 below the back button.
    widget_move_cursor(&l, 0, -2.875f + 1.375f);
    // The two arrays cover the same ten rows: each position has a pointer in one and null in the
    // other, and that decides between a slider and a choice. A position null in both would pass
    // null to widget_draw_choice.
    menu_slider* sliders[10] = {&o.ground_detail, &o.ground_texture_detail, nullptr, nullptr, nullptr, nullptr,
                                &o.model_detail, &o.model_texture_detail, &o.roost_density, nullptr};
    menu_choice* choices[10] = {nullptr, nullptr, &o.ground_texture_dim, &o.ground_mipmaps, &o.render_texture,
                                &o.use_shader, nullptr, nullptr, nullptr, &o.lens_flare};
    for (int i = 0; i < 10; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        const int r = 1 + i;
        const bool noted = r == 5 || r == 6;
        // Shorter rows need a larger split to keep the columns in line: 31.67 * 0.6630354 and
        // 41.99667 * 0.5 are both about 20.998.
        const float w = noted ? 31.67f : 41.99667f, split = noted ? 0.6630354f : 0.5f;
        if (sliders[i])
            widget_draw_slider(sliders[i], row == r, l, w, 0, split);
        else
            widget_draw_choice(choices[i], row == r, l, w, 0, split);
        if (noted)
            draw_note(r);
    }
    widget_end();
}

// Rows 1 to 10 follow advanced_items. Changes go to the options, and roost_density can also go to
// a live value.
static void advanced_key(unsigned int code)
{
    if (menu_move_row(code, 10))
        return;
    const int row = menu_state.item;
    switch (row) {
    case 0:
        if (widget_button_activated(&ag_back, code))
            menu_set_screen(MENU_SCREEN_GRAPHICS, 0);
        break;
    case 1: widget_slider_key(&o.ground_detail, code); break;
    case 2: widget_slider_key(&o.ground_texture_detail, code); break;
    case 3: widget_choice_key(&o.ground_texture_dim, code); break;
    case 4: widget_choice_key(&o.ground_mipmaps, code); break;
    case 5: widget_choice_key(&o.render_texture, code); break;
    case 6: widget_choice_key(&o.use_shader, code); break;
    case 7: widget_slider_key(&o.model_detail, code); break;
    case 8: widget_slider_key(&o.model_texture_detail, code); break;
    case 9:
        // The hook is a pointer to a whole number, so the slider value is rounded: 12.6 writes 13.
        // It is written only when the slider reports a change and the pointer is set.
        if (widget_slider_key(&o.roost_density, code) && menu_setup_hooks.roost_frequency)
            *menu_setup_hooks.roost_frequency = (int)std::lround(widget_slider_value(&o.roost_density));
        break;
    case 10: widget_choice_key(&o.lens_flare, code); break;
    }
}

// Must run before either screen is opened, since the table entry holds its drawing, keys and item
// list.
void menu_graphics_install(void)
{
    menu_screens[MENU_SCREEN_GRAPHICS] = {graphics_draw, menu_graphics_key, graphics_items};
    menu_screens[MENU_SCREEN_ADVANCED_GRAPHICS] = {advanced_draw, advanced_key, advanced_items};
}
