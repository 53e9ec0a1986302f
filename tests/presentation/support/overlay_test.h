#pragma once
// A 320x240 offscreen window with the game's fonts and pictures from the
// base archive, the race view's projection, pixel read-back and goldens
// (RV_UPDATE_GOLDENS=1 rewrites them, only on purpose, after looking at the
// pictures under build/overlays/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/support/test_files.h"
#include "platform/volp_test_window.h"

enum { OVERLAY_W = 320, OVERLAY_H = 240 };

struct overlay_rgb {
    int r, g, b;
};

// The game's data as shipped: the program's folder and an empty user folder.
struct overlay_data {
    rv_temp_folder root;
    overlay_data();
    ~overlay_data();
};

class OverlayTest : public ::testing::Test {
protected:
    static overlay_data* data;
    static volp_test_gl* gl;
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
};

// The projection of the race view for the window, a black picture.
void overlay_begin_frame(float r = 0, float g = 0, float b = 0);
std::vector<unsigned char> overlay_read(void);  // RGB rows top down
overlay_rgb overlay_pixel(const std::vector<unsigned char>& px, int x, int y);
void overlay_compare_golden(const std::vector<unsigned char>& px, const char* name);
