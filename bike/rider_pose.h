#pragma once
#include "bike/vec3f.h"
// The rider's drawn pose from the bodies of one bike: elbows and knees by
// two-bone inverse kinematics, the head frame, the feet on the pegs, dabbing
// or flying off in a crash, and the bone frames of the skinned figure. It
// reads the bodies through ODE and changes nothing, so the drawing and the
// simulation (the crash start takes the foot targets) can both call it.
// Side 1 is the rider's left (the type's first hand, hip, grip and peg
// point), side 2 his right. Every result is finite for finite bodies.

struct bike;

enum {
    RIDER_BONE_FOREARM_1,
    RIDER_BONE_FOREARM_2,
    RIDER_BONE_UPPER_ARM_1,
    RIDER_BONE_UPPER_ARM_2,
    RIDER_BONE_SHIN_1,
    RIDER_BONE_SHIN_2,
    RIDER_BONE_THIGH_1,
    RIDER_BONE_THIGH_2,
    RIDER_BONE_TORSO, // filled by the bike drawing
    RIDER_BONE_COUNT
};

// Pivot (world point) and rotation (three vectors in storage order) of each
// bone of the skinned rider.
struct rider_bones {
    v3 pivot[RIDER_BONE_COUNT];
    v3 axes[RIDER_BONE_COUNT][3];
};

struct rider_head_pose {
    v3 position;
    v3 axes[3]; // columns of the rotation: side, up, look
};

struct rider_feet {
    v3 point[2];
    float weight[2]; // 0 the foot on its peg, 1 fully at its ground or crash target
};

// The middle joint (elbow or knee) of a limb from root with bones of the
// two lengths reaching for target, bent toward pole. The limb never
// straightens beyond 0.95 of its reach; a target closer than the bones'
// difference folds it; without a usable pole it bends in a direction of its
// own choosing.
v3 rider_ik_two_bone(v3 root, float upper, v3 target, float lower, v3 pole);

// Ticks since the crash began as the pose reads them: 0 riding, 1 on the
// crash's first tick, growing while the crash lasts, and falling with the
// crash timer over its last ticks so that the feet go back to the pegs
// before the rider is put back on the seat.
int rider_crash_ticks(const bike* b);

rider_head_pose rider_head_frame(const bike* b);
rider_feet rider_foot_targets(const bike* b);
// Entries 0 to 3 (arms) and 4 to 7 (legs) of the bone records.
void rider_pose_arms(const bike* b, rider_bones* out);
void rider_pose_legs(const bike* b, rider_bones* out);
