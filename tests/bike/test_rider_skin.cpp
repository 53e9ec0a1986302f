// The skinning contract between rv_bikegen and the drawing: the staged
// rider at the rest pose skins back onto itself, posed bones move the
// limbs' vertices with their bones, and the arrays stay finite.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike.h"
#include "bike/rider_skin.h"
#include "bike/support/bike_test_util.h"
#include "foundation/model.h"

using namespace bike_test;

namespace {

float max_rest_error(model* m)
{
    float worst = 0;
    const int n = m->vertex_count;
    for (int i = 0; i < 3 * n; i++)
        worst = fmaxf(worst, fabsf(m->positions[i] - m->positions[3 * n + i]));
    return worst;
}

}  // namespace

TEST(RiderSkin, TheRestPoseSkinsBackOntoTheModel)
{
    use_stage_data();
    world_ready();
    bike* b = bike_create("yz250f(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    model* m = model_load("@rider_body.qd");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->weights_per_vertex, RIDER_BONE_COUNT);
    // bike_create leaves the bike at the rest pose.
    rider_bones now;
    rider_all_bones(b, &now);
    float pos[3], rot[9];
    bike_body_pose_of(b, pos, rot);
    float pivots[27], translations[27], matrices[81];
    rider_skin_arrays(&now, rider_rest_bones(&b->info), pos, rot, pivots, translations, matrices);
    model_skin(m, pivots, translations, matrices, RIDER_BONE_COUNT);
    EXPECT_LT(max_rest_error(m), 1e-4f);

    // Moved and turned about the vertical as a whole (the elbows follow the
    // shoulders' heights in the world, so no roll), the figure stays as it
    // is in the rider body's coordinates.
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, 0.7);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dVector3 q;
        dMultiply0_331(q, R, p);
        dBodySetPosition(b->bodies[i], q[0] + 50, q[1] + 3, q[2] - 20);
        dBodySetRotation(b->bodies[i], R);
    }
    rider_all_bones(b, &now);
    bike_body_pose_of(b, pos, rot);
    rider_skin_arrays(&now, rider_rest_bones(&b->info), pos, rot, pivots, translations, matrices);
    model_skin(m, pivots, translations, matrices, RIDER_BONE_COUNT);
    EXPECT_LT(max_rest_error(m), 1e-3f);
    for (float v : matrices)
        EXPECT_TRUE(std::isfinite(v));

    // Steering turns the bar: the hands follow, the figure changes.
    dMatrix3 S;
    dRFromAxisAndAngle(S, 0, 1, 0, 0.5);
    dMatrix3 RS;
    dMultiply0_333(RS, R, S);
    dBodySetRotation(b->bodies[BIKE_STEERING], RS);
    rider_all_bones(b, &now);
    rider_skin_arrays(&now, rider_rest_bones(&b->info), pos, rot, pivots, translations, matrices);
    model_skin(m, pivots, translations, matrices, RIDER_BONE_COUNT);
    EXPECT_GT(max_rest_error(m), 0.1f);
    model_free(m);
    bike_free(b);
}
