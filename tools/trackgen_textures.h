#pragma once
// Tile textures made by the track generator. Only the inner part of a tile
// texture is shown (1/16 of the side is margin on every edge), so the
// patterns repeat with the inner size and the margin continues them: tiles
// of any kinds laid side by side join without seams.
#include <cstdint>
#include <vector>

enum tg_surface { TG_DIRT, TG_GRASS, TG_DIRT_ALT, TG_MUD };

struct tg_palette {
    int dirt[3];
    int grass[3];
    int dirt_alt[3];
    int mud[3];
};

// An RGB texture of side `size` of one surface.
std::vector<uint8_t> tg_plain_texture(tg_surface kind, int size, const tg_palette& pal, uint32_t seed);
// A dirt-to-grass transition: mask bits 8 (low x, low z), 4 (high x, low z),
// 2 (low x, high z), 1 (high x, high z); a set bit shows grass there.
std::vector<uint8_t> tg_transition_texture(int mask, int size, const tg_palette& pal, uint32_t seed);
