#include <gtest/gtest.h>

#include "foundation/crt_rand.h"

// The C runtime's sequence from seed 1, as every track maker's tools know it.
TEST(CrtRand, SeedOneGivesTheClassicSequenceWithinItsRange)
{
    crt_rand_state s;
    crt_rand_seed(&s, 1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected)
        EXPECT_EQ(crt_rand_next(&s), e);
    int lo = CRT_RAND_MAX, hi = 0;
    for (int i = 0; i < 100000; i++) {
        const int v = crt_rand_next(&s);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, CRT_RAND_MAX);

    // The shared generator starts where a fresh seed 1 does and can be
    // seeded again.
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
    EXPECT_EQ(crt_rand(), 18467);
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
}
