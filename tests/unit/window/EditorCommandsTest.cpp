/*
 * Runs editor commands on a window controller built on fakes and checks the JSON messages that
 * reach the page, along with the dialogs and settings they touch. The fixture keeps a position in
 * the growing message list: mark() moves it to the end, and sent() returns what came after it.
 * Some commands finish through the task queue, so those tests call runPending() before looking at
 * the result. The last two tests use the plain window fixture, without the blank document set up
 * for the others.
 */
#include "WindowTestSupport.h"

#include "settings/ThemePreset.h"

namespace kestro::testing {
namespace {

// The editor commands of the menus and keys, each checked by what reaches the page.
class EditorCommands : public WindowFixture {
protected:
    // The base fixture goes first because the lines after it use the controller. mark() comes
    // last, so messages from opening the document and loading the page do not count in the tests.
    void SetUp() override {
        WindowFixture::SetUp();
        controller->ensureBlankDocument();
        pageReady();
        mark();
    }
    void mark() { seen = received().size(); }
    // Messages the page received since the last mark().
    std::vector<nlohmann::json> sent() const {
        auto all = received();
        // The offset is valid as long as the received list has not become shorter since mark().
        return std::vector<nlohmann::json>(all.begin() + static_cast<long>(seen), all.end());
    }
    std::vector<nlohmann::json> sentOfType(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (auto& m : sent()) {
            // A message without a type is read as having an empty one, so it is skipped instead of
            // throwing.
            if (m.value("type", "") == type) out.push_back(m);
        }
        return out;
    }
    void setFontSetting(int px) {
        // The values are read, changed in one field and written back whole, which leaves the other
        // settings alone. The closing mark() discards messages caused by this preparation.
        auto v = settings->values();
        v.editorFontSize = px;
        settings->setValues(v);
        mark();
    }
    // Index of the first message that sent() returns.
    size_t seen = 0;
};

TEST_F(EditorCommands, AFormatIdBecomesOneFormatMessage) {
    for (const std::string id : {"bold", "h3", "taskList", "inlineMath", "clearFormat"}) {
        mark();
        controller->formatAction(id);
        queue->runPending();
        // Comparing the whole list also catches an extra message of another type.
        EXPECT_EQ(sent(), (std::vector<nlohmann::json>{{{"type", "format"}, {"id", id}}})) << id;
    }
    mark();
    controller->formatAction("");
    EXPECT_TRUE(sent().empty());
}

TEST_F(EditorCommands, TheLinkPromptSendsOnlyARealAddress) {
    // Outer spaces are trimmed and inner ones kept. A blank answer and a cancelled prompt both
    // send no format message.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {std::string("https://example.org/a b"), std::string("https://example.org/a b")},
        {std::string("  https://x.cn  "), std::string("https://x.cn")},
        {std::string(""), std::nullopt},
        {std::string("   "), std::nullopt},
        {std::nullopt, std::nullopt},  // 取消
    };
    for (const auto& [answer, href] : cases) {
        mark();
        // The reply is put in place before the command asks for it. It is delivered when the queue
        // runs, which is why nothing may have been sent before that.
        dialogs->promptReplies.push_back(answer);
        controller->formatAction("link");
        EXPECT_TRUE(sent().empty()) << "sent before the answer";
        queue->runPending();
        auto formats = sentOfType("format");
        if (href) {
            ASSERT_EQ(formats.size(), 1u);
            EXPECT_EQ(formats[0], (nlohmann::json{{"type", "format"}, {"id", "link"}, {"href", *href}}));
        } else {
            EXPECT_TRUE(formats.empty()) << answer.value_or("<cancel>");
        }
    }
    ASSERT_FALSE(dialogs->prompts.empty());
    EXPECT_EQ(dialogs->prompts[0].message, "插入链接");
    EXPECT_EQ(dialogs->prompts[0].placeholder, "https://");
    EXPECT_EQ(dialogs->prompts[0].confirmTitle, "好");
    EXPECT_EQ(dialogs->prompts[0].cancelTitle, "取消");
}

TEST_F(EditorCommands, TheImageFormatPicksAFile) {
    controller->formatAction("image");
    queue->runPending();
    // Unlike the other format ids, image leads to an open panel, and the page gets no format
    // message.
    EXPECT_EQ(dialogs->openPanels.size(), 1u);
    EXPECT_TRUE(sentOfType("format").empty());
}

TEST_F(EditorCommands, FindPaletteTransformAndUndoSendTheirMessages) {
    controller->findAction("find");
    controller->findAction("prev");
    controller->openCommandPalette();
    controller->transformText("uppercase");
    controller->undoInEditor();
    controller->redoInEditor();
    // Menu commands fill in the complete find message, with empty texts and both options off,
    // since they know only the action.
    auto find = [](const std::string& action) {
        return nlohmann::json{{"type", "find"},         {"action", action},     {"query", ""},
                              {"replacement", ""},      {"caseSensitive", false}, {"wholeWord", false}};
    };
    // The queue is not run in this test, so these messages have to go out directly, in the order
    // of the calls.
    EXPECT_EQ(sent(), (std::vector<nlohmann::json>{find("find"),
                                                   find("prev"),
                                                   {{"type", "openPalette"}},
                                                   {{"type", "transformText"}, {"op", "uppercase"}},
                                                   {{"type", "undo"}},
                                                   {{"type", "redo"}}}));
}

TEST_F(EditorCommands, SourceModeTogglesRegardlessOfReportsInBetween) {
    controller->toggleSourceMode();
    controller->toggleSourceMode();
    auto toggles = sentOfType("toggleSourceMode");
    ASSERT_EQ(toggles.size(), 2u);
    // No report from the page arrives between the two calls. The second value can therefore only
    // be false if the controller flips a state of its own.
    EXPECT_EQ(toggles[0]["on"], true);
    EXPECT_EQ(toggles[1]["on"], false);
    EXPECT_FALSE(controller->sourceModeActive());
}

TEST_F(EditorCommands, FontSizeStaysWithinItsLimitsAndIsSentTwiceOnAChange) {
    struct Case {
        int from;
        void (MainWindowController::*command)();
        int to;
        size_t messages;
    };
    // The size is held between 12 and 28, and a reset gives 16. A change such as 27 to 28 sends
    // two messages, while a command that leaves the size as it was, such as enlarging at 28, still
    // sends one.
    const std::vector<Case> cases{
        {27, &MainWindowController::makeFontLarger, 28, 2},
        {28, &MainWindowController::makeFontLarger, 28, 1},
        {13, &MainWindowController::makeFontSmaller, 12, 2},
        {12, &MainWindowController::makeFontSmaller, 12, 1},
        {20, &MainWindowController::resetFontSize, 16, 2},
        {16, &MainWindowController::resetFontSize, 16, 1},
    };
    for (const auto& c : cases) {
        setFontSetting(c.from);
        ((*controller).*(c.command))();
        auto sizes = sentOfType("setFontSize");
        EXPECT_EQ(sizes.size(), c.messages) << c.from << " → " << c.to;
        // Both messages of a change carry the final size, so the page never sees a value in
        // between.
        for (auto& m : sizes) EXPECT_EQ(m["px"], c.to);
        EXPECT_EQ(settings->values().editorFontSize, c.to);
    }
}

TEST_F(EditorCommands, AThemePresetIsStoredAndAlwaysReapplied) {
    controller->applyThemePreset("dark");
    queue->runPending();
    // One preset id sets two settings: the mode becomes Dark and the editor theme goes back to
    // "default".
    EXPECT_EQ(settings->values().theme, ThemeMode::Dark);
    EXPECT_EQ(settings->values().editorTheme, "default");
    EXPECT_FALSE(sentOfType("setTheme").empty());

    mark();
    controller->applyThemePreset("dark");  // already in effect
    queue->runPending();
    // The settings do not change this time, yet the theme is sent again, exactly once.
    EXPECT_EQ(sentOfType("setTheme").size(), 1u);

    mark();
    const auto before = settings->values();
    // Unknown and empty ids are ignored: no message goes out and the stored theme stays.
    controller->applyThemePreset("no-such-preset");
    controller->applyThemePreset("");
    queue->runPending();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(settings->values().theme, before.theme);
}

using Window = WindowFixture;

// The terminal's page starts with the first showing, not with the window.
TEST_F(Window, TheTerminalPageLoadsWhenTheTerminalIsFirstShown) {
    // Put in place before build(), so that the new window takes this fake and its loads can be
    // counted.
    terminalWebView = std::make_shared<FakeWebView>();
    build();
    EXPECT_TRUE(terminalWebView->loadedFiles.empty());
    controller->toggleTerminal();
    EXPECT_EQ(terminalWebView->loadedFiles.size(), 1u);
    EXPECT_TRUE(view->terminalVisible);
    // Hiding the terminal and showing it again keeps the loaded page, so the count stays at one.
    controller->toggleTerminal();
    controller->toggleTerminal();
    EXPECT_EQ(terminalWebView->loadedFiles.size(), 1u);
}

TEST_F(Window, UnsavedChangesAreKnownAcrossAllDocuments) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->openFiles({a, b});
    pageReady();
    EXPECT_FALSE(controller->hasUnsavedChanges());
    // Two documents are open and one edit is enough to make the whole window report unsaved
    // changes.
    type("b changed");
    EXPECT_TRUE(controller->hasUnsavedChanges());
}

} // namespace
} // namespace kestro::testing
