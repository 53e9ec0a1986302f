#pragma once
#include <cstdint>
// MT19937, the generator behind every random choice of the simulation and
// the computer riders. The race restart seeds the one game generator with
// the race tick, so a restart at the same tick makes the same choices.

enum { RNG_WORDS = 624 };

struct rng_state {
    uint32_t mt[RNG_WORDS];
    int index; // next word to use; RNG_WORDS: the next draw starts a round
};

void rng_state_seed(rng_state* s, uint32_t seed);
uint32_t rng_state_next(rng_state* s);

// The game's generator.
void rng_seed(uint32_t seed);
uint32_t rng_next(void);

// The forms callers turn a draw r into.

// An index below n (roster shuffle).
inline int rng_form_index(uint32_t r, int n)
{
    return (int)((r >> 16) % (uint32_t)n);
}

// Uniform in [0, 1): the low 31 bits times 2^-31.
inline double rng_form_unit(uint32_t r)
{
    return (double)(r & 0x7fffffffu) * (1.0 / 2147483648.0);
}

// Uniform in [0, 2): the low 31 bits times 2^-30.
inline double rng_form_unit2(uint32_t r)
{
    return (double)(r & 0x7fffffffu) * (1.0 / 1073741824.0);
}

// The low 24 bits scaled to [0, 1] in single precision (roost spray).
inline float rng_form_u24(uint32_t r)
{
    const float scale = (float)(1.0 / 16777215.0);
    return (float)(r & 0xffffffu) * scale;
}

// Uniform in [-0.5, 0.5] (roost spray directions).
inline float rng_form_centered(uint32_t r)
{
    return rng_form_u24(r) - 0.5f;
}

// Yes with the given chance in percent.
inline int rng_form_chance(uint32_t r, int percent)
{
    return (int)(r % 100u) < percent;
}
