/*
 * Opens, switches and creates documents in one window and checks what reaches the page, the title,
 * the sidebar, the recent list and the stored session. Leaving a document takes two steps: the
 * opener asks the page for its current text, and only the answer, or a timeout, stores that text
 * and shows the next document. The tests therefore follow most opener calls with answerGetText,
 * giving the text of the document being left. Timers run only when the queue is advanced, so
 * limits can be checked to the millisecond.
 */
#include "WindowTestSupport.h"

namespace kestro::testing {
namespace {

using Window = WindowFixture;

TEST_F(Window, ThePageGetsThemeFirstThenTheDocumentThenSettingsOnReady) {
    const std::string a = file("a.md", "# A\n");
    controller->opener().openFiles({a});
    pageReady();
    const auto types = receivedTypes();
    // ASSERT guards the range below: one theme, one document and seven settings make nine, and
    // begin() + 9 must not pass the end.
    ASSERT_GE(types.size(), 9u);
    EXPECT_EQ(types[0], "setTheme");
    EXPECT_EQ(types[1], "loadDocument");
    const std::vector<std::string> settingsOrder{"setFontSize", "setTypewriter", "setSpellCheck", "setSourceWordWrap",
                                                 "setContentWidth", "setRemoteImages", "setTheme"};
    EXPECT_EQ(std::vector<std::string>(types.begin() + 2, types.begin() + 9), settingsOrder);
    EXPECT_EQ(lastLoad()["content"], "# A\n");
    // A folder whose name is valid UTF-8 is sent as a plain path; the last test in this group
    // covers the other form.
    EXPECT_EQ(lastLoad()["docDir"], paths->root() + "/docs");
    EXPECT_EQ(view->title, "a.md");
    EXPECT_FALSE(view->edited);
}

// A document that is opened, switched to or created takes the keyboard, once
// the page shows it; a document reloaded behind the user's back does not.
TEST_F(Window, ShownDocumentsTakeTheKeyboard) {
    controller->session().restoreSession();
    pageReady();
    EXPECT_EQ(view->focused, std::vector<std::string>{"editor"});  // the window opens ready for typing

    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    view->focused.clear();
    controller->opener().openFiles({a});
    EXPECT_TRUE(view->focused.empty());  // still waiting for the page's text of the blank page
    answerGetText("");
    EXPECT_EQ(view->focused, std::vector<std::string>{"editor"});

    view->focused.clear();
    controller->opener().openFile(b);
    answerGetText("a");
    // a was opened just before b, so it is second from the end; the next line confirms it before
    // it is used.
    const auto docA = docs()[docs().size() - 2];
    ASSERT_EQ(docA->url(), a);
    controller->opener().switchTo(docA);
    answerGetText("b");
    controller->opener().switchTo(active());  // chosen again: the keyboard goes to it all the same
    controller->opener().newDocument();
    answerGetText("a");
    // Four requests since the clear, each giving focus once: opening b, switching to a, choosing a
    // again, and the new document.
    EXPECT_EQ(view->focused, std::vector<std::string>(4, "editor"));

    controller->opener().switchTo(docA);
    answerGetText("");
    // Cleared after the switch, which takes focus itself, so that anything recorded from here on
    // comes from the reload.
    view->focused.clear();
    writeFile(a, "outside again");
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    answerGetText("a");
    EXPECT_EQ(lastLoad()["content"], "outside again");
    EXPECT_TRUE(view->focused.empty());
}

TEST_F(Window, TitleFollowsTheDocument) {
    // With no document the title falls back to the application's name.
    controller->chrome().refreshWindowTitle(nullptr);
    EXPECT_EQ(view->title, "Kestro");
    controller->opener().ensureBlankDocument();
    EXPECT_EQ(view->title, "未命名");
    EXPECT_EQ(view->subtitle, "");
    pageReady();
    const std::string a = file("readme.md", "x");
    controller->opener().openFiles({a});
    answerGetText("");
    EXPECT_EQ(view->title, "readme.md");
    EXPECT_EQ(view->subtitle, paths->root() + "/docs");
}

TEST_F(Window, BatchOpenReportsFailuresInOneAlertAndShowsTheLastFile) {
    const std::string a = file("a.md", "a");
    const std::string c = file("c.txt", "c");
    ::mkdir(docPath("folder").c_str(), 0755);
    // Five paths, two documents: the folder and the missing file fail and are counted in one
    // alert, and the repeated a adds nothing. The repeat does not decide what is shown either; c,
    // the last file newly opened, does.
    controller->opener().openFiles({a, docPath("folder"), docPath("missing.md"), c, a});
    pageReady();
    ASSERT_EQ(docs().size(), 2u);
    EXPECT_EQ(active()->url(), c);
    // A .txt file is loaded as literal text.
    EXPECT_EQ(lastLoad()["literal"], true);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "有 2 个文件无法打开");
    // The length is in bytes. The quoted name and colon take 15, and ten characters of three bytes
    // each bring it to 45, so the cut falls between characters.
    EXPECT_EQ(dialogs->alerts[0].informativeText.substr(0, 45),
              std::string("「folder」：这是文件夹，请使用「打开工作区」").substr(0, 45));
    EXPECT_NE(dialogs->alerts[0].informativeText.find("\n「missing.md」："), std::string::npos);
    EXPECT_EQ(desktop->recent.front(), c);

