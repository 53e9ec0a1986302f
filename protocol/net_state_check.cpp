#include "protocol/net_state_check.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTick = 1.0 / 128;
// Cells of the height field per block: 4 keeps a 1025-vertex ground in
// 256 by 256 blocks.
constexpr int kCellsPerBlock = 4;

uint32_t field(const uint8_t* p, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[offset + i];
    return v;
}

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
    const double dot = std::fabs(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]) / (n0 * n1);
    return 2 * std::acos(std::min(1.0, dot));
}

} // namespace

void net_floor_build(net_ground_floor* f, const float* heights, int side, float cell, float min_height)
{
    *f = net_ground_floor{};
    if (!heights || side < 2 || !(cell > 0))
        return;
    const int cells = side - 1;
    f->blocks = std::max(1, cells / kCellsPerBlock);
    const int per = (cells + f->blocks - 1) / f->blocks;
    f->block = cell * (float)per;
    f->extent = cell * (float)cells;
    f->min_height = min_height;
    f->lowest.assign((size_t)f->blocks * f->blocks, 0);
    for (int bz = 0; bz < f->blocks; bz++)
        for (int bx = 0; bx < f->blocks; bx++) {
            // Every vertex of the block's cells, its borders too: the
            // surface between them never goes below the lowest.
            float low = heights[(size_t)bx * per + (size_t)side * bz * per];
            for (int j = bz * per; j <= std::min(cells, (bz + 1) * per); j++)
                for (int i = bx * per; i <= std::min(cells, (bx + 1) * per); i++)
                    low = std::min(low, heights[(size_t)i + (size_t)side * j]);
            f->lowest[(size_t)bx + (size_t)f->blocks * bz] = low;
        }
}

float net_floor_at(const net_ground_floor& f, float x, float z)
{
    if (f.blocks <= 0)
        return -INFINITY;
    auto index = [&](float v) {
        const float b = std::floor(v / f.block);
        return b <= 0 || !(b == b) ? 0 : b >= (float)f.blocks ? f.blocks - 1 : (int)b;
    };
    return f.lowest[(size_t)index(x) + (size_t)f.blocks * index(z)];
}

void net_state_positions(const net_ground_floor& f, const uint8_t* p, double frame[3], double rider[3])
{
    const double E = f.extent > 0 ? f.extent : 1.0, H0 = f.extent > 0 ? f.min_height : 0.0;
    frame[0] = unit(field(p, 0, 3), 0, E, 16777215);
    frame[1] = unit(field(p, 3, 3), H0, H0 + E, 16777215);
    frame[2] = unit(field(p, 6, 3), 0, E, 16777215);
    for (int k = 0; k < 3; k++)
        rider[k] = frame[k] + unit(field(p, 20 + 2 * k, 2), -16, 16, 65535);
}

int net_check_state(const net_ground_floor& f, const uint8_t* p, const uint8_t* previous, int ticks)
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
    net_state_positions(f, p, frame, rider);
    if (f.blocks > 0) {
        if (frame[1] < net_floor_at(f, (float)frame[0], (float)frame[2]) - NET_STATE_DEPTH ||
            rider[1] < net_floor_at(f, (float)rider[0], (float)rider[2]) - NET_STATE_DEPTH)
            return NET_STATE_REFUSED;
    }
    if (!previous || ticks <= 0)
        return NET_STATE_TAKEN;
    double was[3], was_rider[3];
    net_state_positions(f, previous, was, was_rider);
    const double span = ticks * kTick;
    const double dx = frame[0] - was[0], dy = frame[1] - was[1], dz = frame[2] - was[2];
    const double moved = std::sqrt(dx * dx + dy * dy + dz * dz);
    double q0[4], q1[4];
    quat(previous, 9, q0);
    quat(p, 9, q1);
    if (moved > NET_STATE_SPEED * span || turn_angle(q0, q1) > NET_STATE_TURN * span)
        return NET_STATE_JUMPED;
    return NET_STATE_TAKEN;
}
