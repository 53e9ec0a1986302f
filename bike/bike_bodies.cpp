/*
 * Moves, turns, freezes and restores a bike by writing straight to its ODE bodies. Translation,
 * rotation and extrapolation apply one motion to the whole set, so the distances between the
 * bodies are kept. Extrapolation starts from the bike's prev_pos, and restoring velocities needs
 * an earlier save.
 */
#include "bike/bike_bodies.h"

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "track/ground.h"

void bike_translate(bike* b, float dx, float dy, float dz)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dBodySetPosition(b->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_rotate(bike* b, float ax, float ay, float az, float angle)
{
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        dVector3 q;
        // ODE stores a rotation as three rows of four, hence the step of 4. The product is
        // collected in q first because p points at the body's own position.
        for (int k = 0; k < 3; k++)
            q[k] = R[4 * k] * p[0] + R[4 * k + 1] * p[1] + R[4 * k + 2] * p[2];
        dBodySetPosition(body, q[0], q[1], q[2]);
        dBodySetRotation(body, R);
    }
}

void bike_disable(bike* b)
{
    // ODE can wake a disabled body that is joined to an enabled one, so the whole set is disabled
    // together.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodyDisable(b->bodies[i]);
}

void bike_enable(bike* b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodyEnable(b->bodies[i]);
}

void bike_extrapolate(bike* b, int n)
{
    // The move is measured from prev_pos, not from the current positions, so repeated calls do not
    // add up.
    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
    double t = n * sim_tick_length;
    float d[3] = {(float)(v[0] * t), (float)(v[1] * t), (float)(v[2] * t)};
    // The rear wheel's lowest point after the move, down the frame's y axis.
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
    float ring = b->rear_contact.ring_radius;
    float p[3];
    for (int k = 0; k < 3; k++)
        p[k] = b->prev_pos[BIKE_REAR_WHEEL][k] + d[k] - (float)R[4 * k + 1] * ring;
    float lift = 0;
    // The lift is never negative: a wheel bottom at 1.7 over ground at 2.0 raises the bodies by
    // 0.3, while an airborne bike is not pulled down. Without heights there is no lift.
    if (current_ground->heights) {
        float h = terrain_height_at(current_ground, p[0], p[2]);
        if (h > p[1])
            lift = h - p[1];
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float* q = b->prev_pos[i];
        dBodySetPosition(b->bodies[i], q[0] + d[0], q[1] + d[1] + lift, q[2] + d[2]);
    }
}

void bike_save_velocities(bike* b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* l = dBodyGetLinearVel(b->bodies[i]);
        const dReal* a = dBodyGetAngularVel(b->bodies[i]);
        for (int k = 0; k < 3; k++) {
            b->saved_lin_vel[i][k] = (float)l[k];
            b->saved_ang_vel[i][k] = (float)a[k];
        }
    }
}

void bike_restore_velocities(bike* b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float* l = b->saved_lin_vel[i];
        const float* a = b->saved_ang_vel[i];
        dBodySetLinearVel(b->bodies[i], l[0], l[1], l[2]);
        dBodySetAngularVel(b->bodies[i], a[0], a[1], a[2]);
    }
}

void bike_attach_rider(bike* b)
{
    const bike_info* t = &b->info;
    dBodyID frame = b->bodies[BIKE_FRAME], rider = b->bodies[BIKE_RIDER];
    dVector3 rp;
    // The difference of the two rest positions is taken in the frame's own axes, so the rider ends
    // up in his place on a tilted frame too.
    dBodyGetRelPointPos(frame, t->rider_pos[0] - t->frame_pos[0],
                        t->rider_pos[1] - t->frame_pos[1], t->rider_pos[2] - t->frame_pos[2],
                        rp);
    dBodySetPosition(rider, rp[0], rp[1], rp[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(b->joints[BIKE_JOINT_RIDER], rider, frame);
}
