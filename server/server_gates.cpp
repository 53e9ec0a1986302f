// Whether a rider's own states show him through a gate he reports: the
// game records a passage when its front wheel enters the gate's half disc
// (the gate test of track/), the server sees the frame every fourth tick.
#include <algorithm>
#include <cmath>

#include "server/server.h"

namespace {

// Feet the frame may lie outside the gate's half disc while the front
// wheel is in it (the wheel sits ahead of the frame; the frame's path
// between two states is a chord of the ridden curve).
constexpr float kSlack = 4.0f;
// Ticks between the reported passage and the frame's: the wheel enters
// first, and the states show the frame every fourth tick.
constexpr int kTolerance = 8;
// The longest stretch between two states over which the path is taken as
// ridden (states lost in a row); beyond it nothing crosses a gate.
constexpr int kGap = 64;
// Feet per second no bike reaches on its own power (a bike at full
// throttle down the steepest hill stays well below it).
constexpr float kBikeSpeed = 200.0f;
// Samples per tick along the path between two states.
constexpr int kSamples = 2;

// The gate's half disc grown by kSlack on every side: the frame within
// kSlack of the half disc lies in it.
checkpoint widened(const checkpoint& c)
{
    checkpoint w = c;
    float dx = c.direction[0], dz = c.direction[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0) {
        dx /= len;
        dz /= len;
    }
    w.centre[0] -= kSlack * dx;
    w.centre[2] -= kSlack * dz;
    w.radius += 2 * kSlack;
    return w;
}

} // namespace

int server_trace_covers(const std::deque<server_trace_point>& trace, int tick)
{
    return !trace.empty() && trace.back().tick >= tick + kTolerance;
}

const char* server_gate_unsupported(const server_track& t, const std::deque<server_trace_point>& trace, int gate,
                                    int tick, int start_tick)
{
    if (t.checkpoints.empty() || t.first_gates <= 0 || t.lap_gates <= 0 ||
        (int)t.sequence.size() < t.first_gates + t.lap_gates)
        return "the course has no gates";
    const int n = track_sequence_checkpoint(t.sequence.data(), t.first_gates, t.lap_gates, gate);
    if (n < 0 || n >= (int)t.checkpoints.size())
        return "the course has no such gate";
    const checkpoint c = widened(t.checkpoints[(size_t)n]);
    auto inside = [&](float x, float z) { return track_checkpoint_passed(&c, x, 0, z) != 0; };
    // The frame's moment in the gate lies after the drop, near the tick.
    const int lo = std::max(tick - kTolerance, start_tick + 1), hi = tick + kTolerance;
    if (trace.empty() || trace.back().tick < lo || trace.front().tick > hi)
        return "no states of the rider then";
    bool covered = false, reached = false, jumped = false, fast = false;
    bool landed = false; // in the gate since a jump into it
    // The last moment the rider was outside the gate since his last jump
    // (none: -1e9): a jump into the gate is no passage, nor is riding into
    // it before the drop.
    const server_trace_point& first = trace.front();
    double out_at = inside(first.x, first.z) ? -1e9 : first.tick;
    for (size_t i = 1; i < trace.size(); i++) {
        const server_trace_point& a = trace[i - 1];
        const server_trace_point& b = trace[i];
        if (a.tick > hi)
            break;
        const int span = b.tick - a.tick;
        const float dx = b.x - a.x, dz = b.z - a.z;
        const bool broken = b.jumped || span <= 0 || span > kGap ||
                            dx * dx + dz * dz > (kBikeSpeed * span / 128.0f) * (kBikeSpeed * span / 128.0f);
        const bool in_window = b.tick >= lo && a.tick <= hi;
        if (broken) {
            if (in_window && b.jumped)
                jumped = true;
            else if (in_window && span > 0 && span <= kGap)
                fast = true;
            out_at = inside(b.x, b.z) ? -1e9 : b.tick;
            landed = b.jumped && out_at < 0;
            continue;
        }
        covered = covered || in_window;
        for (int k = 1; k <= span * kSamples; k++) {
            const float f = (float)k / (float)(span * kSamples);
            const float at = (float)a.tick + f * (float)span;
            if (!inside(a.x + f * dx, a.z + f * dz)) {
                out_at = at;
                landed = false;
                continue;
            }
            if (at < (float)lo || at > (float)hi)
                continue;
            if (out_at >= start_tick)
                return nullptr;
            reached = true;
            jumped = jumped || landed;
        }
    }
    if (fast)
        return "faster than a bike";
    if (jumped)
        return "across a jump of its states";
    if (!covered)
        return "no states of the rider then";
    if (reached)
        return "in the gate without riding into it";
    return "not through the gate then";
}
