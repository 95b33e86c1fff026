/*
 * Runs menu and key commands on a window with a blank document and compares what the fake page
 * receives, then checks when the terminal loads and who has the keyboard. Messages to the page
 * pile up over a test, so mark() remembers their number and sent() returns those that came later,
 * which lets each check see only its own command. Some commands send within the call, while
 * others, such as the link prompt, need queue->runPending first. The parameterised tests cover
 * cases where one command leads to no message, one or two.
 */
#include "WindowTestSupport.h"

#include "settings/ThemePreset.h"

namespace kestro::testing {
namespace {

// The editor commands of the menus and keys, each checked by what reaches the page.
class EditorCommands : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        controller->opener().ensureBlankDocument();
        pageReady();
        // Setting up the window sends messages of its own; marking here lets each test begin with
        // an empty sent().
        mark();
    }
    // Only a position in the growing list is kept. Nothing is removed, so received() still has the
    // whole history.
    void mark() { seen = received().size(); }
    // Messages the page received since the last mark().
    std::vector<nlohmann::json> sent() const {
        // One local copy supplies both iterators; two separate calls could return two different
        // vectors, whose iterators must not be mixed.
        auto all = received();
        return std::vector<nlohmann::json>(all.begin() + static_cast<long>(seen), all.end());
    }
    std::vector<nlohmann::json> sentOfType(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (auto& m : sent()) {
            // The default lets a message without a type be passed over instead of throwing.
            if (m.value("type", "") == type) out.push_back(m);
        }
        return out;
    }
    void setFontSetting(int px) {
        auto v = settings->values();
        v.editorFontSize = px;
        settings->setValues(v);
        // Changing the setting can itself send messages to the page; marking after it leaves only
        // those of the command under test.
        mark();
    }
    size_t seen = 0;
};

TEST_F(EditorCommands, AFormatIdBecomesOneFormatMessage) {
    for (const std::string id : {"bold", "h3", "taskList", "inlineMath", "clearFormat"}) {
        mark();
        controller->commands().formatAction(id);
        queue->runPending();
        // The whole list is compared, so an extra message fails the test as well as a missing one.
        EXPECT_EQ(sent(), (std::vector<nlohmann::json>{{{"type", "format"}, {"id", id}}})) << id;
    }
    mark();
    controller->commands().formatAction("");
    EXPECT_TRUE(sent().empty());
}

// answer is what the prompt returns, with nullopt for cancel. href is the address that must reach
// the page, with nullopt when no format message may be sent.
struct LinkCase {
    const char* name;
    std::optional<std::string> answer;
    std::optional<std::string> href;
};

class LinkPrompt : public EditorCommands, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkPrompt, SendsOnlyARealAddress) {
    const auto& c = GetParam();
    dialogs->promptReplies.push_back(c.answer);
    controller->commands().formatAction("link");
    // The prompt's reply arrives through the queue, so the command itself must return without
    // sending anything.
    EXPECT_TRUE(sent().empty()) << "sent before the answer";
    queue->runPending();
    auto formats = sentOfType("format");
    if (c.href) {
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0], (nlohmann::json{{"type", "format"}, {"id", "link"}, {"href", *c.href}}));
    } else {
        EXPECT_TRUE(formats.empty()) << c.answer.value_or("<cancel>");
    }
    ASSERT_FALSE(dialogs->prompts.empty());
    EXPECT_EQ(dialogs->prompts[0].message, "插入链接");
    EXPECT_EQ(dialogs->prompts[0].placeholder, "https://");
    EXPECT_EQ(dialogs->prompts[0].confirmTitle, "好");
    EXPECT_EQ(dialogs->prompts[0].cancelTitle, "取消");
}

// Only outer spaces are trimmed and inner ones stay. Three spaces trim to nothing and are treated
// like an empty answer or a cancel: no message.
const LinkCase linkCases[] = {
    {"addressWithASpace", std::string("https://example.org/a b"), std::string("https://example.org/a b")},
    {"paddedAddressIsTrimmed", std::string("  https://x.cn  "), std::string("https://x.cn")},
    {"empty", std::string(""), std::nullopt},
    {"blank", std::string("   "), std::nullopt},
    {"cancel", std::nullopt, std::nullopt},  // 取消
};

INSTANTIATE_TEST_SUITE_P(EditorCommands, LinkPrompt, ::testing::ValuesIn(linkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorCommands, TheImageFormatPicksAFile) {
    controller->commands().formatAction("image");
    queue->runPending();
    // An image needs a file first, so this id opens a panel and is not passed to the page as a
    // format.
    EXPECT_EQ(dialogs->openPanels.size(), 1u);
    EXPECT_TRUE(sentOfType("format").empty());
}

TEST_F(EditorCommands, FindTransformAndUndoSendTheirMessages) {
    controller->commands().findAction("find");
    controller->commands().findAction("prev");
    controller->commands().transformText("uppercase");
    controller->commands().undoInEditor();
    controller->commands().redoInEditor();
    auto find = [](const std::string& action) {
        // The commands send the full set of search fields at neutral values; only the action tells
        // "find" from "prev".
        return nlohmann::json{{"type", "find"},         {"action", action},     {"query", ""},
                              {"replacement", ""},      {"caseSensitive", false}, {"wholeWord", false}};
    };
    // No queue step comes before this: all five messages are sent within their calls and in the
    // order of the calls.
    EXPECT_EQ(sent(), (std::vector<nlohmann::json>{find("find"),
                                                   find("prev"),
                                                   {{"type", "transformText"}, {"op", "uppercase"}},
                                                   {{"type", "undo"}},
                                                   {{"type", "redo"}}}));
}

TEST_F(EditorCommands, SourceModeTogglesRegardlessOfReportsInBetween) {
    // The page reports nothing between the two calls, so the second has to build on the state the
    // controller set itself. Waiting for a confirmation would send "on" twice.
    controller->commands().toggleSourceMode();
    controller->commands().toggleSourceMode();
    auto toggles = sentOfType("toggleSourceMode");
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]["on"], true);
    EXPECT_EQ(toggles[1]["on"], false);
    EXPECT_FALSE(controller->sourceModeActive());
}

