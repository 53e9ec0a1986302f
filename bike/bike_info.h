#pragma once
// Built-in bike types. Coordinates describe the bike standing upright at the
// origin facing -z (x the rider's right, z toward the rear wheel), in feet;
// masses in slugs.

enum {
    BIKE_TORQUE_POINTS = 50, // at 0, 500, 1000 ... 24500 rpm
    BIKE_GEARS = 6,
    BIKE_PART_FILES = 23,
};

// Index of each part file name in bike_info::part_files.
enum bike_part_file {
    BIKE_FILE_FRAME_MODEL,
    BIKE_FILE_FRAME_SHAPE,
    BIKE_FILE_BIKE_TEXTURE,
    BIKE_FILE_FORK_UPPER_MODEL,
    BIKE_FILE_FORK_UPPER_SHAPE,
    BIKE_FILE_FORK_LOWER_MODEL,
    BIKE_FILE_FORK_LOWER_SHAPE,
    BIKE_FILE_SWINGARM_MODEL,
    BIKE_FILE_SWINGARM_SHAPE,
    BIKE_FILE_FRONT_WHEEL_MODEL,
    BIKE_FILE_FRONT_WHEEL_SHAPE,
    BIKE_FILE_REAR_WHEEL_MODEL,
    BIKE_FILE_REAR_WHEEL_SHAPE,
    BIKE_FILE_WHEEL_TEXTURE,
    BIKE_FILE_HEAD_MODEL,
    BIKE_FILE_HEAD_TEXTURE,
    BIKE_FILE_RIDER_BODY_MODEL,
    BIKE_FILE_RIDER_BODY_FP_MODEL,
    BIKE_FILE_RIDER_SHAPE,
    BIKE_FILE_RIDER_BODY_TEXTURE,
    BIKE_FILE_SIDE_PLATES_MODEL,
    BIKE_FILE_FRONT_PLATE_MODEL,
    BIKE_FILE_RIDER_PLATE_MODEL,
};

struct bike_info {
    const char* name;       // none marks the end of bike_info_list
    const char* bike_class; // "50", "125", "250", "250f" or "450f"

    float front_wheel_pos[3];
    float front_ring_radius; // circle on which the tyre's spheres sit
    float front_tyre_radius; // tyre cross-section
    float front_tyre_mass;
    float front_hub_radius;
    float front_hub_mass;
    float rear_wheel_pos[3];
    float rear_ring_radius;
    float rear_tyre_radius;
    float rear_tyre_mass;
    float rear_hub_radius;
    float rear_hub_mass;

    float frame_pos[3];
    float frame_mass; // without the rider's share
    float frame_box[3];
    float steering_pos[3]; // steering body centre and steering hinge anchor
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];
    float fork_spacing;
    float fork_length;
    float fork_mass; // given to the steering body and again to the fork lower
    float fork_spring_rate[2]; // softest, stiffest (lb/ft)
    float fork_preload[2];
    float fork_oil_level[2]; // air gap above the oil
    float fork_compression_damping;
    float fork_rebound_damping;
    float fork_travel;
    float swingarm_mass; // per side
    float shock_spring_rate[2];
    float shock_preload[2];
    float shock_compression_damping;
    float shock_rebound_damping;
    float swingarm_travel; // radians
    float linkage_ratio[2]; // at the top and at the bottom of the travel

    float primary_ratio;
    float countershaft_teeth;
    float rear_teeth;
    float gear_ratios[BIKE_GEARS]; // <= 0: the gear does not exist
    float engine_inertia;
    float clutch_stiffness;
    float clutch_slip_damping;
    float closed_torque[BIKE_TORQUE_POINTS];
    float open_torque[BIKE_TORQUE_POINTS];
    float shift_rpm[3]; // downshift, upshift, a third mark nobody reads

    float rider_slide_dir[3];
    float rider_pos[3];
    float rider_slide_range[2]; // offsets at packed byte 0 and 255
    float rider_mass;

    const char* part_files[BIKE_PART_FILES];

    float head_point[3];        // rider body frame
    float hand_points[2][3];    // rider body frame, left then right
    float hip_points[2][3];     // rider body frame
    float grip_points[2][3];    // steering body frame
    float peg_points[2][3];     // frame body frame
    float limb_lengths[4];      // upper arm, forearm, thigh, shin
    const float (*rider_skeleton)[3]; // ten points shared by every type
};

// The 33 types, newest first, ended by an entry whose name is none.
extern const bike_info bike_info_list[];
enum { BIKE_INFO_COUNT = 33 };

// First entry whose name equals the text exactly, or none.
const bike_info* bikeinfo_find(const char* name);
// The type bike_create takes for a name: the exact match, else the first
// whose name contains "125" (names with "125") or "250f", else the first.
// *fell_back is set to 1 when the name had no exact match.
const bike_info* bikeinfo_lookup(const char* name, int* fell_back);
// Number of gears (ratios above 0, counted from first gear).
int bikeinfo_gear_count(const bike_info* info);
