/*
 * Captures standard error around volp_message_box with SDL's offscreen driver selected, where
 * title and formatted text come out as one line, the text cut at 1023 characters.
 */
#include "platform/volp_msgbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(VolpMessageBox, HeadlessGoesToStandardErrorCutAt1023)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string text(5000, 'x');
    testing::internal::CaptureStderr();
    volp_message_box("Problem starting Rutvane", "%s", text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Problem starting Rutvane: " + std::string(1023, 'x') + "\n");

    testing::internal::CaptureStderr();
    // Text that already ends in a newline gets no second one.
    volp_message_box("Error", "Out of virtual memory%s", "\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Out of virtual memory\n");
}

} // namespace
