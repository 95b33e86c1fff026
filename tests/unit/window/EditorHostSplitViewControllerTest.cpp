/*
 * Pins the split view's sizing rules, which are static functions and need no window.
 */
#include "window/EditorHostSplitViewController.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(EditorHostSplitTest, DividerWhenShownAndHeightAfterDelta) {
    EXPECT_EQ(EditorHostSplitViewController::dividerWhenShown(900), 600);
    EXPECT_EQ(EditorHostSplitViewController::dividerWhenShown(300), 140);
    EXPECT_EQ(EditorHostSplitViewController::dividerWhenShown(1800), 1320);
    // The sum is held between 140 and 720, then rounded: 700 + 100 gives 720, 200 - 100 gives 140,
    // and 300 - 25.4 = 274.6 gives 275.
    EXPECT_EQ(EditorHostSplitViewController::heightAfterDelta(700, 100), 720);
    EXPECT_EQ(EditorHostSplitViewController::heightAfterDelta(300, 500), 720);
    EXPECT_EQ(EditorHostSplitViewController::heightAfterDelta(200, -100), 140);
    EXPECT_EQ(EditorHostSplitViewController::heightAfterDelta(300, -25.4), 275);
}

} // namespace
} // namespace kestro
