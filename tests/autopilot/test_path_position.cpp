// Where a robot stands on its path.
#include <gtest/gtest.h>

#include "autopilot/autopilot_drive.h"
#include "autopilot/support/autopilot_test_util.h"
#include "bike/bike.h"

using namespace ap_test;

TEST(PathPosition, FromTheIndexBackToTheFirstSampleBehind)
{
    test_bike b;
    EXPECT_FLOAT_EQ(autopilot_path_index_ahead(b.get()), 0.0f);  // no path
    for (const line_sample& s : straight_samples(10, 0, 0, 5, 0))
        util_array_append(&b->ap.robot_path, &s);
    b.place(12, 1, 3, 1, 0, 20);
    struct Case {
        int index;
        float want;
    } cases[] = {
        {10, 3.4f},  // sample 2 (x = 10) is behind, 3 (x = 15) ahead
        {25, 3.4f},  // an index past the path starts at its end
        {4, 3.4f},
        {3, 3.4f},   // the sample before the index is already behind
        {2, 2.0f},
        {0, 0.0f},
    };
    for (const Case& c : cases) {
        b->ap.path_index = c.index;
        EXPECT_FLOAT_EQ(autopilot_path_index_ahead(b.get()), c.want) << c.index;
    }
    // Heading the other way, "ahead" is the other way too.
    b.place(12, 1, 3, -1, 0, 20);
    b->ap.path_index = 10;
    EXPECT_FLOAT_EQ(autopilot_path_index_ahead(b.get()), 10.0f);
    // Every sample up to the index ahead of the frame.
    b.place(-50, 1, 0, 1, 0, 20);
    EXPECT_FLOAT_EQ(autopilot_path_index_ahead(b.get()), 0.0f);
}
