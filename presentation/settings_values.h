#pragma once
// What the subsystems below this one get from the settings. They never read
// the records: the game (start-up, restarts, the menus) takes the values
// here and hands them down as plain numbers, into the globals or arguments
// those layers own (terrain_detail, ground_texture_resolution, the method
// given to ground_load, ...).

struct bike_setup_values;

// Render values derived from the graphics settings at start-up; command-line
// options may replace them before they are handed down.
struct settings_render_values {
    float terrain_detail;              // LOD error scale: 0.125 / "Ground Geometric Detail"
    int ground_texture_levels_dropped; // (int)clamp(10 - "Ground Texture Levels", 0, 10)
    int ground_texture_resolution;     // 32 << "Ground Texture Resolution"
    float model_lod_scale;             // 0.02 x clamp(100 - "Model Geometric Detail", 0, 100), cubed above 1
    float model_lod_bias;              // 50 - 50 x clamp(("Model Geometric Detail" - 10) x 0.05, 0, 1)
    int model_texture_levels_dropped;  // (int)clamp(10 - "Model Texture Detail", 0, 10)
    int roost_frequency;               // (int)"Roost Density"
    int render_method;                 // "Terrain Rendering Method": 1 software, 2 copy, 3 framebuffer object
};

void settings_get_render_values(settings_render_values* out);

// The Bike Setup settings as bike_apply_setup takes them; arcade physics
// reads No while no_arcade (the server's rule) is set.
void settings_get_bike_setup(bike_setup_values* out, int no_arcade);
