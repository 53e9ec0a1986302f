// The editor's picture drawn for real over hollowcrest: world points land
// on the pixels ed_screen_to_world maps back to them, the panel and its
// hover rectangles, and a golden per tool overlay.
#include "presentation/bike_scene_fixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/editor_objects.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"

namespace {

enum { WIN_W = 320, WIN_H = 240 };

struct editor_scene {
    bike_scene::archive_only folders;
    volp_test_gl gl{320, 320}; // views of any shape up to this in its corner
    bool loaded = false;
    editor_scene()
    {
        if (!gl.window)
            return;
        glx_load_extensions();
        shader_build_all();
        font_load_all();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        track_loader.editor_mode = 1;
        track_loader.editor_init = [] { ed_init(current_ground); };
        track_loader.editor_free = ed_free;
        loaded = track_load("hollowcrest") == 1;
        bikedraw_wire_hooks();
    }
    ~editor_scene()
    {
        if (loaded)
            track_free();
        track_loader.editor_mode = 0;
        track_loader.editor_init = nullptr;
        track_loader.editor_free = nullptr;
        render_hooks = {};
    }
};

editor_scene* scene;

class EditorDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene = new editor_scene; }
    static void TearDownTestSuite()
    {
        delete scene;
        scene = nullptr;
    }
    void SetUp() override
    {
        if (!scene->gl.window)
            GTEST_SKIP() << "no GL window";
        ASSERT_TRUE(scene->loaded);
        menu_key_codes_reset();
        ed_widgets_reset();
        ed_objects_install();
        ed.tool = ED_TOOL_RAISE;
        ed.centre[0] = ed.centre[1] = ed.g->extent / 2;
        editor_widgets.zoom.value = 0;
        view(WIN_W, WIN_H);
        widget_set_mouse(WIN_W / 2, WIN_H / 2);
        ed.hit_x = ed.hit_y = -1000000;
    }
    void view(int w, int h)
    {
        ed_view = {w, h};
    }
    std::vector<unsigned char> frame()
    {
        ed_draw();
        return bike_scene::read_rgb(ed_view.width, ed_view.height);
    }
};

unsigned char* at(std::vector<unsigned char>& px, int w, int x, int y)
{
    return &px[((size_t)y * w + x) * 3];
}

// A white dot drawn at world (x, z) with the editor's model-view: its pixel
// centroid, found by difference from the frame without it.
TEST_F(EditorDraw, WorldPointsLandWhereTheCursorMapsBack)
{
    const struct {
        int w, h;
        float zoom;
    } cases[] = {{320, 240, 0}, {320, 240, 2.5f}, {300, 300, 1}, {200, 320, 4}, {320, 120, -1}};
    for (const auto& c : cases) {
        view(c.w, c.h);
        editor_widgets.zoom.value = c.zoom;
        ed.tool = ED_TOOL_BILLBOARDS; // no brush circles round the cursor
        ed.centre[0] = 480;
        ed.centre[1] = 530;
        // Pixels off the panel, each mapped to the world and marked there.
        const int probes[3][2] = {{c.w * 3 / 4, c.h / 4}, {c.w - 20, c.h - 15}, {c.w / 2 + 7, c.h / 2 - 3}};
        for (const auto& q : probes) {
            float p[2];
            ed_screen_to_world((float)q[0] + 0.5f, (float)q[1] + 0.5f, p);
            widget_set_mouse(0, 0);
            ed_draw();
            // A marker square half a pixel wide on each side of p.
            const float pix = ed.g->extent / (ed_view_scale() * (float)c.h);
            float hx, hy;
            render_projection_tangents(render_settings.fov, (float)c.w, (float)c.h, &hx, &hy);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glRotatef(90, 1, 0, 0);
            glTranslatef(0, -1, 0);
            const float k = ed_view_scale() * 2 * hy / ed.g->extent;
            glScalef(k, k, k);
            glTranslatef(-ed.centre[0], 0, -ed.centre[1]);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glColor3f(1, 0, 1);
            glBegin(GL_QUADS);
            glVertex3f(p[0] - pix / 2, 0, p[1] - pix / 2);
            glVertex3f(p[0] + pix / 2, 0, p[1] - pix / 2);
            glVertex3f(p[0] + pix / 2, 0, p[1] + pix / 2);
            glVertex3f(p[0] - pix / 2, 0, p[1] + pix / 2);
            glEnd();
            std::vector<unsigned char> px = bike_scene::read_rgb(c.w, c.h);
            double sx = 0, sy = 0;
            int n = 0;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    const unsigned char* v = at(px, c.w, x, y);
                    if (v[0] == 255 && v[1] == 0 && v[2] == 255) {
                        sx += x;
                        sy += y;
                        n++;
                    }
                }
            ASSERT_GT(n, 0) << c.w << "x" << c.h << " zoom " << c.zoom;
            EXPECT_NEAR(sx / n, q[0], 1.0) << c.w << "x" << c.h << " zoom " << c.zoom;
            EXPECT_NEAR(sy / n, q[1], 1.0) << c.w << "x" << c.h << " zoom " << c.zoom;
        }
    }
}

