#include "bike/rider_pose.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/steering.h"
#include "track/ground.h"

namespace {

const float pi_f = 3.14159265358979f;

// Below this a vector has no usable direction.
const float tiny2 = 1e-12f;

// A unit vector at right angles to a (a need not be of unit length).
v3 any_perpendicular(v3 a)
{
    // Cross with the world axis least in line with a.
    v3 axis = fabsf(a.x) <= fabsf(a.y) && fabsf(a.x) <= fabsf(a.z) ? v3{1, 0, 0}
              : fabsf(a.y) <= fabsf(a.z)                           ? v3{0, 1, 0}
                                                                   : v3{0, 0, 1};
    v3 p = cross(a, axis);
    float l2 = len2(p);
    if (!(l2 > tiny2) || !std::isfinite(l2))
        return {1, 0, 0};
    return p * (1.0f / sqrtf(l2));
}

v3 unit_or(v3 v, v3 fallback)
{
    float l2 = len2(v);
    if (!(l2 > tiny2) || !std::isfinite(l2))
        return fallback;
    return v * (1.0f / sqrtf(l2));
}

// Bone frame (axis, second, third) with third = unit(axis x ref).
void frame_from(v3 axis, v3 ref, v3* second, v3* third)
{
    *third = unit_or(cross(axis, ref), any_perpendicular(axis));
    *second = cross(*third, axis);
}

v3 rider_point(const bike* b, v3 local) { return body_point(b->bodies[BIKE_RIDER], local); }

} // namespace

v3 rider_ik_two_bone(v3 root, float a, v3 target, float b, v3 pole)
{
    v3 D = target - root;
    float dl = len(D);
    v3 toward_pole = pole - root;
    // With the target at the root the limb still needs a line to fold
    // along: one across the pole, so that it folds toward the pole.
    v3 n = dl > 1e-6f && std::isfinite(dl)
               ? D * (1.0f / dl)
               : (len2(toward_pole) > tiny2 ? any_perpendicular(toward_pole) : v3{0, -1, 0});
    // A limb never straightens fully, and a target nearer than the bones'
    // difference (no triangle has such sides) folds it as far as it goes.
    float lo = fmaxf(fabsf(a - b), 1e-4f * (a + b));
    float d = clampf(dl, lo, fmaxf(0.95f * (a + b), lo));
    if (!std::isfinite(d) || !(d > 0))
        d = lo > 0 ? lo : 1;
    float x = (a * a + d * d - b * b) / (2 * d);
    float h = sqrtf(fmaxf(a * a - x * x, 0));
    v3 q = toward_pole - n * dot(toward_pole, n);
    q = unit_or(q, any_perpendicular(n));
    v3 joint = root + n * x + q * h;
    return v3_finite(joint) ? joint : root;
}

int rider_crash_ticks(const bike* b)
{
    if (b->crash_timer <= 0)
        return 0;
    int c = b->crash_ticks < b->crash_timer ? b->crash_ticks : b->crash_timer;
    return c < 1 ? 1 : c;
}

rider_head_pose rider_head_frame(const bike* b)
{
    dBodyID rider = b->bodies[BIKE_RIDER];
    rider_head_pose out;
    out.position = rider_point(b, v3_of(b->info.head_point));
    v3 X = body_axis(rider, 0), Y = body_axis(rider, 1), Z = body_axis(rider, 2);
    v3 v = body_lin_vel(rider);

    // Moving backward along the body does not turn the head round.
    float zv = dot(Z, v);
    if (zv >= 0)
        v = v - Z * zv;
    v3 w = Z - v;
    float wl = len(w);
    // The head follows the body at low speed and the motion at speed.
    if (wl < 32)
        w = Z + (w - Z) * (wl / 32);

    // Looking up by a speed-dependent amount; straight up or down there is
    // no heading to look along, and the body's own back axis (or its down
    // axis, for a rider lying flat) gives one.
    float s = sqrtf(w.x * w.x + w.z * w.z);
    v3 flat = {w.x, 0, w.z};
    if (!(s > 1e-6f)) {
        flat = {Z.x, 0, Z.z};
        if (!(len2(flat) > 1e-8f))
            flat = {-Y.x, 0, -Y.z};
        flat = unit_or(flat, v3{0, 0, 1});
        s = 0;
    }
    float lift = fmaxf(s * (60 - s) * 0.005833333f, 0) + s / 4;
    v3 L = unit_or(v3{flat.x, lift, flat.z}, unit_or(flat, v3{0, 0, 1}));

    // Limits relative to the body.
    v3 U1 = unit_or(Y * 1.5f - Z, Y);
    v3 U2 = unit_or(Y * 1.5f + Z, Y);
    v3 up = {0, 1, 0};
    v3 e = up - U1;
    float el = len(e);
    if (el > 0.5f)
        up = U1 + e * (0.5f / el);
    v3 Ls = L + U1 * (2 * dot(L, U1));
    v3 f = Ls - U2;
    float fl = len(f);
    if (fl > 0.75f)
        Ls = U2 + f * (0.75f / fl);
    v3 Lpp = Ls - U1 * ((2.0f / 3) * dot(Ls, U1));

    v3 look = unit_or(Lpp, Z);
    v3 side = unit_or(cross(up, look), unit_or(X - look * dot(X, look), any_perpendicular(look)));
    v3 up2 = unit_or(cross(look, side), any_perpendicular(look));
    out.axes[0] = side;
    out.axes[1] = up2;
    out.axes[2] = look;
    return out;
}

