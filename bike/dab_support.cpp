/*
 * Adds the forces that keep a slow, leaning bike from falling over. The stage runs through a chain
 * of tests on crash, rider input, ground within reach, speed and lean, and leaves at the first
 * that rules support out. Past them the dab amount rises; then either a turn on the spot ends the
 * stage, or the roll push runs, in some cases after a weaker turn.
 */
#include "bike/dab_support.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/race_queries.h"
#include "bike/steering.h"
#include "bike/tcol_geom.h"
#include "track/ground.h"
#include "track/timing_gates.h"

bike_race_query_hooks bike_race_queries = {nullptr, nullptr};

namespace {

const float pi_f = 3.14159265358979f;
const float tick_h = (float)sim_tick_length;

void raise_dab(bike* b)
{
    b->inputs.dab_amount = fminf(b->inputs.dab_amount + 8 * tick_h, 1);
}

bool touches(const wheel_contact& w) { return w.contact.depth > 0; }

// Turning toward the racing line; 1 when the bike is turned on the spot
// and the stage ends there.
int turn_toward_line(bike* b, float yaw_rate)
{
    float target[3];
    if (!bike_race_queries.line_target || !bike_race_queries.line_target(b, target, 0))
        return 0;
    dBodyID frame = b->bodies[BIKE_FRAME];
    v3 H = v3_of(target) - body_pos(frame);
    v3 back = body_axis(frame, 2);
    float kl2 = back.x * back.x + back.z * back.z;
    // A frame pointing almost straight up or down has no usable heading to divide by. The negated
    // test also turns away a length that is not a number.
    if (!(kl2 > 1.0f / 1024) || !v3_finite(H))
        return 0;
    float kl = sqrtf(kl2);
    float kx = back.x / kl, kz = back.z / kl;
    float O = H.x * kx + H.z * kz;   // how far the target lies behind
    float S = H.x * kz - H.z * kx;   // and to the side
    float N = b->total_mass * 320;
    const float up[3] = {0, 1, 0};
    float vel = S >= 0 ? -yaw_rate : yaw_rate;
    // A target 20 ahead and 5 to the side gives 5 <= 5, a turn on the spot. At 40 ahead and 5 to
    // the side the motor below gets half of N, and the lean push still follows.
    if (O >= 0 || -0.25f * O <= fabsf(S)) {
        // The target is not well ahead: turn on the spot, the bike's
        // weight taken off the wheels on the ground (shared between them,
        // so the lift never exceeds the weight).
        bike_frame_motor(b, up, vel, N);
        const wheel_contact* w[2] = {&b->front_contact, &b->rear_contact};
        int n = touches(*w[0]) + touches(*w[1]);
        for (const wheel_contact* wc : w)
            if (touches(*wc))
                dBodyAddForce(wc->body, 0, b->total_mass * 32 / n, 0);
        return 1;
    }
    bike_frame_motor(b, up, vel, fabsf(S / (0.25f * O)) * N);
    return 0;
}

void lean_support(bike* b, float V, float lean)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    const bike_inputs* in = &b->inputs;
    float omega = body_vector_from_world(frame, body_ang_vel(frame)).z;
    float al = fabsf(lean);

    // F is the wanted roll rate, against the lean. Below pi/16 it fades: a lean of pi/32 asks for
    // half, so the bike slows as it nears upright.
    float F = lean >= 0 ? -pi_f / 8 : pi_f / 8;
    if ((b->assist_flags & BIKE_ASSIST_DAB_STOPPED) && b->recovery_counter < 0)
        F *= 3;
    if (al < pi_f / 16)
        F *= al * 16 / pi_f;
    float g = 0;
    if (F > 0 && omega < F)
        g = -400;
    else if (F < 0 && omega > F)
        g = 400;
    if (al < pi_f / 32)
        g *= al * 32 / pi_f;

    // Unless backing up, the push grows with lean beyond the allowed A or with steer past 0.5 to
    // the leaning side. With A 0.2, lean 0.375 and steer 0.75, K and J are both 0.5 and the factor
    // is 0.75.
    if (in->back_up < 0.125f) {
        float A = bike_allowed_lean(b->roll_limit_angle, V, b->max_dab_speed, 32);
        float J = clampf(((lean < 0 ? -in->steer : in->steer) - 0.5f) * 2, 0, 1);
        float K = clampf((al - 1.25f * A) / 0.25f, 0, 1);
        g *= K + J * (1 - K);
    }
    if (g == 0 || !std::isfinite(g))
        return;
    // More than 45 degrees over, the frame's own sideways axis points mostly up or down, so the
    // force becomes a plain lift in world axes.
    if (body_axis(frame, 1).y >= 0.707f) {
        dBodyAddForceAtRelPos(frame, 0, fabsf(g) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, fabsf(g), 0, 0, 4, 0);
    }
}

} // namespace

void bike_dab_support(bike* b)
{
    if (b->crash_timer > 0) {
        raise_dab(b);
        return;
    }
    const bike_inputs* in = &b->inputs;
    if (in->sit_dab == 0)
        return;
    dBodyID frame = b->bodies[BIKE_FRAME], rider = b->bodies[BIKE_RIDER];

    // In the air the foot must find the ground within a leg's length of
    // the rider.
    if (!touches(b->front_contact)) {
        float c[3], p[3], n[3], depth;
        v3_store(c, body_pos(rider));
        if (!tcol_sphere_terrain(current_ground, c, b->info.rider_pos[1] + 1, p, n, &depth))
            return;
    }
    float V = len(body_lin_vel(frame));
    float E = b->max_dab_speed;
    if (b->recovery_counter <= -512)
        E = fmaxf(E, 75);
    if (!(V <= E))
        return;
    float lean = bike_lean_angle(frame);
    float al = fabsf(lean);
    bool both = touches(b->front_contact) && touches(b->rear_contact);
    if (!(V <= bike_dab_base_speed || (both && al >= 3 * pi_f / 16)))
        return;
    // From here the foot shows even when the arcade assist or a positive recovery counter
    // withholds the forces.
    raise_dab(b);
    if (b->assist_flags & BIKE_ASSIST_ARCADE)
        return;
    if (b->recovery_counter > 0)
        return;

    if (V < bike_slow_speed && al > pi_f / 8 && al < 1.0995574f &&
        track_gates.checkpoint_count > 0 && b->ap.gates_passed >= 1 && !b->finished) {
        float yaw_rate = b->recovery_counter < 0 ? pi_f : pi_f / 2;
        if (bike_race_queries.finished && bike_race_queries.finished(b)) {
            b->finished = 1;
        } else if ((b->assist_flags & BIKE_ASSIST_DAB_STOPPED) && in->back_up <= 0.125f) {
            if (turn_toward_line(b, yaw_rate))
                return;
        }
    }
    lean_support(b, V, lean);
}
