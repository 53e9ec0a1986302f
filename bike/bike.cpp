/*
 * Builds, resets and frees a motorcycle with its rider as a set of ODE bodies and joints. Creation
 * copies the type's data into the bike, places the bodies at their rest pose, gives them masses
 * and only then joins them, because ODE measures anchors and axes from where the bodies stand. It
 * ends with the default setup and a reset, the same reset that later puts a used bike back to its
 * start. Every mass passes one check before ODE sees it. All bikes share one physics world, which
 * is made on demand and outlives them.
 */
#include "bike/bike.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike_assets.h"
#include "bike/bike_bodies.h"
#include "bike/collision_shape.h"
#include "bike/line_sample.h"
#include "bike/physics_world.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "foundation/util_alloc.h"
#include "platform/volp_log.h"

// Assets load only while a GL context is current (see bike_assets_load).
bike_asset_hooks bike_assets = {bike_assets_load, bike_assets_release};

namespace {

const float pi_f = 3.14159265358979f;

// The pointer leads into info and holds only as long as info does. An index outside the named
// bodies gives the rider's position.
const float* rest_position(const bike_info* info, int body)
{
    switch (body) {
    case BIKE_FRAME: return info->frame_pos;
    case BIKE_FRONT_WHEEL: return info->front_wheel_pos;
    case BIKE_REAR_WHEEL: return info->rear_wheel_pos;
    case BIKE_STEERING: return info->steering_pos;
    case BIKE_FORK_LOWER: return info->fork_lower_pos;
    case BIKE_SWINGARM: return info->swingarm_pos;
    default: return info->rider_pos;
    }
}

// Written as !(mass > 0) so that zero and negative masses fail; the inertia is a 3 by 4 matrix in
// ODE, hence 12 numbers.
bool mass_finite(const dMass* m)
{
    if (!std::isfinite(m->mass) || !(m->mass > 0))
        return false;
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(m->c[k]))
            return false;
    for (int k = 0; k < 12; k++)
        if (!std::isfinite(m->I[k]))
            return false;
    return true;
}

// The two fork legs, for the steering and the fork lower body alike.
void fork_mass(const bike_info* info, dMass* out)
{
    dMass leg;
    dMassSetZero(out);
    for (int side = 0; side < 2; side++) {
        // Each leg is an upright cylinder (direction 2 is y) with half the mass, moved half the
        // spacing to its side, so the pair stays centred on x = 0.
        dMassSetCylinderTotal(&leg, info->fork_mass / 2.0, 2, info->fork_spacing / 8.0,
                              info->fork_length / 3.0);
        double dx = (side == 0 ? 1 : -1) * (info->fork_spacing / 2.0);
        dMassTranslate(&leg, dx, 0, 0);
        dMassAdd(out, &leg);
    }
    double dy = (double)info->fork_lower_pos[1] - info->steering_pos[1];
    double dz = (double)info->fork_lower_pos[2] - info->steering_pos[2];
    dMatrix3 R;
    // Tilts the upright legs onto the line from the steering to the fork lower body. With dy = -2
    // and dz = -1 the angle is atan(0.5), about 26.6 degrees, which turns the y axis to (0, 0.89,
    // 0.45), parallel to that line.
    dRFromAxisAndAngle(R, 1, 0, 0, atan(dz / dy));
    dMassRotate(out, R);
}

// Two boxes as long as the way from pivot to rear axle, one on each side of the frame. They are
// made along z and then turned onto that line.
void swingarm_mass(const bike_info* info, dMass* out)
{
    double w = info->frame_box[0];
    double dy = (double)info->rear_wheel_pos[1] - info->swingarm_pivot[1];
    double dz = (double)info->rear_wheel_pos[2] - info->swingarm_pivot[2];
    double L = sqrt(dy * dy + dz * dz);
    dMass arm;
    dMassSetZero(out);
    for (int side = 0; side < 2; side++) {
        dMassSetBoxTotal(&arm, info->swingarm_mass, w / 4, w / 4, L);
        dMassTranslate(&arm, (side == 0 ? 1 : -1) * (w / 2), 0, 0);
        dMassAdd(out, &arm);
    }
    dMatrix3 R;
    // A turn by a about x takes the z axis to (0, -sin a, cos a), hence the minus sign. With dy =
    // -0.5 and dz = 2 the angle is about +14 degrees and the arm points to (0, -0.24, 0.97), down
    // towards the axle.
    dRFromAxisAndAngle(R, 1, 0, 0, -atan(dy / dz));
    dMassRotate(out, R);
}

