/*
 * Keeps a ring of recent packed states per slot and answers what a slot's state was at a given
 * tick. riderhist_store appends; riderhist_get_state walks back from the newest entry to the pair
 * around the tick and, if neither serves as it stands, has riderhist_interpolate blend them. The
 * blending works on the packed bytes, with one helper for each kind of field. Tick -1 marks an
 * empty entry, so riderhist_reset has to run before the first store or lookup.
 */
#include "game/net/rider_history.h"

#include <cmath>
#include <cstring>

rider_history rider_histories[RIDERHIST_SLOTS];
bike* (*riderhist_slot_bike)(int slot) = nullptr;

namespace {

// Static storage starts as zeros, and a zero tick would pass for a state heard at tick 0, so the
// rings are emptied during static initialisation.
struct reset_at_start {
    reset_at_start() { riderhist_reset(); }
} reset_at_start_;

void live_state(int slot, uint8_t out[BIKESTATE_BYTES])
{
    bike* b = riderhist_slot_bike ? riderhist_slot_bike(slot) : nullptr;
    if (b)
        bikestate_pack(b, out);
    else
        memset(out, 0, BIKESTATE_BYTES);
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

void blend_unit(uint8_t* out, const uint8_t* a, const uint8_t* b, int offset, int bytes, double f)
{
    const uint32_t M = bytes == 1 ? 255u : bytes == 2 ? 65535u : 16777215u;
    double u = bikestate_get(a, offset, bytes) / (double)M;
    double w = bikestate_get(b, offset, bytes) / (double)M;
    double v = clamp01(u + (w - u) * f);
    bikestate_put(out, offset, bytes, (uint32_t)floor(v * M));
}

// Maps four 16-bit components to -1..1, blends them linearly and scales the result back to unit
// length. A blend of length zero cannot be scaled and becomes 1, 0, 0, 0.
void blend_quat(uint8_t* out, const uint8_t* a, const uint8_t* b, int offset, double f)
{
    double p[4], q[4], r[4];
    for (int k = 0; k < 4; k++) {
        p[k] = bikestate_get(a, offset + 2 * k, 2) / 65535.0 * 2 - 1;
        q[k] = bikestate_get(b, offset + 2 * k, 2) / 65535.0 * 2 - 1;
    }
    // The shorter way round: q and -q are one orientation.
    if (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] < 0)
        for (double& c : p)
            c = -c;
    double l = 0;
    for (int k = 0; k < 4; k++) {
        r[k] = p[k] + (q[k] - p[k]) * f;
        l += r[k] * r[k];
    }
    l = sqrt(l);
    for (int k = 0; k < 4; k++) {
        double c = l > 0 ? r[k] / l : (k == 0 ? 1 : 0);
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        bikestate_put(out, offset + 2 * k, 2, (uint32_t)floor((c + 1) * 0.5 * 65535));
    }
}

// Bytes 230 and 25 at f 0.25: 25 is more than 1/8 turn below 230, so 230 counts as -25, the blend
// is -12.5, and adding a turn gives 242.5, stored as 242.
void blend_wheel(uint8_t* out, const uint8_t* a, const uint8_t* b, int offset, double f)
{
    double u = a[offset] / 255.0, w = b[offset] / 255.0;
    // The turn between them is taken between -1/8 and 7/8 of a revolution.
    if (w < u - 0.125)
        u -= 1;
    else if (w > u + 0.875)
        w -= 1;
    double v = u + (w - u) * f;
    if (v < 0)
        v += 1;
    out[offset] = (uint8_t)floor(clamp01(v) * 255);
}

} // namespace

void riderhist_reset(void)
{
    for (rider_history& h : rider_histories) {
        for (rider_history_entry& e : h.entries)
            e.tick = -1;
        h.newest = 0;
        h.last_update_tick = 0;
        h.ping = 0;
    }
}

