#pragma once
#include <ode/ode.h>

#include "bike/vec3f.h"
// Single-precision views of ODE bodies for the per-tick bike code: the
// record's numbers are floats, and so are the values handed back to ODE.

inline float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

inline v3 v3_dvec(const dReal* p) { return {(float)p[0], (float)p[1], (float)p[2]}; }

inline v3 body_pos(dBodyID b) { return v3_dvec(dBodyGetPosition(b)); }
inline v3 body_lin_vel(dBodyID b) { return v3_dvec(dBodyGetLinearVel(b)); }
inline v3 body_ang_vel(dBodyID b) { return v3_dvec(dBodyGetAngularVel(b)); }

// Body axis k (0 x, 1 y, 2 z) in world coordinates: column k of the rotation.
inline v3 body_axis(dBodyID b, int k)
{
    const dReal* R = dBodyGetRotation(b);
    return {(float)R[k], (float)R[4 + k], (float)R[8 + k]};
}

// A body point (body coordinates) in world coordinates.
inline v3 body_point(dBodyID b, v3 local)
{
    dVector3 out;
    dBodyGetRelPointPos(b, local.x, local.y, local.z, out);
    return v3_dvec(out);
}

// Velocity of the body's material at a body point.
inline v3 body_point_vel(dBodyID b, v3 local)
{
    dVector3 out;
    dBodyGetRelPointVel(b, local.x, local.y, local.z, out);
    return v3_dvec(out);
}

// Velocity of the body's material at a world point.
inline v3 body_world_point_vel(dBodyID b, v3 p)
{
    dVector3 out;
    dBodyGetPointVel(b, p.x, p.y, p.z, out);
    return v3_dvec(out);
}

// A world vector in the body's coordinates.
inline v3 body_vector_from_world(dBodyID b, v3 w)
{
    dVector3 out;
    dBodyVectorFromWorld(b, w.x, w.y, w.z, out);
    return v3_dvec(out);
}

inline v3 body_vector_to_world(dBodyID b, v3 local)
{
    dVector3 out;
    dBodyVectorToWorld(b, local.x, local.y, local.z, out);
    return v3_dvec(out);
}

// The pose as the contact tests take it: position and row-major rotation.
inline void bike_body_pose(dBodyID b, float pos[3], float rot[9])
{
    const dReal* p = dBodyGetPosition(b);
    const dReal* R = dBodyGetRotation(b);
    for (int k = 0; k < 3; k++) {
        pos[k] = (float)p[k];
        for (int c = 0; c < 3; c++)
            rot[3 * k + c] = (float)R[4 * k + c];
    }
}

inline float body_speed2(dBodyID b) { return len2(body_lin_vel(b)); }
