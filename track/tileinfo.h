#pragma once
// Tile types: the "tileinfo" file, the older "texturelist", and the match
// codes that tell the editor which materials a tile's texture joins.

struct ground;
struct data_file;
struct roost_params;

// The defaults of one roost slot (mode 0).
void roost_params_defaults(roost_params* r);
// Sets tile type `index` to the builder's starting state: friction 1.0,
// rolling resistance (5, 15), four default roost slots of mode 0, no
// texture.
void tile_type_set_defaults(ground* g, int index);

// Reads "tileinfo" to its end into the tile tables and the count, then
// computes every match code. Bad lines warn and are skipped.
void tileinfo_parse(ground* g, data_file* f);
// Reads "texturelist": one type per line.
void texturelist_parse(ground* g, data_file* f);
// Match code of a name among all types' match names: first material << 16
// | second material << 8 | corner mask; -1 when the first is unknown.
int tileinfo_match_name(const char* name, const char* const* names, int count);

// How tile and roost textures are loaded: as GL textures (render methods
// 2 and 3) or CPU images (method 1). The defaults go to the texture
// manager; tests may replace them.
struct tileinfo_loaders {
    unsigned (*texture)(const char* name);
    int (*image)(const char* name, const unsigned char** pixels, int* w, int* h);
};
extern tileinfo_loaders tileinfo_texture_loaders;
