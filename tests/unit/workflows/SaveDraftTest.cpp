/*
 * Follows a document's text from the page to disk and checks which file, draft or alert it ends
 * in. In most tests type() reports an edit, queue->advance() carries the clock past the autosave
 * or draft delay, and the controller then asks the page for its text. The test plays the page's
 * part with answerGetText(), and the answer, not the earlier report, is what gets stored. Replies
 * to dialogs are queued before the step that raises the dialog, and queue->runPending() runs
 * whatever is waiting before results are read. The later tests cover pasted images and mail links,
 * which start from the page as well.
 */
#include "WindowTestSupport.h"
#include "model/FilePath.h"

#include <functional>
#include <unistd.h>

#include <sys/stat.h>

namespace kestro::testing {
namespace {

using Window = WindowFixture;

TEST_F(Window, ABurstOfEditsIsWrittenOnceAfterTheDelay) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    // 25 edits at 200 ms apart span 5000 ms, more than two autosave delays, yet nothing is
    // written: each edit starts the delay afresh.
    for (int i = 0; i < 25; ++i) {
        type("a" + std::string(i + 1, '!'));
        queue->advance(200);
    }
    EXPECT_EQ(readFile(a), "a");
    EXPECT_TRUE(view->edited);
    // 200 ms have already passed since the last edit, so 1800 more complete the 2000 ms delay.
    queue->advance(1800);
    ASSERT_EQ(receivedOfType("getText").size(), 1u);
    // Differs from the last typed text on purpose, to show that the page's answer is what is
    // written.
    answerGetText("final text");
    EXPECT_EQ(readFile(a), "final text");
    EXPECT_FALSE(active()->isDirty());
    EXPECT_FALSE(view->edited);
}

// A save changes nothing the status bar counts: they stay those of the page.
TEST_F(Window, SavingKeepsTheStatusBarCounts) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    type("twelve chars");
    const std::string counted = controller->editor()->statusView().statsText();
    // Without this the last comparison would also hold if nothing had ever been counted.
    EXPECT_NE(counted, StatusBarModel::formatStats(DocStats{}));
    controller->saver().saveDocument();
    answerGetText("twelve chars");
    EXPECT_EQ(readFile(a), "twelve chars");
    EXPECT_EQ(controller->editor()->statusView().statsText(), counted);
}

