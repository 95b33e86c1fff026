#include "editor/EditorNavigationPolicy.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

constexpr const char* kPage = "file:///usr/share/kestro/web/index.html";

struct DecisionCase {
    const char* name;
    const char* url;
    bool linkClicked;
    const char* current;  // empty: nothing shown yet
    bool resourcesMissing;
    EditorNavigationDecision expected;
};

class NavigationDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(NavigationDecisionTest, Decides) {
    const auto& c = GetParam();
    NavigationAction action;
    action.url = c.url;
    action.userInitiated = c.linkClicked;
    action.currentURL = c.current;
    std::optional<std::string> page;
    if (!c.resourcesMissing) page = kPage;
    EXPECT_EQ(EditorNavigationPolicy::decide(action, page), c.expected);
}

using D = EditorNavigationDecision;

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationDecisionTest,
    ::testing::Values(
        DecisionCase{"noTarget", "", false, kPage, false, D::allow()},
        DecisionCase{"noTargetClicked", "", true, kPage, false, D::allow()},
        DecisionCase{"clickHttps", "https://example.org/x", true, kPage, false, D::openExternally("https://example.org/x")},
        DecisionCase{"clickHttp", "http://example.org", true, kPage, false, D::openExternally("http://example.org")},
        DecisionCase{"clickCapitalScheme", "HTTPS://example.org", true, kPage, false,
                     D::openExternally("HTTPS://example.org")},
        DecisionCase{"clickMailto", "mailto:a@b.org", true, kPage, false, D::openExternally("mailto:a@b.org")},
        DecisionCase{"clickLocalFile", "file:///home/u/other.md", true, kPage, false, D::cancel()},
        DecisionCase{"clickScript", "javascript:alert(1)", true, kPage, false, D::cancel()},
        DecisionCase{"clickOwnPageFragment", "file:///usr/share/kestro/web/index.html#h1", true, kPage, false,
                     D::cancel()},
        DecisionCase{"clickData", "data:text/html,<b>x</b>", true, kPage, false, D::cancel()},
        DecisionCase{"loadPage", kPage, false, "", false, D::allow()},
        DecisionCase{"loadPageOtherFragment", "file:///usr/share/kestro/web/index.html#x", false, kPage, false,
                     D::allow()},
        DecisionCase{"loadPageEscaped", "file:///usr/share/kestro/web/%69ndex.html", false, "", false, D::allow()},
        DecisionCase{"loadPageWithQuery", "file:///usr/share/kestro/web/index.html?x=1", false, "", false,
                     D::cancel()},
        DecisionCase{"loadOtherPage", "file:///usr/share/kestro/web/terminal.html", false, kPage, false, D::cancel()},
        DecisionCase{"loadWebPage", "https://example.org", false, kPage, false, D::cancel()},
        DecisionCase{"loadAboutBlank", "about:blank", false, kPage, false, D::allow()},
        DecisionCase{"loadAboutBlankFragment", "about:blank#x", false, "", true, D::cancel()},
        DecisionCase{"loadCurrentWhenResourcesMissing", "https://example.org/a#2", false, "https://example.org/a#1",
                     true, D::allow()},
        DecisionCase{"loadAnythingWhenResourcesMissing", "file:///x.html", false, "", true, D::cancel()}),
    [](const auto& info) { return std::string(info.param.name); });

struct SameCase {
    const char* a;
    const char* b;  // nullptr: none
    bool same;
};

class SameDocumentTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameDocumentTest, ComparesWithoutFragment) {
    const auto& c = GetParam();
    std::optional<std::string> other;
    if (c.b) other = c.b;
    EXPECT_EQ(EditorNavigationPolicy::sameDocument(c.a, other), c.same) << c.a << " vs " << (c.b ? c.b : "none");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameDocumentTest,
    ::testing::Values(SameCase{kPage, nullptr, false},
                      SameCase{kPage, kPage, true},
                      SameCase{"file:///a/index.html#one", "file:///a/index.html#two", true},
                      SameCase{"file:///a%20b/index.html", "file:///a b/index.html", false},
                      SameCase{"file:///a%20b/index.html", "file:///a%20b/index.html#x", true},
                      SameCase{"FILE:///a/index.html", "file:///a/index.html", true},
                      SameCase{"https://EXAMPLE.org/a", "https://example.org/a", true},
                      SameCase{"https://example.org", "https://example.org/", true},
                      SameCase{"https://example.org/a?x", "https://example.org/a?y", false},
                      SameCase{"file:///a/index.html", "file:///a/Index.html", false},
                      SameCase{"not a url", "also not", true},
                      SameCase{"not a url", "file:///a", false}));

TEST(EditorNavigationPolicyTest, FileUrlEscapesWhatAPathMayHold) {
    EXPECT_EQ(EditorNavigationPolicy::fileURL("/opt/my web/页/index.html"),
              "file:///opt/my%20web/%E9%A1%B5/index.html");
    EXPECT_TRUE(EditorNavigationPolicy::sameDocument(EditorNavigationPolicy::fileURL("/a b/#x/index.html"),
                                                     std::string("file:///a%20b/%23x/index.html")));
}

} // namespace
} // namespace kestro
