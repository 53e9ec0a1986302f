/*
 * Hands the game's state to the renderer and installs the drawing hooks. Before each rider view or
 * world pass, view_fill_input copies the settings, flags, clock and standings into render_settings
 * and render_input, so the renderer works with the values of that moment. view_wire sets the app
 * hooks and the loader's callback outright, but assigns the roost and free-camera hooks only where
 * they are still null, so one installed earlier stays.
 */
#include "game/view_wire.h"

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/roost.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_rules.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "presentation/settings_values.h"
#include "track/terrain_mesh.h"
#include "track/track_load.h"

// The view is given arrays with one entry per race slot, so the two counts must agree.
static_assert((int)RACE_SLOTS == (int)VIEW_SLOTS, "the view draws every race slot");

namespace {

// render_input keeps pointers to these two arrays after view_fill_input returns, so they cannot be
// locals.
uint8_t out_of_race[RACE_SLOTS];
int standings_slots[RACE_SLOTS];

}  // namespace

void view_fill_input(void)
{
    view_settings& s = render_settings;
    // The options come first; the command-line values set after them win wherever both write the
    // same field.
    render_settings_from_options(&s);
    const command_line_flags& f = app_flags;
    s.fugly = f.fugly;
    s.print_orientation = f.print_orientation;
    // The video stream owns standard output while it records.
    s.orientation_to_log = f.record_video;
    s.debug_level = f.debug_level;
    for (int i = 0; i < 3; i++)
        s.chase_center[i] = f.chase_center[i];
    terrain_no_vertex_arrays = f.novertexarrays;

    world_view_input& in = render_input;
    in.bikes = riders.bikes;
    in.rider_modes = riders.mode;
    in.online = app_hooks.net_socket_open ? app_hooks.net_socket_open() : 0;
    // RACE_SLOTS is one past the last slot, so without a network race no slot matches it.
    in.own_slot = in.online && app_hooks.net_race_entry ? app_hooks.net_race_entry() : RACE_SLOTS;
    in.state_age = nullptr;  // no rider history yet: every remote rider counts as heard
    // An empty slot gets 0, and race_rider_is_out is called only with a bike.
    for (int i = 0; i < RACE_SLOTS; i++)
        out_of_race[i] = riders.bikes[i] ? (uint8_t)race_rider_is_out(riders.bikes[i]) : 0;
    in.out_of_race = out_of_race;
    in.tick = race_clock.tick;
    in.tick_length = (float)sim_tick_length;
    in.start_ticks = race.ticks_5s;
    // Capped so that a larger standings count cannot write past standings_slots.
    const int n = race.standings_count < RACE_SLOTS ? race.standings_count : RACE_SLOTS;
    for (int i = 0; i < n; i++)
        standings_slots[i] = race.standings[i].slot;
    in.standings_slots = standings_slots;
    in.standings_count = n;
    // The first standing supplies the leader's gates. -1 marks empty standings, since 0 can be a
    // real count.
    in.leader_gates_passed = n > 0 ? race.standings[0].gates : -1;
    in.lap_target = race.lap_target;
    in.half_way_lap = race.half_way_lap;
}

void view_wire(void)
{
    app_hooks_table& h = app_hooks;
    h.render_set_projection = [](int width, int height) {
        render_window_size[0] = width;
        render_window_size[1] = height;
        render_set_projection((float)width, (float)height);
    };
    h.render_view = [](bike* b, int slot) {
        view_fill_input();
        render_view(bike_get_rider_body(b), slot);
    };
    h.render_world = [](const float eye[3], const float axes[9], const float velocity[3], int hidden_slot) {
        view_fill_input();
        // The sound reads the camera's velocity after the view.
        camera_state.velocity[0] = camera_state.velocity[1] = camera_state.velocity[2] = 0;
        render_world(eye, axes, hidden_slot);
        // The world pass ran with a velocity of 0; the caller's value is stored only after it.
        for (int i = 0; i < 3; i++)
            camera_state.velocity[i] = velocity[i];
    };
    h.render_loading_screen = render_loading_screen;
    // Riders, statues and the flare.
    bikedraw_wire_hooks();
    // Roost, stepped by the race with the settings of the moment.
    if (!race_hooks.roost_emit)
        race_hooks.roost_emit = [](bike* b, int simulated) {
            // Read at each call, so a changed option counts from the next emission on. A negative
            // erode flag is taken as 0: -1 gives 0, while 2 stays 2.
            roost_settings.frequency = app_render.roost_frequency;
            roost_settings.erode = app_flags.erode > 0 ? app_flags.erode : 0;
            roost_emit_bike(b, simulated);
        };
    if (!race_hooks.roost_update)
        race_hooks.roost_update = roost_update;
    if (!race_hooks.roost_clear)
        race_hooks.roost_clear = roost_clear;
    // A restart puts the free camera above the watched bike.
    if (!race_hooks.place_free_camera)
        race_hooks.place_free_camera = [](float x, float y, float z) {
            // Only the position is set; the angles and their rates stay as they were.
            frame_pass.free_cam.pos[0] = x;
            frame_pass.free_cam.pos[1] = y;
            frame_pass.free_cam.pos[2] = z;
        };
    track_loader.draw_loading_screen = render_loading_screen_frame;
}
