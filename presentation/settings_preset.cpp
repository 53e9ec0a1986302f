/*
 * Copies rows of a fixed table into the shared menu_option records and recognises a row from what
 * those records hold now. Nothing remembers which preset was applied: the current one is found by
 * comparing the records with the rows in turn, so changing one covered setting by hand is enough
 * to turn the result into custom.
 */
#include "presentation/settings_preset.h"

#include "presentation/settings_options.h"

namespace {
enum { NO = 0, YES = 1 };
enum { DIM_64 = 1, DIM_128 = 2, DIM_256 = 3 };
enum { SOFTWARE = 0, HARDWARE_DIRECT = 2 };
} // namespace

// Rows are indexed by the GRAPHICS_PRESET_ constants and cells follow the field order of
// graphics_preset_column, so neither order can change alone.
const graphics_preset_column graphics_preset[GRAPHICS_PRESET_COUNT] = {
    {"Compatibility", 70, 9, DIM_64, YES, SOFTWARE, YES, 50, 9, 1000, YES},
    {"High FPS", 50, 7, DIM_64, YES, HARDWARE_DIRECT, NO, 25, 7, 0, NO},
    {"Normal", 70, 9, DIM_128, YES, HARDWARE_DIRECT, YES, 50, 9, 1000, YES},
    {"High Detail", 90, 10, DIM_256, YES, HARDWARE_DIRECT, YES, 75, 10, 1000, YES},
};

// A column outside the table leaves the settings as they are, so passing the -1 of custom settings
// does nothing.
void settings_apply_graphics_preset(int column)
{
    if (column < 0 || column >= GRAPHICS_PRESET_COUNT)
        return;
    const graphics_preset_column& p = graphics_preset[column];
    menu_option_table& o = menu_option;
    o.ground_detail.value = p.ground_detail;
    o.ground_texture_detail.value = p.ground_texture_detail;
    o.ground_texture_dim.index = p.ground_texture_dim;
    o.ground_mipmaps.index = p.ground_mipmaps;
    o.render_texture.index = p.render_texture;
    o.use_shader.index = p.use_shader;
    o.model_detail.value = p.model_detail;
    o.model_texture_detail.value = p.model_texture_detail;
    o.roost_density.value = p.roost_density;
    o.lens_flare.index = p.lens_flare;
}

int settings_graphics_preset_matches(int column)
{
    if (column < 0 || column >= GRAPHICS_PRESET_COUNT)
        return 0;
    const graphics_preset_column& p = graphics_preset[column];
    const menu_option_table& o = menu_option;
    // Must cover the same ten settings as settings_apply_graphics_preset, or a preset just applied
    // could fail to match.
    return (float)o.ground_detail.value == p.ground_detail
        && (float)o.ground_texture_detail.value == p.ground_texture_detail
        && o.ground_texture_dim.index == p.ground_texture_dim
        && o.ground_mipmaps.index == p.ground_mipmaps
        && o.render_texture.index == p.render_texture
        && o.use_shader.index == p.use_shader
        && (float)o.model_detail.value == p.model_detail
        && (float)o.model_texture_detail.value == p.model_texture_detail
        && (float)o.roost_density.value == p.roost_density
        && o.lens_flare.index == p.lens_flare;
}

int settings_current_graphics_preset(void)
{
    // No two rows are equal, so at most one can match.
    int found = -1;
    for (int c = 0; c < GRAPHICS_PRESET_COUNT; c++) {
        if (settings_graphics_preset_matches(c))
            found = c;
    }
    return found;
}
