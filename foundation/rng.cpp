/*
 * Runs MT19937 on a state the caller passes in, or on the one game state behind rng_seed and
 * rng_next. That state is seeded during static initialisation, so draws before rng_seed are
 * repeatable too.
 */
#include "foundation/rng.h"

namespace {

rng_state game_rng = [] {
    rng_state s;
    rng_state_seed(&s, 5489u);
    return s;
}();

const int kShift = 397;
const uint32_t kMatrix = 0x9908b0dfu;

} // namespace

void rng_state_seed(rng_state* s, uint32_t seed)
{
    s->mt[0] = seed;
    for (int i = 1; i < RNG_WORDS; i++)
        s->mt[i] = 1812433253u * (s->mt[i - 1] ^ (s->mt[i - 1] >> 30)) + (uint32_t)i;
    // Makes the next draw start at word 0.
    s->index = RNG_WORDS;
}

// One new state word per draw, so no draw waits for a whole refill.
uint32_t rng_state_next(rng_state* s)
{
    int i = s->index >= RNG_WORDS ? 0 : s->index;
    int i1 = i + 1 == RNG_WORDS ? 0 : i + 1;
    // Wraps without a division: i = 300 gives 697 - 624 = 73, a word already renewed in this
    // round.
    int im = i + kShift >= RNG_WORDS ? i + kShift - RNG_WORDS : i + kShift;
    uint32_t y = (s->mt[i] & 0x80000000u) | (s->mt[i1] & 0x7fffffffu);
    s->mt[i] = s->mt[im] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    y = s->mt[i];
    s->index = i + 1;

    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

void rng_seed(uint32_t seed)
{
    rng_state_seed(&game_rng, seed);
}

uint32_t rng_next(void)
{
    return rng_state_next(&game_rng);
}
