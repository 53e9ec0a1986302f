#include "bike/support/bike_test_util.h"

#include <cmath>
#include <cstdlib>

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
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < (i == 3 ? 4 : 3); k++)
            if (!std::isfinite(vals[i][k]))
                return false;
    return true;
}

} // namespace bike_test