    // Opening an open file again reads nothing and shows it.
    const size_t loads = receivedOfType("loadDocument").size();
    controller->opener().openFiles({a});
    answerGetText("c");
    EXPECT_EQ(active()->url(), a);
    EXPECT_EQ(receivedOfType("loadDocument").size(), loads + 1);
}

TEST_F(Window, AnUntouchedBlankDocumentGivesWayToTheFirstFileOpened) {
    controller->session().restoreSession();
    pageReady();
    ASSERT_EQ(docs().size(), 1u);
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    // Echoes what the page was sent, so the blank document counts as untouched and is replaced:
    // the number of documents stays at one.
    answerGetText(lastLoad()["content"]);
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_EQ(active()->url(), a);
    // One with text stays.
    controller->opener().newDocument();
    answerGetText("a");
    type("words");
    const std::string b = file("b.md", "b");
    controller->opener().openFile(b);
    answerGetText("words");
    // a, the document with words in it and b: nothing typed was thrown away to make room.
    EXPECT_EQ(docs().size(), 3u);
}

TEST_F(Window, ASwitchOvertakenByAnotherOnlyShowsTheLast) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b"), c = file("c.md", "c");
    controller->opener().openFiles({a, b, c});
    pageReady();
    controller->opener().switchTo(docs()[0]);
    // The answer is stored in c, the document being left, although a is the one shown next.
    answerGetText("c edited");
    ASSERT_EQ(active(), docs()[0]);
    // B, then C before the page answered B's request.
    controller->opener().switchTo(docs()[1]);
    controller->opener().switchTo(docs()[2]);
    // One answer settles both switches. It is a's text, since a was on the page throughout, and b
    // is skipped without being shown or changed.
    answerGetText("a typed");
    EXPECT_EQ(active(), docs()[2]);
    EXPECT_EQ(lastLoad()["content"], "c edited");
    EXPECT_EQ(docs()[0]->content(), "a typed");
    EXPECT_EQ(docs()[1]->content(), "b");
}

TEST_F(Window, ASlowPageFallsBackToTheLastReportedTextAfterThreeSeconds) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    type("b reported");
    queue->runPending();
    controller->opener().switchTo(docs()[0]);
    // One millisecond short of the limit nothing may move, because the page could still answer
    // with newer text.
    queue->advance(2999);
    EXPECT_EQ(active(), docs()[1]);
    queue->advance(1);
    EXPECT_EQ(active(), docs()[0]);
    // The reported text survives the timeout; only typing that the page had not yet reported could
    // be lost.
    EXPECT_EQ(docs()[1]->content(), "b reported");
}

TEST_F(Window, ClickingTheActiveDocumentCancelsAPendingSwitch) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    controller->opener().switchTo(docs()[0]);
    controller->opener().switchTo(docs()[1]);
    answerGetText("b");
    // Runs past the three-second limit to show that no leftover timeout carries out the cancelled
    // switch.
    queue->advance(3000);
    EXPECT_EQ(active(), docs()[1]);
}

