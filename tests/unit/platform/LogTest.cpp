#include "platform/Log.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct FormatCase {
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
};

class LogFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTest, ReplacesPlaceholdersInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(Log::format(c.pattern, c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFormatTest,
    ::testing::Values(
        FormatCase{"[editor] loadFileURL %@", {"/a/index.html"}, "[editor] loadFileURL /a/index.html"},
        FormatCase{"[content] 丢弃过期回传 generation=%llu current=%llu", {"4", "5"},
                   "[content] 丢弃过期回传 generation=4 current=5"},
        FormatCase{"[x] %@ and %@", {"only"}, "[x] only and %@"},
        FormatCase{"[x] none", {"surplus"}, "[x] none"},
        FormatCase{"[x] 100% %@", {"sure"}, "[x] 100% sure"},
        FormatCase{"[x] %@", {"%@ inside"}, "[x] %@ inside"},
        FormatCase{"%", {}, "%"}));

TEST(LogTest, InfoFormatsArgumentsAndReachesTheSink) {
    std::vector<std::string> lines;
    Log::setSink([&](const std::string& line) { lines.push_back(line); });
    Log::info("[terminal] session %@ exited with %@", "term-1", 129);
    Log::info("[flag] %@", true);
    Log::setSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[terminal] session term-1 exited with 129");
    EXPECT_EQ(lines[1], "[flag] true");
}

} // namespace
} // namespace kestro
