/*
 * Supplies the steps that the frame loop calls, and joins views, menus, cameras, sound and race
 * through app_hooks. In a frame the view mode is corrected first and then drawn; each tick
 * afterwards notes the menu screen, routes events, turns control values into bike or camera
 * motion, and steps the race. These steps share frame_pass, which holds the view mode, the pause
 * flag and the cameras. Most hooks are tested before use, with a plain fallback or no action when
 * they are null. frame_pass_install must run before the loop for any of this to be called.
 */
#include "game/app/frame_pass.h"
#include "game/settings/config_file.h"

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_control.h"
#include "bike/contact_pass.h"
#include "bike/physics_world.h"
#include "foundation/font.h"
#include "foundation/msg_ring.h"
#include "foundation/texture.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/app_window.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "game/app/video_switch.h"
#include "platform/volp_gl.h"
#include "platform/volp_input.h"
#include "platform/volp_window.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"
#include "presentation/widget_value.h"
#include "track/ground.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"

#include <cmath>

frame_pass_state frame_pass;
// Stands in for the menu's own state while no menu hook is set, so opening and closing a screen
// still works.
int frame_menu_screen_fallback = MENU_NONE;
int frame_slot_roles[SLOT_COUNT];

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Takes off one whole turn at a time, so it suits angles close to the range: 3.5 becomes about
// -2.78.
float wrap_angle(float a)
{
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int watched_slot(void)
{
    return app_hooks.watched_slot ? app_hooks.watched_slot() : 0;
}

int slot_rider_mode(int slot)
{
    // Riding is mode 0, so without the hook no slot counts as ridden.
    return app_hooks.slot_rider_mode ? app_hooks.slot_rider_mode(slot) : 1;
}

bike* slot_bike(int slot)
{
    return app_hooks.slot_bike ? app_hooks.slot_bike(slot) : nullptr;
}

int socket_open(void)
{
    return app_hooks.net_socket_open && app_hooks.net_socket_open();
}

int connect_target_set(void)
{
    return app_hooks.net_connect_target_set && app_hooks.net_connect_target_set();
}

int capture_active(void)
{
    return app_hooks.menu_capture_active && app_hooks.menu_capture_active();
}

void menu_key(unsigned int code)
{
    if (app_hooks.menu_handle_key)
        app_hooks.menu_handle_key(code);
}

void set_screen_changed(int on)
{
    if (app_hooks.menu_set_screen_changed)
        app_hooks.menu_set_screen_changed(on);
}

unsigned int binding_code(int control)
{
    // This is 0 for a control without a key. Callers must rule out code 0 before comparing, or
    // such an event would match every unbound control.
    return menu_option.binding[(size_t)control].key_code;
}

// Until the race view draws the world: the start-up sky colour (the loading
// screen of a restart leaves its own clear colour behind).
void clear_to_sky(void)
{
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// With no track, the title.
void refresh_mode_after_event(void)
{
    if (!frame_track_loaded())
        frame_pass.view_mode = VIEW_LOADING;
}

// A 2D overlay `height` units high, x from 0 to height x the aspect ratio,
// y from 0 at the top down to -height.
void overlay_begin(float height)
{
    float aspect = frame_loop.frame_height > 0 ? (float)frame_loop.frame_width / (float)frame_loop.frame_height
                                               : 4.0f / 3.0f;
    // Both matrices are pushed here and popped in overlay_end, so the two calls must be paired.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, height * aspect, -height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Only culling is switched back on. The depth test stays off and blending stays on, so whatever
// draws next sets the state it needs.
void overlay_end(void)
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_CULL_FACE);
}

void overlay_text(const char* text, float y)
{
    const float height = 30;
    overlay_begin(height);
    float aspect = frame_loop.frame_height > 0 ? (float)frame_loop.frame_width / (float)frame_loop.frame_height
                                               : 4.0f / 3.0f;
    // y is negative downwards in a space 30 high: -1 is near the top of the window, -28 near the
    // bottom.
    glTranslatef(0, y, 0);
    text_draw_centered_shadow(1, 1, 1, 1, 0, height * aspect, text);
    overlay_end();
}

// The title picture over the whole window: the loading screen until the
// race view draws its own.
void draw_title(void)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The black was for this clear only; the sky colour is put back for later clears that set none
    // themselves.
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    unsigned t = tex_get("!@title.ppm");
    if (!t)
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Until the race view exists the world is the start-up clear colour.
void draw_world(const float eye[3], const float axes[9], const float vel[3], int hidden)
{
    if (app_hooks.render_world)
        app_hooks.render_world(eye, axes, vel, hidden);
    else
        clear_to_sky();
}

void draw_chase(bike* b)
{
    frame_pass_state& p = frame_pass;
    const int rigid = widget_choice_index(&menu_option.rigid_camera) != 0;
    // While riding, the camera keeps a fixed distance and height; the orbit values adjusted by the
    // controls apply only to a watched bike.
    const float distance = p.riding ? 10 : p.orbit.distance, height = p.riding ? 5 : p.orbit.height;
    float eye[3], axes[9];
    render_chase_camera(b, p.chase_center, !p.riding, rigid, p.orbit.angle, distance, height, p.chase_dir, eye,
                        axes);
    const dReal* v = dBodyGetLinearVel(bike_get_frame_body(b));
    float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
    draw_world(eye, axes, vel, -1);
}

void draw_free(void)
{
    const free_camera_state& c = frame_pass.free_cam;
    float axes[9];
    render_free_axes(c.yaw, c.pitch, axes);
    float vel[3] = {0, 0, 0};
    draw_world(c.pos, axes, vel, -1);
}

} // namespace

