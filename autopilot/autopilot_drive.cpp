/*
 * Walks back from the sample before the target index to the nearest one behind the frame, then
 * interpolates by the two samples' signed distances along the frame's heading.
 */
#include "autopilot/autopilot_drive.h"
#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/line_sample.h"

float autopilot_path_index_ahead(const bike* b)
{
    const util_array& path = b->ap.robot_path;
    const line_sample* s = (const line_sample*)path.data;
    const int count = path.count;
    if (count <= 0)
        return 0.0f;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 P = body_pos(frame);
    const v3 f = -body_axis(frame, 2);  // the frame's z axis points backward
    auto ahead = [&](int i) { return dot(v3{s[i].x, s[i].y, s[i].z} - P, f); };
    int i = b->ap.path_index - 1;
    if (i > count - 1)
        i = count - 1;
    float di = 0;
    while (i >= 0 && (di = ahead(i)) >= 0)
        i--;
    if (i < 0)
        return 0.0f;  // every sample up to the index lies ahead
    if (i + 1 < count) {
        const float dn = ahead(i + 1);
        // di is negative here, so dn - di stays above zero; di = -1 and dn = 3 give a fraction of
        // 0.25.
        if (dn > 0)
            return (float)(i + 1) + clampf(-di / (dn - di), 0.0f, 1.0f);
    }
    return (float)(i + 1);
}
