/*
 * Checks that a change of settings or of the desktop scheme reaches the editor page, the terminal
 * page, the window background and the chrome palette. The pages are observed through the scripts
 * evaluated in their fake web views, the window parts through the view's event hook, and the
 * fixture merges both into one log. Tests change a value, run the queue's pending work and only
 * then read the log or the last recorded colours.
 */
#include "WindowTestSupport.h"

#include "settings/EditorThemeDef.h"
#include "settings/ThemeController.h"

namespace kestro::testing {
namespace {

// The window with its terminal page (loaded as when the terminal is first
// shown), both pages ready, and a log of every
// themed call in the order the parts received them.
class ThemeWiring : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        terminalWebView = std::make_shared<FakeWebView>();
        build();
        controller->chrome().ensureTerminalLoaded();
        pageReady();
        terminalWebView->postFromPage({{"type", "ready"}});
        queue->runPending();
        // Drops what start-up produced, so counts and logs begin with the test's own change. Both
        // cursors are still 0 here, which matches the emptied script lists.
        webView->scripts.clear();
        terminalWebView->scripts.clear();
        view->chromePalettes.clear();
        // Hooked up last, so view events raised during start-up do not enter the log.
        view->onEvent = [this](const std::string& e) { note(e); };
    }

    // Page messages are seen through the scripts evaluated so far.
    void note(const std::string& event) {
        // Scripts evaluated before this view event must be logged ahead of it; without this step
        // "background dark" would come before the "page theme" that preceded it.
        collect();
        events.push_back(event);
    }
    // Logs only scripts past the two cursors, so repeated calls add nothing twice. Within one
    // call, editor scripts are logged before terminal ones, whichever ran first.
    void collect() {
        for (; editorSeen < webView->scripts.size(); ++editorSeen) {
            if (webView->scripts[editorSeen].find("\"setTheme\"") != std::string::npos) events.push_back("page theme");
        }
        for (; terminalSeen < terminalWebView->scripts.size(); ++terminalSeen) {
            if (terminalWebView->scripts[terminalSeen].find("\"setTheme\"") != std::string::npos) {
                events.push_back("terminal theme");
            }
        }
    }
    std::vector<std::string> themedCalls() {
        // Picks up scripts evaluated after the last view event, which no hook call has collected.
        collect();
        return events;
    }
    void choose(ThemeMode theme, const std::string& editorTheme) {
        // Starts from the current values, so settings other than the two themes stay as they were.
        auto v = settings->values();
        v.theme = theme;
        v.editorTheme = editorTheme;
        settings->setValues(v);
        queue->runPending();
    }

    std::vector<std::string> events;
    // Index of the first script not yet collected. It is valid only while the list grows: a test
    // that clears the scripts after collecting must reset it to 0.
    size_t editorSeen = 0;
    size_t terminalSeen = 0;
};

TEST_F(ThemeWiring, OneChangeThemesEachPartOnceInOrder) {
    choose(ThemeMode::Dark, "default");
    EXPECT_EQ(themedCalls(), (std::vector<std::string>{"page theme", "terminal theme", "background dark", "chrome default"}));
    EXPECT_EQ(appearance->mode(), AppearanceMode::Dark);
    const auto themes = receivedOfType("setTheme");
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0]["dark"], true);
    ASSERT_EQ(view->chromePalettes.size(), 1u);
    EXPECT_TRUE(view->chromePalettes[0].dark);
    EXPECT_NE(terminalWebView->scripts.back().find("\"dark\":true"), std::string::npos);
}

TEST_F(ThemeWiring, ReadingPresetGivesSidebarAndStatusBarItsColours) {
    choose(ThemeMode::System, "eyecare");
    ASSERT_EQ(view->chromePalettes.size(), 1u);
    EXPECT_EQ(view->chromePalettes[0].themeId, "eyecare");
    EXPECT_EQ(view->chromePalettes[0].vars, EditorThemeDef::def("eyecare")->light);
    EXPECT_FALSE(view->darkBackground);
    EXPECT_EQ(receivedOfType("setTheme").back()["themeId"], "eyecare");
}

TEST_F(ThemeWiring, FollowingTheSystemTracksTheDesktopScheme) {
    choose(ThemeMode::System, "zhihu");
    // The cursors stay where they are, so scripts already collected do not return to the log.
    events.clear();
    view->chromePalettes.clear();
    appearance->setSystemPrefersDark(true);
    queue->runPending();
    EXPECT_EQ(themedCalls(), (std::vector<std::string>{"page theme", "terminal theme", "background dark", "chrome zhihu"}));
    EXPECT_EQ(view->chromePalettes.back().vars, EditorThemeDef::def("zhihu")->dark);
    appearance->setSystemPrefersDark(false);
    queue->runPending();
    EXPECT_FALSE(view->darkBackground);
    EXPECT_FALSE(view->chromePalettes.back().dark);
    // A forced look ignores the desktop.
    choose(ThemeMode::Light, "default");
    // The preference was last set to false, so this is a real flip and not a repeated value.
    appearance->setSystemPrefersDark(true);
    queue->runPending();
    EXPECT_FALSE(view->darkBackground);
}

// Both pages wear the theme from their first paint, before they are ready
// to hear "setTheme": no white page on a dark desktop.
TEST_F(ThemeWiring, PagesStartInTheCurrentColours) {
    choose(ThemeMode::System, "default");
    appearance->setSystemPrefersDark(true);
    queue->runPending();
    ASSERT_FALSE(webView->startupColors.empty());
    ASSERT_FALSE(terminalWebView->startupColors.empty());
    const auto& page = webView->startupColors.back();
    EXPECT_TRUE(page.dark);
    EXPECT_EQ(page.background, "#1e1e1e");
    EXPECT_EQ(page.vars, controller->themeController().currentPalette().vars);
    const auto& terminal = terminalWebView->startupColors.back();
    EXPECT_TRUE(terminal.dark);
    EXPECT_EQ(terminal.background, "#1e1e1e");
    EXPECT_EQ(terminal.vars.at("--term-fg"), "#cccccc");

    appearance->setSystemPrefersDark(false);
    queue->runPending();
    EXPECT_FALSE(webView->startupColors.back().dark);
    EXPECT_EQ(terminalWebView->startupColors.back().background, "#ffffff");
}

TEST_F(ThemeWiring, ChangesWhileThePageReloadsReachItWhenReady) {
    webView->terminateRenderer();
    queue->runPending();
    auto v = settings->values();
    // Changed together with the theme, so that the order of the two messages can be checked after
    // the reload.
    v.editorFontSize = 22;
    v.theme = ThemeMode::Dark;
    settings->setValues(v);
    queue->runPending();
    pageReady();
    const auto sizes = receivedOfType("setFontSize");
    ASSERT_FALSE(sizes.empty());
    // The last message is the one that counts, whatever sizes were sent earlier.
    EXPECT_EQ(sizes.back()["px"], 22);
    EXPECT_EQ(receivedOfType("setTheme").back()["dark"], true);
    // The ready page hears the settings before its last theme.
    const auto types = receivedTypes();
    EXPECT_EQ(types.back(), "setTheme");
}

} // namespace
} // namespace kestro::testing
