/*
 * Unpacks a 39-byte rider state and judges whether it can be used. The check first refuses what is
 * impossible in the state itself (orientation, rider distance, depth in the ground), then compares
 * it with the previous state to tell riding from a jump. Both states must be decoded over the same
 * ground, since frame positions are stored as fractions of its extent.
 */
#include "protocol/net_state_check.h"

#include <algorithm>
#include <cmath>

#include "track/ground.h"

namespace {

constexpr double kTick = 1.0 / 128;

// Little-endian, built from the highest byte down: bytes 01 02 03 give 0x030201.
uint32_t field(const uint8_t* p, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[offset + i];
    return v;
}

// Maps 0..max onto lo..hi with both ends reached: for -16..16 over 65535, 0 gives -16 and 65535
// gives 16.
double unit(uint32_t v, double lo, double hi, uint32_t max) { return lo + (double)v / max * (hi - lo); }

void quat(const uint8_t* p, int offset, double q[4])
{
    for (int k = 0; k < 4; k++)
        q[k] = unit(field(p, offset + 2 * k, 2), -1, 1, 65535);
}

// The angle of the turn from q0 to q1 (0..pi).
double turn_angle(const double q0[4], const double q1[4])
{
    const double n0 = std::sqrt(q0[0] * q0[0] + q0[1] * q0[1] + q0[2] * q0[2] + q0[3] * q0[3]);
    const double n1 = std::sqrt(q1[0] * q1[0] + q1[1] * q1[1] + q1[2] * q1[2] + q1[3] * q1[3]);
    // q and -q are the same turn, so the sign of the dot product is dropped; dividing by the
    // lengths corrects for packing error.
    const double dot = std::fabs(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]) / (n0 * n1);
    // Rounding can push the dot just past 1, where acos would give NaN and the caller's turn test
    // would never fire.
    return 2 * std::acos(std::min(1.0, dot));
}

bool known(const ground* g) { return g && g->heights && g->N >= 2; }

double distance(const double a[3], const double b[3])
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

int net_state_crashed(const uint8_t* p) { return (p[36] & 7) == 7; }

void net_state_positions(const ground* g, const uint8_t* p, double frame[3], double rider[3])
{
    const double E = known(g) ? g->extent : 1.0, H0 = known(g) ? g->min_height : 0.0;
    frame[0] = unit(field(p, 0, 3), 0, E, 16777215);
    frame[1] = unit(field(p, 3, 3), H0, H0 + E, 16777215);
    frame[2] = unit(field(p, 6, 3), 0, E, 16777215);
    // The rider is stored relative to the frame, so the distance between them holds even without a
    // known ground.
    for (int k = 0; k < 3; k++)
        rider[k] = frame[k] + unit(field(p, 20 + 2 * k, 2), -16, 16, 65535);
}

int net_check_state(const ground* g, const uint8_t* p, const uint8_t* previous, int ticks)
{
    // Both orientations must be turns: a packed unit quaternion keeps its
    // length to a few parts in ten thousand.
    for (int offset : {9, 26}) {
        double q[4];
        quat(p, offset, q);
        const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (!(n > 0.9 && n < 1.1))
            return NET_STATE_REFUSED;
    }
    double frame[3], rider[3];
    net_state_positions(g, p, frame, rider);
    if (!net_state_crashed(p) && distance(frame, rider) > NET_STATE_RIDER_REACH)
        return NET_STATE_REFUSED;
    if (known(g)) {
        // The surface itself, between its vertices: on a slope a block's
        // lowest vertex lies feet below the ground under the frame.
        if (frame[1] < terrain_height_at(g, (float)frame[0], (float)frame[2]) - NET_STATE_DEPTH ||
            rider[1] < terrain_height_at(g, (float)rider[0], (float)rider[2]) - NET_STATE_DEPTH)
            return NET_STATE_REFUSED;
    }
    if (!previous || ticks <= 0)
        return NET_STATE_TAKEN;
    double was[3], was_rider[3];
    net_state_positions(g, previous, was, was_rider);
    // For 4 ticks the reach is 250 * 4 / 128 = 7.8 feet, and the turn limit below is 60 * 4 / 128
    // = 1.9 radians.
    const double reach = NET_STATE_SPEED * ticks * kTick;
    double q0[4], q1[4];
    quat(previous, 9, q0);
    quat(p, 9, q1);
    if (distance(frame, was) > reach || distance(rider, was_rider) > reach ||
        turn_angle(q0, q1) > NET_STATE_TURN * ticks * kTick)
        return NET_STATE_JUMPED;
    return NET_STATE_TAKEN;
}
