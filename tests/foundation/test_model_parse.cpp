// Models without GL: the ".qd" reader and writer, levels of detail, tangents,
// skinning, the passes' mesh choice, environment coordinates, POV-Ray text.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/model.h"
#include "foundation/msg_ring.h"
#include "model_fixtures.h"

using namespace model_fixtures;

namespace {

const std::string& g_root = root();

// One triangle facing +z, its file's v values 0, 0, 1.
const char* kTriangle =
    "QD1\n"
    "1 1 0.5 0.5 0.5 3 1\n"
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2\n";

// A mesh header and `n` vertices along x, plus `t` triangles over them.
std::string mesh_text(float kind, float s, int n, int t, int weights = 0)
{
    char line[128];
    snprintf(line, sizeof line, "%g %g 1 1 1 %d %d\n", kind, s, n, t);
    std::string out = line;
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof line, "%d 0 0 0 1 0 0.5 0.5", i);
        out += line;
        for (int j = 0; j < weights; j++)
            out += j == 0 ? " 1" : " 0";
        out += "\n";
    }
    for (int i = 0; i < t; i++)
        out += "0 1 2\n";
    return out;
}

TEST(ModelParse, HeaderVersions)
{
    EXPECT_EQ(load_text("v3.qd", "QD3\n" + mesh_text(1, 1, 3, 1)), nullptr);
    EXPECT_EQ(load_text("v0.qd", "QD0\n" + mesh_text(1, 1, 3, 1)), nullptr);
    EXPECT_EQ(load_text("vnone.qd", "QDx\n" + mesh_text(1, 1, 3, 1)), nullptr);
    EXPECT_EQ(load_text("vq.qd", "Q1\n" + mesh_text(1, 1, 3, 1)), nullptr);
    EXPECT_EQ(load_text("nomesh.qd", "QD1\n"), nullptr);
    EXPECT_EQ(load_text("empty.qd", ""), nullptr);
    EXPECT_EQ(model_load("/nonexistent/file.qd"), nullptr);

    model* m = load_text("v1.qd", kTriangle);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->triangle_count, 1);
    EXPECT_EQ(m->weights_per_vertex, 0);
    EXPECT_FLOAT_EQ(m->kind, 1.0f);
    // v is stored as 1 - v; the strength of a non-negative kind is 1.
    EXPECT_FLOAT_EQ(m->texcoords[1], 1.0f);
    EXPECT_FLOAT_EQ(m->texcoords[5], 0.0f);
    EXPECT_FLOAT_EQ(m->colour[3], 1.0f);
    EXPECT_STREQ(model_name(m), (g_root + "/v1.qd").c_str());
    model_free(m);
}