int frame_menu_screen(void)
{
    return app_hooks.menu_screen ? app_hooks.menu_screen() : frame_menu_screen_fallback;
}

void frame_menu_set_screen(int screen, int item)
{
    if (app_hooks.menu_set_screen)
        app_hooks.menu_set_screen(screen, item);
    else
        frame_menu_screen_fallback = screen;
}

int frame_track_loaded(void)
{
    return track_dir != nullptr;
}

bike* frame_watched_bike(void)
{
    int w = watched_slot();
    // A slot outside the table gives null, which frame_fix_view turns into the free view.
    return w >= 0 && w < SLOT_COUNT ? slot_bike(w) : nullptr;
}

// --- Frame -------------------------------------------------------------------

void frame_fix_view(void)
{
    frame_pass_state& p = frame_pass;
    // Before the frame: a display switch asked for that never happened gives
    // the window back the mode it still has.
    video_switch_check(app_current_window(), game_clock);
    bike* b = frame_watched_bike();
    int loaded = frame_track_loaded();
    // The order of these tests matters, as later ones override earlier ones. With a track but no
    // bike the result is VIEW_FREE, even from the editor; with no track it is VIEW_LOADING
    // whatever came before.
    if (loaded && p.view_mode == VIEW_LOADING)
        p.view_mode = VIEW_RIDER;
    p.riding = slot_rider_mode(watched_slot()) == 0;
    // A rider may use only the rider, chase and editor views, so starting to ride from the free
    // view goes back to the rider view.
    if (p.riding && p.view_mode != VIEW_RIDER && p.view_mode != VIEW_EDITOR && p.view_mode != VIEW_CHASE)
        p.view_mode = VIEW_RIDER;
    if (!b)
        p.view_mode = VIEW_FREE;
    if (!loaded)
        p.view_mode = VIEW_LOADING;
}

