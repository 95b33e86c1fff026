/*
 * Tests creating, renaming, trashing and revealing items in an open workspace folder, and what
 * that does to the documents open from it. Each test acts on real files in the temporary tree,
 * then compares the disk, the document list, the watcher, the saved session and the alerts.
 * Replies for prompts and alerts are set before the command, and are delivered when the queue
 * runs. Where the shown document changes, the page must also answer for its text before the change
 * is complete.
 */
#include "WindowTestSupport.h"

#include "model/DraftStore.h"
#include "model/FilePath.h"

namespace kestro::testing {
namespace {

class Workspace : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        root = paths->root() + "/docs";
        // With a blank document shown and the page ready, a test starts from a running window, and
        // the first file opened replaces the blank one.
        controller->opener().ensureBlankDocument();
        controller->workspace().openWorkspace(root, true);
        pageReady();
    }
    // Opens path as the active document, answering the page for the one before.
    void show(const std::string& path) {
        controller->opener().openFile(path);
        // The answer is built after openFile() has returned, from the document active at that
        // point, and is empty if there is none. It repeats text the document already holds.
        answerGetText(active() ? active()->content() : "");
    }
    std::vector<std::string> workspaceNames() {
        std::vector<std::string> out;
        if (auto node = controller->workspaceStore().root()) {
            // Only the direct children, by name and in the store's order; the result is empty when
            // no workspace is open.
            for (const auto& child : node->children) out.push_back(FilePath::lastComponent(child->url));
        }
        return out;
    }

    std::string root;
};

TEST_F(Workspace, NewFilesAndFoldersFromTheNamePrompts) {
    // The typed name has no extension, so the file becomes "a.md".
    dialogs->promptReplies = {std::string("a")};
    controller->workspace().createFilePrompt(root);
    queue->runPending();
    ASSERT_EQ(dialogs->prompts.size(), 1u);
    EXPECT_EQ(dialogs->prompts[0].message, "新建文件");
    EXPECT_EQ(dialogs->prompts[0].placeholder, "文件名（默认 .md）");
    EXPECT_EQ(dialogs->prompts[0].confirmTitle, "好");
    answerGetText("");
    EXPECT_TRUE(exists(root + "/a.md"));
    EXPECT_EQ(active()->url(), root + "/a.md");
    EXPECT_EQ(workspaceNames(), std::vector<std::string>{"a.md"});

    struct Refusal {
        std::string typed;
        // The first row fails because "a" again means a.md, which now exists. The others are empty
        // or would lead out of the folder.
        const char* error;
    } refusals[] = {{"a", "文件已存在"}, {"", "无效的文件路径"}, {"../escape", "无效的文件路径"}, {"..", "无效的文件路径"}};
    for (const auto& r : refusals) {
        // Cleared for each row, so that the count of one alert below belongs to this name.
        dialogs->alerts.clear();
        dialogs->promptReplies = {r.typed};
        controller->workspace().createFilePrompt(root);
        queue->runPending();
        ASSERT_EQ(dialogs->alerts.size(), 1u) << r.typed;
        EXPECT_EQ(dialogs->alerts[0].message, r.error) << r.typed;
    }
    // This is where "../escape" would have ended up, one level above the workspace.
    EXPECT_FALSE(exists(paths->root() + "/escape.md"));

    // Cancelled: nothing.
    controller->workspace().createFilePrompt(root);
    queue->runPending();
    // One document and not two: a.md took the place of the blank one, and neither the refused
    // names nor the cancelled prompt added any.
    EXPECT_EQ(docs().size(), 1u);

    dialogs->promptReplies = {std::string("notes")};
    controller->workspace().createFolderPrompt(root);
    queue->runPending();
    EXPECT_EQ(dialogs->prompts.back().message, "新建文件夹");
    EXPECT_EQ(dialogs->prompts.back().placeholder, "文件夹名");
    EXPECT_TRUE(exists(root + "/notes"));
    EXPECT_EQ(active()->url(), root + "/a.md");  // nothing opened
    // Folders come before files, otherwise "a.md" would be first.
    EXPECT_EQ(workspaceNames(), (std::vector<std::string>{"notes", "a.md"}));
}

TEST_F(Workspace, RenamedFilesKeepTheirDocumentsAndTheWatcherFollows) {
    const std::string notes = file("notes.md", "# notes");
    show(notes);
    type("# notes, edited");

    // No extension is typed, so the old one is kept: "draft" gives "draft.md" and the view mode
    // stays the same.
    controller->workspace().renameItem(notes, "draft");
    EXPECT_EQ(active()->url(), root + "/draft.md");
    EXPECT_EQ(active()->content(), "# notes, edited");
    EXPECT_EQ(active()->format().mode, ViewMode::markdown);
    EXPECT_EQ(view->title, "draft.md");
    EXPECT_EQ(controller->fileWatcher().watchedURL(), root + "/draft.md");
    EXPECT_EQ(SessionStore::load()->openFiles, std::vector<std::string>{root + "/draft.md"});

    // A new extension with another view mode: the page shows it again, with the latest text.
    const size_t loads = receivedOfType("loadDocument").size();
    // From .md to .txt the view mode changes, so the page has to load the document anew. It is
    // asked for its text first, which is how the words typed last get into that load.
    controller->workspace().renameItem(root + "/draft.md", "draft.txt");
    answerGetText("# notes, edited twice");
    EXPECT_EQ(receivedOfType("loadDocument").size(), loads + 1);
    EXPECT_EQ(lastLoad()["literal"], true);
    EXPECT_EQ(lastLoad()["content"], "# notes, edited twice");

    // A name that is taken: the error, nothing moves.
    file("other.md", "o");
    controller->workspace().renameItem(root + "/draft.txt", "other.md");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "名称已存在");
    EXPECT_EQ(active()->url(), root + "/draft.txt");
}

