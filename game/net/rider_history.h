#pragma once
#include <cstdint>

#include "bike/bike_state.h"
// Per slot, the last 128 packed states heard of a rider with their ticks:
// the network client stores its own rider's and every remote rider's state
// here, and the race reads them back at any tick, exactly or blended (a
// spectator sees remote riders 127 ticks late, online replays are written
// from it).

struct bike;

enum {
    RIDERHIST_SLOTS = 160,
    RIDERHIST_ENTRIES = 128,
};

struct rider_history_entry {
    int tick; // -1: empty
    uint8_t state[BIKESTATE_BYTES];
};

struct rider_history {
    rider_history_entry entries[RIDERHIST_ENTRIES];
    int newest;           // index of the newest entry
    int last_update_tick; // tick of the last state applied to the slot
    int ping;
};

extern rider_history rider_histories[RIDERHIST_SLOTS];

// The live bike of a slot, for reads the ring cannot answer (the game sets
// it; none answers "no bike").
extern bike* (*riderhist_slot_bike)(int slot);

// Every tick -1, every newest index, last update tick and ping 0.
void riderhist_reset(void);
// Stores a state heard at a tick: a tick other than the newest entry's
// moves the ring on by one; the same tick again changes nothing. Slots
// outside 0..159 are ignored.
void riderhist_store(int slot, int tick, const uint8_t state[BIKESTATE_BYTES]);

// The slot's packed state at tick t: the entry at t, a blend of the two
// around it, the newest when t is past it, or the live bike (39 zero bytes
// without one) when the ring cannot answer.
void riderhist_get_state(int slot, uint8_t out[BIKESTATE_BYTES], int t);

// Blends two packed states field by field (f = 0 copies the older one).
void riderhist_interpolate(uint8_t out[BIKESTATE_BYTES], const uint8_t older[BIKESTATE_BYTES],
                           const uint8_t newer[BIKESTATE_BYTES], float f);
