/*
 * Drives a window controller built on fakes through closing documents, closing the window,
 * quitting, emergency saving and session restore. A test opens files or a blank document, edits
 * with type, starts a close and then plays the page's part with answerGetText, because the close
 * workflows wait for the page's latest text before they decide. Replies to alerts are queued in
 * dialogs->alertReplies before the question comes up, and the queue is run by hand to move
 * deferred work on. Results are read from disk, DraftStore, SessionStore and the fake view. A
 * second build() stands for the next start over the same stored state.
 */
#include "WindowTestSupport.h"

namespace kestro::testing {
namespace {

using Window = WindowFixture;

TEST_F(Window, ClosingACleanDocumentAsksNothingAndTheLastLeavesABlankOne) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    controller->closer().closeActiveDocument();
    answerGetText("a");
    EXPECT_TRUE(dialogs->alerts.empty());
    // The document list does not go empty: closing the last file puts an untitled document in its
    // place, so the size stays 1 while the url is gone.
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_FALSE(active()->url());
    EXPECT_EQ(view->title, "未命名");
}

// One answer to the question and its outcome: onDisk is the file's content after the close, and
// draftKept tells whether the first draft holds the page's latest text. With writable false the
// save is made to fail.
struct CloseCase {
    const char* name;
    int button;             // 0 保存, 1 不保存, 2 取消
    bool writable;
    bool staysOpen;
    const char* onDisk;
    bool draftKept;
};

class CloseQuestion : public WindowFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestion, EachAnswerDoesWhatItSays) {
    const auto& c = GetParam();
    ::mkdir(docPath("d").c_str(), 0755);
    const std::string a = docPath("d/a.md");
    writeFile(a, "old");
    controller->opener().openFiles({a});
    pageReady();
    type("typed");
    // Moving the parent folder away makes the write fail for root as well, which permission bits
    // would not do.
    if (!c.writable) ::rename(docPath("d").c_str(), docPath("away").c_str());
    dialogs->alertReplies.push_back(c.button);
    controller->closer().closeActiveDocument();
    // The question is about the page's latest text.
    answerGetText("typed later");
    queue->runPending();
    // The folder comes back only after the save was tried, so that the file can be read at its
    // path again.
    if (!c.writable) ::rename(docPath("away").c_str(), docPath("d").c_str());
    // Only the first alert is examined, not their number, which leaves room for a further one when
    // the save fails.
    ASSERT_FALSE(dialogs->alerts.empty());
    EXPECT_EQ(dialogs->alerts[0].message, "「a.md」有未保存的修改");
    EXPECT_EQ(dialogs->alerts[0].informativeText, "如果关闭前不保存，修改将只保留在草稿箱。");
    EXPECT_EQ(dialogs->alerts[0].buttons, (std::vector<std::string>{"保存", "不保存", "取消"}));
    EXPECT_EQ(readFile(a), c.onDisk);
    EXPECT_EQ(controller->openFilesModel().document(a) != nullptr, c.staysOpen);
    auto drafts = DraftStore::list();
    // The empty check has to come first, since drafts[0] does not exist in an empty list. A draft
    // holding the earlier report "typed" would not count; it must hold the text the page answered
    // with.
    EXPECT_EQ(!drafts.empty() && drafts[0].content == "typed later", c.draftKept);
}

// Saving puts "typed later" on disk and leaves no such draft; not saving leaves "old" on disk and
// the text in a draft. Cancelling and a failed save end alike: the file stays open and the disk is
// unchanged.
INSTANTIATE_TEST_SUITE_P(Window, CloseQuestion,
                         ::testing::Values(CloseCase{"save", 0, true, false, "typed later", false},
                                           CloseCase{"dontSaveKeepsADraft", 1, true, false, "old", true},
                                           CloseCase{"cancel", 2, true, true, "old", false},
                                           CloseCase{"failedSaveKeepsItOpen", 0, false, true, "old", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, ClosingAReopenedDraftNeverDeletesIt) {
    controller->opener().ensureBlankDocument();
    pageReady();
    type("keep me");
    // Time has to pass so that the typed text is stored as a draft; otherwise the restore after
    // build() would have nothing to bring back.
    queue->advance(1500);
    build();
    controller->session().restoreSession();
    pageReady();
    ASSERT_EQ(active()->content(), "keep me");
    controller->closer().closeActiveDocument();
    answerGetText("keep me");
    // The text equals the stored draft, so nothing is asked, and the draft is neither removed nor
    // stored twice.
    EXPECT_TRUE(dialogs->alerts.empty());
    ASSERT_EQ(DraftStore::list().size(), 1u);
}

TEST_F(Window, ClosingTheWindowAsksOnceAboutAllAndKeepsUntitledTextAsDrafts) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    // a.md is in the background, as b.md was opened last. The page shows only the active document,
    // so the change to a.md is made directly on the model.
    docs()[0]->updateContent("a changed");
    type("b changed");
    controller->opener().newDocument();
    // Leaving b.md asks the page for its text first. The untitled document takes over once this is
    // answered, so the words typed next belong to it.
    answerGetText("b changed");
    type("untitled words");
    dialogs->alertReplies.push_back(0);  // 保存全部
    bool closed = false;
    controller->closer().windowShouldClose([&](bool ok) { closed = ok; });
    // One character more than the last report: the draft checked below must come from this answer,
    // not from what was typed before.
    answerGetText("untitled words!");
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "有 3 个文件未保存");
    EXPECT_EQ(dialogs->alerts[0].informativeText, "是否保存全部修改？");
    EXPECT_TRUE(closed);
    EXPECT_EQ(view->closed, 1);
    EXPECT_TRUE(controller->closer().closeConfirmResolved());
    EXPECT_EQ(readFile(a), "a changed");
    EXPECT_EQ(readFile(b), "b changed");
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].content, "untitled words!");
    // Quitting afterwards asks nothing more.
    bool quit = false;
    controller->closer().applicationShouldTerminate([&](bool ok) { quit = ok; });
    // The quit is answered within the call, with no page answer and no queue step in between.
    EXPECT_TRUE(quit);
    EXPECT_EQ(dialogs->alerts.size(), 1u);

    // The next start shows the files and the draft again.
    build();
    controller->session().restoreSession();
    ASSERT_EQ(docs().size(), 3u);
    EXPECT_EQ(docs()[2]->content(), "untitled words!");
    // The restored text is what the draft already holds, so it comes back clean, placed after the
    // two files.
    EXPECT_FALSE(docs()[2]->isDirty());
}

