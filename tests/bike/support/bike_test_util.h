#pragma once
// Helpers shared by the bike tests: the physics world, grounds on the heap,
// the game data of the build's stage, messages caught from the ring, and
// temporary folders (rv_temp_folder).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "bike/tcol.h"

#include "platform/support/test_files.h"
#include "track/ground.h"
#include "track/support/track_test_shared.h"

namespace bike_test {

using track_test::ground_ptr;
using track_test::make_ground;
using track_test::message_log;

// Makes the build's staged game data the data folder (once per process,
// before the first data file opens) and a private, empty user folder.
void use_stage_data();

// The physics world exists; the contact group is empty.
void world_ready();
// Empties the contact group (what the race step does after each step).
void world_clear_contacts();

// A free body of the given mass model at a position with the identity
// rotation.
dBodyID make_body(const dMass& m, double x, double y, double z);

bool body_finite(dBodyID b);

// A lone rear wheel (ring R, tube r) with its axle along z, so it rolls along
// x, and the wheel_contact record that tests it against the ground.
struct lone_wheel {
    dBodyID body;
    wheel_contact contact;
};
lone_wheel make_lone_wheel(float R, float r);

} // namespace bike_test