// The bodies must already stand at their rest pose: anchor and axis are world coordinates, which
// ODE converts relative to the attached bodies, and the present pose becomes angle 0. Attaching
// therefore comes first.
void hinge(dJointID j, dBodyID b1, dBodyID b2, const float anchor[3], double ax, double ay,
           double az)
{
    dJointAttach(j, b1, b2);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, ax, ay, az);
}

// Only the counts of the arrays go to 0; their storage stays for the next race and is released in
// bike_free.
void clear_autopilot(autopilot_rider_state* ap)
{
    ap->gates_passed = 0;
    ap->gate_passages.count = 0;
    ap->samples[0].count = 0;
    ap->samples[1].count = 0;
    ap->invalid_bits = 0;
    ap->robot_path.count = 0;
    ap->next_pick_segment = 0;
    ap->path_index = 0;
    ap->last_advance_tick = 0;
    ap->recovery_state = 0;
    ap->personality = 0;
    ap->launch_value = 0;
    ap->previous_throttle = 0;
    // Far before any real tick, where 0 would name the first one.
    ap->last_lean_limit_tick = -1000000;
    for (int i = 0; i < 4; i++)
        ap->picked_ids[i] = 0;
    ap->touch_since = 0;
}

} // namespace

// Works on the caller's mass in place, so m may come back with a moved centre. The first check
// keeps bad numbers away from ODE's own routines, the second looks at the result of the move.
int bike_set_body_mass(dBodyID body, dMass* m)
{
    if (!mass_finite(m)) {
        volp_log("bike: refused a mass of %g slugs\n", (double)m->mass);
        return 0;
    }
    // ODE insists on the centre of mass at the body origin; sums of offset
    // parts leave rounding there, so move it back (c + -c is exactly 0).
    if (m->c[0] != 0 || m->c[1] != 0 || m->c[2] != 0)
        dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    m->c[0] = m->c[1] = m->c[2] = 0;
    // Moving the centre changes the inertia, which could overflow or stop being positive definite;
    // the finite test alone would miss the latter, so dMassCheck looks for it.
    if (!mass_finite(m) || !dMassCheck(m)) {
        volp_log("bike: refused a mass of %g slugs\n", (double)m->mass);
        return 0;
    }
    dBodySetMass(body, m);
    return 1;
}

// The tyre is 16 equal spheres 22.5 degrees apart, from 0 to 337.5, so none is doubled at the full
// turn; sphere 4 sits at (0, 0, ring_radius). The total is hub_mass + tyre_mass. If the sum is
// refused, the body keeps the mass it had.
void bike_wheel_mass(dBodyID body, float ring_radius, float tyre_radius, float tyre_mass,
                     float hub_radius, float hub_mass)
{
    dMass total, part;
    dMassSetSphereTotal(&total, hub_mass, hub_radius);
    for (int i = 0; i < 16; i++) {
        double a = i * (M_PI / 8);
        dMassSetSphereTotal(&part, tyre_mass / 16.0, tyre_radius);
        // (0, R, 0) turned about x by a.
        dMassTranslate(&part, 0, ring_radius * cos(a), ring_radius * sin(a));
        dMassAdd(&total, &part);
    }
    bike_set_body_mass(body, &total);
}

