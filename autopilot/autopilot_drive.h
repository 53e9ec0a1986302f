#pragma once
// The robot drive controller.
struct bike;

// Where the frame stands on its robot path: a fractional sample index.
float autopilot_path_index_ahead(const bike* b);