TEST(ModelParse, OlderFormWithoutHeader)
{
    model* m = load_text("old.qd",
                         "4 2\n"
                         "0 0 0 0 0 1 0 0\n"
                         "1 0 0 0 0 1 1 0\n"
                         "1 1 0 0 0 1 1 1\n"
                         "0 1 0 0 0 1 0 1\n"
                         "0 1 2\n0 2 3\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mesh_count(m), 1);
    EXPECT_FLOAT_EQ(m->kind, 32.0f);
    for (int k = 0; k < 4; k++)
        EXPECT_FLOAT_EQ(m->colour[k], 1.0f);
    EXPECT_EQ(m->weights_per_vertex, 0);
    EXPECT_EQ(m->reflective, 0);
    EXPECT_FLOAT_EQ(m->texcoords[2 * 2 + 1], 0.0f);
    model_free(m);
    // The older form with its single mesh cut short is no model.
    EXPECT_EQ(load_text("old_short.qd", "4 2\n0 0 0 0 0 1 0 0\n"), nullptr);
}

TEST(ModelParse, WeightsAreNormalised)
{
    model* m = load_text("weights.qd",
                         "QD2\n2 rider_skeleton\n"
                         "1 1 1 1 1 3 1\n"
                         "0 0 0 0 1 0 0 0  3 1\n"
                         "1 0 0 0 1 0 1 0  0 0\n"
                         "0 1 0 0 1 0 0 1  0 2\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->weights_per_vertex, 2);
    const float want[6] = {0.75f, 0.25f, 0.5f, 0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(m->weights[i], want[i]) << i;
    // The rest set starts as the file's pose.
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(m->positions[9 + i], m->positions[i]);
        EXPECT_EQ(m->normals[9 + i], m->normals[i]);
        EXPECT_EQ(m->tangents[9 + i], m->tangents[i]);
    }
    model_free(m);
    EXPECT_EQ(load_text("weights_neg.qd", "QD2\n-1 s\n" + mesh_text(1, 1, 3, 1)), nullptr);
    EXPECT_EQ(load_text("weights_big.qd", "QD2\n99999 s\n" + mesh_text(1, 1, 3, 1)), nullptr);
}

TEST(ModelParse, KindsStrengthAndReflection)
{
    model* m = load_text("kinds.qd", "QD1\n" + mesh_text(5, 0.3f, 3, 1) + mesh_text(-1, 0.3f, 4, 2) +
                                         mesh_text(-2, 0.25f, 3, 1));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mesh_count(m), 3);
    EXPECT_FLOAT_EQ(m->colour[3], 1.0f);
    EXPECT_FLOAT_EQ(m->next->colour[3], 0.3f);
    EXPECT_FLOAT_EQ(m->next->next->colour[3], 0.25f);
    EXPECT_EQ(m->next->reflective, 1);
    EXPECT_EQ(model_has_reflection(m), 1); // the first mesh carries the model's flag
    model_free(m);
}

// A later mesh that cannot be read, or is refused, ends the model after the
// meshes read before it; the same fault in the first mesh is no model.
TEST(ModelParse, BadMeshEndsTheModel)
{
    const std::string good = mesh_text(1, 1, 3, 1);
    const std::string short_mesh = mesh_text(1, 1, 3, 2).substr(0, mesh_text(1, 1, 3, 2).size() - 6);
    struct {
        const char* what;
        std::string bad;
        bool at_end; // cut short: anything after it would be read as its rest
    } cases[] = {
        {"missing triangle", short_mesh, true},
        {"missing vertex number", "1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 0", true},
        {"negative vertex count", "1 1 1 1 1 -3 1\n0 1 2\n", false},
        {"negative triangle count", "1 1 1 1 1 3 -1\n" + mesh_text(1, 1, 3, 0).substr(14), false},
        {"huge vertex count", "1 1 1 1 1 2000000000 1\n", false},
        {"claims a million vertices, gives one", "1 1 1 1 1 1000000 1\n0 0 0 0 1 0 0 0\n", true},
        {"huge triangle count", "1 1 1 1 1 3 2147483647\n", false},
        {"index past the vertices", "1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 0 0\n"
                                    "2 0 0 0 1 0 0 0\n0 1 3\n", false},
        {"negative index", "1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 0 0\n"
                           "2 0 0 0 1 0 0 0\n0 -1 2\n", false},
        {"letters", "1 1 1 1 1 3 1\nzero\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = c.at_end ? "" : good;
        model* m = load_text("bad2.qd", "QD1\n" + good + c.bad + after);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(mesh_count(m), 1);
        model_free(m);
        EXPECT_EQ(load_text("bad1.qd", "QD1\n" + c.bad + after), nullptr);
    }
}

// Every prefix of a valid file, and random bytes, load or fail without
// reading outside what was allocated (the sanitizer build checks).
TEST(ModelParse, TruncatedAndGarbageFiles)
{
    const std::string text = "QD2\n2 skel\n" + mesh_text(1, 1, 4, 2, 2) + mesh_text(-1, 0.5f, 3, 1, 2);
    for (size_t cut = 0; cut < text.size(); cut++) {
        model* m = load_text("cut.qd", text.substr(0, cut));
        for (model* mesh = m; mesh; mesh = mesh->next)
            for (int i = 0; i < 3 * mesh->triangle_count; i++)
                ASSERT_TRUE(mesh->triangles[i] >= 0 && mesh->triangles[i] < mesh->vertex_count);
        model_free(m);
    }
    std::mt19937 rng(6);
    for (int round = 0; round < 200; round++) {
        std::string junk;
        int len = 1 + (int)(rng() % 300);
        // Mostly digits and blanks, so some junk gets deep into a mesh.
        static const char alphabet[] = "0123456789 -.\nQDe";
        for (int i = 0; i < len; i++)
            junk += round % 2 ? (char)(rng() & 0xff) : alphabet[rng() % (sizeof alphabet - 1)];
        model_free(load_text("junk.qd", (round % 3 == 0 ? "QD1\n" : "") + junk));
    }
}

model* triangle_model(const char* name, float kind, int vertices)
{
    model* m = model_new_mesh(name, vertices, 1, 0);
    m->kind = kind;
    m->reflective = kind == -1;
    m->triangles[0] = 0;
    m->triangles[1] = 1;
    m->triangles[2] = 2;
    return m;
}

TEST(ModelParse, WriterIsTheInverseOfTheReader)
{
    // A weighted model of two meshes, numbers that need every digit.
    model* a = model_new_mesh("a", 4, 2, 3);
    model* b = model_new_mesh("a", 3, 1, 3);
    a->next = b;
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    for (model* mesh : {a, b}) {
        int n = mesh->vertex_count;
        mesh->kind = mesh == a ? 17.25f : -1.0f;
        mesh->reflective = mesh == b;
        for (int k = 0; k < 4; k++)
            mesh->colour[k] = mesh == a && k == 3 ? 1.0f : any(rng) / 1000.0f;
        for (int i = 0; i < 3 * n; i++) {
            // The rest set (after the current one) is what gets written.
            mesh->positions[3 * n + i] = any(rng) * 1e-3f;
            mesh->normals[3 * n + i] = any(rng);
        }
        for (int i = 0; i < n; i++) {
            mesh->texcoords[2 * i] = any(rng);
            mesh->texcoords[2 * i + 1] = (float)(rng() % 4096) / 4096.0f; // 1 - v is a float
            // Weights whose sum is exactly 1.
            mesh->weights[3 * i] = 0.5f;
            mesh->weights[3 * i + 1] = 0.25f;
            mesh->weights[3 * i + 2] = 0.25f;
        }
        for (int i = 0; i < 3 * mesh->triangle_count; i++)
            mesh->triangles[i] = (int)(rng() % (unsigned)n);
    }
    a->reflective = 1; // the first mesh carries the model's flag
    std::string path = g_root + "/written.qd";
    data_file* f = fs_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(model_write_qd(f, a, "rider"), 1);
    fs_close(f);
    std::string first_text = read_file(path);
    EXPECT_EQ(first_text.rfind("QD2\n3 rider\n", 0), 0u);

    model* back = model_load(path.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(mesh_count(back), 2);
    const model* x = a;
    for (const model* y = back; y; y = y->next, x = x->next) {
        int n = x->vertex_count;
        ASSERT_EQ(y->vertex_count, n);
        ASSERT_EQ(y->triangle_count, x->triangle_count);
        EXPECT_EQ(y->kind, x->kind);
        EXPECT_EQ(y->reflective, x->reflective);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(y->colour[k], x->colour[k]);
        for (int i = 0; i < 3 * n; i++) {
            EXPECT_EQ(y->positions[3 * n + i], x->positions[3 * n + i]);
            EXPECT_EQ(y->normals[3 * n + i], x->normals[3 * n + i]);
        }
        for (int i = 0; i < 2 * n; i++)
            EXPECT_EQ(y->texcoords[i], x->texcoords[i]) << i;
        for (int i = 0; i < 3 * n; i++)
            EXPECT_EQ(y->weights[i], x->weights[i]);
        for (int i = 0; i < 3 * x->triangle_count; i++)
            EXPECT_EQ(y->triangles[i], x->triangles[i]);
    }
    // Writing what was read gives the same text again.
    std::string again = g_root + "/written2.qd";
    f = fs_open(again.c_str(), "wb");
    ASSERT_EQ(model_write_qd(f, back, "rider"), 1);
    fs_close(f);
    EXPECT_EQ(read_file(again), first_text);

    // A number the reader could never give back is refused.
    a->positions[3 * 4] = NAN;
    f = fs_open(again.c_str(), "wb");
    EXPECT_EQ(model_write_qd(f, a, "rider"), 0);
    fs_close(f);
    model_free(a);
    model_free(back);
}

TEST(ModelParse, PovrayExportText)
{
    model* m = load_text("pov.qd", kTriangle);
    ASSERT_NE(m, nullptr);
    std::string path = g_root + "/tri.pov";
    data_file* f = fs_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    model_export_povray(m, f);
    fs_close(f);
    EXPECT_EQ(read_file(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n"
              "\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n"
              "\t}\n"
              "\tnormal_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n"
              "\t}\n"
              "\tuv_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,1.000000>,\n"
              "\t\t<1.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000>\n"
              "\t}\n"
              "\tface_indices {\n"
              "\t\t1\n"
              "\t\t<0,1,2>\n"
              "\t}\n"
              "}\n");
    model_free(m);
}

// A quad whose right half mirrors the texture of its left half: the rule
// that turns mirrored tangents keeps them all along +x, so the seam does not
// cancel; an unused vertex keeps a zero tangent, not NaN.
TEST(ModelGeometry, TangentsOnAMirroredQuad)
{
    // Vertices: 0 (0,0) 1 (1,0) 2 (2,0) 3 (0,1) 4 (1,1) 5 (2,1), and 6 unused.
    // u runs 0, 1, 0 across; v (as stored) runs with y.
    model* m = model_new_mesh("quad", 7, 4, 0);
    const float xy[7][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {5, 5}};
    const float u[7] = {0, 1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 7; i++) {
        m->positions[3 * i] = xy[i][0];
        m->positions[3 * i + 1] = xy[i][1];
        m->normals[3 * i + 2] = 1;
        m->texcoords[2 * i] = u[i];
        m->texcoords[2 * i + 1] = xy[i][1];
    }
    const int tris[12] = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    memcpy(m->triangles, tris, sizeof tris);
    model_compute_tangents(m);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(m->tangents[3 * i], 1.0f, 1e-6f);
        EXPECT_NEAR(m->tangents[3 * i + 1], 0.0f, 1e-6f);
        EXPECT_NEAR(m->tangents[3 * i + 2], 0.0f, 1e-6f);
    }
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(m->tangents[3 * 6 + k], 0.0f);

    // Degenerate texture coordinates: the longer edge's direction.
    for (int i = 0; i < 7; i++)
        m->texcoords[2 * i] = m->texcoords[2 * i + 1] = 0.5f;
    m->triangle_count = 1;
    const int tri[3] = {0, 1, 3};
    memcpy(m->triangles, tri, sizeof tri);
    model_compute_tangents(m);
    // Equally long edges take E2, here along +y.
    EXPECT_NEAR(m->tangents[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m->tangents[0], 0.0f, 1e-6f);
    model_free(m);
}

// A two-bone mesh: vertex 0 on bone 0 alone, vertex 1 shared half and half.
model* skin_mesh(void)
{
    model* m = model_new_mesh("skin", 2, 0, 2);
    const float rest[6] = {1, 0, 0, 1, 0, 0};
    const float w[4] = {1, 0, 0.5f, 0.5f};
    memcpy(m->positions, rest, sizeof rest);
    memcpy(m->positions + 6, rest, sizeof rest);
    memcpy(m->normals, rest, sizeof rest);
    memcpy(m->normals + 6, rest, sizeof rest);
    const float t[6] = {0, 0, 1, 0, 0, 1};
    memcpy(m->tangents + 6, t, sizeof t);
    memcpy(m->weights, w, sizeof w);
    return m;
}

TEST(ModelGeometry, Skinning)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // 90 degrees about z: x goes to y, y to -x (columns stored in order).
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    model* m = skin_mesh();
    const float zero[6] = {0, 0, 0, 0, 0, 0};
    float mats[18];

    // Bone count different from the weights per vertex: nothing changes.
    std::vector<float> before(m->positions, m->positions + 6);
    memcpy(mats, identity, sizeof identity);
    model_skin(m, zero, zero, mats, 1);
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 6), before);

    // Identity about a pivot with the pivot as translation: the rest pose.
    const float pivots[6] = {1, 2, 3, -4, 5, 6};
    memcpy(mats + 9, identity, sizeof identity);
    model_skin(m, pivots, pivots, mats, 2);
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(m->positions[i], m->positions[6 + i]);

    // A translation moves every vertex by it.
    const float shift[6] = {5, 0, 0, 5, 0, 0};
    model_skin(m, zero, shift, mats, 2);
    EXPECT_FLOAT_EQ(m->positions[0], 6.0f);
    EXPECT_FLOAT_EQ(m->positions[3], 6.0f);
    EXPECT_FLOAT_EQ(m->normals[0], 1.0f);

    // Bone 0 turned by 90 degrees, bone 1 still: vertex 0 follows bone 0,
    // vertex 1 lands half way; normals renormalised, tangents turned along.
    memcpy(mats, turn, sizeof turn);
    for (int call = 0; call < 3; call++) { // repeated calls do not drift
        model_skin(m, zero, zero, mats, 2);
        EXPECT_NEAR(m->positions[0], 0.0f, 1e-6f);
        EXPECT_NEAR(m->positions[1], 1.0f, 1e-6f);
        EXPECT_NEAR(m->positions[3], 0.5f, 1e-6f);
        EXPECT_NEAR(m->positions[4], 0.5f, 1e-6f);
        EXPECT_NEAR(m->normals[3], sqrtf(0.5f), 1e-6f);
        EXPECT_NEAR(m->normals[4], sqrtf(0.5f), 1e-6f);
        EXPECT_NEAR(m->tangents[2], 1.0f, 1e-6f);
    }
    // The rest set is never touched.
    EXPECT_EQ(m->positions[6], 1.0f);
    EXPECT_EQ(m->positions[7], 0.0f);
    model_free(m);
}

// A base model with coarser levels at distances 2 and 8.
model* lod_chain(void)
{
    model* base = triangle_model("base", 1, 3);
    model* l2 = triangle_model("l2", 1, 3);
    model* l8 = triangle_model("l8", 1, 3);
    l2->lod_distance = 2;
    l8->lod_distance = 8;
    base->next_lod = l2;
    l2->next_lod = l8;
    return base;
}

TEST(ModelLod, LevelChosenByScaleAndBias)
{
    model* m = lod_chain();
    const float eye[3] = {0, 0, 0};
    model_set_camera(eye);
    struct {
        float scale, bias, distance, want;
    } cases[] = {
        {1, 0, 0, 0},    {1, 0, 1.9f, 0}, {1, 0, 2, 2},    {1, 0, 7.9f, 2},  {1, 0, 8, 8},
        {1, 0, 500, 8},  {2, 0, 3.9f, 2}, {2, 0, 4, 8},    {0.5f, 0, 10, 2}, {1, 2, 0.5f, 2},
        {1, 10, 0, 8},   {1, -2, 3.9f, 0}, {1, -2, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << " " << c.bias << " " << c.distance);
        model_cache.lod_scale = c.scale;
        model_cache.lod_bias = c.bias;
        // The distance counts in all three axes from the camera.
        const float pos[3] = {c.distance * 0.6f, 0, c.distance * 0.8f};
        EXPECT_FLOAT_EQ(model_choose_lod(m, pos)->lod_distance, c.want);
    }
    const float far_eye[3] = {100, 0, 0}, at[3] = {100, 0, 1};
    model_cache.lod_scale = 1;
    model_cache.lod_bias = 0;
    model_set_camera(far_eye);
    EXPECT_EQ(model_choose_lod(m, at), m);
    model_set_camera(eye);
    model_free(m);
}

// The bounding sphere holds every level, a second mesh and a weighted mesh's
// rest set (not the pose it was last skinned to), and is kept once made.
TEST(ModelGeometry, BoundHoldsEveryLevelAndTheRestPose)
{
    model* m = triangle_model("base", 1, 3);
    const float base[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    memcpy(m->positions, base, sizeof base);
    model* second = model_new_mesh("base", 1, 0, 0);
    const float up[3] = {0, 0, 4};
    memcpy(second->positions, up, sizeof up);
    m->next = second;
    model* coarse = triangle_model("coarse", 1, 3);
    const float far_x[9] = {-6, 0, 0, 2, 0, 0, 0, 2, 0};
    memcpy(coarse->positions, far_x, sizeof far_x);
    coarse->lod_distance = 8;
    m->next_lod = coarse;
    model* skinned = skin_mesh();  // rest vertices at (1, 0, 0)
    skinned->positions[0] = 50;   // as if skinned far away
    coarse->next = skinned;

    const float* b = model_bound(m);
    // Box x -6..2, y 0..2, z 0..4: centre (-2, 1, 2).
    EXPECT_FLOAT_EQ(b[0], -2);
    EXPECT_FLOAT_EQ(b[1], 1);
    EXPECT_FLOAT_EQ(b[2], 2);
    const float points[][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 4}, {-6, 0, 0}, {1, 0, 0}};
    float farthest = 0;
    for (const auto& p : points) {
        const float d = sqrtf((p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]) +
                              (p[2] - b[2]) * (p[2] - b[2]));
        EXPECT_LE(d, b[3]);
        farthest = fmaxf(farthest, d);
    }
    EXPECT_LT(b[3], farthest * 1.001f + 0.001f);
    // Kept: a later change of the vertices is not seen.
    m->positions[0] = 1000;
    EXPECT_FLOAT_EQ(model_bound(m)[0], -2);
    model_free(m);
}

