/*
 * Keeps events in arrival order in fixed arrays, with head as the oldest slot and count as the
 * number in use. No call here locks anything.
 */
#include "platform/volp_event_ring.h"

void volp_ring_clear(volp_event_ring* r)
{
    r->head = 0;
    r->count = 0;
}

int volp_ring_push(volp_event_ring* r, uint32_t code, int pressed, int seconds, int microseconds)
{
    if (r->count >= VOLP_RING_SIZE)
        return 0;
    // The first free slot, wrapped round: head 250 with 10 entries gives 260 % 256 = 4.
    int at = (r->head + r->count) % VOLP_RING_SIZE;
    // Bit 31 is overwritten either way, so one set in the caller's code does not survive.
    r->codes[at] = pressed ? code & ~VOLP_RELEASED_BIT : code | VOLP_RELEASED_BIT;
    r->seconds[at] = seconds;
    r->microseconds[at] = microseconds;
    r->count++;
    return 1;
}

int volp_ring_take(volp_event_ring* r, uint32_t* code, int* pressed, int* seconds, int* microseconds)
{
    if (r->count <= 0)
        return 0;
    int at = r->head;
    uint32_t c = r->codes[at];
    if (code)
        *code = c & ~VOLP_RELEASED_BIT;
    if (pressed)
        *pressed = (c & VOLP_RELEASED_BIT) == 0;
    if (seconds)
        *seconds = r->seconds[at];
    if (microseconds)
        *microseconds = r->microseconds[at];
    r->head = (r->head + 1) % VOLP_RING_SIZE;
    r->count--;
    return 1;
}

int volp_ring_take_until(volp_event_ring* r, uint32_t* code, int* pressed, int* seconds, int* microseconds,
                         int limit_seconds, int limit_microseconds)
{
    if (r->count <= 0)
        return 0;
    // Only the oldest entry is examined; a later one with an earlier stamp waits behind it.
    int s = r->seconds[r->head], us = r->microseconds[r->head];
    if (s > limit_seconds || (s == limit_seconds && us > limit_microseconds))
        return 0;
    return volp_ring_take(r, code, pressed, seconds, microseconds);
}
