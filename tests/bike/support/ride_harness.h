#pragma once
// Riding tests: bikes on an in-memory ground under the physics runner, with
// scripted inputs and a watchdog that stops a run at the first body that is
// not finite.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/vec3f.h"
#include "track/ground.h"

namespace bike_test {

// Clears the race clock (tick 0, start tick 0) and the world's contacts; the
// current ground is left as the test builds it.
void ride_begin();

// A bike of the type, placed with its wheels on the current ground at
// (x, z), heading turned by yaw about y from -z (yaw pi/2 faces -x) and
// pitched by pitch (nose up positive). No assists but those given.
bike* ride_bike(const char* type, float x, float z, float yaw, float pitch, uint8_t assists);
// Moves a reset bike into that pose (wheels just touching the ground).
void ride_place(bike* b, float x, float z, float yaw, float pitch);
// Every body moves forward at speed with the wheels rolling, and the
// rider's recent velocities with them.
void ride_launch(bike* b, float speed);

// Scripted input for one bike at one tick (the tick of the race clock).
using ride_script = std::function<void(bike* b, int tick)>;

struct ride_result {
    int ticks = 0;           // ticks run
    bool finite = true;      // every body finite after every step
    std::string failure;     // the first body that was not, and when
};

// Runs n ticks of the runner for the bikes: before each, the script (if
// any) writes the inputs; after each, the watchdog looks at every body and
// the clock advances. Stops at the first non-finite body.
ride_result ride_run(const std::vector<bike*>& bikes, int n, const ride_script& script = nullptr,
                     const std::function<void(int tick)>& after = nullptr);

void ride_free(std::vector<bike*>& bikes);

// The riding tests' fixture: the clock and the contacts cleared before each
// test; its bikes and the current ground freed after it.
class ride_fixture : public ::testing::Test {
protected:
    void SetUp() override { ride_begin(); }
    void TearDown() override
    {
        ride_free(bikes);
        ground_free(current_ground);
    }
    // Keeps a bike the test made, to be freed with the rest.
    bike* keep(bike* b)
    {
        bikes.push_back(b);
        return b;
    }
    std::vector<bike*> bikes;
};

// Measurements.
v3 frame_pos(const bike* b);
v3 frame_vel(const bike* b);
float frame_speed(const bike* b);
// Forward axis of the frame (body -z) in world coordinates.
v3 frame_forward(const bike* b);
// Heading in the ground plane, radians, increasing to the left (toward -x
// from -z).
float frame_heading(const bike* b);
float frame_lean(const bike* b);
float fork_position(const bike* b);
float swingarm_angle(const bike* b);
bool bike_finite(const bike* b);

// The measured value printed in a form the report collects.
void measure(const char* name, double value, const char* unit);

} // namespace bike_test
