/*
 * Puts in place what a bike test stands on: the data and user folders, an ODE world with an empty
 * contact group, and loose bodies to put in it. world_ready has to run before make_body and
 * make_lone_wheel, which create their bodies in physics.world. Nothing here destroys those bodies
 * again.
 */
#include "bike/support/bike_test_util.h"

#include <cmath>
#include <cstdlib>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"

namespace bike_test {

void use_stage_data()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
    setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
    fs_reset_for_test();
}

void world_ready()
{
    ASSERT_EQ(physics_world_create(), 1);
    dJointGroupEmpty(physics.contact_group);
}

void world_clear_contacts()
{
    dJointGroupEmpty(physics.contact_group);
}

dBodyID make_body(const dMass& m, double x, double y, double z)
{
    dBodyID b = dBodyCreate(physics.world);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

bool body_finite(dBodyID b)
{
    const dReal* vals[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b),
                            dBodyGetQuaternion(b)};
    // Only the quaternion has a fourth value to test; the other three are plain vectors.
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < (i == 3 ? 4 : 3); k++)
            if (!std::isfinite(vals[i][k]))
                return false;
    return true;
}

lone_wheel make_lone_wheel(float R, float r)
{
    lone_wheel w = {};
    w.body = dBodyCreate(physics.world);
    bike_wheel_mass(w.body, R, r, 0.46875f, 0.5f, 0.3125f);
    dBodySetFiniteRotationMode(w.body, 1);
    // A quarter turn about y carries the body's x axis, the axle, onto world -z.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, M_PI / 2);
    dBodySetRotation(w.body, turn);
    w.contact.body = w.body;
    w.contact.axle[0] = 1;
    w.contact.ring_radius = R;
    w.contact.tube_radius = r;
    return w;
}

} // namespace bike_test
