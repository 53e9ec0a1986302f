#include "autopilot/lines_file.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include "autopilot/autopilot_hooks.h"
#include "autopilot/lines_store.h"
#include "bike/line_sample.h"
#include "foundation/data_file.h"
#include "foundation/data_os.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"
#include "platform/volp_log.h"
#include "track/track_file_util.h"
#include "track/track_folder.h"

namespace {

// Track folders are shared content: a sample value no rider could have
// recorded drops its line.
bool sample_is_sane(const line_sample& s)
{
    const float v[5] = {s.x, s.y, s.z, s.speed, s.lean};
    for (float x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1e6f)
            return false;
    return true;
}

int read_sample(data_file* f, line_sample* s)
{
    return fs_scanf(f, " [ %f %f %f ] %f %f ", &s->x, &s->y, &s->z, &s->speed, &s->lean) == 5;
}

// Keeps a loaded line's statistics in the range the sums can carry.
void scale_statistics(autopilot_line* l)
{
    // Negative counts would turn the means and costs upside down (or divide
    // by zero): such a line counts as never tried.
    if (l->tested < 0)
        l->tested = 0;
    if (l->stalls < 0)
        l->stalls = 0;
    if (l->sum1 < 0)
        l->sum1 = 0;
    if (l->sum2 < 0)
        l->sum2 = 0;
    for (int round = 0; round < 17; round++) {
        if (!(l->sum2 > LINES_STATS_MAX_SUM || l->tested > LINES_STATS_MAX_COUNT ||
              l->stalls > LINES_STATS_MAX_COUNT))
            break;
        const int half = l->tested / 2;
        if (half != 0) {
            l->sum1 = (l->sum1 / l->tested) * half;
            l->sum2 = (l->sum2 / l->tested) * half;
            l->tested = half;
        }
        l->stalls /= 2;
    }
    if (l->sum1 > LINES_STATS_MAX_SUM)
        l->sum1 = LINES_STATS_MAX_SUM;
    if (l->sum2 > LINES_STATS_MAX_SUM)
        l->sum2 = LINES_STATS_MAX_SUM;
    if (l->tested > LINES_STATS_MAX_COUNT)
        l->tested = LINES_STATS_MAX_COUNT;
    if (l->stalls > LINES_STATS_MAX_COUNT)
        l->stalls = LINES_STATS_MAX_COUNT;
}

}  // namespace

int lines_read_line(data_file* f, autopilot_line* slot)
{
    int v[9];
    if (fs_scanf(f, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                 &v[8]) != 9)
        return 0;
    const int count = v[0];
    line_sample s;
    if (!slot || count < 1 || count > LINES_MAX_SAMPLES) {
        // Dropped: its samples are read past (the count only bounds the
        // loop, nothing is allocated from it).
        for (int i = 0; i < count && read_sample(f, &s); i++) {
        }
        return 1;
    }
    line_sample* samples = (line_sample*)util_xmalloc(sizeof(line_sample) * (size_t)count);
    bool sane = true;
    for (int i = 0; i < count; i++) {
        if (!read_sample(f, &samples[i])) {
            free(samples);
            free(slot->samples);
            slot->samples = nullptr;
            slot->sample_count = 0;
            return 1;
        }
        sane = sane && sample_is_sane(samples[i]);
    }
    if (!sane) {
        free(samples);
        return 1;
    }
    free(slot->samples);
    slot->samples = samples;
    slot->sample_count = count;
    slot->time1 = v[1];
    slot->time2 = v[2];
    slot->tested = v[3];
    slot->min1 = v[4];
    slot->min2 = v[5];
    slot->sum1 = v[6];
    slot->sum2 = v[7];
    slot->stalls = v[8];
    slot->id = ++track_gates.next_line_id;
    scale_statistics(slot);
    return 1;
}

