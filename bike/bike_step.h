#pragma once
#include <ode/ode.h>

#include "bike/vec3f.h"
// The per-tick control step of one bike: it turns the inputs and the setup
// into joint motor settings, soft joints and body forces for the next world
// step. The race step calls it for every bike after the contact pass and
// the world step of the tick.

struct bike;

// One tick. A bike that is not simulated (driven by a replay or the
// network) only follows the stall rule and has its body forces cleared.
void bike_step(bike* b, int simulated);

// A one-sided spring between two body points (body coordinates): a soft
// joint pulls them together once they are further apart than rest.
void bike_spring_points(dBodyID a, v3 point_a, dBodyID b, v3 point_b, float rest);
// A horizontal force pulling the body's velocity toward a target velocity.
void bike_pull_toward(dBodyID body, float strength, v3 target);
// Adds to the frame the negated sum of the six joints' forces and torques
// of the last world step.
void bike_cancel_joint_feedback(bike* b);

// The stages of the step that lie between the rider attachment and the
// drivetrain, in their order, for tests that look at one of them.
void bike_rider_attachment(bike* b);
void bike_fork_step(bike* b);
void bike_shock_step(bike* b);

// A fork or swingarm resting exactly on its top stop, not moving against
// it (a bike in free fall from its construction pose), is a tie ODE's solver
// cannot break: it gives up on the step's constraints, ground contacts
// among them, and the bike falls through the ground. While the tie lasts the
// stop stands a hair beyond it; else where the bike type puts it.
void bike_suspension_stops(bike* b);

// The crash, dab and feet stages of the step, and the crash start that the
// contact pass calls (crash.h, dab_support.h, rider_feet.h). Tests may put
// their own in; an empty entry is skipped.
struct bike_crash_stages {
    void (*crash_start)(bike* b);  // detach the rider, timer 512
    void (*check_crash)(bike* b);  // stage 4
    void (*crash_step)(bike* b);   // stage 5, while the crash timer is positive
    void (*dab_support)(bike* b);  // stage 15
    void (*feet_step)(bike* b);    // stage 17
};
extern bike_crash_stages bike_crash;

// Starts a crash through the table (nothing without an entry).
void bike_crash_start(bike* b);
