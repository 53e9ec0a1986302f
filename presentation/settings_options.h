#pragma once
#include "presentation/widget_types.h"

#include <array>
// Every user setting, one widget record each. The initial values are the
// defaults; the menus edit the records, the settings file reads and writes
// them by key, and the rest of the game reads the current values from them.
// Subsystems below this one never include this header: the game hands them
// plain values taken from the records (see settings_values.h).

enum {
    SETTINGS_GATE_COUNT = 40,
};

// The 20 control bindings in the row order of the controls screen; the
// first twelve are the rider's controls, the rest function keys.
enum control_index {
    CONTROL_THROTTLE,
    CONTROL_FRONT_BRAKE,
    CONTROL_REAR_BRAKE,
    CONTROL_LEFT,
    CONTROL_RIGHT,
    CONTROL_CLUTCH,
    CONTROL_UPSHIFT,
    CONTROL_DOWNSHIFT,
    CONTROL_DAB,
    CONTROL_BACK_UP,
    CONTROL_LEAN_FORWARD,
    CONTROL_LEAN_BACKWARD,
    CONTROL_PAUSE,
    CONTROL_STEP,
    CONTROL_REWIND,
    CONTROL_SKIP,
    CONTROL_PREV,
    CONTROL_NEXT,
    CONTROL_CONSOLE,
    CONTROL_SCREENSHOT,
    CONTROL_BINDING_COUNT,
    CONTROL_RIDER_COUNT = CONTROL_LEAN_BACKWARD + 1,
};

// Members are named after their settings-file keys.
struct menu_option_table {
    // New Race
    menu_choice track; // the track titles, filled at start-up
    menu_choice record;
    menu_choice skill;
    menu_slider minutes;
    menu_slider laps;
    std::array<menu_choice, SETTINGS_GATE_COUNT> slot; // "Gate 1".."Gate 40", keys slot00..slot39
    // Time Trial, Playback Race
    menu_slider ghost_fade_distance;
    menu_choice time_trial_abort;
    menu_choice playback_mode;
    // Bike Setup
    menu_choice bike; // the bike type names, filled at start-up
    menu_text_storage<63> name;
    menu_text_storage<3> number;
    menu_choice rider_texture; // skin lists, filled at start-up
    menu_choice head_texture;
    menu_choice bike_texture;
    menu_choice wheel_texture;
    menu_slider stability;
    menu_slider auto_clutch_rpms;
    menu_slider brake_torque;
    menu_slider rear_brake_torque;
    menu_slider max_dab_speed;
    menu_choice arcade;
    menu_choice front_brake;
    menu_choice rear_brake;
    menu_choice stop_wheelies;
    menu_choice auto_shift;
    menu_choice auto_dab;
    menu_choice sticky_dab;
    menu_choice reverse_steering;
    menu_choice lean_indicator;
    // Suspension and Gearing
    menu_slider fork_compression_adjustment;
    menu_slider fork_rebound_adjustment;
    menu_slider fork_spring_rate_adjustment;
    menu_slider fork_preload_adjustment;
    menu_slider fork_oil_level_adjustment;
    menu_slider shock_compression_adjustment;
    menu_slider shock_rebound_adjustment;
    menu_slider shock_spring_rate_adjustment;
    menu_slider shock_preload_adjustment;
    menu_slider front_sprocket_adjustment;
    menu_slider rear_sprocket_adjustment;
    menu_slider rider_yspring;
    menu_slider rider_ydamping;
    menu_slider rider_zspring;
    menu_slider rider_zdamping;
    menu_slider rider_mass_distribution;
    // Advanced Stability Setup
    menu_slider leveling;
    menu_slider roll_damping;
    menu_slider roll_limit_angle; // degrees
    menu_slider roll_limit_factor;
    menu_slider steering_damping;
    menu_slider steering_strength;
    menu_slider max_steering_force;
    menu_slider direct_steering;
    menu_slider slow_damping_speed;
    menu_slider slow_damping_factor;
    menu_slider land_damping_falloff;
    menu_slider land_damping_factor;
    // Graphics/Sound Setup
    menu_choice video_mode; // "Default Fullscreen", "Windowed", then the display modes
    menu_choice hide_rider;
    menu_choice rigid_camera;
    menu_slider fov;
    menu_slider first_person_height;
    menu_slider first_person_angle;
    menu_slider volume;
    // Advanced Graphics Setup
    menu_slider ground_detail;
    menu_slider ground_texture_detail;
    menu_choice ground_texture_dim;
    menu_choice ground_mipmaps;
    menu_choice render_texture;
    menu_choice use_shader;
    menu_slider model_detail;
    menu_slider model_texture_detail;
    menu_slider roost_density;
    menu_choice lens_flare;
    // Multiplayer
    menu_text_storage<127> server_name;
    // Settings file only (an older key)
    menu_choice use_fbo;
    // Customize Controls
    std::array<control_binding, CONTROL_BINDING_COUNT> binding;
};

extern menu_option_table menu_option;

// Puts every record back to its default (the run-time lists are dropped).
void settings_reset_defaults(void);

// The records by settings-file key, in the order of the settings table
// (then the bindings in row order).
enum settings_kind {
    SETTINGS_CHOICE,
    SETTINGS_SLIDER,
    SETTINGS_TEXT,
    SETTINGS_BINDING,
};

struct settings_entry {
    const char* key;
    settings_kind kind;
    menu_choice* choice;     // SETTINGS_CHOICE
    menu_slider* slider;     // SETTINGS_SLIDER
    menu_text_field* text;   // SETTINGS_TEXT
    control_binding* binding; // SETTINGS_BINDING
};

constexpr int SETTINGS_ENTRY_COUNT = 116 + CONTROL_BINDING_COUNT;
extern const std::array<settings_entry, SETTINGS_ENTRY_COUNT> settings_table;

// The entry of a settings-file key (exact comparison), or null.
const settings_entry* settings_find(const char* key);
const char* settings_entry_label(const settings_entry* e);

// Video Mode: "Default Fullscreen", "Windowed", then "%dx%d" per display
// mode. The texts are kept here until the next call.
void settings_set_video_modes(const int* widths, const int* heights, int count);

// The Stop Wheelies index (No, Yes, Front Only) becomes assist flag bits
// through bike_wheelie_stop_bits (bike/bike_control.h).
