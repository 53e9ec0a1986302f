/*
 * Prepares the shared state of the replay tests, makes and removes files under the user's data
 * folder, builds replay texts, and steers bikes toward their gates. replay_ready connects the
 * stage data, race and replay hooks before it chooses a track and clears old recording and
 * playback. The file helpers all build their paths from user_dir, while replay_text simply joins
 * pieces such as the bytes made by records. drive_toward_next_gate reads the bike's pose and the
 * gates it has passed, then writes its inputs, so it has to be called again as the bike moves.
 */
#include "game/support/replay_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "foundation/data_file.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "game/support/race_test_util.h"
#include "platform/support/test_files.h"
#include "track/timing_gates.h"

namespace replay_test {

// The ASSERT leaves this function alone when the track is missing: the clearing below is then
// skipped and the calling test carries on.
void replay_ready()
{
    race_test::use_stage_game();
    replay_install_race_hooks();
    ASSERT_TRUE(race_test::choose_track("hollowcrest"));
    demo_close_playback();
    demo_end_record();
    demo_clear_riders();
    demo_set_replay_to_play(nullptr);
    demo_set_name(nullptr);
    replay_accurate_skip = 0;
}

std::string user_dir()
{
    // A null folder becomes an empty string, which gets no slash, so relative names then resolve
    // against the working directory.
    const char* d = fs_data_dir(0);
    std::string s = d ? d : "";
    if (!s.empty() && s.back() != '/')
        s += "/";
    return s;
}

void write_user_file(const std::string& rel, const std::string& bytes)
{
    std::string path = user_dir() + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the record bytes exactly as given, with no newline translation.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string read_user_file(const std::string& rel) { return rv_read_file(user_dir() + rel); }

void remove_user_file(const std::string& rel)
{
    std::error_code ec;
    // With the error code passed, a file that isn't there raises no exception, so cleanup can run
    // twice.
    std::filesystem::remove(user_dir() + rel, ec);
}

std::string replay_text(const std::string& header, const std::string& track,
                        const std::vector<std::string>& rider_lines, const std::string& records)
{
    // No separators are added; each piece brings its own line endings.
    std::string s = header + track;
    for (const std::string& l : rider_lines)
        s += l;
    return s + records;
}

// Records run set by set, riders in order within a set. size must be at least 17, as bytes up to
// 16 are written.
std::string records(int sets, int riders, int size, unsigned x0, unsigned dx)
{
    std::string s;
    for (int i = 0; i < sets; i++)
        for (int r = 0; r < riders; r++) {
            std::string rec((size_t)size, '\0');
            // Riders stand 4096 units apart, so x0 1000, dx 16, set 1, rider 1 gives 5112
            // (0x13F8), stored low byte first as F8 13 00.
            unsigned x = x0 + (unsigned)i * dx + (unsigned)r * 4096u;
            rec[0] = (char)(x & 0xff);
            rec[1] = (char)(x >> 8 & 0xff);
            rec[2] = (char)(x >> 16 & 0xff);
            rec[3] = (char)0x00; // y: bottom of the range, z: middle
            rec[5] = (char)0x10;
            rec[8] = (char)0x80;
            rec[10] = (char)0xff; // w = 1
            rec[9] = (char)0xff;
            for (int k = 11; k < 17; k += 2) {
                rec[k] = (char)0xff;
                rec[k + 1] = (char)0x7f;
            }
            s += rec;
        }
    return s;
}

namespace {

// Unit vector in x/z from the frame toward the next gate's centre and the
// frame's heading; the steer that turns one into the other.
float steer_toward(const bike* b, int gate)
{
    const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(gate)];
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
    // Aim a little beyond the centre, along the gate.
    const float dl = std::hypot(c.direction[0], c.direction[2]);
    const float ax = c.centre[0] + (dl > 0 ? 8 * c.direction[0] / dl : 0);
    const float az = c.centre[2] + (dl > 0 ? 8 * c.direction[2] / dl : 0);
    const float tx = ax - (float)p[0], tz = az - (float)p[2];
    const float fx = (float)-R[2], fz = (float)-R[10]; // forward, body -z
    // Positive when the target lies to the rider's right (x is his right).
    const float rx = (float)R[0], rz = (float)R[8];
    // Both are dot products with the bike's own axes: a target 10 right and 10 ahead gives
    // atan2(10, 10), about 0.79; anything past one radian is held at 1.
    const float side = tx * rx + tz * rz, ahead = tx * fx + tz * fz;
    const float a = std::atan2(side, ahead);
    return std::fmax(-1.0f, std::fmin(1.0f, a));
}

} // namespace

void drive_toward_next_gate(bike* b, float throttle)
{
    if (track_gates.checkpoint_count <= 0)
        return;
    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
    const float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Gentle at walking pace, where a full lock lays the bike down.
    const float limit = speed < 15 ? 0.0f : speed < 25 ? 0.25f : 0.5f;
    // The count of gates passed is also the index of the next gate.
    const float steer = std::fmax(-limit, std::fmin(limit, steer_toward(b, race_gates_passed(b))));
    bike_set_steer(b, steer);
    bike_set_throttle(b, speed > 40 || (std::fabs(steer) > 0.3f && speed > 25) ? 0 : throttle);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_clutch(b, 1);
    bike_set_sit_dab(b, 0);
    bike_set_back_up(b, 0);
    bike_set_lean(b, 0);
    bike_set_auto_shift(b, 1);
    bike_set_arcade(b, 1);
    // This has to follow the general inputs above, since it overrides their throttle and brakes.
    if (race_clock.tick <= race_clock.start_tick) {
        // Behind the gate until it drops.
        bike_set_throttle(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
    }
}

void steer_for_gates(bike* b) { drive_toward_next_gate(b, 0.7f); }

void frame_pos(const bike* b, double out[3])
{
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    for (int k = 0; k < 3; k++)
        out[k] = p[k];
}

}  // namespace replay_test
