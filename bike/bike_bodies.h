#pragma once
// Moving a bike's seven bodies as a whole.

struct bike;

// Every body's position moves by (dx, dy, dz).
void bike_translate(bike* b, float dx, float dy, float dz);
// Turn about the world origin: every body gets the rotation R = Rot(axis,
// angle) and the position R x position. Meant for a bike fresh from
// bike_reset (identity rotations), before it is translated into place.
void bike_rotate(bike* b, float ax, float ay, float az, float angle);
