#pragma once
#include <ode/ode.h>
// The crashed rider's two foot points: thrown with the rider, falling under
// gravity, stopped by the ground, never out of the legs' reach and never
// above the plane 1 ft below the hips. Riding, only the dab amount decays.

struct bike;

// Stage 17 of the bike step; also run by the packed-state reader.
void riderfeet_step(bike* b);
// Keeps the point within radius of the body point centre (world); the
// velocity loses its part along the leg and takes the body's there.
void riderfeet_limit_distance(dBodyID body, const float centre[3], float radius, float point[3],
                              float velocity[3]);
// Keeps the point on the side of the plane (through plane_point, unit
// normal) that the normal points to; the velocity across the plane becomes
// the body's.
void riderfeet_limit_plane(dBodyID body, const float plane_point[3], const float normal[3],
                           float point[3], float velocity[3]);