TEST_F(Workspace, RenamedFoldersAndRootCarryTheirOpenDocuments) {
    ::mkdir((root + "/sub").c_str(), 0755);
    const std::string x = file("sub/x.md", "x"), y = file("sub/y.md", "y");
    show(x);
    show(y);
    // The folder was made on disk after the workspace was opened, so the store has to read the
    // tree again before it can be renamed there.
    controller->workspaceStore().rescan();
    controller->workspace().renameItem(root + "/sub", "chapters");
    ASSERT_EQ(docs().size(), 2u);
    EXPECT_EQ(docs()[0]->url(), root + "/chapters/x.md");
    EXPECT_EQ(docs()[1]->url(), root + "/chapters/y.md");
    // The watcher follows the document that is shown, y.md, which was opened last.
    EXPECT_EQ(controller->fileWatcher().watchedURL(), root + "/chapters/y.md");

    const std::string newRoot = paths->root() + "/book";
    controller->workspace().renameItem(root, "book");
    EXPECT_EQ(controller->workspaceStore().rootURL(), newRoot);
    EXPECT_EQ(docs()[1]->url(), newRoot + "/chapters/y.md");
    // The subtitle ends with the folder of the shown file. Only its last 14 characters are
    // compared, the length of "/book/chapters", because what comes before depends on the temporary
    // folder.
    EXPECT_EQ(view->subtitle.substr(view->subtitle.size() - 14), "/book/chapters");
    EXPECT_EQ(SessionStore::load()->workspace, newRoot);
}

TEST_F(Workspace, TrashingFilesAndFolders) {
    const std::string a = file("a.md", "a");
    show(a);
    type("unsaved words");

    // Cancelled: everything stays.
    dialogs->alertReplies = {1};
    controller->workspace().deleteItem(a);
    queue->runPending();
    EXPECT_EQ(dialogs->alerts[0].message, "将「a.md」移到废纸篓？");
    EXPECT_EQ(dialogs->alerts[0].buttons, (std::vector<std::string>{"移到废纸篓", "取消"}));
    EXPECT_TRUE(exists(a));

    // The active dirty file: closed without a question, its words kept as a draft.
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(a);
    queue->runPending();
    answerGetText("unsaved words, last ones");
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(desktop->trashed, std::vector<std::string>{a});
    // Two alerts in all, one confirmation for each attempt. A third would be a question about the
    // unsaved text.
    EXPECT_EQ(dialogs->alerts.size(), 2u);
    for (const auto& doc : docs()) EXPECT_NE(doc->url(), a);
    const auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 1u);
    // The draft holds the page's answer from the moment of closing, not the older "unsaved words"
    // it had reported before.
    EXPECT_EQ(drafts[0].content, "unsaved words, last ones");

    // A folder with the shown document inside: it stays open with its text, and the user is told.
    ::mkdir((root + "/sub").c_str(), 0755);
    const std::string x = file("sub/x.md", "x");
    show(x);
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(root + "/sub");
    queue->runPending();
    EXPECT_FALSE(exists(root + "/sub"));
    EXPECT_EQ(active()->url(), x);
    EXPECT_EQ(active()->content(), "x");
    EXPECT_EQ(dialogs->alerts.back().message, "「x.md」已被移到废纸篓或删除");

    // No trash on this file system: the error, nothing deleted.
    const std::string b = file("b.md", "b");
    // Makes the trash refuse this one path with the given message, which should reach the user
    // unchanged.
    desktop->trashFailures[b] = "Trashing on this file system is not supported";
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(b);
    queue->runPending();
    EXPECT_EQ(dialogs->alerts.back().message, "Trashing on this file system is not supported");
    EXPECT_TRUE(exists(b));
}

TEST_F(Workspace, CloseKeepsDocumentsAndRevealShowsTheFile) {
    const std::string a = file("a.md", "a");
    show(a);
    controller->workspace().closeWorkspace();
    EXPECT_FALSE(controller->workspaceStore().isOpen());
    EXPECT_EQ(active()->url(), a);
    EXPECT_FALSE(SessionStore::load()->workspace);

    controller->workspace().revealInFinder();
    // Plays the user's choice in the sidebar, which names its own path; the command above uses the
    // active document instead.
    sidebar->onReveal(root);
    EXPECT_EQ(desktop->revealed, (std::vector<std::string>{a, root}));
    controller->opener().newDocument();
    answerGetText("a");
    controller->workspace().revealInFinder();
    // A new document has no file yet, so there is nothing to reveal and the count stays at 2.
    EXPECT_EQ(desktop->revealed.size(), 2u);
}

} // namespace
} // namespace kestro::testing