TEST_F(Window, StaleReportsAreDroppedAndLogged) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    const uint64_t shown = shownGeneration();
    // A report numbered one below the current load describes a page that has been replaced.
    // Accepting it would put the earlier text into the document now shown.
    controller->saver().handleContentChanged("old page text", {}, {}, false, shown - 1);
    EXPECT_EQ(active()->content(), "a");
    EXPECT_TRUE(logged("[content] 丢弃过期回传 generation=" + std::to_string(shown - 1) +
                       " current=" + std::to_string(shown)));
    // A report without a generation once a document is loaded belongs to no document.
    webView->postFromPage({{"type", "contentChanged"}, {"text", ""}});
    EXPECT_EQ(active()->content(), "a");
}

TEST_F(Window, AcceptedReportsUpdateTitleOutlineAndRefreshTheSidebarOnce) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    webView->postFromPage({{"type", "contentChanged"},
                           {"text", "# H\n"},
                           {"generation", shownGeneration()},
                           {"outline", {{{"level", 1}, {"text", "H"}, {"pos", 0}}}}});
    // The title mark and the outline follow the report at once; only the sidebar's document list
    // waits.
    EXPECT_TRUE(view->edited);
    ASSERT_EQ(sidebar->outline.size(), 1u);
    EXPECT_EQ(sidebar->outline[0].text, "H");
    const int before = sidebar->incrementalReloads;
    // Five reports 100 ms apart. When the loop ends, 500 ms have passed since the first but only
    // 100 since the last, and no reload has come, so each report starts the wait again. Another
    // 400 ms completes 500 after the last and gives a single reload.
    for (int i = 0; i < 5; ++i) {
        type("# H\n" + std::string(i, 'x'));
        queue->advance(100);
    }
    EXPECT_EQ(sidebar->incrementalReloads, before);
    queue->advance(400);
    EXPECT_EQ(sidebar->incrementalReloads, before + 1);
}

TEST_F(Window, RelativeLinksOpenNeighboursOrExplainWhyNot) {
    const std::string a = file("a.md", "[b](b.md)");
    file("b.md", "b");
    controller->opener().openFiles({a});
    pageReady();
    webView->postFromPage({{"type", "openRelativeLink"}, {"href", "b.md"}});
    // Following a link is a switch like any other and waits for the text of the document being
    // left.
    answerGetText("[b](b.md)");
    EXPECT_EQ(active()->url(), docPath("b.md"));
    webView->postFromPage({{"type", "openRelativeLink"}, {"href", "nope.md"}});
    // A missing target fails before any switch starts, so no answer from the page is needed.
    queue->runPending();
    ASSERT_FALSE(dialogs->alerts.empty());
    EXPECT_EQ(dialogs->alerts.back().message, "无法打开链接");
}

TEST_F(Window, DroppedFoldersBecomeTheWorkspaceAndFilesOpen) {
    const std::string a = file("a.md", "a");
    ::mkdir(docPath("ws").c_str(), 0755);
    controller->workspace().openPaths({docPath("ws"), a});
    queue->runPending();
    EXPECT_EQ(controller->workspaceStore().rootURL(), docPath("ws"));
    EXPECT_EQ(active()->url(), a);
    EXPECT_EQ(sidebar->rootExpansions, 1);
    // Read back from the store and not from the controller, which shows that the new workspace was
    // saved without closing the window.
    auto session = SessionStore::load();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->workspace, docPath("ws"));
}

TEST_F(Window, FoldersWhoseNamesAreNotUtf8StillReachThePage) {
    // A lone \xE9 is not valid UTF-8 and cannot go into a JSON message as it stands. The folder is
    // therefore sent as a file URL with that byte written as %E9.
    const std::string dir = docPath("caf\xE9");
    ::mkdir(dir.c_str(), 0755);
    writeFile(dir + "/n.md", "note");
    controller->opener().openFiles({dir + "/n.md"});
    pageReady();
    EXPECT_EQ(lastLoad()["content"], "note");
    const std::string docDir = lastLoad()["docDir"];
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(docDir.rfind("file://", 0), 0u);
    EXPECT_NE(docDir.find("caf%E9"), std::string::npos);
    // Shows that messages from the page still reach the document under such a path.
    type("note!");
    EXPECT_EQ(active()->content(), "note!");
}

} // namespace
} // namespace kestro::testing
