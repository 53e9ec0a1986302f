#pragma once
// What a rider state from the network may say before it reaches a world:
// the server checks every client's state on receipt and the client every
// remote rider's row before it moves a bike. A bike placed deep inside the
// ground costs every world that holds it most of its frame (the contact
// solver fights the whole way out), so such a row is refused; a row that
// jumps faster than a bike rides (a reset to the track) is taken for its
// place but says nothing of the speed.
#include <cstdint>
#include <vector>

// The lowest ground height over square blocks of the height field: a
// bound that the real surface never goes below, cheap to keep on a server.
struct net_ground_floor {
    float extent = 0;       // E; 0: no ground known, only the shape is checked
    float min_height = 0;   // H0
    float block = 1;        // feet on a side of one block
    int blocks = 0;         // blocks on a side
    std::vector<float> lowest; // blocks * blocks, row-major by z
};

// From a height field of side x side vertices (heights[i + side * j]) with
// `cell` feet between them and its minimum height.
void net_floor_build(net_ground_floor* f, const float* heights, int side, float cell, float min_height);
// The floor under (x, z); points off the ground take its nearest block.
float net_floor_at(const net_ground_floor& f, float x, float z);

enum net_state_verdict {
    NET_STATE_TAKEN = 0,    // as it stands
    NET_STATE_JUMPED = 1,   // its place, without a speed from the change
    NET_STATE_REFUSED = 2,  // inside the ground, or no orientation at all
};

// Feet a body centre may sit below the floor (a crashed bike dug in), the
// fastest a frame moves and turns (feet and radians per second).
constexpr float NET_STATE_DEPTH = 2.0f;
constexpr float NET_STATE_SPEED = 250.0f;
constexpr float NET_STATE_TURN = 60.0f;

// One 39-byte state; `previous` (or null) is the slot's last state taken,
// `ticks` race ticks before this one.
int net_check_state(const net_ground_floor& f, const uint8_t* state, const uint8_t* previous, int ticks);

// The frame and rider positions a state carries over the floor's ground.
void net_state_positions(const net_ground_floor& f, const uint8_t* state, double frame[3], double rider[3]);
