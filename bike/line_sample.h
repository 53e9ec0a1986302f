#pragma once
// One sample of a racing line: where the rider was, how fast (negative when
// both wheels were off the ground) and how far he leaned.
struct line_sample {
    float x, y, z;
    float speed;
    float lean;
};
static_assert(sizeof(line_sample) == 20, "line samples are stored as 20-byte records");
