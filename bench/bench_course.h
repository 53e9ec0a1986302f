#pragma once
// A point along the loaded track's lap for the drawing benchmarks: between
// checkpoint k and k + 1 of the normal lap, with the level direction to the
// next.
#include <cmath>

#include "track/timing_gates.h"

inline void bench_course_point(float u, float out[3], float dir[3])
{
    const track_gates_state& t = track_gates;
    const int n = t.lap_count;
    const int k = (int)floorf(u) % n;
    const float f = u - floorf(u);
    const float* a = t.checkpoints[track_gate_checkpoint(t.first_count + k)].centre;
    const float* b = t.checkpoints[track_gate_checkpoint(t.first_count + (k + 1) % n)].centre;
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + (b[i] - a[i]) * f;
    dir[0] = b[0] - a[0], dir[1] = 0, dir[2] = b[2] - a[2];
    const float l = sqrtf(dir[0] * dir[0] + dir[2] * dir[2]);
    dir[0] /= l, dir[2] /= l;
}