// The command type is written with kestro:: because the fixture in this namespace has the same
// name and would hide it. messages is the expected number of setFontSize messages.
struct FontCase {
    const char* name;
    int from;
    void (kestro::EditorCommands::*command)();
    int to;
    size_t messages;
};

class FontSize : public EditorCommands, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontSize, StaysWithinItsLimitsAndIsSentTwiceOnAChange) {
    const auto& c = GetParam();
    setFontSetting(c.from);
    (controller->commands().*(c.command))();
    auto sizes = sentOfType("setFontSize");
    EXPECT_EQ(sizes.size(), c.messages) << c.from << " → " << c.to;
    for (auto& m : sizes) EXPECT_EQ(m["px"], c.to);
    EXPECT_EQ(settings->values().editorFontSize, c.to);
}

// Sizes run from 12 to 28 with 16 as the default. Going from 27 to 28 changes the setting and
// gives two messages; asking for more at 28 changes nothing but still sends 28 once.
const FontCase fontCases[] = {
    {"largerGrows", 27, &kestro::EditorCommands::makeFontLarger, 28, 2},
    {"largerStopsAtTheTop", 28, &kestro::EditorCommands::makeFontLarger, 28, 1},
    {"smallerShrinks", 13, &kestro::EditorCommands::makeFontSmaller, 12, 2},
    {"smallerStopsAtTheBottom", 12, &kestro::EditorCommands::makeFontSmaller, 12, 1},
    {"resetGoesBackToTheDefault", 20, &kestro::EditorCommands::resetFontSize, 16, 2},
    {"resetAtTheDefault", 16, &kestro::EditorCommands::resetFontSize, 16, 1},
};

INSTANTIATE_TEST_SUITE_P(EditorCommands, FontSize, ::testing::ValuesIn(fontCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorCommands, AThemePresetIsStoredAndAlwaysReapplied) {
    controller->commands().applyThemePreset("dark");
    queue->runPending();
    EXPECT_EQ(settings->values().theme, ThemeMode::Dark);
    EXPECT_EQ(settings->values().editorTheme, "default");
    // Only the presence is checked here, since a real change of settings can send the theme more
    // than once.
    EXPECT_FALSE(sentOfType("setTheme").empty());

    mark();
    controller->commands().applyThemePreset("dark");  // already in effect
    queue->runPending();
    // No stored value changes this time, yet the page is still told exactly once.
    EXPECT_EQ(sentOfType("setTheme").size(), 1u);

    mark();
    const auto before = settings->values();
    controller->commands().applyThemePreset("no-such-preset");
    controller->commands().applyThemePreset("");
    queue->runPending();
    // Unknown and empty ids must leave both the page and the stored settings alone.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(settings->values().theme, before.theme);
}

using Window = WindowFixture;

// The terminal's page starts with the first showing, not with the window.
TEST_F(Window, TheTerminalPageLoadsWhenTheTerminalIsFirstShown) {
    // Has to be set before build(), which creates the controller that uses it.
    terminalWebView = std::make_shared<FakeWebView>();
    build();
    EXPECT_TRUE(terminalWebView->loadedFiles.empty());
    controller->chrome().toggleTerminal();
    EXPECT_EQ(terminalWebView->loadedFiles.size(), 1u);
    EXPECT_TRUE(view->terminalVisible);
    // Hiding and showing again keeps the loaded page, so a running shell is not restarted by a
    // reload and the count stays at 1.
    controller->chrome().toggleTerminal();
    controller->chrome().toggleTerminal();
    EXPECT_EQ(terminalWebView->loadedFiles.size(), 1u);
}

// Showing the terminal gives the shell the keyboard; hiding it, by the menu or
// from the page, gives it back to the text.
TEST_F(Window, TheKeyboardFollowsTheTerminal) {
    terminalWebView = std::make_shared<FakeWebView>();
    build();
    controller->chrome().toggleTerminal();
    EXPECT_EQ(view->focused, std::vector<std::string>{"terminal"});
    controller->chrome().toggleTerminal();
    EXPECT_EQ(view->focused, (std::vector<std::string>{"terminal", "editor"}));
    controller->chrome().toggleTerminal();
    // Forgets the earlier focus changes so that the last check sees only what the page's own
    // message causes.
    view->focused.clear();
    terminalWebView->postFromPage({{"type", "setVisible"}, {"visible", false}});
    queue->runPending();
    EXPECT_FALSE(view->terminalVisible);
    EXPECT_EQ(view->focused, std::vector<std::string>{"editor"});
}

TEST_F(Window, UnsavedChangesAreKnownAcrossAllDocuments) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    EXPECT_FALSE(controller->hasUnsavedChanges());
    type("b changed");
    // Only the active b.md was edited and a.md is still clean; one changed document is enough.
    EXPECT_TRUE(controller->hasUnsavedChanges());
}

} // namespace
} // namespace kestro::testing
