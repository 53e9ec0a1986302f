#pragma once
// The track files of a strip of dirt on grass, written by hand as a track
// maker without the track tools would: heights, light, two tile types, the
// tile map, and the timing gates along the strip with the grid across it.
// The shapes themselves are the callers' (a ring, the small courses).
#include <functional>
#include <string>
#include <vector>

namespace race_test {

struct strip_shape {
    int n;        // 2^n tiles a side
    float cell;   // ft
    float half;   // half the dirt's width, ft
    float lap;    // ft round
    // The ground's height; how far a place lies outside the strip's middle
    // line (dirt where at most `half`); the place s ft along the strip with
    // its riding direction.
    std::function<float(float, float)> height, off_strip;
    std::function<void(float, float*, float*, float*, float*)> along;
    std::string desc;
    float grid;                   // ft along the strip
    std::vector<float> gates;     // ft along the strip, checkpoints 0, 1, ...
    float gap = -1;               // ft along the strip of a break in the dirt, or none
    float gate_radius = 20;       // ft
};

// Writes the files into `folder` (created); the track's data name is
// `name`, which its tile texture names use.
bool write_strip_files(const std::string& folder, const std::string& name, const strip_shape& r);

}  // namespace race_test
