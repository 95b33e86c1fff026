#include "platform/gtk/PdfTextMap.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

std::string cmapWith(const std::string& mappings) {
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n<00> <FF>\n"
           "endcodespacerange\n" +
           mappings + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

TEST(PdfTextMap, RadicalsInTheMapBecomeTheirIdeographs) {
    struct Case {
        const char* name;
        std::string mappings;
        std::optional<std::string> expected;  // none: nothing to change
    } cases[] = {
        {"plain ideographs stay", "2 beginbfchar\n<01> <4E2D>\n<02> <0041>\nendbfchar\n", std::nullopt},
        {"一 and 文 from radicals", "2 beginbfchar\n<01> <2F00>\n<02> <2F42>\nendbfchar\n",
         "2 beginbfchar\n<01> <4E00>\n<02> <6587>\nendbfchar\n"},
        {"a range over radicals", "1 beginbfrange\n<10> <11> <2F00>\nendbfrange\n",
         "2 beginbfchar\n<10> <4E00>\n<11> <4E28>\nendbfchar\n"},
        {"a range with an array", "1 beginbfrange\n<0A> <0B> [<0041> <2F42>]\nendbfrange\n",
         "2 beginbfchar\n<0A> <0041>\n<0B> <6587>\nendbfchar\n"},
        {"two-byte codes and a pair", "1 beginbfchar\n<0102> <D835DC00>\nendbfchar\n1 beginbfchar\n<0103> <2F42>\nendbfchar\n",
         "2 beginbfchar\n<0102> <D835DC00>\n<0103> <6587>\nendbfchar\n"},
    };
    for (const auto& c : cases) {
        auto mapped = mapRadicalsInCMap(cmapWith(c.mappings));
        if (!c.expected) {
            EXPECT_FALSE(mapped) << c.name;
        } else {
            ASSERT_TRUE(mapped) << c.name;
            EXPECT_EQ(*mapped, cmapWith(*c.expected)) << c.name;
        }
    }
    EXPECT_FALSE(mapRadicalsInCMap("no mappings here"));
    EXPECT_FALSE(mapRadicalsInPdfText("/nonexistent/file.pdf"));
}

} // namespace
} // namespace kestro
