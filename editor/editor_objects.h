#pragma once
// The editor's object tools: timing gates (tool 11), billboards (12),
// statues (13), the tile map (14) and ground decals (15).

struct ground;

// Sets the editor's object hooks to these tools.
void ed_objects_install(void);

// Statues: delete the one under the cursor; space those after the selected
// one evenly up to the last.
void ed_statue_delete(void);
void ed_statue_interpolate(void);

// Decals: the press, a copy of the selected decal (step 1: one spacing
// toward the cursor; 0: at the cursor), erasing within a radius (0: the
// pick radius).
void ed_decal_click(void);
void ed_decal_add(int step);
void ed_decal_erase(float radius);

// The tile under the named corners (bits 8 low x low z, 4 high x low z,
// 2 low x high z, 1 high x high z) takes the material, when a tile type
// with the wanted corners exists.
void ed_tile_set_corners(ground* g, int tx, int tz, int material, int mask);
// One tick of a Tilemap Edit stroke.
void ed_tile_tick(void);