// Reads b->info, so that must be filled first. It overwrites any setup made since but touches
// neither the bodies nor the race state.
void bike_setup_defaults(bike* b)
{
    const bike_info* t = &b->info;
    // At least 3 teeth on either side, so missing data cannot divide by zero: 49 over 13 gives
    // about 3.77, and 49 over 0 counts as 49 over 3.
    float rear = t->rear_teeth > 3 ? t->rear_teeth : 3;
    float front = t->countershaft_teeth > 3 ? t->countershaft_teeth : 3;
    b->final_drive = rear / front;
    b->fork_compression_damping = t->fork_compression_damping;
    b->fork_rebound_damping = t->fork_rebound_damping;
    b->shock_compression_damping = t->shock_compression_damping;
    b->shock_rebound_damping = t->shock_rebound_damping;
    // Fork and shock start midway between the type's two values: 20 and 30 give 25.
    b->fork_spring_rate = (t->fork_spring_rate[0] + t->fork_spring_rate[1]) / 2;
    b->fork_preload = (t->fork_preload[0] + t->fork_preload[1]) / 2;
    b->fork_oil_level = (t->fork_oil_level[0] + t->fork_oil_level[1]) / 2;
    b->shock_spring_rate = (t->shock_spring_rate[0] + t->shock_spring_rate[1]) / 2;
    b->shock_preload = (t->shock_preload[0] + t->shock_preload[1]) / 2;
    b->rider_vertical_spring = 0.5f;
    b->rider_vertical_damping = 0.5f;
    b->rider_forward_spring = 0.5f;
    b->rider_forward_damping = 0.5f;
    b->roll_damping = 60;
    b->leveling = 20;
    b->roll_limit_factor = 10;
    b->roll_limit_angle = pi_f / 4;
    b->steering_damping = 45;
    b->steering_strength = 75;
    b->max_steering_force = 400;
    b->direct_steering = 1;
    b->slow_damping_speed = 0;
    b->slow_damping_factor = 1;
    b->landing_damping_falloff = 0.25f;
    b->landing_damping_factor = 2;
    b->auto_clutch_rpm = 5000;
    b->front_brake_torque = 250;
    b->rear_brake_torque = 250;
    // With a base speed of 15 both arguments are 30; the cap would only act if the base were
    // raised.
    b->max_dab_speed = fminf(bike_dab_base_speed + 15, 30);
    // 0x04 is the value 2 in the two wheelie bits, Front Only; together the flags make 0x0D.
    b->assist_flags = BIKE_ASSIST_STEER_UNLOADED | 0x04 | BIKE_ASSIST_FRONT_ANTILOCK;
}

const float* bike_rest_position(const bike_info* info, int body)
{
    return rest_position(info, body);
}