TEST_F(Window, CancellingTheWindowCloseChangesNothing) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    type("dirty");
    dialogs->alertReplies.push_back(2);
    // Starts out true so that a callback that never runs fails the check below too.
    bool answered = true;
    controller->closer().windowShouldClose([&](bool ok) { answered = ok; });
    answerGetText("dirty");
    queue->runPending();
    EXPECT_FALSE(answered);
    EXPECT_EQ(view->closed, 0);
    EXPECT_FALSE(controller->closer().closeConfirmResolved());
    // A cancelled close must not record a session either, so none can be loaded.
    EXPECT_FALSE(SessionStore::load());
    EXPECT_EQ(readFile(a), "a");
}

TEST_F(Window, AWindowCloseWhoseSaveFailsKeepsTheWindowOpen) {
    ::mkdir(docPath("d").c_str(), 0755);
    const std::string a = docPath("d/a.md");
    writeFile(a, "a");
    controller->opener().openFiles({a});
    pageReady();
    type("unsaved");
    ::rename(docPath("d").c_str(), docPath("away").c_str());
    dialogs->alertReplies.push_back(0);
    bool answered = true;
    controller->closer().windowShouldClose([&](bool ok) { answered = ok; });
    answerGetText("unsaved");
    queue->runPending();
    ::rename(docPath("away").c_str(), docPath("d").c_str());
    // A failed save answers the close with false. The window and the text in the open document
    // both stay, so the edit can still be saved later.
    EXPECT_FALSE(answered);
    EXPECT_EQ(view->closed, 0);
    EXPECT_EQ(active()->content(), "unsaved");
}

TEST_F(Window, SignalsKeepEveryUnsavedTextAsADraft) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    type("file edit");
    controller->opener().newDocument();
    answerGetText("file edit");
    type("untitled edit");
    bool done = false;
    controller->closer().persistForEmergency([&] { done = true; });
    EXPECT_FALSE(done);
    // The last keystrokes the page had not reported yet count too; the page
    // is asked again after a pause, for keys still on their way to it, until
    // two answers agree.
    answerGetText("untitled edit, last");
    EXPECT_FALSE(done);
    queue->advance(DocumentCloser::emergencySettleMs);
    // This differs from the first answer, so another settle time is needed. The third answer
    // equals the second, and only that ends the wait.
    answerGetText("untitled edit, last words");
    EXPECT_FALSE(done);
    queue->advance(DocumentCloser::emergencySettleMs);
    answerGetText("untitled edit, last words");
    EXPECT_TRUE(done);
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 2u);
    // Compared as a set, so the test does not depend on the order in which the two drafts are
    // listed.
    std::set<std::string> texts{drafts[0].content, drafts[1].content};
    EXPECT_TRUE(texts.count("file edit"));
    EXPECT_TRUE(texts.count("untitled edit, last words"));
    // Emergency saving writes drafts and the session but leaves the user's own file as it was.
    EXPECT_EQ(readFile(a), "a");
    ASSERT_TRUE(SessionStore::load());
    // Only the document with a path is listed; the untitled one survives through its draft.
    EXPECT_EQ(SessionStore::load()->openFiles, std::vector<std::string>{a});
}