TEST(ModelLod, LevelsFromTheNameList)
{
    write_file(data_path("lodtest/tree.qd"), kTriangle);
    write_file(data_path("lodtest/tree_lod1.qd"), kTriangle);
    // The ".gz" ending is dropped: the data layer finds the compressed file.
    gzFile gz = gzopen(data_path("lodtest/tree_lod3.qd.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, kTriangle, (unsigned)strlen(kTriangle));
    gzclose(gz);
    write_file(data_path("lodtest/tree_lod2.qd"), "not a model");
    const char* names[] = {"lodtest/tree.qd",          "lodtest/tree_lod1.qd",
                           "lodtest/tree_lod2.qd",     "lodtest/tree_lod3.qd.gz",
                           "lodtest/tree_lodx.qd",     "lodtest/Tree_lod5.qd",
                           "lodtest/treetop_lod1.qd",  "other/tree_lod1.qd",
                           nullptr};
    model* m = model_load("@lodtest/tree.qd");
    ASSERT_NE(m, nullptr);
    model_attach_lods(m, "@lodtest/tree.qd", names);
    ASSERT_NE(m->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->lod_distance, 2.0f);
    EXPECT_STREQ(m->next_lod->name, "@lodtest/tree_lod1.qd");
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->next_lod->lod_distance, 8.0f);
    EXPECT_STREQ(m->next_lod->next_lod->name, "@lodtest/tree_lod3.qd");
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    // Asking again adds no level twice.
    model_attach_lods(m, "@lodtest/tree.qd", names);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    // A level number beyond a float's range: a level that is never reached.
    write_file(data_path("lodtest/tree_lod200.qd"), kTriangle);
    const char* far_names[] = {"lodtest/tree_lod200.qd", nullptr};
    model_attach_lods(m, "@lodtest/tree.qd", far_names);
    const model* far_level = m->next_lod->next_lod->next_lod;
    ASSERT_NE(far_level, nullptr);
    EXPECT_TRUE(std::isinf(far_level->lod_distance));
    const float eye[3] = {0, 0, 0}, distant[3] = {1e6f, 0, 0};
    model_set_camera(eye);
    EXPECT_EQ(model_choose_lod(m, distant), m->next_lod->next_lod);
    model_free(m);
}

TEST(ModelCache, GetGenerationsAndPurge)
{
    write_file(data_path("cache/a.qd"), kTriangle);
    write_file(data_path("cache/b.qd"), kTriangle);
    write_file(data_path("cache/c.qd"), kTriangle);
    model_cache.generation = 0;
    model* a = model_get("@cache/a.qd");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(model_get("@cache/a.qd"), a);
    EXPECT_EQ(model_get("@missing/none.qd"), nullptr);

    // Found only without regard to case: the same model, with a warning.
    EXPECT_EQ(model_get("@CACHE/A.qd"), a);
    EXPECT_STREQ(msg_ring_line(1), "Warning: case mismatch on '@CACHE/A.qd'");

    model_cache.generation = 1;
    model* b = model_get("@cache/b.qd");
    model* c = model_get("@cache/c.qd");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b->generation, 1);
    EXPECT_EQ(a->generation, 0); // not asked for since: stays permanent
    int count = model_cache.models.count;

    model_cache.generation = 2;
    EXPECT_EQ(model_get("@cache/c.qd"), c);
    model_cache.verbose = 1;
    model_purge();
    model_cache.verbose = 0;
    EXPECT_EQ(model_cache.models.count, count - 1);
    EXPECT_STREQ(msg_ring_line(1), "deleting model @cache/b.qd");
    EXPECT_EQ(model_get("@cache/a.qd"), a); // now generation 2
    EXPECT_EQ(model_get("@cache/c.qd"), c);
    model_cache.generation = 3;
    model_purge();
    EXPECT_EQ(model_cache.models.count, count - 3);
    model_cache.generation = 0;
}

