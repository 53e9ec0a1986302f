#pragma once
#include <cstdint>
#include "foundation/util_array.h"
// The scenery of the loaded track. Billboards are camera-facing sprites:
// first the roost particle pool, then the flag marshals, then the
// "billboards" file. Statues are placed models with a collision shape:
// first the start gates, then the "statues" file. Only the objects read
// from the files are written back by the editor.
//
// Every name an object was made with is kept as given (pooled) and written
// back unchanged, so a save never loses an object whose model, texture or
// shape failed to load.

struct model;
struct collision_shape;  // the bike layer's sphere shapes

enum {
    TRACK_ROOST_POOL = 2000,    // billboards 0..1999 carry the roost particles
    TRACK_NAME_MAX = 1023,      // longest name a track file may give
    TRACK_START_TEXTURES = 5,
    TRACK_FINISH_TEXTURES = 4,
    TRACK_FLAGGER_CHECKPOINTS = 4,
};

// A statue whose angle is at least this turns to face the camera; one at
// or below -2*pi stands upright on sloping ground.
constexpr float TRACK_FACING_ANGLE = 3.25f;

struct billboard {
    float x, y, z;        // y: ground height plus the offset, at creation
    float size;           // width as a share of the height: drawn size * second_size wide
    float height_offset;  // as read
    float second_size;    // height
    int sort_key;         // the race view's, rewritten every frame
    unsigned texture;     // GL texture, 0 for none
    uint8_t r, g, b, a;   // tint; white unless the name carries "#rrggbb#"
    const char* texture_name;  // pooled, without the tint; none for none
};

struct statue {
    model* mesh;                // the model (first mesh of its chain), or none
    collision_shape* shape;     // this statue's own instance, or none
    unsigned texture, normal_map, specular_map;  // GL textures, 0 for none
    float x, y, z;              // y: ground height plus the offset
    float height_offset;
    float angle;                // yaw, radians; see TRACK_FACING_ANGLE
    float orientation[3][3];    // row-major, columns side, up, forward
    float facing;               // 2^angle for a camera-facing statue, else 0
    int last_hit;               // simulation tick a bike last touched it
    float shape_radius;         // the shape's bounding radius, 0 without one
    // As the statue was made (pooled), none for "null".
    const char* model_name;
    const char* texture_name;
    const char* shape_name;
};

// The flag marshals of the "flaggers" file.
struct start_flagger {
    float position[3];   // where it stands; y is a height above the ground
    float walk_to[3];    // where it walks once the gate has dropped
    float width, height;
    float walk_time;     // seconds (1 unless the file gives it)
    int billboard;       // -1 when the track has none
    unsigned textures[TRACK_START_TEXTURES];
};

struct finish_flagger {
    float position[3];
    float width, height;
    int billboard;       // -1 when the track has none
    unsigned textures[TRACK_FINISH_TEXTURES];
};

struct checkpoint_flagger {
    int billboard;
    unsigned normal_texture;
    unsigned alternative_texture;   // shown while a rider is due at one of its checkpoints
    int checkpoints[TRACK_FLAGGER_CHECKPOINTS];  // -1 for none
};

struct track_scenery_state {
    util_array billboards;        // billboard
    util_array billboard_sides;   // two ints per billboard, the race view's
    util_array billboard_scratch; // int, the race view's sort space
    util_array statues;           // statue
    int first_file_billboard;
    int first_file_statue;
    start_flagger start_marshal;
    finish_flagger finish_marshal;
    util_array checkpoint_marshals;  // checkpoint_flagger
    unsigned map_texture;         // "map.png", 0 without one
};
extern track_scenery_state track_scenery;

inline billboard* track_billboard(int i)
{
    return (billboard*)util_array_at(&track_scenery.billboards, i);
}
inline statue* track_statue(int i)
{
    return (statue*)util_array_at(&track_scenery.statues, i);
}

// How the scenery gets its textures, models and shapes. Textures load only
// with a GL context (none in headless tools and tests); shapes come from the
// bike layer, which sets the three shape entries (until then statues have
// no shapes). Tests may replace any of them.
struct scenery_loader_hooks {
    unsigned (*load_texture)(const char* name);
    model* (*load_model)(const char* name);
    collision_shape* (*shape_instance)(const char* name);  // a new instance, or none
    void (*shape_free)(collision_shape* shape);
    float (*shape_radius)(const collision_shape* shape);
};
extern scenery_loader_hooks scenery_loaders;

// --- Names -------------------------------------------------------------------

// A name from a track file: none for "null"; *ok 0 (with none) when it is
// not a data name that stays inside the data folders. A texture name may
// begin with "!" (full detail) before its "@".
const char* track_object_name(const char* name, int texture, int* ok);

// --- Billboards ------------------------------------------------------------

// Adds a billboard; the texture name may begin with a tint "#rrggbb#".
// Returns its index (the last one when the list cannot grow).
int track_add_billboard(float x, float height_offset, float z, float size, float second_size,
                        const char* texture_name);
// The tint of a name "#rrggbb#rest": 1 with the colour and *rest; else 0.
int track_parse_tint(const char* name, uint8_t rgb[3], const char** rest);
// Reads billboard records until one fails; bad objects are skipped with a
// warning.
void track_read_billboards(const char* path);
// Writes the file's billboards (from the first file billboard on) into an
// open stream; 0 when a write failed.
struct data_file;
int track_write_billboards_into(data_file* f);

// --- Statues ---------------------------------------------------------------

// Adds a statue (any name may be none); returns its index.
int track_add_statue(float x, float height_offset, float z, float angle, const char* model_name,
                     const char* texture_name, const char* shape_name);
// Height and orientation again from the ground under the statue.
void track_update_statue_pose(statue* s);
// When `name` ends with `suffix`, the texture of the name with that suffix
// replaced; 0 when it does not end so or the texture does not load.
unsigned track_load_suffixed_texture(const char* name, const char* suffix, const char* replacement);
// The normal ("_norm") or specular ("_spec") map of a statue: the texture's
// name with the map's suffix, ".seq", ".png" then ".ppm" (a "-repeat" name
// keeps its marker last), then the same on the model's name.
unsigned track_probe_statue_map(const char* texture_name, const char* model_name, const char* kind);
// Statues remember the maps they found per texture and model until the
// track is freed (track_free_scenery forgets them).
void track_forget_probed_maps(void);
void track_read_statues(const char* path);
// Writes the statues into an open stream; 0 when a write failed.
int track_write_statues_into(data_file* f);

// --- Flag marshals ---------------------------------------------------------

// Reads the start, the finish and the checkpoint marshals (after the timing
// gates, whose checkpoint count bounds the marshals' checkpoints).
void track_read_flaggers(const char* path);

// --- Lifecycle -------------------------------------------------------------

// Empties every list (shapes freed, textures and models stay with their
// caches), the marshals absent.
void track_free_scenery(void);