rider_feet rider_foot_targets(const bike* b)
{
    const bike_info* t = &b->info;
    dBodyID frame = b->bodies[BIKE_FRAME];
    int c = rider_crash_ticks(b);
    v3 peg[2] = {v3_of(t->peg_points[0]), v3_of(t->peg_points[1])};

    // Crash spread: the feet leave the pegs outward, up and back.
    if (c > 0) {
        float k = (float)(c < 128 ? c : 128) / 128;
        float out = clampf(2 * k - 1, 0, 1) * 0.5f;
        float up = clampf(2 * k, 0, 1) * 1.75f;
        float back = clampf(k * 4.0f / 3, 0, 1);
        peg[0] = peg[0] + v3{-out, up, back};
        peg[1] = peg[1] + v3{out, up, back};
    }
    rider_feet r;
    r.point[0] = body_point(frame, peg[0]);
    r.point[1] = body_point(frame, peg[1]);
    r.weight[0] = r.weight[1] = 0;

    float dab = b->inputs.sit_dab;
    if (dab != 0 && c <= 127) {
        v3 P1 = rider_point(b, v3_of(t->hip_points[0]));
        v3 P2 = rider_point(b, v3_of(t->hip_points[1]));
        v3 d = P2 - P1;
        v3 f = -body_axis(frame, 2);
        float l = bike_lean_angle(frame);
        float L = clampf(fabsf(l) * 4 / pi_f, 0, 1);
        float sf = clampf(dot(f, body_lin_vel(frame)) / bike_dab_base_speed, 0, 1);
        v3 o = f * ((sf * 1.25f - 0.25f) * L * 2.5f);
        // Leaning by 0.1 or more keeps the foot of the high side on its peg.
        if (l > -0.1f) {
            v3 g = P1 + d * (0.5f * L - 0.5f) + o;
            g.y = terrain_height_at(current_ground, g.x, g.z) + 0.125f;
            r.weight[0] = dab;
            r.point[0] = r.point[0] + (g - r.point[0]) * dab;
        }
        if (l < 0.1f) {
            v3 g = P2 + d * (0.5f - 0.5f * L) + o;
            g.y = terrain_height_at(current_ground, g.x, g.z) + 0.125f;
            r.weight[1] = dab;
            r.point[1] = r.point[1] + (g - r.point[1]) * dab;
        }
    }

    // Crash blend toward the feet that the crash code moves.
    if (c > 0) {
        float k2 = (float)clampf((float)(2 * c - 128), 1, 128) / 128;
        r.point[0] = r.point[0] + (v3_of(b->left_foot) - r.point[0]) * k2;
        r.point[1] = r.point[1] + (v3_of(b->right_foot) - r.point[1]) * k2;
        r.weight[0] = r.weight[1] = 1;
    }
    return r;
}