// The order of the steps matters: info is copied before the asset hook and the masses read it, the
// bodies are placed before the joints are made, and the arrays are set up before the reset clears
// them. The caller owns the result and ends it with bike_free.
bike* bike_create(const char* type_name, int slot, const char* number, const char* gear_texture,
                  const char* helmet_texture, const char* bike_texture,
                  const char* wheel_texture)
{
    int fell_back = 0;
    const bike_info* info = bikeinfo_lookup(type_name, &fell_back);
    if (fell_back)
        msg_printf("bike info for '%.20s' not found using '%.20s' instead",
                   type_name ? type_name : "", info->name);

    bike* b = (bike*)util_xmalloc(sizeof(bike));
    // Whatever the asset hook does not fill in stays null or 0, as on a headless bike.
    memset(b, 0, sizeof *b);

    // Parts: the shapes always (the physics needs them), models and
    // textures through the asset hook.
    bike_parts* p = &b->parts;
    p->frame_shape = shape_instance(info->part_files[BIKE_FILE_FRAME_SHAPE]);
    p->fork_upper_shape = shape_instance(info->part_files[BIKE_FILE_FORK_UPPER_SHAPE]);
    p->fork_lower_shape = shape_instance(info->part_files[BIKE_FILE_FORK_LOWER_SHAPE]);
    p->swingarm_shape = shape_instance(info->part_files[BIKE_FILE_SWINGARM_SHAPE]);
    p->rider_shape = shape_instance(info->part_files[BIKE_FILE_RIDER_SHAPE]);
    p->front_wheel_shape = shape_instance(info->part_files[BIKE_FILE_FRONT_WHEEL_SHAPE]);
    p->rear_wheel_shape = shape_instance(info->part_files[BIKE_FILE_REAR_WHEEL_SHAPE]);
    // Seven characters and the terminator fill the field: "12345678" is kept as "1234567".
    snprintf(b->number, sizeof b->number, "%.7s", number ? number : "");
    b->gear_texture_name = gear_texture ? strpool_intern(gear_texture) : nullptr;
    b->helmet_texture_name = helmet_texture ? strpool_intern(helmet_texture) : nullptr;
    b->bike_texture_name = bike_texture ? strpool_intern(bike_texture) : nullptr;
    b->wheel_texture_name = wheel_texture ? strpool_intern(wheel_texture) : nullptr;
    b->info = *info;
    if (bike_assets.load)
        bike_assets.load(b, gear_texture, helmet_texture, bike_texture, wheel_texture);
    // From here on t is the bike's own copy, no longer the entry that the lookup returned.
    const bike_info* t = &b->info;
    b->engine_inertia = t->engine_inertia;

    if (!physics.world)
        physics_world_create();
    dWorldID world = physics.world;
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        b->bodies[i] = dBodyCreate(world);
    // Wheels spin fast, and ODE's finite rotation mode keeps a quick turn accurate where the
    // default small-angle update drifts.
    dBodySetFiniteRotationMode(b->bodies[BIKE_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b->bodies[BIKE_REAR_WHEEL], 1);
    static const int place_order[BIKE_BODY_COUNT] = {BIKE_STEERING, BIKE_FORK_LOWER,
        BIKE_SWINGARM, BIKE_FRAME, BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL, BIKE_RIDER};
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        int body = place_order[i];
        const float* pos = rest_position(t, body);
        dBodySetPosition(b->bodies[body], pos[0], pos[1], pos[2]);
        dMatrix3 I;
        dRSetIdentity(I);
        dBodySetRotation(b->bodies[body], I);
    }

    dMass m;
    // The frame carries two thirds of the rider and the upper body below the other third: of 6
    // slugs, 4 go here and 2 there.
    dMassSetBoxTotal(&m, t->frame_mass + t->rider_mass * 2.0f / 3.0f, t->frame_box[0],
                     t->frame_box[1], t->frame_box[2]);
    bike_set_body_mass(b->bodies[BIKE_FRAME], &m);
    fork_mass(t, &m);
    bike_set_body_mass(b->bodies[BIKE_STEERING], &m);
    // Filled anew, since bike_set_body_mass may have changed m.
    fork_mass(t, &m);
    bike_set_body_mass(b->bodies[BIKE_FORK_LOWER], &m);
    swingarm_mass(t, &m);
    bike_set_body_mass(b->bodies[BIKE_SWINGARM], &m);
    dMassSetSphereTotal(&m, t->rider_mass / 3.0f, 1);
    bike_set_body_mass(b->bodies[BIKE_RIDER], &m);
    bike_wheel_mass(b->bodies[BIKE_FRONT_WHEEL], t->front_ring_radius, t->front_tyre_radius,
                    t->front_tyre_mass, t->front_hub_radius, t->front_hub_mass);
    bike_wheel_mass(b->bodies[BIKE_REAR_WHEEL], t->rear_ring_radius, t->rear_tyre_radius,
                    t->rear_tyre_mass, t->rear_hub_radius, t->rear_hub_mass);

    // The contacts use the same ring and tyre radii as the wheel masses, and their axle is the x
    // axis the wheel hinges turn about.
    wheel_contact* wc[2] = {&b->front_contact, &b->rear_contact};
    for (int w = 0; w < 2; w++) {
        wc[w]->body = b->bodies[w == 0 ? BIKE_FRONT_WHEEL : BIKE_REAR_WHEEL];
        wc[w]->axle[0] = 1;
        wc[w]->axle[1] = 0;
        wc[w]->axle[2] = 0;
        wc[w]->ring_radius = w == 0 ? t->front_ring_radius : t->rear_ring_radius;
        wc[w]->tube_radius = w == 0 ? t->front_tyre_radius : t->rear_tyre_radius;
    }

    dBodyID* bd = b->bodies;
    dJointID* j = b->joints;
    // Points from the fork lower body up to the steering and serves both the steering hinge and
    // the fork slider, so steering turns about the line the fork slides on. ODE brings it to unit
    // length.
    float steer_axis[3] = {t->steering_pos[0] - t->fork_lower_pos[0],
                           t->steering_pos[1] - t->fork_lower_pos[1],
                           t->steering_pos[2] - t->fork_lower_pos[2]};

    // No joint group is given, so each joint must be destroyed by itself, as bike_free does.
    j[BIKE_JOINT_FRONT_AXLE] = dJointCreateHinge(world, nullptr);
    hinge(j[BIKE_JOINT_FRONT_AXLE], bd[BIKE_FORK_LOWER], bd[BIKE_FRONT_WHEEL],
          t->front_wheel_pos, 1, 0, 0);

    j[BIKE_JOINT_REAR_AXLE] = dJointCreateHinge(world, nullptr);
    hinge(j[BIKE_JOINT_REAR_AXLE], bd[BIKE_SWINGARM], bd[BIKE_REAR_WHEEL], t->rear_wheel_pos,
          1, 0, 0);

    j[BIKE_JOINT_STEERING_HEAD] = dJointCreateHinge(world, nullptr);
    hinge(j[BIKE_JOINT_STEERING_HEAD], bd[BIKE_STEERING], bd[BIKE_FRAME], t->steering_pos,
          steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetHingeParam(j[BIKE_JOINT_STEERING_HEAD], dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j[BIKE_JOINT_STEERING_HEAD], dParamHiStop, M_PI / 4);

    j[BIKE_JOINT_FORK] = dJointCreateSlider(world, nullptr);
    dJointAttach(j[BIKE_JOINT_FORK], bd[BIKE_STEERING], bd[BIKE_FORK_LOWER]);
    dJointSetSliderAxis(j[BIKE_JOINT_FORK], steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(j[BIKE_JOINT_FORK], dParamBounce, 0);
    // The rest pose is position 0 and the fully extended fork. The steering body moving down
    // towards the lower one counts as negative, so a travel of 1 allows -1 to 0.
    dJointSetSliderParam(j[BIKE_JOINT_FORK], dParamLoStop, -t->fork_travel);
    dJointSetSliderParam(j[BIKE_JOINT_FORK], dParamHiStop, 0);

    j[BIKE_JOINT_SWINGARM_PIVOT] = dJointCreateHinge(world, nullptr);
    hinge(j[BIKE_JOINT_SWINGARM_PIVOT], bd[BIKE_SWINGARM], bd[BIKE_FRAME], t->swingarm_pivot, 1,
          0, 0);
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM_PIVOT], dParamBounce, 0);
    // As with the fork, the rest pose is one end of the range; the swingarm can only turn away
    // from it to the negative side, by at most swingarm_travel.
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM_PIVOT], dParamLoStop, -t->swingarm_travel);
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM_PIVOT], dParamHiStop, 0);

    j[BIKE_JOINT_RIDER] = dJointCreateHinge2(world, nullptr);
    dJointAttach(j[BIKE_JOINT_RIDER], bd[BIKE_RIDER], bd[BIKE_FRAME]);
    // The anchor lies far off along z, so turning about it moves the rider on an almost straight
    // path: a rise of 0.5 at a distance of about 50 is a turn of only 0.01 radians.
    dJointSetHinge2Anchor(j[BIKE_JOINT_RIDER], 0, t->rider_pos[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j[BIKE_JOINT_RIDER], axis1, axis2);
    // Equal stops at 0 lock the turn about axis1; the one about axis2, the x axis, stays free.
    dJointSetHinge2Param(j[BIKE_JOINT_RIDER], dParamLoStop, 0);
    dJointSetHinge2Param(j[BIKE_JOINT_RIDER], dParamHiStop, 0);

    // ODE writes each joint's forces into the bike at every step, so the bike must keep its
    // address and outlive its joints.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        dJointSetFeedback(j[i], &b->feedback[i]);

    util_array_init(&b->ap.gate_passages, (int)sizeof(int));
    util_array_init(&b->ap.samples[0], (int)sizeof(line_sample));
    util_array_init(&b->ap.samples[1], (int)sizeof(line_sample));
    util_array_init(&b->ap.robot_path, (int)sizeof(line_sample));

    bike_setup_defaults(b);
    // Summed from what ODE holds, not from info, so a body whose mass was refused counts with the
    // mass it still has.
    float total = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dMass bm;
        dBodyGetMass(bd[i], &bm);
        total += (float)bm.mass;
    }
    b->total_mass = total;
    bike_reset(b);
    b->slot = slot;
    return b;
}