// Autosave writes the file off the main thread: typing on during the write
// leaves the newer text dirty for the next autosave, and any other write
// waits for the one under way.
TEST_F(Window, AutosaveWritesInTheBackgroundAndOtherWritesWaitForIt) {
    // Holds the background writes until the test runs them, so that "during the write" becomes a
    // state in which it can act.
    std::vector<std::function<void()>> jobs;
    customizeDeps = [&](MainWindowController::Dependencies& deps) {
        deps.runInBackground = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    };
    // Comes after the hook is set, so that the controller is built with the captured
    // runInBackground.
    build();
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    type("first");
    queue->advance(2000);
    answerGetText("first");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(readFile(a), "a");
    // The job in hand holds "first", so the document has moved on before the write happens.
    type("first, more");
    jobs[0]();  // the worker
    queue->runPending();
    EXPECT_EQ(readFile(a), "first");
    // The saved text is the one the job wrote, not the present one. Comparing it with "first,
    // more" is what leaves the document dirty.
    EXPECT_EQ(active()->lastSavedContent(), "first");
    EXPECT_TRUE(active()->isDirty());
    EXPECT_TRUE(dialogs->alerts.empty());  // our own write is no outside change

    queue->advance(2000);
    answerGetText("first, more");
    ASSERT_EQ(jobs.size(), 2u);
    // Saving while that write has not started: it is done here, then the save.
    type("final");
    controller->saver().saveDocument();
    answerGetText("final");
    EXPECT_EQ(readFile(a), "final");
    EXPECT_FALSE(active()->isDirty());
    // Run late on purpose: if this job still wrote, "first, more" would replace "final".
    jobs[1]();  // the worker finds it done
    queue->runPending();
    // Well past the 2000 ms delay, so a timer left over from the typing would have shown itself by
    // now.
    queue->advance(5000);
    EXPECT_EQ(readFile(a), "final");
    EXPECT_FALSE(active()->isDirty());
    EXPECT_TRUE(dialogs->alerts.empty());

    // Renaming the file while its autosave waits: the write goes first, and
    // no file comes back under the old name.
    type("renamed text");
    queue->advance(2000);
    answerGetText("renamed text");
    ASSERT_EQ(jobs.size(), 3u);
    controller->workspace().renameItem(a, "b.md");
    jobs[2]();
    queue->runPending();
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(readFile(docPath("b.md")), "renamed text");
    EXPECT_EQ(active()->url(), docPath("b.md"));

    // Closing while an autosave waits: the write is finished first, so the
    // document is saved and nothing is asked.
    type("closing text");
    queue->advance(2000);
    answerGetText("closing text");
    ASSERT_EQ(jobs.size(), 4u);
    // jobs[3] is never run, so the text found in b.md must have been written in the course of the
    // close.
    controller->closer().closeDocument(active());
    answerGetText("closing text");
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(readFile(docPath("b.md")), "closing text");
    controller->opener().openFiles({docPath("b.md")});
    answerGetText("");  // the blank document left by the close
    ASSERT_EQ(active()->url(), docPath("b.md"));

    // A signal while an autosave waits: the write is finished, and no draft
    // is made of a text that is saved.
    type("last words");
    queue->advance(2000);
    answerGetText("last words");
    ASSERT_EQ(jobs.size(), 5u);
    // jobs[4] is not run either: the emergency path has to finish that write itself.
    controller->closer().persistForEmergency([] {});
    answerGetText("last words");
    queue->advance(DocumentCloser::emergencySettleMs);  // asked again: the same text
    answerGetText("last words");
    EXPECT_EQ(readFile(docPath("b.md")), "last words");
    EXPECT_TRUE(DraftStore::list().empty());
}

TEST_F(Window, ASwitchCancelsThePendingAutosave) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    // openFiles() leaves the last file shown, so this edit belongs to b.md, which is docs()[1].
    type("b edited");
    queue->advance(1000);
    // Halfway through the 2000 ms delay. The switch asks the page for the text of the document
    // being left, and the answer goes into b's content but not into its file.
    controller->opener().switchTo(docs()[0]);
    answerGetText("b edited more");
    queue->advance(5000);
    EXPECT_EQ(readFile(b), "b");
    EXPECT_TRUE(docs()[1]->isDirty());
    EXPECT_EQ(docs()[1]->content(), "b edited more");
}

TEST_F(Window, AutosaveOffKeepsTheDocumentDirtyUntilSave) {
    auto v = settings->values();
    v.autoSave = false;
    settings->setValues(v);
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    type("changed");
    // Thirty autosave delays.
    queue->advance(60000);
    EXPECT_EQ(readFile(a), "a");
    controller->saver().saveDocument();
    answerGetText("changed twice");
    EXPECT_EQ(readFile(a), "changed twice");
}

TEST_F(Window, UntitledTextGoesToADraftNotToAFile) {
    controller->opener().ensureBlankDocument();
    pageReady();
    type("# Meeting notes\nbody");
    // Drafts have a delay of their own, 1500 ms: nothing at 1499, the draft one millisecond later.
    queue->advance(1499);
    EXPECT_TRUE(DraftStore::list().empty());
    queue->advance(1);
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 1u);
    // The title comes from the first line, without its heading mark.
    EXPECT_EQ(drafts[0].title, "Meeting notes");
    EXPECT_EQ(active()->draftID(), drafts[0].id);
    type("# Meeting notes\nmore");
    queue->advance(1500);
    drafts = DraftStore::list();
    // The second flush rewrote the same draft; a new id for each flush would give two.
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].content, "# Meeting notes\nmore");
    EXPECT_FALSE(controller->saver().hasPendingAutoSave());
}