lines_read_result lines_read_table(data_file* f)
{
    const int rows = autopilot_segment_rows();
    int segments = 0;
    if (fs_scanf(f, "ct03 %d ", &segments) != 1)
        return LINES_READ_NO_HEADER;
    if (segments != rows || rows == 0)
        return LINES_READ_WRONG_SEGMENTS;
    for (int r = 0; r < rows; r++) {
        int count = 0;
        if (fs_scanf(f, " %d ", &count) != 1)
            break;
        autopilot_line* slots = autopilot_row_slots(r);
        bool damaged = false;
        for (int k = 0; k < count && !damaged; k++)
            damaged = !lines_read_line(f, k < TRACK_LINES_PER_SEGMENT ? &slots[k] : nullptr);
        if (autopilot_debug_level >= 1)
            volp_log("%d: %d\n", r, count);
        if (damaged)
            break;
    }
    return LINES_READ_OK;
}

int lines_write_table(data_file* f)
{
    const int rows = autopilot_segment_rows();
    int ok = fs_printf(f, "ct03 %d\n", rows) >= 0;
    for (int r = 0; r < rows; r++) {
        const autopilot_line* slots = autopilot_row_slots(r);
        int count = 0;
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            count += slots[k].sample_count > 0;
        ok &= fs_printf(f, "%d\n", count) >= 0;
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++) {
            const autopilot_line& l = slots[k];
            if (l.sample_count <= 0)
                continue;
            ok &= fs_printf(f, "%d %d %d %d %d %d %d %d %d\n", l.sample_count, l.time1, l.time2, l.tested, l.min1,
                            l.min2, l.sum1, l.sum2, l.stalls) >= 0;
            for (int i = 0; i < l.sample_count; i++) {
                const line_sample& s = l.samples[i];
                ok &= fs_printf(f, "[%f %f %f] %f %f\n", s.x, s.y, s.z, s.speed, s.lean) >= 0;
            }
        }
    }
    return ok;
}

namespace {

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Moves a file aside under the first free "<path>.bad", "<path>.bad2"...
bool keep_aside(const std::string& path)
{
    for (int n = 1; n <= 99; n++) {
        std::string to = path + ".bad";
        if (n > 1)
            to += std::to_string(n);
        if (os_rename_noreplace(path.c_str(), to.c_str())) {
            msg_printf("Kept the unreadable lines file '%.200s' as '%.200s'", path.c_str(), to.c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

// Names of files that did not match the track when loaded: they are kept
// aside before a save takes their place. Set by the loader (lines_store).
extern bool lines_keep_aside_on_save[LINES_SKILLS];

int lines_write_file(const char* name)
{
    if (!lines_learning || !name)
        return 0;
    // Only one of our own file names, inside a folder of the track list.
    int skill = -1;
    for (int s = 0; s < LINES_SKILLS; s++)
        if (strcmp(name, lines_file_names.names[s]) == 0)
            skill = s;
    if (skill < 0 || !track_dir || track_list_find(track_dir) < 0 || !autopilot_segment_rows()) {
        volp_log("Not saving lines '%s': no track folder for them\n", name);
        return 0;
    }
    const char* dir0 = fs_data_dir(0);
    const std::string rel = std::string(track_dir) + "/" + name;
    std::string path;
    bool gz = false;
    if (!dir0 || !fs_data_name_is_safe(("@" + rel).c_str()) || !os_resolve_nocase(dir0, rel, true, &path, &gz)) {
        msg_printf("Can't save lines '%s': no data folder to write to", name);
        return 0;
    }
    // A save that fails half way must not leave a truncated file in place
    // of the old one: written beside it, then renamed over it.
    file_replace r;
    data_file* f = file_replace_open(&r, path.c_str());
    if (!f)
        return 0;
    const int ok = lines_write_table(f);
    if (ok && lines_keep_aside_on_save[skill] && file_exists(path)) {
        if (!keep_aside(path)) {
            msg_printf("Not saving lines over '%.200s': it could not be kept aside", path.c_str());
            file_replace_drop(&r);
            return 0;
        }
        lines_keep_aside_on_save[skill] = false;
    }
    if (!file_replace_close(&r, ok))
        return 0;
    if (autopilot_debug_level >= 1)
        volp_log("Saved lines '%s'\n", path.c_str());
    return 1;
}
