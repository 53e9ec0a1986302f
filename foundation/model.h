#pragma once
#include "foundation/data_file.h"
#include "foundation/util_array.h"
// Models: ".qd" files of meshes, cached by name with use generations and
// chains of coarser "_lod" levels; drawn in a lit pass and a reflection pass,
// optionally skinned, as a wireframe, or exported for POV-Ray.
//
// A model is a chain of meshes; the first mesh also carries the model's own
// fields (generation, reflective flag of the whole model, level of detail).

// Kinds (the first number of a mesh's header): at least 0 an ordinary lit
// mesh whose kind is its shininess; these two, and any other negative kind,
// which lights like an ordinary mesh with shininess 0.125.
enum { MODEL_KIND_REFLECTIVE = -1, MODEL_KIND_SELF_LIT = -2 };

// Limits on what a file may declare; a mesh beyond them is refused.
enum { MODEL_MAX_VERTICES = 1 << 20, MODEL_MAX_TRIANGLES = 1 << 21, MODEL_MAX_WEIGHTS = 32 };

struct model {
    char* name;          // the file the model came from (every mesh has a copy)
    model* next;         // next mesh of the same model
    int generation;      // first mesh: last use, 0 = permanent
    int reflective;      // 1 for a reflective mesh; first mesh: any mesh is
    unsigned display_list;
    int vertex_count;
    int triangle_count;
    int weights_per_vertex; // 0 for a static mesh
    float colour[4];     // red, green, blue, strength
    float kind;
    // 3 floats per vertex; a weighted mesh holds the current (skinned) set
    // first and the rest set after it.
    float* positions;
    float* normals;
    float* tangents;
    float* texcoords;    // u, 1 - v of the file
    float* weights;      // weights_per_vertex per vertex, summing to 1
    int* triangles;      // 3 vertex indices each
    float lod_distance;  // first mesh: 0 for the base model
    model* next_lod;     // next coarser level, by increasing distance
    // First mesh: a sphere round every level's (rest) vertices, centre and
    // radius in the model's coordinates, made on first use by model_bound.
    float bound[4];
    int bound_known;
};

struct model_cache_state {
    util_array models;   // model*, set up on first use
    int generation;      // advanced at a track change
    int vertices_drawn;  // counted by every mesh drawn; the race view
    int triangles_drawn; // starts them at 0 each frame
    float lod_scale;
    float lod_bias;
    int no_vertex_arrays; // draw in immediate mode
    int verbose;
};
extern model_cache_state model_cache;

// The cached model of that name, or the file loaded now (with its "_lod"
// levels for a data name); none when it cannot be loaded.
model* model_get(const char* name);
// Loads one ".qd" file as a model of its own (not cached, no levels).
model* model_load(const char* name);
// Frees a model: its levels, meshes and display lists.
void model_free(model* m);

const char* model_name(const model* m);
int model_has_reflection(const model* m);

// Finds the "_lod" levels of the model among `names` (a data name list,
// null-terminated) and chains those that load. `name` is the model's data
// name with its "@".
void model_attach_lods(model* m, const char* name, const char* const* names);

// The level drawn for a model at `position`, seen from the camera.
const model* model_choose_lod(const model* m, const float position[3]);

// Drawing. The caller sets the model-view matrix, binds the textures, selects
// the program slot and, for the reflection pass, the environment texture and
// blending. Bones: pivots and translations 3 floats each, matrices 9 each.
void model_draw_lit(model* m, const float position[3], const float* pivots,
                    const float* translations, const float* matrices, int bone_count);
void model_draw_lit_simple(model* m, const float position[3]);
void model_draw_reflection(model* m, const float eye[3], const float position[3],
                           const float rotation[9], const float* pivots,
                           const float* translations, const float* matrices, int bone_count);
void model_draw_reflection_simple(model* m, const float eye[3], const float position[3],
                                  const float rotation[9]);
void model_draw_wire(const model* mesh);

// The environment-map coordinates of a reflective mesh, on the CPU (the path
// without shaders): written into the mesh's texture coordinates.
void model_env_texcoords(model* mesh, const float eye[3], const float position[3],
                         const float rotation[9]);

// A sphere holding the rest vertices of every mesh of every level (centre
// x, y, z and radius, model coordinates); computed once and kept.
const float* model_bound(model* m);

// Skins a weighted mesh when bone_count equals its weights per vertex.
void model_skin(model* mesh, const float* pivots, const float* translations,
                const float* matrices, int bone_count);
void model_compute_tangents(model* mesh);

// Writes one mesh as a POV-Ray "mesh2" object.
void model_export_povray(const model* mesh, data_file* f);

// Releases the models not used in the current generation.
void model_purge(void);

// What the model drawing reads from the scene, set by the race view: the
// camera position (level of detail) and the track's light-model and light-0
// ambient colours (restored after a self-lit mesh).
void model_set_camera(const float eye[3]);
void model_set_scene_ambient(const float global_ambient[3], const float ambient[3]);

// Writes a model as ".qd" (version 2 with a weighted first mesh, else 1), the
// exact inverse of the reader: 1 when written, 0 for a model that cannot be
// written (non-finite numbers). Weighted meshes are written from their rest
// set; `skeleton` names the skeleton of a version 2 file (one word).
int model_write_qd(data_file* f, const model* m, const char* skeleton);

// Allocates an empty mesh of that size (the tools build models with it).
model* model_new_mesh(const char* name, int vertex_count, int triangle_count,
                      int weights_per_vertex);
// Sets a mesh's kind and colour as the reader does: the strength counts for
// the negative kinds only (else 1), and the kind makes a mesh reflective.
void model_set_material(model* mesh, float kind, float strength, float red, float green,
                        float blue);
