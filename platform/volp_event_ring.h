#pragma once
#include <cstdint>
// The fixed event ring of a window: 256 entries, first in first out, a push
// to a full ring dropped. The pressed state is folded into the code (bit 31
// set for a release). Callers hold the window's event-queue mutex.

enum { VOLP_RING_SIZE = 256 };
constexpr uint32_t VOLP_RELEASED_BIT = 0x80000000u;

struct volp_event_ring {
    int head;
    int count;
    uint32_t codes[VOLP_RING_SIZE];
    int seconds[VOLP_RING_SIZE];
    int microseconds[VOLP_RING_SIZE];
};

void volp_ring_clear(volp_event_ring* r);
// 1 when stored, 0 when the ring was full and the event is lost.
int volp_ring_push(volp_event_ring* r, uint32_t code, int pressed, int seconds, int microseconds);
// The oldest event: 1 and its code (without the state bit), state and stamp,
// or 0 when the ring is empty.
int volp_ring_take(volp_event_ring* r, uint32_t* code, int* pressed, int* seconds, int* microseconds);
// The same, but only when the oldest event is stamped no later than the limit.
int volp_ring_take_until(volp_event_ring* r, uint32_t* code, int* pressed, int* seconds, int* microseconds,
                         int limit_seconds, int limit_microseconds);
