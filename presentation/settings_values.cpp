/*
 * Turns the menu_option records into plain values for code that does not read the records itself.
 * Render settings are converted through clamps and small formulas, while bike settings are copied
 * almost unchanged. Both functions only read the records and fill the caller's struct, so a later
 * menu edit shows up only after another call.
 */
#include "presentation/settings_values.h"

#include "presentation/settings_options.h"

#include "bike/bike_control.h"

namespace {

// Both bounds are inclusive, and lo must not exceed hi.
double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void settings_get_render_values(settings_render_values* out)
{
    const menu_option_table& o = menu_option;
    // The slider reaches 0, which would ask for endless detail: the least
    // detail it gives is that of 1.
    double detail = o.ground_detail.value;
    // A setting of 50 gives 0.0025, while 0 and 1 both give 0.125.
    out->terrain_detail = (float)(0.125 / (detail >= 1 ? detail : 1));
    // Higher detail drops fewer levels: 7 drops 3, 9 drops 1, and 10 or more drops none.
    out->ground_texture_levels_dropped = (int)clamp(10 - o.ground_texture_detail.value, 0, 10);
    // The choice index is a power of two step: 1 gives 64 and 3 gives 256.
    out->ground_texture_resolution = 32 << o.ground_texture_dim.index;
    double m = o.model_detail.value;
    // The scale is 1 at detail 50 and falls to 0 at 100. Below 50 it exceeds 1 and is cubed, so it
    // climbs steeply: 25 gives 1.5, then 3.375.
    double scale = 0.02 * clamp(100 - m, 0, 100);
    if (scale > 1)
        scale = scale * scale * scale;
    out->model_lod_scale = (float)scale;
    // The bias is 50 up to detail 10, then falls in a straight line to 0 at 30; 20 gives 25.
    out->model_lod_bias = (float)(50 - 50 * clamp((m - 10) * 0.05, 0, 1));
    out->model_texture_levels_dropped = (int)clamp(10 - o.model_texture_detail.value, 0, 10);
    out->roost_frequency = (int)o.roost_density.value;
    // Choice indexes start at 0 but methods at 1, so index 2 becomes method 3.
    out->render_method = o.render_texture.index + 1;
}

void settings_get_bike_setup(bike_setup_values* out, int no_arcade)
{
    const menu_option_table& o = menu_option;
    bike_setup_values& s = *out;
    s.leveling = o.leveling.value;
    s.roll_damping = o.roll_damping.value;
    s.roll_limit_angle = o.roll_limit_angle.value;
    s.roll_limit_factor = o.roll_limit_factor.value;
    s.steering_damping = o.steering_damping.value;
    s.steering_strength = o.steering_strength.value;
    s.max_steering_force = o.max_steering_force.value;
    // The override affects only the copy handed out; the player's own choice stays in the record.
    s.arcade = no_arcade ? 0 : o.arcade.index;
    s.front_brake = o.front_brake.index;
    s.rear_brake = o.rear_brake.index;
    // Passed on as the raw menu index, not as assist flag bits.
    s.stop_wheelies = o.stop_wheelies.index;
    s.auto_shift = o.auto_shift.index;
    s.dab_when_stopped = o.auto_dab.index;
    s.direct_steering = o.direct_steering.value;
    s.slow_damping_speed = o.slow_damping_speed.value;
    s.slow_damping_factor = o.slow_damping_factor.value;
    s.land_damping_falloff = o.land_damping_falloff.value;
    s.land_damping_factor = o.land_damping_factor.value;
    s.auto_clutch_rpms = o.auto_clutch_rpms.value;
    s.brake_torque = o.brake_torque.value;
    s.rear_brake_torque = o.rear_brake_torque.value;
    s.max_dab_speed = o.max_dab_speed.value;
    s.front_sprocket = o.front_sprocket_adjustment.value;
    s.rear_sprocket = o.rear_sprocket_adjustment.value;
    s.fork_compression = o.fork_compression_adjustment.value;
    s.fork_rebound = o.fork_rebound_adjustment.value;
    s.fork_spring_rate = o.fork_spring_rate_adjustment.value;
    s.fork_preload = o.fork_preload_adjustment.value;
    s.fork_oil_level = o.fork_oil_level_adjustment.value;
    s.shock_compression = o.shock_compression_adjustment.value;
    s.shock_rebound = o.shock_rebound_adjustment.value;
    s.shock_spring_rate = o.shock_spring_rate_adjustment.value;
    s.shock_preload = o.shock_preload_adjustment.value;
    s.rider_yspring = o.rider_yspring.value;
    s.rider_ydamping = o.rider_ydamping.value;
    s.rider_zspring = o.rider_zspring.value;
    s.rider_zdamping = o.rider_zdamping.value;
    s.rider_mass_distribution = o.rider_mass_distribution.value;
}
