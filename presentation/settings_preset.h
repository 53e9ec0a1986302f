#pragma once
// The four graphics presets of the Graphics/Sound Setup screen over the ten
// detail settings. Slider values are single precision, choices indexes.

struct graphics_preset_column {
    const char* name; // as the current-settings line names it
    float ground_detail;
    float ground_texture_detail;
    int ground_texture_dim;
    int ground_mipmaps;
    int render_texture;
    int use_shader;
    float model_detail;
    float model_texture_detail;
    float roost_density;
    int lens_flare;
};

enum {
    GRAPHICS_PRESET_COMPATIBILITY,
    GRAPHICS_PRESET_HIGH_FPS,
    GRAPHICS_PRESET_NORMAL,
    GRAPHICS_PRESET_HIGH_DETAIL,
    GRAPHICS_PRESET_COUNT,
};

extern const graphics_preset_column graphics_preset[GRAPHICS_PRESET_COUNT];

// Copies a column into the ten settings (start-up applies Compatibility
// before the settings file is read).
void settings_apply_graphics_preset(int column);

// 1 when all ten settings equal the column (sliders compared at single
// precision, choices by index).
int settings_graphics_preset_matches(int column);

// The last column that matches, or -1 for custom settings.
int settings_current_graphics_preset(void);
