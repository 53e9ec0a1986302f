#pragma once
#include "foundation/data_file.h"
// Shared between the texture manager's files (not part of its interface).

void tex_add_memory(int bytes);

inline int tex_is_pow2(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// One frame of an animated texture.
struct anim_frame {
    int width, height, channels;
    unsigned char* pixels; // with its MIP chain
};

struct anim_seq {
    unsigned id;      // the texture that shows the animation
    int length;       // steps in the sequence
    int current;      // frame index last uploaded
    int step_time;    // time units per step, at least 1
    int loop;         // 1: repeats; 0: stays on the last step
    int start;        // start time
    int paused;
    int frame_count;
    anim_frame* frames;
    int* sequence;    // frame index per step, each in 0..frame_count-1
};

// Reads the rest of a ".seq" file after its "ANIM1" magic and uploads frame
// 0 of the sequence; the record is added to the animation list. 0 on failure
// (with its message), with nothing kept.
unsigned tex_anim_load(data_file* f, int hrepeat, int vrepeat);
// Frees animations whose texture is no longer cached (the purge's last step).
void tex_anim_purge(int (*cached)(unsigned id), int verbose);
int tex_anim_count(void);
