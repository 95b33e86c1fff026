#include "model/FormatRegistry.h"

#include <gtest/gtest.h>

#include <set>

namespace kestro {
namespace {

struct FormatCase {
    const char* ext;
    std::string wantExt;
    ViewMode mode;
    std::optional<std::string> lang;
    bool outline;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.ext).substr(0, 24)); }

class FormatRegistryTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatRegistryTable, Describes) {
    const auto& c = GetParam();
    FileFormat f = FormatRegistry::describe(c.ext);
    EXPECT_EQ(f.ext, c.wantExt);
    EXPECT_EQ(f.mode, c.mode);
    EXPECT_EQ(f.lang, c.lang);
    EXPECT_EQ(f.outline, c.outline);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRegistryTable,
    ::testing::Values(FormatCase{"MD", "md", ViewMode::markdown, std::nullopt, true},
                      FormatCase{".Md", "md", ViewMode::markdown, std::nullopt, true},
                      FormatCase{"md", "md", ViewMode::markdown, std::nullopt, true},
                      FormatCase{"", "", ViewMode::plain, "text", false},
                      FormatCase{"gz", "gz", ViewMode::plain, "text", false},
                      FormatCase{"..md", ".md", ViewMode::plain, "text", false},
                      FormatCase{"jsonc", "jsonc", ViewMode::code, "json", false},
                      FormatCase{"tpb", "tpb", ViewMode::code, "plsql", true},
                      FormatCase{"svg", "svg", ViewMode::code, "xml", false},
                      FormatCase{"PY", "py", ViewMode::code, "python", true},
                      FormatCase{"log", "log", ViewMode::plain, "text", false},
                      // full Unicode lower-casing, and bytes that are not UTF-8 kept
                      FormatCase{"\xC3\x84XT", "\xC3\xA4xt", ViewMode::plain, "text", false},
                      FormatCase{"M\xC4", "m\xC4", ViewMode::plain, "text", false}));

TEST(FormatRegistryTest, TableHas27EntriesAndNoSharedExtension) {
    const auto& entries = FormatRegistry::entries();
    EXPECT_EQ(entries.size(), 27u);
    std::set<std::string> seen;
    for (const auto& entry : entries)
        for (const auto& ext : entry.exts) EXPECT_TRUE(seen.insert(ext).second) << ext;
}

TEST(FormatRegistryTest, ViewModeRawValues) {
    EXPECT_EQ(viewModeFromRawValue("markdown"), ViewMode::markdown);
    EXPECT_EQ(viewModeFromRawValue("plain"), ViewMode::plain);
    EXPECT_EQ(viewModeFromRawValue("Markdown"), std::nullopt);
    EXPECT_EQ(rawValue(ViewMode::code), "code");
}

} // namespace
} // namespace kestro
