#include "editor/StatusBarModel.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(StatusBarModelTest, ShowsCountsEncodingInUpperCaseAndTheSourceMarker) {
    StatusBarModel bar;
    int changes = 0;
    bar.onChange = [&] { ++changes; };
    EXPECT_EQ(bar.statsText(), "");

    bar.update({}, std::string("utf-8"), false);
    EXPECT_EQ(bar.statsText(), "0 字符 · 0 词 · 0 行");
    EXPECT_EQ(bar.encodingText(), "UTF-8");
    EXPECT_EQ(bar.sourceText(), "");

    bar.update({12345, 678, 90}, std::string("gb18030"), true);
    EXPECT_EQ(bar.statsText(), "12345 字符 · 678 词 · 90 行");
    EXPECT_EQ(bar.encodingText(), "GB18030");
    EXPECT_EQ(bar.sourceText(), "源码模式");

    // Leaving source mode clears the marker at the next report; no encoding shows nothing.
    bar.update({1, 1, 1}, std::nullopt, false);
    EXPECT_EQ(bar.sourceText(), "");
    EXPECT_EQ(bar.encodingText(), "");
    EXPECT_EQ(changes, 3);

    bar.showResourcesMissing();
    EXPECT_EQ(bar.encodingText(), "编辑器资源缺失");
    EXPECT_EQ(changes, 4);
}

} // namespace
} // namespace kestro
