// A whole bike dropped from its construction pose, turned only about the
// vertical: ODE's solver must not give up on the step (its message handler
// hears nothing) and the bike lands on the ground instead of falling
// through it.
#include <gtest/gtest.h>

#include <cstdarg>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

int ode_messages;

void count_message(int, const char*, va_list)
{
    ode_messages++;
}

class SolverTies : public ride_fixture {};

}  // namespace

TEST_F(SolverTies, ABikeDroppedFromItsConstructionPoseLands)
{
    use_stage_data();
    ground_fixture_flat(current_ground, 7, 2, 0);
    dMessageFunction* before = dGetMessageHandler();
    dSetMessageHandler(count_message);
    // Facing north exactly, the pose is exact and the suspension rests on
    // its stops; the other headings round it off.
    for (const char* type : {"250f", "125"})
        for (float yaw : {0.0f, 3.14159265f, 1.0f}) {
            SCOPED_TRACE(std::string(type) + " at yaw " + std::to_string(yaw));
            bike* b = keep(bike_create(type, 0, "1", nullptr, nullptr, nullptr, nullptr));
            bike_reset(b);
            bike_rotate(b, 0, 1, 0, yaw);
            bike_translate(b, 100, 1.5f, 100);
            ode_messages = 0;
            const ride_result r = ride_run({b}, 384);
            EXPECT_TRUE(r.finite) << r.failure;
            EXPECT_EQ(ode_messages, 0);
            EXPECT_GT(frame_pos(b).y, 1.0f) << "fell through the ground";
        }
    dSetMessageHandler(before);
}