TEST_F(Window, SessionRestoresOrderActiveFileAndWorkspace) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b"), c = file("c.md", "c");
    ::mkdir(docPath("ws").c_str(), 0755);
    // The fields are the open files, the active file and the workspace folder. gone.md does not
    // exist and has to be skipped without an alert.
    SessionStore::persist(Session{{a, b, c, docPath("gone.md")}, b, docPath("ws")});
    controller->session().restoreSession();
    pageReady();
    ASSERT_EQ(docs().size(), 3u);
    // The active file ends up last, so the stored order a, b, c with b active becomes a, c, b.
    EXPECT_EQ(docs()[0]->url(), a);
    EXPECT_EQ(docs()[1]->url(), c);
    EXPECT_EQ(docs()[2]->url(), b);
    EXPECT_EQ(active()->url(), b);
    // Only the active file goes to the page: the page loads once at start.
    ASSERT_EQ(receivedOfType("loadDocument").size(), 1u);
    EXPECT_EQ(lastLoad()["content"], "b");
    EXPECT_EQ(controller->workspaceStore().rootURL(), docPath("ws"));
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(Window, TheFirstStartShowsTheWelcomeTourAndLaterStartsDoNot) {
    controller->session().restoreSession();
    pageReady();
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_FALSE(active()->url());
    EXPECT_FALSE(active()->isDirty());
    EXPECT_NE(lastLoad()["content"].get<std::string>().find("# 欢迎使用 Kestro"), std::string::npos);
    // Opening a file lets the untouched tour go.
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    // The page gives back the tour's own text, which shows it is untouched, so a.md replaces it
    // instead of joining it.
    answerGetText(lastLoad()["content"]);
    ASSERT_EQ(docs().size(), 1u);
    controller->session().persistSession();
    EXPECT_TRUE(DraftStore::list().empty());
    build();
    controller->session().restoreSession();
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_EQ(active()->url(), a);
}

TEST_F(Window, ADamagedSessionStartsFreshWithABlankDocument) {
    // Text that does not parse as JSON has to count as no session, and the window must still end
    // up with a document.
    writeFile(SessionStore::sessionFileURL(), "{not json");
    controller->session().restoreSession();
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_FALSE(active()->url());
}

TEST_F(Window, TheActiveFileIsRestoredEvenBeyondTheFirstTwenty) {
    std::vector<std::string> files;
    for (int i = 0; i < 25; ++i) files.push_back(file("f" + std::to_string(i) + ".md", std::to_string(i)));
    controller->opener().openFiles(files);
    controller->opener().switchTo(docs()[24]);
    queue->runPending();
    controller->session().persistSession();
    auto session = SessionStore::load();
    ASSERT_TRUE(session);
    // 20 of the 25 files are kept. The active one has index 24 and lies beyond them, so it is
    // recorded separately in activeFile, from which the restore opens it.
    EXPECT_EQ(session->openFiles.size(), 20u);
    EXPECT_EQ(session->activeFile, files[24]);
    build();
    controller->session().restoreSession();
    EXPECT_EQ(active()->url(), files[24]);
}

TEST_F(Window, UnreadableSessionFilesEachGetTheirOwnAlert) {
    // The length 3 is given because the constructor would otherwise stop at the zero byte. That
    // byte is what keeps the file from being opened as text.
    const std::string bin1 = file("x.md", std::string("a\0b", 3));
    const std::string bin2 = file("y.md", std::string("c\0d", 3));
    SessionStore::persist(Session{{bin1, bin2}, std::nullopt, std::nullopt});
    controller->session().restoreSession();
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[0].message, "无法打开文件");
}

TEST_F(Window, ACrashedPageNeverHandsAnEmptyTextToASave) {
    const std::string a = file("a.md", "precious");
    controller->opener().openFiles({a});
    pageReady();
    type("precious edit");
    controller->saver().saveDocument();
    // The page dies before answering; the new page is empty.
    webView->terminateRenderer();
    queue->runPending();
    // The save falls back on the last reported text, which the document holds, instead of waiting
    // for a page that is gone.
    EXPECT_EQ(readFile(a), "precious edit");
    pageReady();
    // The reloaded page gets settings, theme and the document again.
    EXPECT_EQ(lastLoad()["content"], "precious edit");
    // The save must not put its question to the new, still empty page: at most one getText is sent
    // in all.
    EXPECT_TRUE(receivedOfType("getText").size() <= 1u);
}

TEST_F(Window, APageThatReloadsItselfGetsTheDocumentBack) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    // A second pageReady without a crash stands for a reload. Page reports carry this generation,
    // so it has to rise for reports from before the reload to be told apart.
    const uint64_t before = shownGeneration();
    pageReady();
    EXPECT_GT(shownGeneration(), before);
    EXPECT_EQ(lastLoad()["content"], "a");
}

TEST_F(Window, DarkPalettesDarkenTheWindow) {
    auto v = settings->values();
    v.theme = ThemeMode::Dark;
    settings->setValues(v);
    EXPECT_TRUE(view->darkBackground);
    v.theme = ThemeMode::Light;
    settings->setValues(v);
    EXPECT_FALSE(view->darkBackground);
}

} // namespace
} // namespace kestro::testing
