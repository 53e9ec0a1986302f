#pragma once
// The editor's picture: ed_draw draws one frame of the editor view in place
// of the race view (GL 1.x, main thread). The pieces are exposed for tests.

struct billboard;

void ed_draw(void);
// A ring around (x, z) at y = 0: mid radius and width.
void ed_draw_ring(float x, float z, float mid_radius, float width);
// The object marker in its own frame (-z toward its handle), one pass.
void ed_draw_marker(float ring_radius, float handle_distance, float width);
void ed_draw_gradient(int gradient_index);
void ed_draw_billboard_marker(const billboard* b, const float colour1[3], const float colour2[3]);
void ed_draw_snap_cell(void);
void ed_draw_statues(void);
void ed_draw_decal_markers(void);
