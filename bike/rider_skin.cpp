/*
 * Turns a bike's bodies into what the skinned rider is drawn from: bone frames, body and head
 * pose, and for each bone a pivot, translation and matrix against a rest pose. The drawn pose
 * reads the bike itself, or, when the rider's shoulders come near the grips, a shadow copy with
 * the rider tipped back about his first hip point. The rest pose is built on the same shadow, so
 * both users set all its bodies before reading it. The skin arrays then combine the drawn bones
 * with the cached rest bones.
 */
#include "bike/rider_skin.h"

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "foundation/util_alloc.h"

namespace {

v3 unit_or(v3 v, v3 fallback)
{
    float l2 = len2(v);
    // Written negated so that a NaN length also takes the fallback.
    if (!(l2 > 1e-12f) || !std::isfinite(l2))
        return fallback;
    return v * (1.0f / sqrtf(l2));
}

// A bike record whose bodies live in a world of their own, never stepped:
// the pose functions read it in place of a real bike, so a pose changed for
// drawing never reaches the simulation's bodies.
struct shadow_bike {
    dWorldID world = nullptr;
    bike* b = nullptr;
};
shadow_bike shadow;

// Returns the one shared record, valid until the next call fills it again. The fields come from
// src, but the bodies keep their last placing, so the caller must place them.
bike* shadow_of(const bike* src)
{
    if (!shadow.world) {
        dInitODE2(0);
        shadow.world = dWorldCreate();
        shadow.b = (bike*)util_xmalloc(sizeof(bike));
        memset(shadow.b, 0, sizeof(bike));
        for (int i = 0; i < BIKE_BODY_COUNT; i++)
            shadow.b->bodies[i] = dBodyCreate(shadow.world);
    }
    // The whole-struct copy overwrites the body handles with those of src. The shadow's own are
    // saved and put back, or later writes would move the source bike's bodies.
    dBodyID bodies[BIKE_BODY_COUNT];
    memcpy(bodies, shadow.b->bodies, sizeof bodies);
    memcpy((void*)shadow.b, (const void*)src, sizeof(bike));
    memcpy(shadow.b->bodies, bodies, sizeof bodies);
    return shadow.b;
}

void copy_body(dBodyID to, dBodyID from)
{
    const dReal* p = dBodyGetPosition(from);
    dBodySetPosition(to, p[0], p[1], p[2]);
    dBodySetRotation(to, dBodyGetRotation(from));
    // Velocities matter although this world is never stepped: the head frame and the dabbing feet
    // read them.
    const dReal* v = dBodyGetLinearVel(from);
    dBodySetLinearVel(to, v[0], v[1], v[2]);
    const dReal* w = dBodyGetAngularVel(from);
    dBodySetAngularVel(to, w[0], w[1], w[2]);
}

void ode_to_rows(const dReal* R, float rot[9])
{
    // ODE stores a rotation as rows of four with the last entry as padding, hence 4 * r against 3
    // * r.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            rot[3 * r + c] = (float)R[4 * r + c];
}

struct rest_entry {
    const char* name;
    rider_bones bones;
};
rest_entry rest_cache[64];
int rest_count;

} // namespace

void rider_torso_bone(const bike* b, rider_bones* out)
{
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER];
    // Both points are taken at x = 0, so the spine lies in the body's middle plane, at right
    // angles to X, and the cross product below needs no scaling.
    v3 S0 = body_point(rider, v3{0, t->hand_points[0][1], t->hand_points[0][2]});
    v3 H0 = body_point(rider, v3{0, t->hip_points[0][1], t->hip_points[0][2]});
    v3 X = body_axis(rider, 0);
    v3 spine = unit_or(S0 - H0, body_axis(rider, 1));
    out->pivot[RIDER_BONE_TORSO] = H0;
    out->axes[RIDER_BONE_TORSO][0] = X;
    out->axes[RIDER_BONE_TORSO][1] = spine;
    out->axes[RIDER_BONE_TORSO][2] = cross(X, spine);
}

void rider_all_bones(const bike* b, rider_bones* out)
{
    rider_pose_arms(b, out);
    rider_pose_legs(b, out);
    rider_torso_bone(b, out);
}

const rider_bones* rider_rest_bones(const bike_info* info)
{
    // The key is the address of the name, not its text.
    for (int i = 0; i < rest_count; i++)
        if (rest_cache[i].name == info->name)
            return &rest_cache[i].bones;
    static bike rest_src;  // only its info and zeroed state are read
    // Zeroed state means no crash and no dab, so the feet come out on their pegs and the ground
    // height is not read.
    memset((void*)&rest_src, 0, sizeof rest_src);
    rest_src.info = *info;
    bike* s = shadow_of(&rest_src);
    dMatrix3 I;
    dRSetIdentity(I);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float* p = bike_rest_position(info, i);
        dBodySetPosition(s->bodies[i], p[0], p[1], p[2]);
        dBodySetRotation(s->bodies[i], I);
        dBodySetLinearVel(s->bodies[i], 0, 0, 0);
        dBodySetAngularVel(s->bodies[i], 0, 0, 0);
    }
    // With all 64 entries in use, a new pose takes over entry 0.
    rest_entry* e = rest_count < (int)(sizeof rest_cache / sizeof rest_cache[0])
                        ? &rest_cache[rest_count++]
                        : &rest_cache[0];
    e->name = info->name;
    rider_all_bones(s, &e->bones);
    // In the rider body's coordinates: less the rider's rest position.
    v3 q = v3_of(info->rider_pos);
    // The rest bodies are unrotated, so moving the origin is enough and the axes stay as they are.
    for (int j = 0; j < RIDER_BONE_COUNT; j++)
        e->bones.pivot[j] = e->bones.pivot[j] - q;
    return &e->bones;
}

