/*
 * Builds what the autopilot tests run against: a temporary track folder with its gates, straight
 * recorded lines, a captured log and a small physics bike. The folder and log fixtures work
 * through process-wide state, namely environment variables, the track list, the loaded gates and
 * the log, so two of the same kind should not be alive together. The line helpers act on the gate
 * table the folder fixture has loaded, so it has to exist first. The bike stands apart, with a
 * physics world of its own.
 */
#include "autopilot/support/autopilot_test_util.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "autopilot/lines_store.h"
#include "bike/bike.h"
#include "foundation/data_file.h"
#include "foundation/util_array.h"
#include "platform/volp_log.h"
#include "track/track_folder.h"

namespace ap_test {

track_folder_fixture::track_folder_fixture(const std::string& gates, const std::string& n) : name(n)
{
    user = root_.path() + "/xdg/Rutvane";
    home = root_.path() + "/home";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", (root_.path() + "/xdg").c_str(), 1);
    setenv("RV_HOME", home.c_str(), 1);
    rv_write_file(home_file("terrain.hf"), "7 2 0 10\n");
    if (!gates.empty())
        rv_write_file(home_file("timing_gates"), gates);
    // The variables and files have to be in place before the reset and the list build, which look
    // for the track by name.
    fs_reset_for_test();
    track_list_build();
    const int at = track_list_find(name.c_str());
    // Stays null when the list does not have the track, so a test can check for that.
    track_dir = at >= 0 ? track_list_dir(at) : nullptr;
    reread_gates();
    lines_file_names.in_memory = -1;
}

track_folder_fixture::~track_folder_fixture()
{
    track_free_timing_gates();
    track_dir = nullptr;
    lines_file_names.in_memory = -1;
    lines_learning = 0;
    fs_reset_for_test();
}

// Resets the file lookup after writing but does not parse anything; after replacing timing_gates,
// call reread_gates as well.
void track_folder_fixture::put(const std::string& file, const std::string& bytes)
{
    rv_write_file(home_file(file), bytes);
    fs_reset_for_test();
}

void track_folder_fixture::reread_gates()
{
    track_read_timing_gates(("@" + name + "/timing_gates").c_str());
}

std::string straight_gates(int checkpoints, const std::string& first, const std::string& lap)
{
    std::string t = "startinggate:\n[0 0 0] -1.570796\ncheckpoints:\n";
    // Checkpoints stand 20 apart along x, starting at 20: three of them lie at x 20, 40 and 60.
    for (int i = 0; i < checkpoints; i++)
        t += "4 [" + std::to_string(20 * (i + 1)) + " 0 0] [1 0 0]\n";
    return t + "firstlap:\n" + first + "\nnormallap:\n" + lap + "\n";
}

// Sample i lies i steps from the start: x0 = 5 and dx = 2 give x 5, 7, 9. Height and speed are the
// same throughout.
std::vector<line_sample> straight_samples(int count, float x0, float z0, float dx, float dz, float v)
{
    std::vector<line_sample> s;
    for (int i = 0; i < count; i++)
        s.push_back({x0 + dx * i, 1.5f, z0 + dz * i, v, 0.0f});
    return s;
}

void set_line(autopilot_line* slot, const std::vector<line_sample>& samples, int time1, int time2, int tested,
              int sum1, int sum2, int stalls)
{
    lines_store_line(slot, samples.data(), (int)samples.size(), time1, time2);
    // Set after the store, so the test's figures stand whatever the store left in these fields.
    slot->tested = tested;
    slot->sum1 = sum1;
    slot->sum2 = sum2;
    slot->stalls = stalls;
}

int lines_in_row(int row)
{
    const autopilot_line* slots = autopilot_row_slots(row);
    int n = 0;
    // A row without slots gives a null pointer and counts as 0.
    for (int k = 0; slots && k < TRACK_LINES_PER_SEGMENT; k++)
        n += slots[k].sample_count > 0;
    return n;
}

void clear_table()
{
    // The table is one flat array, TRACK_LINES_PER_SEGMENT slots for each row.
    const int n = autopilot_segment_rows() * TRACK_LINES_PER_SEGMENT;
    for (int i = 0; i < n; i++)
        track_line_reset(&track_gates.lines[i]);
}

log_capture::log_capture()
{
    setenv("VOLP_LOGFILE", (dir_.path() + "/log.txt").c_str(), 1);
    volp_log_close();
    volp_log_reset_for_test();
}

log_capture::~log_capture()
{
    volp_log_close();
    unsetenv("VOLP_LOGFILE");
    volp_log_reset_for_test();
}

std::string log_capture::text()
{
    // Closed before reading so that buffered lines reach the file; logging is then set up again,
    // so a test can go on and call this repeatedly.
    volp_log_close();
    std::string t = rv_read_file(dir_.path() + "/log.txt");
    setenv("VOLP_LOGFILE", (">>" + dir_.path() + "/log.txt").c_str(), 1);
    volp_log_reset_for_test();
    return t;
}

test_bike::test_bike()
{
    dInitODE2(0);
    world_ = dWorldCreate();
    // Zeroed memory leaves the bodies and joints not made here as null pointers.
    b_ = (bike*)calloc(1, sizeof(bike));
    dMass m;
    dMassSetSphereTotal(&m, 10, 1);
    for (int i : {BIKE_FRAME, BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL, BIKE_STEERING}) {
        b_->bodies[i] = dBodyCreate(world_);
        dBodySetMass(b_->bodies[i], &m);
    }
    // The steering head, for the drive controller's servo.
    dJointID head = dJointCreateHinge(world_, nullptr);
    // Attached before the axis is set, since ODE stores a hinge axis relative to the joint's
    // bodies.
    dJointAttach(head, b_->bodies[BIKE_STEERING], b_->bodies[BIKE_FRAME]);
    dJointSetHingeAxis(head, 0, 1, 0);
    b_->joints[BIKE_JOINT_STEERING_HEAD] = head;
    util_array_init(&b_->ap.gate_passages, (int)sizeof(int));
    util_array_init(&b_->ap.samples[0], (int)sizeof(line_sample));
    util_array_init(&b_->ap.samples[1], (int)sizeof(line_sample));
    util_array_init(&b_->ap.robot_path, (int)sizeof(line_sample));
    // Far in the past, because the zero from calloc would look like a lean limit at tick 0.
    b_->ap.last_lean_limit_tick = -1000000;
}

// The arrays go before the struct that holds them. Destroying the world also destroys its bodies
// and the hinge.
test_bike::~test_bike()
{
    util_array_free(&b_->ap.gate_passages);
    util_array_free(&b_->ap.samples[0]);
    util_array_free(&b_->ap.samples[1]);
    util_array_free(&b_->ap.robot_path);
    free(b_);
    dWorldDestroy(world_);
}

// The heading may have any length except zero, which would divide by zero. Heading (3, 4) at v =
// 10 becomes (0.6, 0.8) and a velocity of (6, 0, 8).
void test_bike::place(float x, float y, float z, float hx, float hz, float v, bool airborne)
{
    const float l = sqrtf(hx * hx + hz * hz);
    hx /= l;
    hz /= l;
    // A turn by angle a about y takes -z to (-sin a, 0, -cos a), hence both minus signs: heading
    // +x gives a = -90 degrees.
    dMatrix3 R;
    // The frame's forward axis is its -z.
    dRFromAxisAndAngle(R, 0, 1, 0, atan2(-hx, -hz));
    for (int i : {BIKE_FRAME, BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL, BIKE_STEERING}) {
        dBodySetPosition(b_->bodies[i], x, y, z);
        dBodySetRotation(b_->bodies[i], R);
        dBodySetLinearVel(b_->bodies[i], hx * v, 0, hz * v);
    }
    // Nothing collides here, so the contact depths are written by hand: above zero for wheels on
    // the ground, zero in the air.
    b_->front_contact.contact.depth = airborne ? 0.0f : 0.1f;
    b_->rear_contact.contact.depth = airborne ? 0.0f : 0.1f;
}

}  // namespace ap_test
