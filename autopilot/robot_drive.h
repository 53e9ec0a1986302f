#pragma once
// The robot drive controller: one tick of normal driving along the robot's
// path (target point and speed, keeping clear of other riders, lean limited
// by bank and grip, jump preparation, roll-rate steering, pedals), and the
// small operations the line follower also calls (launch, pedals). The path
// position, autopilot_path_index_ahead, is in autopilot_drive.h.
#include "bike/vec3f.h"

struct bike;

// The velocity frame of a rider: z = -v/|v| ((0, 0, 1) at rest), y up,
// x = (z.z, 0, -z.x).
struct autopilot_vframe {
    v3 x, y, z;
};
autopilot_vframe autopilot_velocity_frame(v3 velocity);

// One tick of normal driving (recovery state 0).
void autopilot_drive(bike* b);
// The same toward `aim` (nullptr: the path's own target) at no more than
// `cap` ft/s, without the switch into riding back, keeping its distance
// behind the rider ahead or not: riding back rejoins its line with the
// normal lean control and speed limits, and gives way only to a rider it
// touches (in a jam of robots riding back each kept its distance behind
// another and none moved).
void autopilot_drive_at(bike* b, const v3* aim, float cap, bool keep_distance);
// The first 2 s after the launch moment (x seconds since it): the clutch
// engagement it set.
float autopilot_launch(bike* b, float x);
// Pedals and clutch toward the target speed at speed v.
void autopilot_speed_control(bike* b, float v, float target);

// The turn radius that reaches the target from the current turning circle
// (radius x, signed: positive to the right); +-10 for a target behind.
float autopilot_turn_radius(const bike* b, float x, v3 target, const autopilot_vframe& f);
// The same for a target at lateral offset l and distance ahead F.
float autopilot_turn_radius_lf(float x, float l, float F);
// Corner k = centre + X a_k + Z b_k, (a, b) = (x0, z0), (x0, z1), (x1, z1),
// (x1, z0); edge k runs from corner k to corner k+1.
void autopilot_box_corners(v3 out[4], v3 centre, const autopilot_vframe& f, float x0, float z0, float x1,
                           float z1);
// 1 when the robot's box and the other's cross, same-index edges only.
int autopilot_boxes_cross(const v3 a[4], const v3 b[4]);
// Whether `other` lies in the robot's box ahead of it: within 2 ft of its
// line of travel and up to 4 + v ft ahead.
int autopilot_in_lane_ahead(v3 P, const autopilot_vframe& f, float v, v3 other);
// The nearest rider of the rider table ahead of the robot whose box crosses
// its own or who rides in its lane ahead: the one it keeps its distance to.
const bike* autopilot_rider_to_follow(const bike* b);
// The target speed behind another rider.
float autopilot_follow_speed_cap(bike* b, float turn_radius, const autopilot_vframe& f, float v, float target,
                                 const bike* other);
// Its rule: t seconds since the drop, d the distance between the frames,
// s_o the other's speed across the line to the robot's turning centre
// (0 when not along the robot's way); *slowed set when the robot slows for
// a rider still ahead beyond the following distance.
float autopilot_follow_rule(float t, float d, float s_o, float v, float target, int* slowed);
// The following distance t seconds after the drop.
float autopilot_follow_distance(float t);

// The current turn radius from speed, load and lean (+-1e6 when upright).
float autopilot_current_radius(float v, float load, float lean);
// The time to the jump at sample `jump` from sample ia (samples 0.25 s
// apart) at distance d and speed v; 1e6 for no jump.
float autopilot_time_to_jump(int jump, int ia, float distance, float v);
// 1 when the robot rides across its path more than 10 ft from sample ia,
// its heading more than 45 degrees off the path's: no jump is readied then.
int autopilot_crossing_line(const bike* b, int ia);
// Throttle smoothing: rises at once and falls 1/32 a tick, or for 0.125 s
// after a lean limit falls at once and rises 1/32 a tick.
float autopilot_throttle_slew(float c, float previous, int limited_recently);