// Masses, setup, slot and skin names are left as they are, so a bike can be reset between races
// without being built again.
void bike_reset(bike* b)
{
    const bike_info* t = &b->info;
    dMatrix3 I;
    dRSetIdentity(I);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const float* pos = rest_position(t, i);
        dBodySetPosition(body, pos[0], pos[1], pos[2]);
        dBodySetRotation(body, I);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
        // Forces added since the last step would otherwise push the bike in its first step after
        // the reset.
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }

    clear_autopilot(&b->ap);
    memset(&b->inputs, 0, sizeof b->inputs);
    b->clutch_windup = 0;
    b->engine_speed = 0;
    b->recovery_counter = 0;
    b->finished = 0;
    b->stall_flag = 0;
    b->crash_timer = 0;
    b->crash_ticks = 0;
    // Tick 0 is a real tick, so -1 stands for no meeting yet; the statue tick below works the same
    // way.
    b->last_pair_tick = -1;
    b->pair_release = 0;
    b->last_statue_tick = -1;
    b->statue_release = 0;
    // A factor, so 1 is its neutral value, not 0.
    b->landing_damping_mult = 1;
    memset(b->rider_vel_ring, 0, sizeof b->rider_vel_ring);

    // The rider sits at his rest point on the frame, turned with it, and is
    // attached again whatever a crash did to the joint.
    bike_attach_rider(b);

    // Taken after the rider is attached, which may move him, so the first step sees no jump from
    // an older position.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++)
            b->prev_pos[i][k] = (float)p[k];
    }
    // Clears the joint forces of the last step before the reset, which would otherwise be read
    // until ODE writes new ones.
    memset(b->feedback, 0, sizeof b->feedback);
}

// Null is allowed. The asset hook goes first, while the parts are still whole, and joints go
// before the bodies they hold. The physics world and the pooled skin names stay.
void bike_free(bike* b)
{
    if (!b)
        return;
    if (bike_assets.release)
        bike_assets.release(b);
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        dJointDestroy(b->joints[i]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodyDestroy(b->bodies[i]);
    util_array_free(&b->ap.gate_passages);
    util_array_free(&b->ap.samples[0]);
    util_array_free(&b->ap.samples[1]);
    util_array_free(&b->ap.robot_path);
    bike_parts* p = &b->parts;
    // The shapes are this bike's own instances, all seven made in bike_create; models and textures
    // belong to their caches and are left to the release hook.
    collision_shape* shapes[7] = {p->frame_shape, p->fork_upper_shape, p->fork_lower_shape,
                                  p->swingarm_shape, p->rider_shape, p->front_wheel_shape,
                                  p->rear_wheel_shape};
    for (collision_shape* s : shapes)
        shape_free(s);
    free(b);
}
