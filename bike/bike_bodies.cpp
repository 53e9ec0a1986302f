#include "bike/bike_bodies.h"

#include "bike/bike.h"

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
        for (int k = 0; k < 3; k++)
            q[k] = R[4 * k] * p[0] + R[4 * k + 1] * p[1] + R[4 * k + 2] * p[2];
        dBodySetPosition(body, q[0], q[1], q[2]);
        dBodySetRotation(body, R);
    }
}
