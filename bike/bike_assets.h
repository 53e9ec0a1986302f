#pragma once
// What a bike is drawn from: its twelve models, four textures with their
// normal and specular maps, and the number plate, loaded by bike_create
// while a GL context is current (headless bikes have none of them).

struct bike;
struct model;

enum {
    BIKE_PLATE_SIZE = 128,  // number-plate texture, pixels a side
    BIKE_NUMBER_MAX = 7,    // characters of the number kept
};

// The variant tag of a texture name: in its last path component, the text
// from the first '-' up to (not including) the next one. Writes the tag with
// its leading '-' into out (at most size - 1 characters); 0 without a tag.
int bike_variant_tag(const char* texture, char* out, int size);
// base without its extension + the texture's tag + ext, into a new string
// (free() it); none when base has no extension, or the texture no tag.
char* bike_variant_model_name(const char* base, const char* texture, const char* ext);
// The model, or the variant the texture asks for (in the data root, then
// beside the texture); none with a warning when warn is set.
model* bike_load_model(const char* path, const char* texture, int warn);
// "_norm" / "_spec" maps beside the texture (".seq", ".png", ".ppm"), then
// beside the second name; 0 for none or when the driver cannot use them.
unsigned bike_load_normal_map(const char* texture, const char* second);
unsigned bike_load_specular_map(const char* texture, const char* second);

// The plate colours from a bike texture's information text: white digits'
// background and black digits unless "[numberbackground:r,g,b" or
// "[numberforeground:r,g,b" (each 0..1) say otherwise.
void bike_plate_colours(const char* info, unsigned char background[3],
                        unsigned char digits[3]);
// Bytes the number-plate texture counts in the texture memory.
int bike_plate_memory(void);

// A texture or model name that came from outside (settings, replays, the
// network) made safe: the name when it is a data name (optionally with a
// leading '!'), else none.
const char* bike_safe_asset_name(const char* name);

// Where the assets come from: the model cache, the texture manager and a
// quiet test for a data file. Tests may record or replace them.
struct bike_asset_loader_hooks {
    model* (*get_model)(const char* name);
    unsigned (*get_texture)(const char* name);
    int (*exists)(const char* name);
};
extern bike_asset_loader_hooks bike_asset_loaders;

// The asset loading and release run by bike_create and bike_free.
void bike_assets_load(bike* b, const char* gear_texture, const char* helmet_texture,
                      const char* bike_texture, const char* wheel_texture);
void bike_assets_release(bike* b);