void rider_pose_arms(const bike* b, rider_bones* out)
{
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER], steering = b->bodies[BIKE_STEERING];
    // The type's hand points are where the arms leave the body: the
    // shoulders.
    v3 sh1 = v3_of(t->hand_points[0]), sh2 = v3_of(t->hand_points[1]);
    v3 hip1 = v3_of(t->hip_points[0]);
    float upper = t->limb_lengths[0], fore = t->limb_lengths[1];

    v3 T = body_vector_to_world(rider, v3{0, sh1.y - hip1.y, sh1.z - hip1.z});
    v3 S1 = body_point(rider, sh1), S2 = body_point(rider, sh2);
    v3 G1 = body_point(steering, v3_of(t->grip_points[0]));
    v3 G2 = body_point(steering, v3_of(t->grip_points[1]));
    v3 H = G2 - G1;
    float dy = (S2 - S1).y;

    // The elbows drop on the side of the lower shoulder, and the throttle
    // hand's a little more with the throttle.
    v3 pole1 = body_point(rider, v3{sh1.x - 0.5f, sh1.y - (fmaxf(dy, 0) * 1.5f + 1), sh1.z + 2}) - H;
    v3 E1 = rider_ik_two_bone(S1, upper, G1, fore, pole1);
    float drop2 = fmaxf(-dy, 0) * 1.5f + b->inputs.throttle * 0.125f + 0.9f;
    v3 pole2 = body_point(rider, v3{sh2.x + 0.5f, sh2.y - drop2, sh2.z + 2}) + H;
    v3 E2 = rider_ik_two_bone(S2, upper, G2, fore, pole2);

    v3 second, third;
    v3 a = unit_or(S1 - E1, v3{0, -1, 0});
    frame_from(a, T, &second, &third);
    out->pivot[RIDER_BONE_UPPER_ARM_1] = S1;
    out->axes[RIDER_BONE_UPPER_ARM_1][0] = a;
    out->axes[RIDER_BONE_UPPER_ARM_1][1] = second;
    out->axes[RIDER_BONE_UPPER_ARM_1][2] = third;

    a = unit_or(E2 - S2, v3{0, 1, 0});
    frame_from(a, T, &second, &third);
    out->pivot[RIDER_BONE_UPPER_ARM_2] = S2;
    out->axes[RIDER_BONE_UPPER_ARM_2][0] = a;
    out->axes[RIDER_BONE_UPPER_ARM_2][1] = second;
    out->axes[RIDER_BONE_UPPER_ARM_2][2] = third;

    // Forearms: second = unit(-+H x a), third = a x second.
    a = unit_or(E1 - G1, v3{0, 1, 0});
    second = unit_or(cross(-H, a), any_perpendicular(a));
    out->pivot[RIDER_BONE_FOREARM_1] = E1;
    out->axes[RIDER_BONE_FOREARM_1][0] = a;
    out->axes[RIDER_BONE_FOREARM_1][1] = second;
    out->axes[RIDER_BONE_FOREARM_1][2] = cross(a, second);

    a = unit_or(G2 - E2, v3{0, -1, 0});
    second = unit_or(cross(H, a), any_perpendicular(a));
    out->pivot[RIDER_BONE_FOREARM_2] = E2;
    out->axes[RIDER_BONE_FOREARM_2][0] = a;
    out->axes[RIDER_BONE_FOREARM_2][1] = second;
    out->axes[RIDER_BONE_FOREARM_2][2] = cross(a, second);
}

void rider_pose_legs(const bike* b, rider_bones* out)
{
    const bike_info* t = &b->info;
    v3 hip[2] = {v3_of(t->hip_points[0]), v3_of(t->hip_points[1])};
    v3 P[2] = {rider_point(b, hip[0]), rider_point(b, hip[1])};
    v3 d = P[1] - P[0];
    rider_feet feet = rider_foot_targets(b);
    float thigh = t->limb_lengths[2], shin = t->limb_lengths[3];
    // The knees point forward and outward.
    v3 pole[2] = {rider_point(b, v3{hip[0].x - 0.5f, hip[0].y, hip[0].z - 2}),
                  rider_point(b, v3{hip[1].x + 0.5f, hip[1].y, hip[1].z - 2})};
    for (int s = 0; s < 2; s++) {
        v3 F = feet.point[s];
        v3 K = rider_ik_two_bone(P[s], thigh, F, shin, pole[s]);

        int ti = RIDER_BONE_THIGH_1 + s;
        v3 a = unit_or(P[s] - K, v3{0, 1, 0});
        v3 third = unit_or(cross(d, a), any_perpendicular(a));
        out->pivot[ti] = P[s];
        out->axes[ti][0] = cross(a, third);
        out->axes[ti][1] = a;
        out->axes[ti][2] = third;

        // A planted foot turns the shin's frame with the plane of the leg.
        int si = RIDER_BONE_SHIN_1 + s;
        a = unit_or(K - F, v3{0, 1, 0});
        v3 n = cross(P[s] - K, F - K);
        v3 r = len2(n) >= 0.001f ? d + (n - d) * feet.weight[s] : d;
        third = unit_or(cross(r, a), unit_or(cross(d, a), any_perpendicular(a)));
        out->pivot[si] = K;
        out->axes[si][0] = cross(a, third);
        out->axes[si][1] = a;
        out->axes[si][2] = third;
    }
}