// The lookup relies on ticks rising in the order of storing. A full ring overwrites its oldest
// entry.
void riderhist_store(int slot, int tick, const uint8_t state[BIKESTATE_BYTES])
{
    if (slot < 0 || slot >= RIDERHIST_SLOTS)
        return;
    rider_history& h = rider_histories[slot];
    if (h.entries[h.newest].tick == tick)
        return;
    h.newest = (h.newest + 1) % RIDERHIST_ENTRIES;
    h.entries[h.newest].tick = tick;
    memcpy(h.entries[h.newest].state, state, BIKESTATE_BYTES);
}

void riderhist_get_state(int slot, uint8_t out[BIKESTATE_BYTES], int t)
{
    if (slot < 0 || slot >= RIDERHIST_SLOTS) {
        memset(out, 0, BIKESTATE_BYTES);
        return;
    }
    const rider_history& h = rider_histories[slot];
    int i = h.newest, k = 0;
    // Stops at the first entry older than t. After a full circle i is back at the newest entry and
    // j is the oldest.
    while (k < RIDERHIST_ENTRIES && h.entries[i].tick >= t) {
        i = (i + RIDERHIST_ENTRIES - 1) % RIDERHIST_ENTRIES;
        k++;
    }
    const int j = (i + 1) % RIDERHIST_ENTRIES;
    const int a = h.entries[i].tick, b = h.entries[j].tick;
    if (k == 0) {
        // Even the newest entry is older than t.
        if (a < 0)
            live_state(slot, out);
        else
            memcpy(out, h.entries[i].state, BIKESTATE_BYTES);
        return;
    }
    if (k == RIDERHIST_ENTRIES || (a < 0 && b < 0)) {
        // Every entry is at t or later: the oldest (j) answers only when it
        // is exactly at t, else the ring cannot.
        if (b == t)
            memcpy(out, h.entries[j].state, BIKESTATE_BYTES);
        else
            live_state(slot, out);
        return;
    }
    // Here a < t <= b. With nothing older, the later state is given unblended; ticks 100 and 104
    // with t 101 blend at f 0.25.
    if (a < 0 || b <= t)
        memcpy(out, h.entries[j].state, BIKESTATE_BYTES);
    else if (b <= a || t <= a)
        memcpy(out, h.entries[i].state, BIKESTATE_BYTES);
    else
        riderhist_interpolate(out, h.entries[i].state, h.entries[j].state,
                              (float)(t - a) / (float)(b - a));
}

void riderhist_interpolate(uint8_t out[BIKESTATE_BYTES], const uint8_t older[BIKESTATE_BYTES],
                           const uint8_t newer[BIKESTATE_BYTES], float f)
{
    if (f == 0) {
        memcpy(out, older, BIKESTATE_BYTES);
        return;
    }
    // Built aside and copied last, so out may be the same buffer as older or newer.
    uint8_t r[BIKESTATE_BYTES];
    for (int k = 0; k < 3; k++)
        blend_unit(r, older, newer, 3 * k, 3, f);
    blend_quat(r, older, newer, 9, f);
    for (int k = 17; k <= 19; k++)
        blend_unit(r, older, newer, k, 1, f);
    for (int k = 0; k < 3; k++)
        blend_unit(r, older, newer, 20 + 2 * k, 2, f);
    blend_quat(r, older, newer, 26, f);
    blend_wheel(r, older, newer, 34, f);
    blend_wheel(r, older, newer, 35, f);
    // Gear and dab are states, not numbers: they come from the nearer state
    // (a blend of two riding gears could make the crash code 7). The high
    // four bits are the older state's; a crash on either side takes the
    // nearer state's whole byte.
    const uint8_t near = f < 0.5f ? older[36] : newer[36];
    // At f 0.7, bytes 0x12 and 0x23 give 0x13, but 0x12 and 0x27 give 0x27 whole.
    if ((older[36] & 7) == 7 || (newer[36] & 7) == 7)
        r[36] = near;
    else
        r[36] = (uint8_t)((older[36] & 0xF0) | (near & 0x0F));
    blend_unit(r, older, newer, 37, 2, f);
    memcpy(out, r, BIKESTATE_BYTES);
}