TEST_F(Window, SavingAnUntitledDocumentAsksForANameAndKeepsItMarkdown) {
    controller->opener().ensureBlankDocument();
    pageReady();
    type("hello");
    // Lets a draft come into being first, so that the save has one to remove.
    queue->advance(1500);
    ASSERT_EQ(DraftStore::list().size(), 1u);
    // The reply has no extension; the save adds ".md", so the file is note.md and the document
    // stays in markdown mode.
    dialogs->saveReplies.push_back(docPath("note"));
    controller->saver().saveDocument();
    answerGetText("hello world");
    queue->runPending();
    ASSERT_EQ(dialogs->savePanels.size(), 1u);
    EXPECT_EQ(dialogs->savePanels[0].suggestedName, "未命名");
    EXPECT_EQ(readFile(docPath("note.md")), "hello world");
    EXPECT_EQ(active()->url(), docPath("note.md"));
    EXPECT_EQ(active()->format().mode, ViewMode::markdown);
    EXPECT_TRUE(DraftStore::list().empty());
    EXPECT_FALSE(active()->draftID());
    EXPECT_EQ(view->title, "note.md");
}

TEST_F(Window, CancellingTheSavePanelLeavesTheDocumentUntitledAndDirty) {
    controller->opener().ensureBlankDocument();
    pageReady();
    type("x");
    // No reply was put in saveReplies, which stands for a cancelled panel.
    controller->saver().saveDocument();
    answerGetText("x");
    queue->runPending();
    EXPECT_FALSE(active()->url());
    EXPECT_TRUE(active()->isDirty());
}

TEST_F(Window, SaveAsToAnotherFormatReloadsThePageLiteral) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    dialogs->saveReplies.push_back(docPath("a.txt"));
    controller->saver().saveDocumentAs();
    answerGetText("a");
    queue->runPending();
    EXPECT_EQ(readFile(docPath("a.txt")), "a");
    // The text is unchanged, but a .txt file is shown literally, so the page has to be loaded
    // again in that mode.
    EXPECT_EQ(lastLoad()["literal"], true);
    // The watcher has to move with the document, or it would go on reporting changes to a.md.
    EXPECT_EQ(controller->fileWatcher().watchedURL(), docPath("a.txt"));
}

TEST_F(Window, SaveAsOntoAnotherOpenDocumentClosesThatOneFirst) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    // Set directly on the document because the page is showing b, where type() would go.
    docs()[0]->updateContent("a unsaved");
    dialogs->saveReplies.push_back(a);
    dialogs->alertReplies.push_back(2);  // "取消" on a's question
    controller->saver().saveDocumentAs();
    answerGetText("b text");
    queue->runPending();
    // Cancelling the question about a stops the whole save: a's file is untouched, and b keeps its
    // own path.
    EXPECT_EQ(readFile(a), "a");
    EXPECT_EQ(docs().size(), 2u);
    EXPECT_EQ(active()->url(), b);

    dialogs->saveReplies.push_back(a);
    dialogs->alertReplies.push_back(1);  // "不保存"
    controller->saver().saveDocumentAs();
    answerGetText("b text");
    queue->runPending();
    // The document of a is gone before b takes over its path, so no two open documents share one
    // file.
    ASSERT_EQ(docs().size(), 1u);
    EXPECT_EQ(readFile(a), "b text");
    EXPECT_EQ(active()->url(), a);
    // a's unsaved text went to the drafts, as the question promised.
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].content, "a unsaved");
}

TEST_F(Window, AFailedWriteShowsTheErrorAndKeepsTheTextDirty) {
    ::mkdir(docPath("ro").c_str(), 0755);
    const std::string a = docPath("ro/a.md");
    writeFile(a, "a");
    controller->opener().openFiles({a});
    pageReady();
    ::rename(docPath("ro").c_str(), docPath("gone").c_str());
    // The folder has been moved away, so ro/a.md has no parent folder and the write must fail,
    // whatever rights the test runs with.
    type("new");
    queue->advance(2000);
    answerGetText("new");
    queue->runPending();
    // Nothing tries again until the next edit: one error, not one per delay.
    queue->advance(10000);
    // Would answer a retry if there were one, so that a second failure would show up as a second
    // alert.
    answerGetText("new");
    EXPECT_EQ(dialogs->alerts.size(), 1u);
    ::rename(docPath("gone").c_str(), docPath("ro").c_str());
    // The folder is back under its old name, so the file can be read again; it still holds the old
    // text.
    EXPECT_EQ(readFile(a), "a");
    EXPECT_TRUE(active()->isDirty());
    ASSERT_FALSE(dialogs->alerts.empty());
}

