// The Tilemap Edit tool on a four-material ground: the painted tile takes a
// variant of its material, its eight neighbours the transition types with
// the painted material on the corners they share with it.
#include "editor_test_util.h"

#include "editor/editor_objects.h"
#include "foundation/crt_rand.h"

using namespace editor_test;

namespace {

// Materials A = 0, B = 1, C = 2, D = 3 (plain types 0..3); the A-B
// transitions with corner masks 1..14 (types 4..17, B on the set corners);
// a second variant of A (type 18). No transition joins C or D to anything.
enum { TYPE_AB0 = 3, TYPE_A_ALT = 18, TYPE_COUNT = 19 };

int match(int a, int b, int mask)
{
    return a << 16 | b << 8 | mask;
}

class EditorTiles : public editor_fixture {
protected:
    void SetUp() override
    {
        ground_fixture_flat(g.get(), 4, 2.0f, 10.0f); // 16 x 16 tiles of 4 ft
        for (int t = 0; t < 4; t++)
            g->tile_match[t] = match(t, t, 0);
        for (int mask = 1; mask <= 14; mask++)
            g->tile_match[TYPE_AB0 + mask] = match(0, 1, mask);
        g->tile_match[TYPE_A_ALT] = match(0, 0, 0);
        g->tile_type_count = TYPE_COUNT;
        start();
        ed_objects_install();
        ed_set_tool(ED_TOOL_TILEMAP);
        editor_widgets.radius.value = 4; // a third of a foot: one tile centre
        crt_srand(1);
    }

    int T() const { return 1 << g->n; }
    int at(int tx, int tz) const { return g->tile_map[tx + T() * tz]; }

    // Paints material m at the centre of tile (tx, tz).
    void paint(int m, int tx, int tz)
    {
        editor_widgets.tile.value = m;
        stroke((2 * tx + 1) * g->cell_size, (2 * tz + 1) * g->cell_size);
    }
};

TEST_F(EditorTiles, ThePaintedTileAndItsRingOfTransitions)
{
    EXPECT_EQ(editor_widgets.tile.max, 3); // the plain materials lead the list
    paint(1, 5, 6);
    EXPECT_EQ(at(5, 6), 1);
    EXPECT_EQ(g->modified, 1);
    // Each neighbour shows B on the corners it shares with the painted tile.
    const int ring[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                            {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const auto& n : ring)
        EXPECT_EQ(at(5 + n[0], 6 + n[1]), TYPE_AB0 + n[2]) << n[0] << "," << n[1];
    // Nothing further out changed.
    int changed = 0;
    for (int tz = 0; tz < T(); tz++)
        for (int tx = 0; tx < T(); tx++)
            changed += at(tx, tz) != 0;
    EXPECT_EQ(changed, 9);

    // A second tile two to the right: the tile between gets B on both sides
    // (mask 10 | 5 = 15 is plain B: no A-B type has it, so it keeps mask 10
    // and then takes the first type with all four corners B).
    paint(1, 7, 6);
    EXPECT_EQ(at(6, 6), 1);
    EXPECT_EQ(at(6, 5), TYPE_AB0 + 3);
    EXPECT_EQ(at(8, 6), TYPE_AB0 + 10);
}

TEST_F(EditorTiles, AMissingTransitionLeavesTheNeighbourAndLockedLeavesEverything)
{
    ground_fixture_paint_tiles(g.get(), 6, 0, 16, 16, 2); // C from column 6 on
    paint(1, 5, 6);
    EXPECT_EQ(at(5, 6), 1);
    EXPECT_EQ(at(4, 6), TYPE_AB0 + 5); // A on the left: a transition
    EXPECT_EQ(at(6, 6), 2);            // C on the right: no C-B type
    EXPECT_EQ(at(6, 5), 2);

    const std::vector<uint8_t> before(g->tile_map, g->tile_map + T() * T());
    g->locked = 1;
    g->modified = 0;
    paint(3, 10, 10);
    EXPECT_EQ(std::vector<uint8_t>(g->tile_map, g->tile_map + T() * T()), before);
    EXPECT_EQ(g->modified, 0);
}

TEST_F(EditorTiles, VariantsComeFromTheSeededGeneratorEveryThirtySecondTick)
{
    ground_fixture_paint_tiles(g.get(), 0, 0, 16, 16, 1); // all B
    // A has two variants (types 0 and 18): rand() % 2 of the classic
    // sequence 41, 18467, 6334 picks 18, 18, 0.
    paint(0, 2, 2);
    paint(0, 6, 2);
    paint(0, 10, 2);
    EXPECT_EQ(at(2, 2), TYPE_A_ALT);
    EXPECT_EQ(at(6, 2), TYPE_A_ALT);
    EXPECT_EQ(at(10, 2), 0);
    // Within one stroke only ticks 0, 32, 64, ... paint.
    editor_widgets.tile.value = 3;
    cursor_at(13 * g->cell_size, 13 * g->cell_size);
    press(1);
    ticks(1);
    EXPECT_EQ(at(6, 6), 3);
    cursor_at(3 * g->cell_size, 13 * g->cell_size);
    ticks(31);
    EXPECT_EQ(at(1, 6), 1);
    ticks(1);
    EXPECT_EQ(at(1, 6), 3);
    press(0);
}

TEST_F(EditorTiles, SetCornersClampsTheLookupButWritesOnlyInsideTheMap)
{
    ed_tile_set_corners(g.get(), 0, 0, 1, 8);
    EXPECT_EQ(at(0, 0), TYPE_AB0 + 8);
    // Corners already of the material: nothing to do.
    g->modified = 0;
    ed_tile_set_corners(g.get(), 0, 0, 1, 8);
    EXPECT_EQ(g->modified, 0);
    // Off the map: looked up on the edge tile, never written.
    ed_tile_set_corners(g.get(), -1, 3, 1, 15);
    ed_tile_set_corners(g.get(), T(), 3, 1, 15);
    EXPECT_EQ(at(0, 3), 0);
    EXPECT_EQ(at(T() - 1, 3), 0);
    EXPECT_EQ(g->modified, 0);
}

} // namespace