void frame_draw(const volp_frame* f)
{
    frame_pass_state& p = frame_pass;
    // Skipped outside windowed mode, so a full-screen size does not replace the remembered window
    // size.
    if (p.video_mode_windowed) {
        // The settings file keeps the window's last size.
        app_window_settings.xres = f->width;
        app_window_settings.yres = f->height;
    }
    if (app_hooks.render_set_projection)
        app_hooks.render_set_projection(f->width, f->height);
    int slot = watched_slot();
    bike* b = frame_watched_bike();
    switch (p.view_mode) {
    case VIEW_RIDER:
        if (b && app_hooks.render_view)
            app_hooks.render_view(b, slot);
        else
            clear_to_sky();
        if (p.show_hud && app_hooks.hud_draw)
            app_hooks.hud_draw(slot);
        break;
    case VIEW_CHASE:
        if (b)
            draw_chase(b);
        else
            clear_to_sky();
        if (p.show_hud && app_hooks.hud_draw)
            app_hooks.hud_draw(slot);
        break;
    case VIEW_FREE:
        draw_free();
        break;
    case VIEW_EDITOR:
        if (app_hooks.ed_draw)
            app_hooks.ed_draw();
        else
            clear_to_sky();
        break;
    default:
        frame_pass.title_frames++;
        if (app_hooks.render_loading_screen)
            app_hooks.render_loading_screen("");
        else
            draw_title();
        break;
    }
    if (p.show_hud && app_hooks.hud_draw_results)
        app_hooks.hud_draw_results(slot);
    // Taken before the pause text, the warm-up text and the menus are drawn, so they stay out of
    // the video while the HUD is in it. Paused frames are left out entirely.
    if (p.record_video && !p.paused && p.view_mode != VIEW_LOADING)
        video_capture_stream(f->width, f->height);
    if (p.paused && p.show_pause)
        overlay_text("Paused", -1);
    // An entry equal to SLOT_COUNT is one past the last slot and marks the warm-up. frame_event
    // uses the same test to let a rider switch the watched slot.
    if (p.riding && socket_open() && app_hooks.net_race_entry && app_hooks.net_race_entry() == SLOT_COUNT)
        overlay_text("Warmup mode - collisions disabled", -28);
    if (app_hooks.menu_draw)
        app_hooks.menu_draw();
    // Waits until the GL commands issued so far are complete, before the loop swaps the buffers.
    if (p.glfinish)
        glFinish();
}

void frame_sound(void)
{
    frame_pass_state& p = frame_pass;
    if (!app_hooks.audio_update)
        return; // no audio open
    float factor;
    int menu_open = frame_menu_screen() >= 0;
    // Pause and editor silence the engines. An open menu silences them for a rider and leaves a
    // quarter for a spectator: slider 8 then gives 8 * 0.25 * 0.1 = 0.2.
    if (p.paused || p.view_mode == VIEW_EDITOR)
        factor = 0;
    else if (!menu_open)
        factor = 1;
    else
        factor = p.riding ? 0.0f : 0.25f;
    float volume = (float)widget_slider_value(&menu_option.volume) * factor * 0.1f;
    if (app_hooks.enginesound_update)
        for (int s = 0; s < SLOT_COUNT; s++)
            if (bike* b = slot_bike(s))
                app_hooks.enginesound_update(s, b, volume);
    // Called at zero volume too, since the audio needs its update whether or not an engine is
    // heard.
    app_hooks.audio_update();
}

void frame_menu_pointer(void)
{
    frame_pass_state& p = frame_pass;
    // Saved before the new reading, so the drag test below compares this frame's position with the
    // last one's.
    p.prev_cursor_x = p.cursor_x;
    p.prev_cursor_y = p.cursor_y;
    p.cursor_x = controls_cursor_x ? volp_axis_value(controls_cursor_x) : 0;
    p.cursor_y = controls_cursor_y ? volp_axis_value(controls_cursor_y) : 0;
    // Clicks and drags test the widgets against this position.
    widget_set_mouse(p.cursor_x, p.cursor_y);
    if (frame_menu_screen() >= 0) {
        // Hover is sent only when the cursor has moved since the last hover, so a resting mouse
        // does not keep taking the selection back from the keys.
        if (!p.mouse_button && !capture_active() && (p.cursor_x != p.hover_x || p.cursor_y != p.hover_y)) {
            p.hover_x = p.cursor_x;
            p.hover_y = p.cursor_y;
            if (app_hooks.menu_hover)
                app_hooks.menu_hover(p.cursor_x, p.cursor_y);
        }
        if (p.mouse_button && (p.cursor_x != p.prev_cursor_x || p.cursor_y != p.prev_cursor_y))
            menu_key(WIDGET_CODE_DRAG);
    }
    // frame_event raises this flag when the screen changes within a tick. It is lowered here, once
    // a frame, before the next ticks run.
    set_screen_changed(0);
}

