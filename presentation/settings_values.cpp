#include "presentation/settings_values.h"

#include "presentation/settings_options.h"

namespace {

double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void settings_get_render_values(settings_render_values* out)
{
    const menu_option_table& o = menu_option;
    out->terrain_detail = (float)(0.125 / o.ground_detail.value);
    out->ground_texture_levels_dropped = (int)clamp(10 - o.ground_texture_detail.value, 0, 10);
    out->ground_texture_resolution = 32 << o.ground_texture_dim.index;
    double m = o.model_detail.value;
    double scale = 0.02 * clamp(100 - m, 0, 100);
    if (scale > 1)
        scale = scale * scale * scale;
    out->model_lod_scale = (float)scale;
    out->model_lod_bias = (float)(50 - 50 * clamp((m - 10) * 0.05, 0, 1));
    out->model_texture_levels_dropped = (int)clamp(10 - o.model_texture_detail.value, 0, 10);
    out->roost_frequency = (int)o.roost_density.value;
    out->render_method = o.render_texture.index + 1;
}