TEST_F(EditorDraw, ThePanelItsHoverRectanglesAndTheCatchAll)
{
    ed.tool = ED_TOOL_BILLBOARDS;
    std::vector<unsigned char> px = frame();
    // The panel darkens the ground: its column against the ground just
    // right of it, below the rows.
    const int col = 20 * WIN_H / 64;
    long inside = 0, outside = 0;
    for (int y = WIN_H - 30; y < WIN_H - 5; y++) {
        const unsigned char* a = at(px, WIN_W, col - 3, y);
        const unsigned char* b = at(px, WIN_W, col + 12, y);
        inside += a[0] + a[1] + a[2];
        outside += b[0] + b[1] + b[2];
    }
    EXPECT_LT(inside, outside * 0.75);
    // Every tool button has a rectangle, in rows down the column.
    for (int i = 0; i < 16; i++) {
        const widget_rect& r = editor_widgets.tools[i].rect;
        EXPECT_LT(r.x0, r.x1) << i;
        EXPECT_GE(r.x0, 0);
        EXPECT_LE(r.x1, col + 2);
        if (i) {
            EXPECT_GT(r.y0, editor_widgets.tools[i - 1].rect.y0);
        }
    }
    // Billboard widgets are shown with tool 12; after tool 0 they cannot be
    // hovered.
    const widget_rect sp = editor_widgets.spacing.rect;
    EXPECT_LT(sp.x0, sp.x1);
    ed.tool = ED_TOOL_RAISE;
    frame();
    widget_set_mouse((sp.x0 + sp.x1) / 2, (sp.y0 + sp.y1) / 2);
    ed_update();
    EXPECT_NE(ed.hovered, 22);
    EXPECT_NE(ed.hovered, 23);
    // That spot is empty panel now: the catch-all answers, and a click there
    // neither paints nor selects.
    EXPECT_EQ(ed.hovered, 34);
    const int N = ed.g->N;
    const std::vector<float> before(ed.g->heights, ed.g->heights + N * N);
    ed_key(menu_keys.cursor_left, 1);
    ed_update();
    ed_key(menu_keys.cursor_left, 0);
    EXPECT_EQ(std::vector<float>(ed.g->heights, ed.g->heights + N * N), before);
    // Over a tool button its own id.
    const widget_rect& b = editor_widgets.tools[13].rect;
    widget_set_mouse((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    ed_update();
    EXPECT_EQ(ed.hovered, 13);
}

TEST_F(EditorDraw, GoldensOfEveryToolsOverlay)
{
    // A gradient to show, a selection per tool, the cursor near the course.
    ed_grad_new();
    gradient* gr = ed_selected_gradient();
    gr->start[0] = 420, gr->start[1] = 560, gr->end[0] = 560, gr->end[1] = 600;
    ed_grad_set_from_terrain();
    ed.selected_point = 1;
    ed.selected_gate = 1;
    ed.selected_statue = track_scenery.first_file_statue;
    ed.selected_decal = 1;
    const struct {
        int tool;
        float zoom;
        float cx, cz;
        const char* name;
    } cases[] = {
        {ED_TOOL_RAISE, 0, 512, 512, "editor_raise"},
        {ED_TOOL_SNAP, 3, 512, 512, "editor_snap"},
        {ED_TOOL_GRAD_PLACEMENT, 1, 490, 580, "editor_gradient_placement"},
        {ED_TOOL_GRAD_EDIT, 2, 490, 560, "editor_gradient_edit"},
        {ED_TOOL_TIMING_GATE, 1, 400, 400, "editor_timing_gates"},
        {ED_TOOL_BILLBOARDS, 1, 300, 360, "editor_billboards"},
        {ED_TOOL_STATUES, 1, 300, 360, "editor_statues"},
        {ED_TOOL_TILEMAP, 1, 512, 512, "editor_tilemap"},
        {ED_TOOL_DECALS, 2, 560, 360, "editor_decals"},
    };
    for (const auto& c : cases) {
        ed.tool = c.tool;
        editor_widgets.zoom.value = c.zoom;
        ed.centre[0] = c.cx;
        ed.centre[1] = c.cz;
        widget_set_mouse(WIN_W * 5 / 8, WIN_H / 2);
        ed.hit_x = ed.hit_y = -1000000;
        ed_update();
        frame();
        std::vector<unsigned char> px = frame(); // the near textures settle
        bike_scene::compare_golden(px, WIN_W, WIN_H, c.name);
    }
}

// Ends the test program when a test outlives its time: a hang shows as a
// failure rather than a stalled suite.
class watchdog {
public:
    explicit watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fprintf(stderr, "watchdog: still running after %d s\n", seconds);
                  std::_Exit(1);
              }
          })
    {
    }
    ~watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// An edinfo in the user's copy of the track with gradients no ground holds:
