#pragma once
// Where a sphere or a wheel touches the ground. The ground is a height field
// whose every cell is split into two triangles; a wheel is a torus (a ring
// of radius R swept by a tube of radius r). Every result is a contact point,
// a normal out of the ground toward the body and a depth (above 0: the body
// penetrates). Single precision, feet.

struct ground;

// One triangle: three vertices (x, y, z), face normal (V1-V0)x(V2-V0) up.
typedef float tcol_triangle[3][3];

// Deepest contact of a sphere with the ground: 1 with a unit normal, else 0.
int tcol_sphere_terrain(const ground* g, const float centre[3], float radius, float point[3],
                        float normal[3], float* depth);
// Deepest contact of a wheel torus (centre C, unit axle A in world
// coordinates, ring radius R, tube radius r) with the ground.
int tcol_wheel_terrain_at(const ground* g, const float C[3], const float A[3], float R, float r,
                          float point[3], float normal[3], float* depth);
// The first contact of a middle-out search, without the edge case (roost).
int tcol_wheel_terrain_b_at(const ground* g, const float C[3], const float A[3], float R,
                            float r, float point[3], float normal[3], float* depth);

float tcol_sphere_vs_tri(float point[3], float normal[3], const float c[3], float r,
                         const tcol_triangle tri);
float tcol_wheel_vs_tri(float point[3], float normal[3], const float C[3], const float A[3],
                        float R, float r, const tcol_triangle tri);
float tcol_wheel_vs_tri_b(float point[3], float normal[3], const float C[3], const float A[3],
                          float R, float r, const tcol_triangle tri);
// Distance between the ring and the triangle's nearest edge or vertex, with
// the contact point and normal (not always of unit length).
float tcol_rim_vs_tri_edges(const float C[3], const float A[3], float R, float r,
                            const tcol_triangle tri, const float face_normal[3], float point[3],
                            float normal[3]);

// The point of a circle (centre M, axis A, radius R) nearest P.
void geom_closest_on_circle(float out[3], const float M[3], const float A[3], float R,
                            const float P[3]);
// Intersection of a line with a plane: 1, or 0 (and the line point) when
// the direction is parallel to the plane.
int geom_line_plane(float out[3], const float line_point[3], const float line_dir[3],
                    const float plane_point[3], const float plane_normal[3]);
// Distance of P from the plane through Q with normal n (n need not be unit).
float geom_point_plane_distance(const float Q[3], const float n[3], const float P[3]);

// The terrain passes' last word on a normal: one pointing down becomes
// horizontal, or straight up when it is nearly vertical; then unit length
// (a zero or non-finite normal becomes straight up).
void tcol_fix_normal(float n[3]);

// 1 when the ball of the given reach around the centre lies wholly above
// every ground vertex of its search square, so that no sphere inside it can
// touch the ground there (a quick rejection for whole shapes).
int tcol_clear_of_ground(const ground* g, const float centre[3], float reach);

// Bodies whose position or size would make an unbounded or undefined
// search make no contact; this counts them (the log names the first).
int tcol_refused_searches(void);

// The widest search, in cells per axis, that a body may ask for.
enum { TCOL_MAX_SEARCH_CELLS = 256 };