void frame_end(void)
{
    frame_pass_state& p = frame_pass;
    // The race is checked once per frame, not per tick, so under warp it may run some ticks beyond
    // the leader's finish before it restarts.
    if (p.warp && p.view_mode != VIEW_LOADING && app_hooks.race_restart) {
        int count = app_hooks.standings_count ? app_hooks.standings_count() : 0;
        int gates = count > 0 && app_hooks.standings_entry ? app_hooks.standings_entry(0).gates_passed : 0;
        int target = app_hooks.lap_target ? app_hooks.lap_target() : 0;
        if (warp_leader_done(count, gates, track_gates.first_count, track_gates.lap_count, target)) {
            // The race being run again, one place on: its own roles when it
            // has them (a New Race's line-up), else the start-up roles.
            if (app_hooks.race_given_roles)
                app_hooks.race_given_roles(frame_slot_roles);
            warp_rotate_roles(frame_slot_roles, SLOT_COUNT);
            const menu_option_table& o = menu_option;
            // The minutes become ticks: at 1/128 s a tick, 2 minutes are 2 * 60 * 128 = 15360.
            app_hooks.race_restart(frame_slot_roles, 0, widget_choice_index(&o.record),
                                   (int)(widget_slider_value(&o.minutes) * 60 / tick_length),
                                   (int)widget_slider_value(&o.laps), widget_choice_index(&o.skill));
        }
    }
    if (p.view_mode != VIEW_LOADING) {
        terrain_refresh_step(current_ground);
        msg_ring_expire(game_clock);
    }
}

// --- Tick --------------------------------------------------------------------

void frame_begin_tick(void)
{
    frame_pass.menu_snapshot = frame_menu_screen();
}