// they are dropped with their points, and a gradient made longer than the
// ground in the editor is drawn and set from the terrain within the
// ground's reach, in bounded time and memory.
TEST_F(EditorDraw, GradientsBeyondTheGroundAreDroppedOrWalkedWithinIt)
{
    watchdog dog((int)rv_scaled(60));
    const std::string dir = scene->folders.root.path() + "/xdg/Rutvane/hollowcrest";
    std::filesystem::create_directories(dir);
    struct reload_clean {
        std::string file;
        ~reload_clean()
        {
            std::filesystem::remove(file);
            track_free();
            fs_reset_for_test();
            scene->loaded = track_load("hollowcrest") == 1;
        }
    } clean{dir + "/edinfo"};
    rv_write_file(dir + "/edinfo", "add_gradient 300 300 400 300\n"
                                   "add_point 0 0 2\n"
                                   "add_point 1 50 6\n"
                                   "add_point 1 1000000000 4\n" // farther than any ground
                                   "add_gradient 300 320 1e9 320\n" // its end far off the ground
                                   "add_point 0 0 0\n"
                                   "add_point 1 10000000 3\n"
                                   "add_gradient 500 500 560 500\n"
                                   "add_point 0 0 0\n"
                                   "add_point 0 60 0\n");
    track_free();
    fs_reset_for_test();
    ASSERT_EQ(track_load("hollowcrest"), 1);
    EXPECT_EQ(ed.gradients.count, 2);
    gradient* a = (gradient*)util_array_at(&ed.gradients, 0);
    EXPECT_EQ(ed_grad_point_count(a), 2);
    EXPECT_FLOAT_EQ(ed_grad_point(a, ed_grad_point_count(a) - 1)->distance, 50);
    EXPECT_FLOAT_EQ(((gradient*)util_array_at(&ed.gradients, ed.gradients.count - 1))->start[0], 500);

    // Gradient Edit draws the profile, here made in the editor 10^9 ft long.
    ed.selected_gradient = 0;
    ed_grad_append_point(a, 1e9f, 4, 1);
    ed.tool = ED_TOOL_GRAD_EDIT;
    editor_widgets.zoom.value = 1;
    ed.centre[0] = 350;
    ed.centre[1] = 300;
    const std::vector<unsigned char> px = frame();
    EXPECT_EQ(px.size(), (size_t)WIN_W * WIN_H * 3);

    // Set From Terrain along 10^9 ft samples only as far as the editor reaches.
    a->end[0] = 1e9f;
    ed_grad_set_from_terrain();
    const int n = ed_grad_point_count(a);
    EXPECT_LE(n, (int)(ed_grad_reach() / ed.g->cell_size) + 2);
    EXPECT_GE(n, 2);
    EXPECT_FLOAT_EQ(ed_grad_point(a, n - 1)->distance, 1e9f - 300);
    frame();
}

} // namespace