void rider_skin_arrays(const rider_bones* now, const rider_bones* rest, const float pos[3],
                       const float rot[9], float pivots[27], float translations[27],
                       float matrices[81])
{
    // R^T as rows: Rt[r][c] = rot[c][r].
    for (int j = 0; j < RIDER_BONE_COUNT; j++) {
        // The drawn pivots are in world space while the rest pivots are already relative to the
        // body, so the drawn ones are brought into the body's frame too.
        v3 d = now->pivot[j] - v3{pos[0], pos[1], pos[2]};
        const float dv[3] = {d.x, d.y, d.z};
        const v3 rp = rest->pivot[j];
        pivots[3 * j] = rp.x;
        pivots[3 * j + 1] = rp.y;
        pivots[3 * j + 2] = rp.z;
        // Reading rot down its columns applies the inverse rotation. With rows (0, -1, 0), (1, 0,
        // 0), (0, 0, 1), an offset of (0, 2, 0) becomes (2, 0, 0).
        for (int r = 0; r < 3; r++)
            translations[3 * j + r] = rot[r] * dv[0] + rot[3 + r] * dv[1] + rot[6 + r] * dv[2];
        // A = columns of now's axes, A0 likewise; M = R^T A A0^T.
        float A[3][3], A0[3][3], AA[3][3];
        for (int c = 0; c < 3; c++) {
            const v3 a = now->axes[j][c], a0 = rest->axes[j][c];
            A[0][c] = a.x, A[1][c] = a.y, A[2][c] = a.z;
            A0[0][c] = a0.x, A0[1][c] = a0.y, A0[2][c] = a0.z;
        }
        // Turns the bone from its rest axes to its present ones. The transpose serves as the
        // inverse only because the axes are unit vectors at right angles to each other.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                AA[r][c] = A[r][0] * A0[c][0] + A[r][1] * A0[c][1] + A[r][2] * A0[c][2];
        float* m = matrices + 9 * j;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                // model_skin reads the matrix by columns.
                m[3 * c + r] = rot[r] * AA[0][c] + rot[3 + r] * AA[1][c] + rot[6 + r] * AA[2][c];
    }
}

void bike_body_pose_of(const bike* b, float pos[3], float rot[9])
{
    dBodyID rider = b->bodies[BIKE_RIDER];
    const dReal* p = dBodyGetPosition(rider);
    for (int k = 0; k < 3; k++)
        pos[k] = (float)p[k];
    ode_to_rows(dBodyGetRotation(rider), rot);
}

float rider_bar_lean(const bike* b)
{
    const bike_info* t = &b->info;
    v3 A = body_point(b->bodies[BIKE_RIDER], v3{0, t->hand_points[0][1], t->hand_points[0][2]});
    v3 B = body_point(b->bodies[BIKE_STEERING], v3{0, t->grip_points[0][1], t->grip_points[0][2]});
    // 0 from a distance of 1.25 upward, 1 at 0.25 or less; at 0.75 it is 0.5.
    return clampf(1.25f - len(A - B), 0, 1);
}

void rider_drawn_pose_of(const bike* b, rider_drawn_pose* out)
{
    float t = rider_bar_lean(b);
    out->lean = t;
    const bike* posed = b;
    if (t > 0) {
        bike* s = shadow_of(b);
        // All bodies are copied, not just the rider: the arms reach for the steering body's grips
        // and the feet for the frame's pegs.
        for (int i = 0; i < BIKE_BODY_COUNT; i++)
            copy_body(s->bodies[i], b->bodies[i]);
        dBodyID rider = b->bodies[BIKE_RIDER];
        v3 X = body_axis(rider, 0), Y = body_axis(rider, 1), Z = body_axis(rider, 2);
        v3 hip = v3_of(b->info.hip_points[0]);
        v3 H = body_point(rider, hip);
        // At t = 1 this tips the body's up axis back by about 20.6 degrees, the angle whose
        // tangent is 0.375.
        v3 up = unit_or(Y + Z * (0.375f * t), Y);
        // Removes any part along X, so that the three columns form a proper rotation.
        v3 up2 = unit_or(up - X * dot(X, up), Y);
        v3 back = cross(X, up2);
        dMatrix3 R;
        const v3 cols[3] = {X, up2, back};
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++)
                R[4 * r + c] = r == 0 ? cols[c].x : (r == 1 ? cols[c].y : cols[c].z);
            R[4 * r + 3] = 0;
        }
        // Hip point 1 stays where it was.
        v3 off = X * hip.x + up2 * hip.y + back * hip.z;
        // Solves H = Q + R * hip for the body position Q.
        v3 Q = H - off;
        dBodySetRotation(s->bodies[BIKE_RIDER], R);
        dBodySetPosition(s->bodies[BIKE_RIDER], Q.x, Q.y, Q.z);
        posed = s;
    }
    // Position, rotation, bones and head are all read from the same record, so the skin arrays can
    // be worked out relative to this pos and rot.
    dBodyID rider = posed->bodies[BIKE_RIDER];
    v3 q = body_pos(rider);
    out->pos[0] = q.x, out->pos[1] = q.y, out->pos[2] = q.z;
    ode_to_rows(dBodyGetRotation(rider), out->rot);
    rider_all_bones(posed, &out->bones);
    out->head = rider_head_frame(posed);
}
