#pragma once
// What a rider state from the network may say before it reaches a world:
// the server checks every client's state on receipt and the client every
// remote rider's row before it moves a bike. A bike placed deep inside the
// ground costs every world that holds it most of its frame (the contact
// solver fights the whole way out), and a rider body far off a riding
// bike's seat flies into the other bikes, so such a row is refused; a row
// that jumps faster than a bike rides (a reset to the track) is taken for
// its place but says nothing of the speed.
#include <cstdint>

struct ground;

enum net_state_verdict {
    NET_STATE_TAKEN = 0,    // as it stands
    NET_STATE_JUMPED = 1,   // its place, without a speed from the change
    NET_STATE_REFUSED = 2,  // inside the ground, the rider off a riding bike, or no orientation at all
};

// Feet a body centre may sit below the ground's surface under it (a
// crashed bike dug in), the fastest a frame or rider moves and a frame
// turns (feet and radians per second), and the farthest a riding rider's
// body sits from the frame (a crashed one tumbles free within the
// format's 16 ft).
constexpr float NET_STATE_DEPTH = 2.0f;
constexpr float NET_STATE_SPEED = 250.0f;
constexpr float NET_STATE_TURN = 60.0f;
constexpr float NET_STATE_RIDER_REACH = 5.0f;

// One 39-byte state over the ground g (null or without heights: no ground
// known, only the shape is checked); `previous` (or null) is the slot's
// last state taken, `ticks` race ticks before this one.
int net_check_state(const ground* g, const uint8_t* state, const uint8_t* previous, int ticks);

// The frame and rider positions a state carries over g's ground.
void net_state_positions(const ground* g, const uint8_t* state, double frame[3], double rider[3]);
// 1 when the state's flags say its rider is off the bike (crashed).
int net_state_crashed(const uint8_t* state);
