/*
 * Applies the graphics presets to the global menu_option table, reads the settings back, and
 * checks the numbers settings_get_render_values derives from that table. Both tests edit the same
 * table, so the fixture puts the defaults back around each of them. The derived values are a
 * snapshot: after an edit to menu_option they must be fetched again before they are compared.
 */
#include "presentation/settings_options.h"
#include "presentation/settings_preset.h"
#include "presentation/settings_values.h"
#include "presentation/widget_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SettingsValues : public ::testing::Test {
protected:
    // The first expectations of both tests rely on the defaults, so an edit left by an earlier
    // test would break them.
    void SetUp() override { settings_reset_defaults(); }
    void TearDown() override { settings_reset_defaults(); }
};

// Choice settings are held as their displayed text, so reordering a list of choices does not upset
// the expected rows.
struct preset_row {
    const char* name;
    double ground_detail, ground_texture_detail;
    const char *dim, *mipmaps, *method, *shader;
    double model_detail, model_texture_detail, roost_density;
    const char* flares;
};

// Row c is compared with graphics_preset[c]. The loop runs to GRAPHICS_PRESET_COUNT, so a new
// preset needs its row here, at the same position.
const preset_row preset_rows[] = {
    {"Compatibility", 70, 9, "64x64", "Yes", "Software", "Yes", 50, 9, 1000, "Yes"},
    {"High FPS", 50, 7, "64x64", "Yes", "Hardware/Direct", "No", 25, 7, 0, "No"},
    {"Normal", 70, 9, "128x128", "Yes", "Hardware/Direct", "Yes", 50, 9, 1000, "Yes"},
    {"High Detail", 90, 10, "256x256", "Yes", "Hardware/Direct", "Yes", 75, 10, 1000, "Yes"},
};

TEST_F(SettingsValues, EachPresetSetsTheTenSettingsAndIsRecognised)
{
    // The defaults match no column.
    EXPECT_EQ(settings_current_graphics_preset(), -1);
    for (int c = 0; c < GRAPHICS_PRESET_COUNT; c++) {
        const preset_row& want = preset_rows[c];
        SCOPED_TRACE(want.name);
        settings_apply_graphics_preset(c);
        const menu_option_table& o = menu_option;
        EXPECT_STREQ(graphics_preset[c].name, want.name);
        EXPECT_EQ(o.ground_detail.value, want.ground_detail);
        EXPECT_EQ(o.ground_texture_detail.value, want.ground_texture_detail);
        EXPECT_STREQ(widget_choice_text(&o.ground_texture_dim), want.dim);
        EXPECT_STREQ(widget_choice_text(&o.ground_mipmaps), want.mipmaps);
        EXPECT_STREQ(widget_choice_text(&o.render_texture), want.method);
        EXPECT_STREQ(widget_choice_text(&o.use_shader), want.shader);
        EXPECT_EQ(o.model_detail.value, want.model_detail);
        EXPECT_EQ(o.model_texture_detail.value, want.model_texture_detail);
        EXPECT_EQ(o.roost_density.value, want.roost_density);
        EXPECT_STREQ(widget_choice_text(&o.lens_flare), want.flares);
        // Getting c back also shows that no earlier match hides it. Compatibility and Normal
        // differ only in texture size and render method, so those two must take part in the
        // comparison.
        EXPECT_EQ(settings_current_graphics_preset(), c);
    }
    // One setting off every column makes the settings custom again.
    settings_apply_graphics_preset(GRAPHICS_PRESET_NORMAL);
    menu_option.roost_density.value = 990;
    EXPECT_EQ(settings_current_graphics_preset(), -1);
    // Sliders compare at single precision.
    menu_option.roost_density.value = 1000 + 1e-6;
    // Floats near 1000 are about 0.00006 apart, so the added 0.000001 vanishes when rounded and
    // the preset still matches.
    EXPECT_EQ(settings_current_graphics_preset(), GRAPHICS_PRESET_NORMAL);
    menu_option.use_shader.index = 0;
    EXPECT_FALSE(settings_graphics_preset_matches(GRAPHICS_PRESET_NORMAL));
    EXPECT_FALSE(settings_graphics_preset_matches(-1));
    EXPECT_FALSE(settings_graphics_preset_matches(GRAPHICS_PRESET_COUNT));
    // Applying a column out of range changes nothing.
    settings_apply_graphics_preset(7);
    // The 0 written above differs from Normal's value and serves as the marker that nothing was
    // overwritten.
    EXPECT_EQ(menu_option.use_shader.index, 0);
}

TEST_F(SettingsValues, RenderValuesDerivedFromTheGraphicsSettings)
{
    settings_render_values v;
    settings_get_render_values(&v);
    // Terrain detail is 0.125 divided by the ground detail: 50 here, and 100 further down gives
    // 0.00125.
    EXPECT_EQ(v.terrain_detail, 0.125f / 50.0f);
    EXPECT_EQ(v.ground_texture_levels_dropped, 1);
    EXPECT_EQ(v.ground_texture_resolution, 128);
    EXPECT_EQ(v.model_lod_scale, 1.0f);
    EXPECT_EQ(v.model_lod_bias, 0.0f);
    EXPECT_EQ(v.model_texture_levels_dropped, 1);
    EXPECT_EQ(v.roost_frequency, 250);
    EXPECT_EQ(v.render_method, 3);

    menu_option_table& o = menu_option;
    // Dropped levels are 10 minus the texture detail, so 0 drops 10 and 10 drops none. The
    // resolution is 32 doubled once per index: index 5 gives 1024.
    o.ground_detail.value = 100;
    o.ground_texture_detail.value = 0;
    o.ground_texture_dim.index = 5;
    o.model_detail.value = 10; // scale 1.8, cubed; bias at its top
    o.model_texture_detail.value = 10;
    o.roost_density.value = 995;
    ASSERT_EQ(widget_choice_set_by_name(&o.render_texture, "Software"), 1);
    settings_get_render_values(&v);
    EXPECT_EQ(v.terrain_detail, 0.00125f);
    EXPECT_EQ(v.ground_texture_levels_dropped, 10);
    EXPECT_EQ(v.ground_texture_resolution, 1024);
    EXPECT_FLOAT_EQ(v.model_lod_scale, 1.8f * 1.8f * 1.8f);
    EXPECT_EQ(v.model_lod_bias, 50.0f);
    EXPECT_EQ(v.model_texture_levels_dropped, 0);
    EXPECT_EQ(v.roost_frequency, 995);
    EXPECT_EQ(v.render_method, 1);

    o.model_detail.value = 20;
    o.ground_texture_dim.index = 0;
    ASSERT_EQ(widget_choice_set_by_name(&o.render_texture, "Hardware/Copy"), 1);
    settings_get_render_values(&v);
    // The scale is 2 - detail / 50, cubed: 20 gives 1.6 before cubing, and 100 gives exactly 0.
    EXPECT_FLOAT_EQ(v.model_lod_scale, 1.6f * 1.6f * 1.6f);
    EXPECT_EQ(v.model_lod_bias, 25.0f);
    EXPECT_EQ(v.ground_texture_resolution, 32);
    EXPECT_EQ(v.render_method, 2);
    o.model_detail.value = 100;
    settings_get_render_values(&v);
    EXPECT_EQ(v.model_lod_scale, 0.0f);
    // Ground detail 0 gives the least detail, not an endless one.
    o.ground_detail.value = 0;
    settings_get_render_values(&v);
    // The result equals a division by 1, so a setting of 0 never reaches the division as 0.
    EXPECT_EQ(v.terrain_detail, 0.125f);
}

} // namespace
