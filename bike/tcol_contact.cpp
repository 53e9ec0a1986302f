/*
 * Finds where wheels and collision shapes touch the ground or each other and turns each touch into
 * a soft contact joint or a force. A wheel's torus is searched against the ground triangles and
 * gives at most one contact, while a shape is handled as a set of spheres that each give their
 * own. Shape instances are first placed in the world from their source's local spheres, and the
 * sphere tests then read those world centres. Shape against shape and shape against wheel both end
 * in the same sphere-pair routine, the tyre standing in as a sphere on its ring. The wheel_contact
 * record is shared: the ground test writes it first, and a shape touch may fill it only while its
 * depth is 0.
 */
#include "bike/tcol.h"

#include <cmath>
#include <cstring>

#include "bike/body_math.h"
#include "bike/collision_shape.h"
#include "bike/contact_joint.h"
#include "bike/tcol_geom.h"
#include "bike/vec3f.h"
#include "track/ground.h"

namespace {

// Stiffness of a shape sphere on the ground (its own spring and damper
// serve only in sphere pairs).
const float shape_ground_kp = 2500.0f;
const float shape_ground_kd = 250.0f;

// The tyre's stand-in sphere against a shape.
const float tyre_sphere_friction = 1.0f;
// Equal to the tyre's ground stiffness at full sink (24000 + 1000), as the damper is to 2300 +
// 200. The pair test takes the smaller value of the two spheres, so a softer shape sphere still
// decides.
const float tyre_sphere_spring = 25000.0f;
const float tyre_sphere_damper = 2500.0f;

// The axle is rotated into the world but not normalised, which the torus tests allow for by
// dividing by its squared length.
void wheel_pose(const wheel_contact* w, float C[3], float A[3])
{
    const dReal* p = dBodyGetPosition(w->body);
    dVector3 a;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], a);
    for (int k = 0; k < 3; k++) {
        C[k] = (float)p[k];
        A[k] = (float)a[k];
    }
}

} // namespace

int tcol_wheel_terrain(const ground* g, const wheel_contact* wheel, float point[3],
                       float normal[3], float* depth)
{
    float C[3], A[3];
    wheel_pose(wheel, C, A);
    return tcol_wheel_terrain_at(g, C, A, wheel->ring_radius, wheel->tube_radius, point, normal,
                                 depth);
}

// Returns the first touching triangle found, walking outward from the middle cell and without the
// edge tests, so the depth need not be the greatest.
int tcol_wheel_terrain_b(const ground* g, const wheel_contact* wheel, float point[3],
                         float normal[3], float* depth)
{
    float C[3], A[3];
    wheel_pose(wheel, C, A);
    return tcol_wheel_terrain_b_at(g, C, A, wheel->ring_radius, wheel->tube_radius, point,
                                   normal, depth);
}

int tcol_wheel_contact(const ground* g, wheel_contact* wheel, float friction_scale)
{
    contact_info* ci = &wheel->contact;
    float P[3], n[3], d;
    if (!tcol_wheel_terrain(g, wheel, P, n, &d)) {
        // Only the depth is cleared; the other fields keep older values, so check the depth before
        // reading them.
        ci->depth = 0;
        return 0;
    }
    v3 v = body_world_point_vel(wheel->body, v3_of(P));
    v3_store(ci->point, v3_of(P));
    v3_store(ci->velocity, v);
    v3_store(ci->normal, v3_of(n));
    ci->depth = d;

    int tile = ground_tile_at(g, P[0], P[2]);
    // The speed is that of the tyre's material at the contact point, near 0 in clean rolling, so
    // friction depends on slip rather than on road speed.
    float mu = tile_friction_at(g, tile, len(v)) * friction_scale;

    // Softer while barely touching, stiffest once sunk by the tube radius.
    float r = wheel->tube_radius;
    float k = r > 0 ? d / r : 1.0f;
    if (!(k < 1))
        k = 1;
    // With half the tube sunk, k is 0.5 and k3 is 0.125, giving kp = 4000 and kd = 487.5; from
    // full sink on they stay at 25000 and 2500.
    float k3 = k * k * k;

    soft_contact c = {};
    c.body1 = wheel->body;
    c.body2 = nullptr;
    v3_store(c.pos, v3_of(P));
    v3_store(c.normal, v3_of(n));
    c.depth = d;
    c.mu = mu;
    c.kp = 24000.0f * k3 + 1000.0f;
    c.kd = 2300.0f * k3 + 200.0f;
    c.approx1 = 1;

    v3 nv = v3_of(n);
    v3 f = cross(nv, v);
    // The normal is a unit vector, so this length is the sliding speed along the ground and the
    // limit is 1/32 ft/s. Below it the slide direction is too uncertain to use.
    if (len2(f) < 1.0f / 1024.0f) {
        // Hardly sliding: the friction frame follows the wheel's own heading.
        dVector3 a;
        dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
        f = cross(nv, v3{(float)a[0], (float)a[1], (float)a[2]});
    }
    float fl = len(f);
    // A wheel lying flat has its axle along the normal and may leave no direction here; has_fdir1
    // then stays 0.
    if (fl > 0 && std::isfinite(fl)) {
        c.has_fdir1 = 1;
        v3_store(c.fdir1, f * (1.0f / fl));
    }
    // This is an address inside the wheel's record, so the record must stay in place while the
    // contact is in use.
    c.feedback = &ci->feedback;
    contact_add(&c);

    // Rolling resistance against the centre's motion along the ground.
    const dReal* lv = dBodyGetLinearVel(wheel->body);
    v3 u{(float)lv[0], (float)lv[1], (float)lv[2]};
    u = u - nv * dot(u, nv);
    float S = len(u);
    float ra, rb;
    tile_roll_resist_at(g, tile, S, &ra, &rb);
    // Below 1 ft/s the vector keeps its own length, so the drag fades to nothing at rest instead
    // of flipping direction: at 0.5 ft/s half the force applies.
    if (S > 1)
        u = u * (1.0f / S);
    // Resistance runs from ra at the surface to rb at full sink, linearly in k, not in its cube.
    v3 force = u * -(ra + (rb - ra) * k);
    if (v3_finite(force))
        dBodyAddForce(wheel->body, force.x, force.y, force.z);
    return 1;
}

