/*
 * Seeding and drawing share one process-wide state, without any locking.
 */
#include "foundation/crt_rand.h"

namespace {
crt_rand_state shared = {1};
}

void crt_srand(uint32_t seed)
{
    crt_rand_seed(&shared, seed);
}

int crt_rand(void)
{
    return crt_rand_next(&shared);
}