void frame_event(volp_event_code code, int pressed)
{
    frame_pass_state& p = frame_pass;
    int screen = frame_menu_screen();
    // The snapshot dates from the start of the tick, so a difference means that something since
    // then changed the screen. The menu is told before it gets this event.
    if (screen != p.menu_snapshot) {
        p.menu_snapshot = screen;
        set_screen_changed(1);
    }
    // Comes before every early return, so releases reach the control rows even with a menu open.
    // Otherwise a key held while the menu opened would stay at 1.
    controls_key_event(code, pressed);
    if (code == menu_keys.cursor_left)
        p.mouse_button = pressed;
    if (capture_active()) {
        // While a capture is active, presses go to it and releases are dropped; neither reaches
        // the menus or the game keys.
        if (pressed && app_hooks.menu_capture_event)
            app_hooks.menu_capture_event(code, pressed);
        return;
    }
    if (pressed && code == menu_keys.esc) {
        frame_menu_set_screen(frame_menu_screen() < 0 ? MENU_MAIN : MENU_NONE, 0);
        // Read again so that the rest of this event follows the screen now in force, not the one
        // before Esc.
        screen = frame_menu_screen();
    }
    if (screen >= 0) {
        if (pressed)
            menu_key(code);
        refresh_mode_after_event();
        return;
    }
    // This works in the loading view too, as it stands before that view's return. The test for 0
    // keeps an unbound console key from matching.
    if (pressed && p.view_mode != VIEW_EDITOR && code != 0 && code == binding_code(CONTROL_CONSOLE)) {
        frame_menu_set_screen(MENU_CONSOLE, 0);
        return;
    }
    if (p.view_mode == VIEW_LOADING)
        return;
    // The editor sees releases too: a stroke ends when the button comes up.
    if (p.view_mode == VIEW_EDITOR && app_hooks.ed_key && app_hooks.ed_key(code, pressed))
        return;
    if (!pressed)
        return;
    // Unbound controls also have code 0 and would match in the chain below.
    if (code == 0)
        return;
    if (code == binding_code(CONTROL_PAUSE)) {
        // With a connect target set the race cannot be paused; frame_controls clears the flag as
        // well.
        if (!connect_target_set())
            p.paused = !p.paused;
    } else if (code == binding_code(CONTROL_STEP)) {
        // Calls the race directly, since frame_race_step does nothing to the race while paused.
        if (p.paused && app_hooks.race_step)
            app_hooks.race_step();
    } else if (code == 9) {
        int next = view_next_mode(p.view_mode, p.editor_allowed);
        // The ground may have been raised over a bike, so the bikes are moved clear before another
        // view shows them.
        if (p.view_mode == VIEW_EDITOR && next != VIEW_EDITOR)
            view_leave_editor();
        p.view_mode = next;
    } else if (code == binding_code(CONTROL_REWIND)) {
        if (app_hooks.demo_seek)
            app_hooks.demo_seek(-1);
    } else if (code == binding_code(CONTROL_SKIP)) {
        if (app_hooks.demo_seek)
            app_hooks.demo_seek(1);
    } else if (code == binding_code(CONTROL_PREV) || code == binding_code(CONTROL_NEXT)) {
        int spy = config_plain.spy; // the console's "togglespy"
        int warmup = p.riding && socket_open() && app_hooks.net_race_entry &&
                     app_hooks.net_race_entry() == SLOT_COUNT;
        // A rider stays with the own bike, except in warm-up or with spy on; spectators may always
        // switch.
        if ((!p.riding || warmup || spy) && app_hooks.set_watched_slot) {
            int n = app_hooks.standings_count ? app_hooks.standings_count() : 0;
            int slots[SLOT_COUNT];
            // The slots are listed in standings order, so Prev moves towards the first entry and
            // Next towards the last.
            for (int i = 0; i < n && i < SLOT_COUNT; i++)
                slots[i] = app_hooks.standings_entry(i).slot;
            int dir = code == binding_code(CONTROL_PREV) ? -1 : 1;
            app_hooks.set_watched_slot(view_step_watched(watched_slot(), dir, slots, n < SLOT_COUNT ? n : SLOT_COUNT));
        }
    } else if (code == binding_code(CONTROL_SCREENSHOT)) {
        if (p.view_mode != VIEW_EDITOR)
            screenshot_save();
    }
}

