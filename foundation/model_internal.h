#pragma once
#include "foundation/model.h"
// Shared between the model files; not for other subsystems.

// What the drawing reads from the scene (set through the model setters).
struct model_scene_state {
    float eye[3];
    float global_ambient[3];
    float ambient[3];
};
extern model_scene_state model_scene;

// Frees one mesh (its arrays, display list and record), not its chain.
void model_free_mesh(model* mesh);
// Makes the mesh's display list when a GL context is there and the mesh is
// one that keeps a list; `always` for the older single-mesh form.
void model_build_display_list(model* mesh, int always);
// Draws one mesh and counts it.
void model_draw_mesh(const model* mesh);
