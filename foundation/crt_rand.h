#pragma once
#include <cstdint>
// The classic C-runtime generator: x = x * 214013 + 2531011, each draw
// (x >> 16) & 0x7FFF, seeded with 1. Callers that scale a draw by 32767
// (the editor's random decal angles and tile variants, the online client's
// simulated loss) use this one rather than the system rand(), whose range
// and sequence differ between C libraries.

enum { CRT_RAND_MAX = 0x7FFF };

struct crt_rand_state {
    uint32_t x;
};

inline void crt_rand_seed(crt_rand_state* s, uint32_t seed)
{
    s->x = seed;
}

inline int crt_rand_next(crt_rand_state* s)
{
    s->x = s->x * 214013u + 2531011u;
    return (int)((s->x >> 16) & 0x7FFFu);
}

// The one shared generator (seed 1 until crt_srand).
void crt_srand(uint32_t seed);
int crt_rand(void);