TEST_F(Window, ATextTheEncodingCannotHoldIsWrittenAsUtf8AndTheDocumentSaysSo) {
    auto v = settings->values();
    v.saveEncoding = "keep";
    settings->setValues(v);
    // A lone \xE9 followed by a space is not valid UTF-8, so the file has to be read in another
    // encoding. The literal is split before the last "e" because a hex escape takes in every hex
    // digit that follows: "\xE9e" would be one escape too large for a char.
    const std::string a = file("latin.txt", std::string("caf\xE9 au lait, cr\xE8me br\xFBl\xE9" "e"));
    controller->opener().openFiles({a});
    pageReady();
    // If the file had been taken for UTF-8, there would be no change of encoding left to test.
    ASSERT_NE(active()->encoding(), "utf-8");
    type("日本");
    queue->advance(2000);
    answerGetText("日本");
    EXPECT_EQ(readFile(a), "日本");
    EXPECT_EQ(active()->encoding(), "utf-8");
}

TEST_F(Window, DraftsMenuOpensSwitchesAndDeletes) {
    controller->opener().ensureBlankDocument();
    pageReady();
    type("first draft");
    queue->advance(1500);
    const std::string id = DraftStore::list().at(0).id;
    // Already open: switching, not a second copy.
    controller->opener().newDocument();
    // Leaving a document asks the page for its text first, so each switch here needs an answer
    // before it goes through.
    answerGetText("first draft");
    ASSERT_EQ(docs().size(), 2u);
    controller->opener().openDraft(id);
    answerGetText("");
    EXPECT_EQ(active()->draftID(), id);
    EXPECT_EQ(docs().size(), 2u);
    // Delete it while open and active: the other document is shown.
    dialogs->alertReplies.push_back(0);
    // The queued reply 0 confirms the deletion.
    controller->closer().deleteDraft(id);
    queue->runPending();
    EXPECT_EQ(dialogs->alerts.back().message, "删除草稿「first draft」？此操作不可撤销。");
    EXPECT_EQ(docs().size(), 1u);
    EXPECT_TRUE(DraftStore::list().empty());
    // Unknown or malformed ids do nothing.
    controller->opener().openDraft("not-a-uuid");
    // Well formed but belonging to no draft, where the id before it is malformed.
    controller->closer().deleteDraft("00000000-0000-0000-0000-000000000000");
    queue->runPending();
    EXPECT_EQ(docs().size(), 1u);
}

TEST_F(Window, PastedImagesLandInAssetsWithSafeNames) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    // "Screen Shot (2).png" with "PNG" becomes Screen-Shot-2.png: the extension is not doubled, it
    // is put in lower case, and the space and brackets leave single hyphens between the words. An
    // extension that is really a path, "../../x", is replaced by png.
    webView->postFromPage({{"type", "imagePasted"},
                           {"generation", shownGeneration()},
                           {"items",
                            {{{"data", "iVBORw0KGgo="}, {"ext", "PNG"}, {"name", "Screen Shot (2).png"}},
                             {{"data", "aGVsbG8="}, {"ext", "../../x"}, {"name", "evil"}},
                             {{"data", "not base64!"}, {"ext", "png"}, {"name", "bad"}}}}});
    queue->runPending();
    EXPECT_TRUE(exists(docPath("assets/Screen-Shot-2.png")));
    EXPECT_TRUE(exists(docPath("assets/evil.png")));
    auto formats = receivedOfType("format");
    // Two for three items: the one whose data cannot be decoded is passed over, without an alert.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0]["src"], "assets/Screen-Shot-2.png");
    EXPECT_EQ(formats[0]["alt"], "Screen-Shot-2");
    EXPECT_TRUE(dialogs->alerts.empty());
}

// A cloned repository may bring an assets link to another folder, or a file of that name.
struct AssetsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    // What stands at the name "assets" before the paste.
    enum { linkOutside, linkInside, danglingLink } plant;
};

