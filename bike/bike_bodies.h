#pragma once
// Moving a bike's seven bodies as a whole.

struct bike;

// Every body's position moves by (dx, dy, dz).
void bike_translate(bike* b, float dx, float dy, float dz);
// Turn about the world origin: every body gets the rotation R = Rot(axis,
// angle) and the position R x position. Meant for a bike fresh from
// bike_reset (identity rotations), before it is translated into place.
void bike_rotate(bike* b, float ax, float ay, float az, float angle);

// All seven bodies out of or back into the world's simulation.
void bike_disable(bike* b);
void bike_enable(bike* b);

// Dead reckoning from the previous positions: every body moves by the
// frame's velocity over n ticks, lifted so that the rear wheel's lowest
// point stays on the ground. The caller limits n.
void bike_extrapolate(bike* b, int n);

// The bodies' velocities into the bike's saved fields and back (the race
// step keeps remote riders' velocities across the world step).
void bike_save_velocities(bike* b);
void bike_restore_velocities(bike* b);

// The rider put back at his rest point on the frame with the frame's
// rotation and the rider joint attached to (rider, frame).
void bike_attach_rider(bike* b);
