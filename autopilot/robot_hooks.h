#pragma once
// What the computer riders read of the race, which lives above them: the
// rider table (other riders to keep clear of) and the live standings (the
// lead gap). The race sets these; unset, a robot rides alone and never
// leads.
struct bike;

struct autopilot_rider_hooks {
    // The bike of a rider-table slot (0..slots-1), none when empty.
    bike* (*slot_bike)(int slot);
    int slots;
    // The live standings: how many riders, and the slot at a rank.
    int (*standings_count)(void);
    int (*standings_slot)(int rank);
};
extern autopilot_rider_hooks autopilot_riders;