// --- Shapes ----------------------------------------------------------------------

namespace {

v3 world_point(const float pos[3], const float R[9], const float local[3])
{
    return {R[0] * local[0] + R[1] * local[1] + R[2] * local[2] + pos[0],
            R[3] * local[0] + R[4] * local[1] + R[5] * local[2] + pos[1],
            R[6] * local[0] + R[7] * local[1] + R[8] * local[2] + pos[2]};
}

} // namespace

void tcol_shape_place(collision_shape* shape, const float position[3], const float rotation[9])
{
    // A cached shape (no source) is never changed; only instances take
    // world centres.
    if (!shape->source)
        return;
    // Reading from the source and writing to the instance keeps repeated placing from accumulating
    // movement.
    const collision_sphere* local = shape->source->spheres;
    for (int i = 0; i < shape->sphere_count; i++)
        v3_store(shape->spheres[i].centre, world_point(position, rotation, local[i].centre));
}

int tcol_shape_vs_terrain(collision_shape* shape, dBodyID body, const float position[3],
                          const float rotation[9], const ground* g)
{
    tcol_shape_place(shape, position, rotation);
    // The whole shape in the air: no sphere can touch (every sphere lies in
    // the bounding sphere, and so does its search square).
    if (tcol_clear_of_ground(g, position, shape->bounding_radius))
        return 0;
    int hit = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere* s = &shape->spheres[i];
        float P[3], n[3], d;
        if (!tcol_sphere_terrain(g, s->centre, s->radius, P, n, &d))
            continue;
        hit = 1;
        // Without a body the touch still counts in the result, but there is nothing to push.
        if (!body)
            continue;
        soft_contact c = {};
        c.body1 = body;
        v3_store(c.pos, v3_of(P));
        v3_store(c.normal, v3_of(n));
        c.depth = d;
        c.mu = s->friction;
        c.kp = shape_ground_kp;
        c.kd = shape_ground_kd;
        c.approx1 = 1;
        contact_add(&c);
    }
    return hit;
}

