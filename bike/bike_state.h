#pragma once
#include <cstdint>
// The packed state of one rider and his bike: what replays store per tick
// and what the network carries. Format 5 (39 bytes) is written; format 4
// (26 bytes, older replays) is read only. Positions are quantised over the
// current ground's square (0..extent, min height..min height + extent).

struct bike;

enum {
    BIKESTATE_BYTES = 39,    // format 5
    BIKESTATE_V4_BYTES = 26, // format 4
};

// Format 5 of the bike's bodies, joints, gear, throttle, dab, crash and
// engine speed into out[0..38].
void bikestate_pack(const bike* b, uint8_t out[BIKESTATE_BYTES]);
// Applies a packet of format 4 or 5 to every body; with ticks > 0 (and a
// positive race tick) the bodies also get the velocities of the change over
// that many ticks. Another format changes nothing.
void bikestate_unpack(bike* b, const uint8_t* packet, int format, int ticks);
// 39 for format 5, 26 for format 4, 0 for any other.
int bikestate_record_size(int format);

// The fields of a packet as numbers, for code that blends or inspects them.
// quantise: floor((clamp(q, lo, hi) - lo) / (hi - lo) * max), in double.
uint32_t bikestate_quantise(double q, double lo, double hi, uint32_t max);
double bikestate_dequantise(uint32_t v, double lo, double hi, uint32_t max);
uint32_t bikestate_get(const uint8_t* p, int offset, int bytes);
void bikestate_put(uint8_t* p, int offset, int bytes, uint32_t v);
