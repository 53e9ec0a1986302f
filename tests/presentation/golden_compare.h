#pragma once
// A picture against its golden in tests/presentation/data: the picture is
// written to the build folder first (to look at), RV_UPDATE_GOLDENS=1 makes
// it the golden on purpose, and otherwise at most one pixel in `share` may
// differ by more than `tolerance` in a channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/image.h"

inline void golden_compare(const std::vector<unsigned char>& px, int W, int H, const char* name,
                           const char* out_folder, int tolerance, int share)
{
    const std::string out_dir = std::string(RV_BINARY_DIR) + "/" + out_folder;
    std::filesystem::create_directories(out_dir);
    const std::string out = out_dir + "/" + name + ".png";
    ASSERT_TRUE(img_write_png(out.c_str(), px.data(), W, H, 3, 8, nullptr, 0));
    const std::string golden = std::string(RV_SOURCE_DIR) + "/tests/presentation/data/" + name + ".png";
    const char* update = getenv("RV_UPDATE_GOLDENS");
    if (update && *update == '1') {
        std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    unsigned char* ref = nullptr;
    int w = 0, h = 0, ch = 0;
    char* info = nullptr;
    ASSERT_TRUE(img_read_png_texture(golden.c_str(), &ref, &w, &h, &ch, &info)) << golden;
    free(info);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    int off = 0;
    for (int i = 0; i < W * H; i++)
        for (int c = 0; c < 3; c++)
            if (abs((int)px[(size_t)i * 3 + c] - (int)ref[(size_t)i * ch + c]) > tolerance) {
                off++;
                break;
            }
    free(ref);
    EXPECT_LE(off, W * H / share) << name << ": " << off << " pixels differ (see " << out << ")";
}
