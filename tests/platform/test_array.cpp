/*
 * Appends to the growable array and reads its fields directly, pinning down how capacity moves,
 * what a null element leaves behind, how an empty array starts and when growth is refused.
 */
#include "platform/volp_array.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(VolpArray, GrowsFromSixteenByDoubling)
{
    volp_array a;
    ASSERT_EQ(volp_array_init(&a, (int)sizeof(int)), 1);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(volp_array_append(&a, &i), 1);
        if (i == 15) {
            EXPECT_EQ(a.capacity, 16);
        }
        if (i == 16) {
            // The append at i = 16 finds all 16 slots used and doubles them; 100 elements take it
            // through 16, 32, 64 and 128.
            EXPECT_EQ(a.capacity, 32);
        }
    }
    EXPECT_EQ(a.count, 100);
    EXPECT_EQ(a.capacity, 128);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(((int*)a.data)[i], i);
    ASSERT_EQ(volp_array_append(&a, nullptr), 1);
    EXPECT_EQ(((int*)a.data)[100], 0);
    volp_array_free(&a);
    EXPECT_EQ(a.data, nullptr);
}

TEST(VolpArray, EmptyArrayGrowsToSixteen)
{
    // An array that was never given room (or was freed) must still grow.
    volp_array a = {nullptr, 0, 0, 8};
    long long v = 42;
    ASSERT_EQ(volp_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(((long long*)a.data)[0], 42);
    volp_array_free(&a);
    volp_array_init(&a, 8);
    volp_array_free(&a);
    ASSERT_EQ(volp_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 16);
    volp_array_free(&a);
}

TEST(VolpArray, RefusesToGrowPastTheIntRange)
{
    char dummy = 0;
    // 2^30 elements are in use, and doubling gives 2^31, past INT_MAX. data is a local byte that
    // cannot be reallocated, so a refusal must leave it alone.
    volp_array a = {&dummy, INT_MAX / 2 + 1, INT_MAX / 2 + 1, 1};
    EXPECT_EQ(volp_array_append(&a, &dummy), 0);
    EXPECT_EQ(a.data, &dummy);
    EXPECT_EQ(a.count, INT_MAX / 2 + 1);
    EXPECT_EQ(a.capacity, INT_MAX / 2 + 1);
}

} // namespace