int tcol_body_body_contact(const collision_sphere* a, dBodyID body_a, const collision_sphere* b,
                           dBodyID body_b, int mode, contact_info* info)
{
    v3 cA = v3_of(a->centre), cB = v3_of(b->centre);
    v3 D = cB - cA;
    float reach = a->radius + b->radius;
    // Spheres that just meet do not count, and the negated comparison also turns away NaN centres.
    if (!(len2(D) < reach * reach))
        return 0;
    // Two static spheres report the overlap but leave info unwritten.
    if (!body_a && !body_b)
        return 1;

    float L = len(D);
    float e = reach - L;
    v3 n, point;
    if (L > 0) {
        n = D * (1.0f / L);
        // The point lies midway through the overlap: radii 1 and 1 at distance 1.5 give e = 0.5
        // and a point 0.75 from a's centre.
        point = cA + D * ((a->radius - e / 2) / L);
    } else {
        // Coincident centres give no direction: push straight up.
        n = v3{0, 1, 0};
        point = cA;
    }

    if (info) {
        v3_store(info->point, point);
        v3_store(info->velocity, body_a ? body_world_point_vel(body_a, point) : v3{0, 0, 0});
        v3_store(info->normal, n);
        info->depth = e;
        memset(&info->feedback, 0, sizeof info->feedback);
    }
    if (mode == TCOL_MODE_TEST)
        return 1;

    float mu = fminf(a->friction, b->friction);
    float kp = fminf(a->spring, b->spring);
    float kd = fminf(a->damper, b->damper);

    if (mode == TCOL_MODE_JOINT) {
        soft_contact c = {};
        // ODE expects the normal to point into the first body, and n runs from a to b, so b goes
        // first.
        c.body1 = body_b;
        c.body2 = body_a;
        v3_store(c.pos, point);
        v3_store(c.normal, n);
        c.depth = e;
        c.mu = mu;
        c.kp = kp;
        c.kd = kd;
        c.approx1 = 1;
        contact_add(&c);
        return 1;
    }

    v3 vA = body_a ? body_world_point_vel(body_a, point) : v3{0, 0, 0};
    v3 vB = body_b ? body_world_point_vel(body_b, point) : v3{0, 0, 0};
    // Positive when the spheres close in. With kd = 100, kp = 1000, a closing speed of 2 and depth
    // 0.1, F = 200 + 100 = 300; spheres parting fast can make it negative.
    float F = dot(vA - vB, n) * kd + e * kp;
    if (F != F)
        F = 0;
    else if (F < -tcol_penalty_limit)
        F = -tcol_penalty_limit;
    else if (F > tcol_penalty_limit)
        F = tcol_penalty_limit;
    // A disabled body gets no force, though its partner still does.
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, F * n.x, F * n.y, F * n.z, point.x, point.y, point.z);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -F * n.x, -F * n.y, -F * n.z, point.x, point.y, point.z);
    return 1;
}

int tcol_shape_vs_shape(collision_shape* a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], collision_shape* b, dBodyID body_b,
                        const float position_b[3], const float rotation_b[9], int mode)
{
    float reach = a->bounding_radius + b->bounding_radius;
    if (!(len2(v3_of(position_a) - v3_of(position_b)) < reach * reach))
        return 0;
    tcol_shape_place(a, position_a, rotation_a);
    tcol_shape_place(b, position_b, rotation_b);
    int hit = 0;
    // The bitwise or does not short-circuit, so every overlapping pair gets its own contact or
    // force even after a first hit.
    for (int i = 0; i < a->sphere_count; i++)
        for (int j = 0; j < b->sphere_count; j++)
            hit |= tcol_body_body_contact(&a->spheres[i], body_a, &b->spheres[j], body_b, mode,
                                          nullptr);
    return hit;
}

// Run this after tcol_wheel_contact in a tick, since that call rewrites the depth tested at the
// end here.
int tcol_shape_vs_wheel(collision_shape* shape, dBodyID body, const float position[3],
                        const float rotation[9], wheel_contact* wheel, int mode)
{
    const dReal* cp = dBodyGetPosition(wheel->body);
    v3 C{(float)cp[0], (float)cp[1], (float)cp[2]};
    float R = wheel->ring_radius, r = wheel->tube_radius;
    float reach = R + r + shape->bounding_radius;
    if (!(len2(C - v3_of(position)) < reach * reach))
        return 0;

    dVector3 ap;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], ap);
    // Subtracting the centre from the transformed point leaves the axle direction alone.
    float A[3] = {(float)ap[0] - C.x, (float)ap[1] - C.y, (float)ap[2] - C.z};
    float Cf[3];
    v3_store(Cf, C);
    tcol_shape_place(shape, position, rotation);

    int hit = 0;
    float best = 0;
    contact_info deepest;
    memset(&deepest, 0, sizeof deepest);
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere* s = &shape->spheres[i];
        collision_sphere tyre;
        // For each shape sphere the tyre is reduced to one sphere at the nearest point of its
        // ring.
        geom_closest_on_circle(tyre.centre, Cf, A, R, s->centre);
        tyre.radius = r;
        tyre.friction = tyre_sphere_friction;
        tyre.spring = tyre_sphere_spring;
        tyre.damper = tyre_sphere_damper;
        contact_info info;
        if (tcol_body_body_contact(&tyre, wheel->body, s, body, mode, &info)) {
            hit = 1;
            // Each touch has already had its effect by mode; this only picks the deepest one to
            // report, with its feedback still zero.
            if (info.depth > best) {
                best = info.depth;
                deepest = info;
            }
        }
    }
    // A wheel that does not touch the ground reports the shape contact as
    // its own.
    if (best > 0 && wheel->contact.depth == 0)
        wheel->contact = deepest;
    return hit;
}
