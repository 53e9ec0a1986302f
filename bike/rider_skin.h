#pragma once
#include <ode/ode.h>

#include "bike/rider_pose.h"
// The skinned rider: the contract between the model tool that builds the
// rider's skinned models and the drawing that poses them, and the drawn
// pose (the rider leaning back near the bar) computed apart from the
// simulation.
//
// Skinning contract. The rider body, first-person body and rider plate are
// "QD2 9 rider" models: nine weights per vertex, in the bone order of
// rider_pose.h (forearms, upper arms, shins, thighs, torso). Their rest
// vertices are in the rider body's own coordinates with the bike at its rest
// pose, as bike_create leaves it: every body at its type position and
// unrotated, so the rider body's coordinates are the bike's coordinates less
// the type's rider position. The rest frame of bone j is what the pose
// functions give for that rest bike (rider_rest_bones), pivot r_j and axes
// A0_j (columns: its three vectors), in those same coordinates. Drawn, with
// bone j at world pivot P_j and axes A_j and the rider body at position Q and
// rotation R, a rest vertex v goes to
//     R^T (A_j A0_j^T (v - r_j) + P_j - Q)
// in the rider body's coordinates: model_skin's pivot r_j, translation
// R^T (P_j - Q) and matrix R^T A_j A0_j^T; the model is then drawn under
// the rider body's pose. So a figure at rest is drawn exactly as modelled.

struct bike;
struct bike_info;

// Entry 8, the torso: pivot at the mid-hip point (0, hip 1 y, hip 1 z), axes
// the rider body's x, the spine toward the mid-shoulder point, and their
// cross product.
void rider_torso_bone(const bike* b, rider_bones* out);
// All nine bones (arms, legs, torso) of a bike as its bodies stand.
void rider_all_bones(const bike* b, rider_bones* out);

// The rest frames of the type, in the rider body's coordinates (cached per
// type).
const rider_bones* rider_rest_bones(const bike_info* info);

// The arrays model_skin takes (3, 3 and 9 floats per bone; matrices by
// columns) from the bones in world coordinates, the rest frames and the
// pose the model is drawn under (position, row-major rotation).
void rider_skin_arrays(const rider_bones* now, const rider_bones* rest, const float pos[3],
                       const float rot[9], float pivots[27], float translations[27],
                       float matrices[81]);

// The rider as drawn: the rider body leans back by t (0..1) when his
// shoulders come within 1.25 ft of the bar, then the bones and the head
// frame from that pose. Nothing of the bike or the simulation changes.
struct rider_drawn_pose {
    float lean;          // t
    float pos[3];        // the rider body's drawn position
    float rot[9];        // and rotation, row-major
    rider_bones bones;
    rider_head_pose head;
};
// The rider body's pose (position, row-major rotation) as the skinning
// takes it.
void bike_body_pose_of(const bike* b, float pos[3], float rot[9]);
// The closeness t of the rider's shoulders to the bar.
float rider_bar_lean(const bike* b);
void rider_drawn_pose_of(const bike* b, rider_drawn_pose* out);