void frame_controls(float* slots)
{
    frame_pass_state& p = frame_pass;
    if (capture_active() && app_hooks.menu_capture_axes)
        app_hooks.menu_capture_axes();
    // Runs ahead of the early returns, so the slots are filled even in a tick that stops here.
    controls_sum(slots);
    int menu_open = frame_menu_screen() >= 0;
    int connect = connect_target_set();
    // Offline, an open menu freezes the race for a rider: tick_stop makes frame_run_tick skip the
    // network and race steps. With a connect target the tick goes on, as the others do not wait.
    if (p.riding && menu_open && !connect) {
        frame_loop.tick_stop = 1;
        return;
    }
    if (p.view_mode == VIEW_EDITOR) {
        if (app_hooks.ed_update)
            app_hooks.ed_update();
        // The editor freezes the race in the same way, but with a connect target the ticks must
        // continue and a pause is lifted.
        if (!connect) {
            frame_loop.tick_stop = 1;
            return;
        }
        p.paused = 0;
        return;
    }
    if (!menu_open && p.view_mode != VIEW_LOADING) {
        if (p.riding) {
            if (app_hooks.race_time_trial_running && app_hooks.race_time_trial_running() &&
                slots[CONTROL_SLOT_BACK_UP] > 0.5f && widget_choice_index(&menu_option.time_trial_abort) == 1 &&
                app_hooks.race_reset_time_trial)
                app_hooks.race_reset_time_trial();
            int w = watched_slot();
            // p.riding dates from the start of the frame, and earlier ticks of the same frame may
            // have changed the rider's mode, so it is asked again.
            if (slot_rider_mode(w) == 0)
                if (bike* b = slot_bike(w))
                    controls_to_bike(b, slots);
        } else if (p.view_mode == VIEW_CHASE) {
            orbit_camera_tick(&p.orbit, slots);
        } else if (p.view_mode == VIEW_FREE) {
            bike* b = frame_watched_bike();
            float pos[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
            // The camera tracks the bike only while sit/dab is held beyond 1/8 and there is a
            // bike. Otherwise the zero position and velocity are passed and not used.
            int follow = slots[CONTROL_SLOT_SIT_DAB] > 0.125f && b;
            if (follow) {
                const dReal* bp = dBodyGetPosition(bike_get_frame_body(b));
                const dReal* bv = dBodyGetLinearVel(bike_get_frame_body(b));
                for (int i = 0; i < 3; i++) {
                    pos[i] = (float)bp[i];
                    vel[i] = (float)bv[i];
                }
            }
            free_camera_tick(&p.free_cam, slots, follow, pos, vel, p.paused);
        }
    }
    if (connect)
        p.paused = 0;
}

void frame_race_step(void)
{
    frame_pass_state& p = frame_pass;
    if (!frame_track_loaded())
        p.view_mode = VIEW_LOADING;
    // Online the race waits for the server's tick.
    int may_step = !socket_open() || (app_hooks.net_server_tick_estimate && app_hooks.net_server_tick_estimate() > 0);
    // Ticks keep coming while paused, so the pause has to be tested here for the race to stand
    // still.
    if (!p.paused && p.view_mode != VIEW_LOADING && may_step && app_hooks.race_step)
        app_hooks.race_step();
    // Mixed once per call, even when the race did not step, so the capture's length follows the
    // ticks and not the real time.
    if (p.audio_capture && app_hooks.audio_mix_now) {
        int bytes = 0;
        const unsigned char* buf = app_hooks.audio_mix_now(&bytes);
        if (buf && bytes > 0 && fwrite(buf, 1, (size_t)bytes, p.audio_capture) != (size_t)bytes) {
            // A full disk ends the capture, not the game.
            fclose(p.audio_capture);
            // A null handle makes later ticks skip the capture, so the closed file is not written
            // again.
            p.audio_capture = nullptr;
            msg_print("Audio capture stopped: the file could not be written");
        }
    }
}

void frame_pass_install(void)
{
    // Three entries, net_tick_lag, net_update and menu_quit_requested, are copied by value, so
    // app_hooks must hold them before this runs. The other steps read app_hooks at each call.
    frame_hooks = {};
    frame_hooks.fix_view = frame_fix_view;
    frame_hooks.draw = frame_draw;
    frame_hooks.sound = frame_sound;
    frame_hooks.online = [] { return socket_open(); };
    frame_hooks.online_tick_lag = app_hooks.net_tick_lag;
    frame_hooks.menu_pointer = frame_menu_pointer;
    frame_hooks.end_frame = frame_end;
    frame_hooks.begin_tick = frame_begin_tick;
    frame_hooks.event = frame_event;
    frame_hooks.controls = frame_controls;
    frame_hooks.net_update = app_hooks.net_update;
    frame_hooks.race_step = frame_race_step;
    frame_hooks.quit_requested = app_hooks.menu_quit_requested;
}

// --- Pure steps --------------------------------------------------------------

int view_next_mode(int mode, int editor_allowed)
{
    // The cycle is rider, editor if allowed, chase, free, and back to rider. The loading view is
    // not part of it and stays as it is.
    switch (mode) {
    case VIEW_RIDER:
        return editor_allowed ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_CHASE:
        return VIEW_FREE;
    case VIEW_FREE:
        return VIEW_RIDER;
    case VIEW_EDITOR:
        return VIEW_CHASE;
    default:
        return mode;
    }
}

void view_leave_editor(void)
{
    // The whole ground is refreshed first, so that the contact tests below meet its edited shape.
    terrain_refresh_all(current_ground);
    for (int s = 0; s < SLOT_COUNT; s++) {
        bike* b = slot_bike(s);
        if (!b)
            continue;
        // Each bike is tested 0.125 above its place and lowered by the same amount at the end, so
        // one that is free at once ends where it began. One that needs three steps ends 0.75
        // higher; 4096 steps allow at most 1024 units.
        bike_translate(b, 0, 0.125f, 0);
        // A bike buried by raised ground comes up until it touches nothing;
        // a bounded climb, so a bike under an endless overhang cannot hang.
        for (int i = 0; i < 4096; i++) {
            int touching = bike_ground_contact(b);
            // The test may leave contact joints in the shared group. They are emptied each time so
            // that none pile up or act in the next physics step.
            dJointGroupEmpty(physics.contact_group);
            if (!touching)
                break;
            bike_translate(b, 0, 0.25f, 0);
        }
        bike_translate(b, 0, -0.125f, 0);
    }
    dJointGroupEmpty(physics.contact_group);
}

int view_step_watched(int watched, int direction, const int* slots, int count)
{
    if (count <= 0)
        return watched;
    // A watched slot missing from the list starts past the end, so either direction leads to the
    // last entry. There is no wrap-around: with slots 4, 2, 7, Next from 2 gives 7 and from 7
    // stays at 7.
    int pos = count;
    for (int i = 0; i < count; i++)
        if (slots[i] == watched) {
            pos = i;
            break;
        }
    if (direction < 0)
        pos = pos > 0 ? pos - 1 : 0;
    else
        pos = pos + 1 < count ? pos + 1 : count - 1;
    return slots[pos];
}

int warp_leader_done(int standings_count, int leader_gates, int first_lap_gates, int lap_gates, int lap_target)
{
    // Without a lap target there is no finish to reach, so the race is not reported as done.
    if (standings_count <= 0 || lap_target <= 0)
        return 0;
    int laps = 0;
    // The first lap has its own gate count. With 5 gates in it and 4 in later laps, 13 gates
    // passed are (13 - 5) / 4 + 1 = 3 laps, while 12 are still 2.
    if (first_lap_gates > 0 && leader_gates >= first_lap_gates)
        laps = lap_gates > 0 ? (leader_gates - first_lap_gates) / lap_gates + 1 : 1;
    return laps >= lap_target;
}

void warp_rotate_roles(int* roles, int n)
{
    if (n <= 1)
        return;
    // The last role is saved because the shift overwrites it; going from the end down copies each
    // role before it is replaced. 1, 2, 3 becomes 3, 1, 2.
    int last = roles[n - 1];
    for (int i = n - 1; i > 0; i--)
        roles[i] = roles[i - 1];
    roles[0] = last;
}

void orbit_camera_tick(orbit_camera_state* c, const float* s)
{
    // At 128 ticks a second full steer turns pi / 4 per second, so a full circle takes 8 seconds.
    c->angle = wrap_angle(c->angle + s[CONTROL_SLOT_STEER] * kPi / 512);
    if (s[CONTROL_SLOT_THROTTLE] > 0.5f) {
        // Two units per second. The lower limit of 0.25 keeps the camera from reaching or passing
        // the bike; moving away has no limit.
        c->distance -= 1.0f / 64;
        if (c->distance < 0.25f)
            c->distance = 0.25f;
    }
    if (s[CONTROL_SLOT_FRONT_BRAKE] > 0.5f)
        c->distance += 1.0f / 64;
    c->height += s[CONTROL_SLOT_SHIFT] * (float)tick_length;
}

void free_camera_tick(free_camera_state* c, const float* s, int follow, const float* p, const float* v, int paused)
{
    const float h = (float)tick_length;
    float yaw_cmd, pitch_cmd;
    if (follow) {
        // The bike's position one tick ahead. The change in its direction over that tick is the
        // turn rate that would keep it in view.
        float p1[3] = {p[0] + v[0] * h, p[1] + v[1] * h, p[2] + v[2] * h};
        float yaw0 = std::atan2(p[0] - c->pos[0], p[2] - c->pos[2]);
        float yaw1 = std::atan2(p1[0] - c->pos[0], p1[2] - c->pos[2]);
        // The difference is wrapped, so a bike crossing the half-turn behind the camera does not
        // look like a full turn. A paused bike keeps its velocity but does not move, hence 0.
        yaw_cmd = paused ? 0 : clampf(wrap_angle(yaw1 - yaw0) / h, -2 * kPi, 2 * kPi);
        float e = wrap_angle(yaw0 - c->yaw);
        // If the bike's motion is already bringing it towards the view's centre, following that
        // motion would turn the camera away, so only the correction remains.
        if ((yaw_cmd < 0) != (e < 0))
            yaw_cmd = 0;
        // The correction is proportional: 0.2 radians off adds 0.2 radians per second, up to a
        // quarter turn per second.
        yaw_cmd += clampf(e, -kPi / 2, kPi / 2);
        // Horizontal distance is not negative, so the pitches below lie within a quarter turn of
        // level and need no wrapping.
        auto flat = [&](const float* q) { return std::hypot(q[0] - c->pos[0], q[2] - c->pos[2]); };
        float pitch0 = std::atan2(p[1] - c->pos[1], flat(p));
        float pitch1 = std::atan2(p1[1] - c->pos[1], flat(p1));
        pitch_cmd = paused ? 0 : clampf((pitch1 - pitch0) / h, -2 * kPi, 2 * kPi);
        float pe = pitch0 - c->pitch;
        if ((pitch_cmd < 0) != (pe < 0))
            pitch_cmd = 0;
        pitch_cmd += pe * kPi / 4;
    } else {
        // Full steer asks for 67.5 degrees per second, and a held shift for 45 degrees per second
        // of pitch.
        yaw_cmd = s[CONTROL_SLOT_STEER] * 3 * kPi / 8;
        pitch_cmd = s[CONTROL_SLOT_SHIFT] * kPi / 4;
    }
    // Moves a rate towards its command by at most pi * h, so turning starts and stops smoothly.
    // From 0 towards 1 the first tick gives about 0.025; a smaller gap lands exactly on the
    // command.
    auto approach = [&](float rate, float cmd) {
        float d = rate - cmd;
        float step = kPi * h;
        d = d > 0 ? (d > step ? d - step : 0) : (d < -step ? d + step : 0);
        return cmd + d;
    };
    c->yaw_rate = approach(c->yaw_rate, yaw_cmd);
    c->pitch_rate = approach(c->pitch_rate, pitch_cmd);
    c->yaw = wrap_angle(c->yaw + c->yaw_rate * h);
    // Pitch stops at straight up or down, as going past it would turn the view over. Yaw wraps
    // instead.
    c->pitch = clampf(c->pitch + c->pitch_rate * h, -kPi / 2, kPi / 2);
    // Drag is taken off below in the same tick, so throttle gains a net 20 units per second, not
    // 80. The front brake works past 0 and flies the camera backwards.
    if (s[CONTROL_SLOT_THROTTLE] > 0.5f)
        c->speed = std::fmin(c->speed + 80 * h, 100.0f);
    if (s[CONTROL_SLOT_FRONT_BRAKE] > 0.5f)
        c->speed = std::fmax(c->speed - 80 * h, -100.0f);
    float drag = 60 * h;
    // Limited at 0 from both sides, so drag brings the camera to rest and cannot reverse it; from
    // full speed this takes under 2 seconds.
    c->speed = c->speed > 0 ? std::fmax(c->speed - drag, 0.0f) : std::fmin(c->speed + drag, 0.0f);
    // A resting camera skips the height limit too, so ground that rises under it lifts it only
    // once it moves.
    if (std::fabs(c->speed) > 0.0001f) {
        float cp = std::cos(c->pitch);
        c->pos[0] += std::sin(c->yaw) * cp * c->speed * h;
        c->pos[1] += std::sin(c->pitch) * c->speed * h;
        c->pos[2] += std::cos(c->yaw) * cp * c->speed * h;
        if (frame_track_loaded()) {
            // Stays 2 units above the smoothed ground, so flying into a slope slides the camera
            // along it. Without a track there is no ground to ask.
            float floor = terrain_smoothed_height(current_ground, c->pos[0], c->pos[2], 10) + 2;
            if (c->pos[1] < floor)
                c->pos[1] = floor;
        }
    }
}