// WithParamInterface adds GetParam() to a fixture that is already a test class.
class PastedImages : public WindowFixture, public ::testing::WithParamInterface<AssetsCase> {};

TEST_P(PastedImages, NeverLeaveTheDocumentsFolder) {
    const auto& c = GetParam();
    const std::string outside = paths->root() + "/outside";
    ::mkdir(outside.c_str(), 0755);
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    const std::string assets = docPath("assets");
    switch (c.plant) {
    case AssetsCase::linkOutside: ::symlink(outside.c_str(), assets.c_str()); break;
    // A relative target is resolved from the link's own folder, so this one stays beside the
    // document. It is refused all the same: the rule is that assets must be a plain folder, not
    // merely lead somewhere near.
    case AssetsCase::linkInside:
        ::mkdir(docPath("elsewhere").c_str(), 0755);
        ::symlink("elsewhere", assets.c_str());
        break;
    // A check that follows links finds nothing here, although the name is taken.
    case AssetsCase::danglingLink: ::symlink((outside + "/missing").c_str(), assets.c_str()); break;
    }
    // Counted first, so that only an alert raised by the paste is measured.
    const std::size_t alertsBefore = dialogs->alerts.size();
    controller->commands().importPastedImages({{{"data", "iVBORw0KGgo="}, {"ext", "png"}, {"name", "pic"}}});
    queue->runPending();
    EXPECT_FALSE(exists(outside + "/pic.png")) << c.name;
    EXPECT_FALSE(exists(docPath("elsewhere/pic.png"))) << c.name;
    ASSERT_EQ(dialogs->alerts.size(), alertsBefore + 1) << c.name;
    EXPECT_EQ(dialogs->alerts.back().message, "无法保存图片：assets 不是文档所在文件夹中的普通文件夹") << c.name;
    EXPECT_TRUE(receivedOfType("format").empty());
}

INSTANTIATE_TEST_SUITE_P(Window, PastedImages,
                         ::testing::Values(AssetsCase{"linkToAFolderOutside", AssetsCase::linkOutside},
                                           AssetsCase{"linkToAFolderInside", AssetsCase::linkInside},
                                           AssetsCase{"danglingLink", AssetsCase::danglingLink}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, PastedImagesWorkInALinkedDocumentFolder) {
    // The user's own folder may be reached through a link: its real assets folder is fine.
    const std::string a = file("a.md", "a");
    // Here the link lies above the document, not at assets. Only a link at assets itself is
    // refused, so the image is stored and turns up under the real path too.
    const std::string linked = paths->root() + "/linked-docs";
    ::symlink(FilePath::parent(a).c_str(), linked.c_str());
    controller->opener().openFiles({linked + "/a.md"});
    pageReady();
    controller->commands().importPastedImages({{{"data", "iVBORw0KGgo="}, {"ext", "png"}, {"name", "pic"}}});
    queue->runPending();
    EXPECT_TRUE(exists(docPath("assets/pic.png")));
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(Window, PastingIntoAnUntitledDocumentAsksToSaveFirst) {
    controller->opener().ensureBlankDocument();
    pageReady();
    // An untitled document has no folder in which assets could be made, so the paste ends in a
    // request to save.
    controller->commands().importPastedImages({{{"data", "aGVsbG8="}, {"ext", "png"}, {"name", ""}}});
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "请先保存文档后再插入图片");
}

TEST_F(Window, MailAddressesKeepOnlyTheirMailFields) {
    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    pageReady();
    webView->postFromPage(
        {{"type", "openExternal"}, {"url", "mailto:a@b.c?subject=Hi&attach=/etc/passwd&body=x&Bcc=d@e.f"}});
    // subject, body and Bcc stay in their order and spelling, the capital B included; attach,
    // which names a local file, is dropped.
    ASSERT_EQ(desktop->openedURLs.size(), 1u);
    EXPECT_EQ(desktop->openedURLs[0], "mailto:a@b.c?subject=Hi&body=x&Bcc=d@e.f");
}

} // namespace
} // namespace kestro::testing