// The passes pick their meshes without GL too: the lit pass stops at the
// first reflective mesh, the reflection pass takes the reflective ones.
TEST(ModelPasses, MeshesOfEachPass)
{
    model* m = triangle_model("m", 32, 3);
    m->next = triangle_model("m", -1, 4);
    m->next->next = triangle_model("m", 0, 5);
    m->reflective = 1;
    const float pos[3] = {0, 0, 0}, eye[3] = {0, 0, 5};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_cache.vertices_drawn = model_cache.triangles_drawn = 0;
    model_draw_lit_simple(m, pos);
    EXPECT_EQ(model_cache.vertices_drawn, 3);
    EXPECT_EQ(model_cache.triangles_drawn, 1);
    model_cache.vertices_drawn = 0;
    model_draw_reflection_simple(m, eye, pos, rot);
    EXPECT_EQ(model_cache.vertices_drawn, 4);

    model* first_reflective = triangle_model("r", -1, 3);
    first_reflective->next = triangle_model("r", 1, 3);
    model_cache.vertices_drawn = 0;
    model_draw_lit_simple(first_reflective, pos);
    EXPECT_EQ(model_cache.vertices_drawn, 0);
    model_free(m);
    model_free(first_reflective);
}

// Angular environment coordinates on the CPU, including reflections that
// point straight up or down (the centre of the map, never NaN).
TEST(ModelPasses, EnvironmentCoordinates)
{
    model* m = model_new_mesh("mirror", 1, 0, 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float origin[3] = {0, 0, 0};
    struct {
        float normal[3], eye[3], u, v;
    } cases[] = {
        {{0, 1, 0}, {0, 10, 0}, 0.5f, 0.5f},   // straight up
        {{0, -1, 0}, {0, -10, 0}, 0.5f, 0.5f}, // straight down
        {{0, 0, 0}, {0, 0, 3}, 0.5f, 0.5f},    // no normal: the ray itself, along z
        {{-1, 0, 0}, {3, 0, 0}, 0.75f, 0.5f},  // back along +x: a quarter turn from up
        {{0, 0, 1}, {0, 0, 2}, 0.5f, 0.75f},   // back along +z
    };
    for (const auto& c : cases) {
        memcpy(m->normals, c.normal, sizeof c.normal);
        model_env_texcoords(m, c.eye, origin, identity);
        // A zero normal reflects nothing: the ray (0, 0, -3) goes on down
        // the z axis, horizontal, so it lands on the ring at a quarter turn.
        float want_v = c.normal[0] == 0 && c.normal[1] == 0 && c.normal[2] == 0 ? 0.25f : c.v;
        EXPECT_NEAR(m->texcoords[0], c.u, 1e-6f);
        EXPECT_NEAR(m->texcoords[1], want_v, 1e-6f);
    }
    // A turned model: the mirror faces +x in model space, the model is turned
    // 90 degrees about y so it faces -z in the world; the eye looks along +z
    // at it and the reflection goes back along -z.
    const float turn_y[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float normal[3] = {1, 0, 0}, eye[3] = {0, 0, -4}, at[3] = {0, 0, 0};
    memcpy(m->normals, normal, sizeof normal);
    model_env_texcoords(m, eye, at, turn_y);
    EXPECT_NEAR(m->texcoords[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m->texcoords[1], 0.25f, 1e-6f);
    model_free(m);
}

} // namespace
