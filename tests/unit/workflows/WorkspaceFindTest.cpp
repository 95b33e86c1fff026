/*
 * Tests searching a workspace folder and replacing what was found, with a recording panel as the
 * view and the controller's real WorkspaceFind behind it. A query waits out a pause on the virtual
 * clock, workers then post batches of results, and the tests run the queue until the search is
 * done. Replacing takes more steps: replaceAll() prepares a preview, applyReplace() carries it
 * out, and undoReplace() takes it back. The files on disk, the messages to the page and the
 * panel's last state are the evidence.
 */
#include "WindowTestSupport.h"

#include "workflows/SearchPanelView.h"
#include "workflows/WorkspaceFind.h"

namespace kestro::testing {
namespace {

// Keeps the panel's last state and checks how rows arrive.
struct FakeSearchPanel final : SearchPanelView {
    void showAndFocus() override { ++shown; }
    void resultsCleared() override { rows = 0; ++clears; }
    void resultsAppended(size_t firstNew, size_t count) override {
        // Batches must join without gap or overlap: after two rows, the next batch has to start at
        // 2. Clearing sets the count back to 0, so rows of an old search can't be continued.
        EXPECT_EQ(firstNew, rows);
        rows += count;
        ++appends;
    }
    void setStatus(const std::string& text, bool isRunning) override {
        status = text;
        running = isRunning;
    }
    void setError(const std::string& message) override { error = message; }
    void setReplaceEnabled(bool enabled) override { replaceEnabled = enabled; }
    void setUndoReplaceEnabled(bool enabled) override { undoEnabled = enabled; }
    void showReplacePreview() override { previewOpen = true; }
    void closeReplacePreview() override { previewOpen = false; }

    int shown = 0, clears = 0, appends = 0;
    size_t rows = 0;
    std::string status, error;
    bool running = false, replaceEnabled = false, undoEnabled = false, previewOpen = false;
};

class Find : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        root = paths->root() + "/docs";
        // The page starts on a blank document, so opening a file has a document to leave. The
        // first file a test opens therefore needs an answerGetText("") before it is shown.
        controller->opener().ensureBlankDocument();
        controller->workspace().openWorkspace(root, true);
        pageReady();
        find().setView(&panel);
    }
    void TearDown() override {
        // The panel is a member of this class, handed over by address, and is destroyed before the
        // base class. It has to be detached while the controller still exists, because find() goes
        // through it.
        find().setView(nullptr);
        WindowFixture::TearDown();
    }
    WorkspaceFind& find() { return controller->find(); }

    // Types a query, lets the pause pass, and takes every batch the workers post.
    void search(const std::string& pattern, bool regex = false) {
        SearchQuery q;
        q.pattern = pattern;
        q.regex = regex;
        find().queryChanged(q);
        queue->advance(WorkspaceFind::debounceMs);
        settle();
    }
    void settle() {
        // The workers run in real time, so advancing the virtual clock is not enough: each round
        // waits for a post and then takes it. If nothing is running, this returns at once and
        // leaves the queue alone, which is why some tests call runPending() first. A run that
        // never ends would loop here.
        while (find().isRunning()) {
            queue->waitForPost(2000);
            queue->runPending();
        }
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (size_t i = 0; i < find().rowCount(); ++i) {
            auto c = find().rowContent(i);
            // One line per row: "F " marks a file and two spaces a match, followed by the title
            // and the detail, as in "F a.md | 1 处".
            out.push_back((c.isFile ? "F " : "  ") + c.title + " | " + c.detail);
        }
        return out;
    }
    size_t matchRow(const std::string& path, uint32_t line) {
        for (size_t i = 0; i < find().rowCount(); ++i) {
            const auto& r = find().row(i);
            const auto& f = find().results()[r.file];
            // File rows carry no match and are skipped. Lines count from 1, and of several matches
            // on one line the first row is returned.
            if (r.match && f.path == path && f.matches[*r.match].line == line) return i;
        }
        ADD_FAILURE() << "no row for " << path << ":" << line;
        // The failure is recorded but the test goes on, with row 0.
        return 0;
    }

    std::string root;
    FakeSearchPanel panel;
};

TEST_F(Find, TypingWaitsForAPauseAndShowsRowsPerFileWithTheMatchMarked) {
    file("a.md", "# Notes\n\n   the cat sat\n");
    file("b.txt", "no match here\n");
    SearchQuery q;
    q.pattern = "ca";
    find().queryChanged(q);
    queue->advance(WorkspaceFind::debounceMs - 1);
    q.pattern = "cat";
    find().queryChanged(q);
    // By now almost two pauses have passed since "ca" but not one since "cat", so this would catch
    // a timer that the second keystroke failed to restart. One more millisecond completes the
    // pause.
    queue->advance(WorkspaceFind::debounceMs - 1);
    EXPECT_FALSE(find().isRunning()) << "each keystroke waits for the pause again";
    queue->advance(1);
    EXPECT_TRUE(panel.running);
    EXPECT_EQ(panel.status.rfind("正在搜索…", 0), 0u);
    settle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"F a.md | 1 处", "  the cat sat | 3"}));
    const auto row = find().rowContent(1);
    // The marked range is counted in bytes of the title and its end is exclusive.
    EXPECT_EQ(row.title.substr(row.highlightStart, row.highlightEnd - row.highlightStart), "cat");
    EXPECT_EQ(panel.rows, 2u);
    EXPECT_EQ(panel.status, "1 处结果，1 个文件");
    EXPECT_FALSE(panel.running);
    EXPECT_TRUE(panel.replaceEnabled);
}

TEST_F(Find, RowsOfALineWithTwoMatchesAndOfACutLineMarkTheirOwnMatch) {
    // 600 bytes with the match at 400, far enough in that a preview from the start of the line
    // would miss it.
    std::string longLine(600, 'x');
    longLine.replace(400, 3, "cat");
    file("a.md", "\tcat and cat\n" + longLine + "\n");
    search("cat");
    const auto titled = titles();
    ASSERT_EQ(titled.size(), 4u);
    EXPECT_EQ(titled[1], "  cat and cat | 1");
    EXPECT_EQ(titled[2], "  cat and cat | 1");
    const auto second = find().rowContent(2);
    // The leading tab is not part of the title, so the offset counts from the trimmed text: "cat
    // and " is 8 bytes long. The two rows look alike and differ in this mark.
    EXPECT_EQ(second.highlightStart, 8u);
    EXPECT_EQ(second.title.substr(second.highlightStart, second.highlightEnd - second.highlightStart), "cat");
    // The long line is shown from shortly before its match, marked as cut.
    const auto cut = find().rowContent(3);
    EXPECT_EQ(cut.title.rfind("…", 0), 0u);
    // The mark comes on top of the limit, not out of it. The line is plain ASCII, so the cut can't
    // fall inside a character and the full number of bytes is used.
    EXPECT_EQ(cut.title.size(), std::string("…").size() + WorkspaceSearch::maxPreviewBytes);
    EXPECT_EQ(cut.title.substr(cut.highlightStart, cut.highlightEnd - cut.highlightStart), "cat");
}

TEST_F(Find, UnsavedTextOfAnOpenDocumentIsSearchedInsteadOfItsFile) {
    const std::string path = file("a.md", "old words\n");
    controller->opener().openFile(path);
    // Answers for the blank document being left; after that, type() speaks for a.md.
    answerGetText("");
    type("new words\n");
    queue->runPending();
    search("new");
    EXPECT_EQ(titles(), (std::vector<std::string>{"F a.md | 1 处", "  new words | 1"}));
    EXPECT_TRUE(find().results()[0].fromOpenDocument);
}

TEST_F(Find, AnInvalidPatternSaysWhyAndSearchesNothing) {
    file("a.md", "x\n");
    search("(unclosed", true);
    EXPECT_NE(panel.error.find("正则表达式无效"), std::string::npos) << panel.error;
    EXPECT_EQ(find().rowCount(), 0u);
    EXPECT_FALSE(panel.replaceEnabled);
    // The next valid query clears the message.
    search("x", true);
    EXPECT_EQ(panel.error, "");
    EXPECT_EQ(find().rowCount(), 2u);
}

TEST_F(Find, ChoosingAMatchOpensItsFileAndSelectsItOnceThePageShowsIt) {
    const std::string path = file("a.md", "first\nsecond 中文 here\n");
    search("here");
    find().activate(matchRow(path, 2));
    EXPECT_TRUE(receivedOfType("revealMatch").empty()) << "the page still shows the blank document";
    answerGetText("");  // the text of the document being left
    ASSERT_EQ(lastLoad().value("content", ""), "first\nsecond 中文 here\n");
    auto reveals = receivedOfType("revealMatch");
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_EQ(reveals[0]["query"], "here");
    EXPECT_EQ(reveals[0]["line"], 2);
    // Columns count from 0: "second " is 7 units, the two characters make 9 and the space 10. In
    // UTF-8 bytes it would be 14.
    EXPECT_EQ(reveals[0]["column"], 10) << "UTF-16 units: 中文 counts two";
    EXPECT_EQ(reveals[0]["length"], 4);
    // Shown already: selected at once.
    find().activate(matchRow(path, 2));
    EXPECT_EQ(receivedOfType("revealMatch").size(), 2u);
}

TEST_F(Find, ReplaceWritesTickedChangesKeepsUntickedOnesAndSkipsFilesChangedSinceTheSearch) {
    const std::string a = file("a.md", "cat cat\r\ncat\r\n");
    const std::string b = file("b.md", "one cat\n");
    const std::string c = file("c.md", "cat again\n");
    search("cat");
    find().replaceAll("dog");
    queue->runPending();
    ASSERT_TRUE(panel.previewOpen);
    // Untick the second match of a.md (file row, then its matches).
    size_t second = 0;
    // Both matches on the first line have the title "cat cat". The first one is skipped through
    // seen, and the later one sets second. Row 0 can't be the answer as it belongs to a file, so 0
    // stands for not found.
    for (size_t i = 0, seen = 0; i < find().previewRowCount(); ++i) {
        auto r = find().previewRow(i);
        if (!r.isFile && r.title == "cat cat" && seen++ == 0) continue;
        if (!r.isFile && r.title == "cat cat") second = i;
    }
    ASSERT_NE(second, 0u);
    // The preview of a row changes its own match alone, so this is "cat dog" and not "dog dog".
    EXPECT_EQ(find().previewRow(second).after, "cat dog");
    find().setIncluded(second, false);
    // Another program changes c.md meanwhile.
    writeFile(c, "cat changed elsewhere, longer\n");
    find().applyReplace();
    queue->runPending();
    settle();
    EXPECT_FALSE(panel.previewOpen);
    EXPECT_EQ(readFile(a), "dog cat\r\ndog\r\n") << "line endings kept, the unticked match left";
    EXPECT_EQ(readFile(b), "one dog\n");
    EXPECT_EQ(readFile(c), "cat changed elsewhere, longer\n");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_NE(dialogs->alerts[0].message.find("c.md"), std::string::npos) << dialogs->alerts[0].message;
    // Five matches were found. The unticked one and the one in c.md drop out, leaving two in a.md
    // and one in b.md.
    EXPECT_EQ(panel.status.rfind("已替换 3 处，2 个文件", 0), 0u) << panel.status;
    EXPECT_TRUE(panel.undoEnabled);

    // Taken back in one step, except where the file changed after the replace.
    writeFile(b, "one dog, edited after\n");
    find().undoReplace();
    queue->runPending();
    settle();
    EXPECT_EQ(readFile(a), "cat cat\r\ncat\r\n");
    EXPECT_EQ(readFile(b), "one dog, edited after\n");
    // The undo is used up even though b.md was left as it is.
    EXPECT_FALSE(panel.undoEnabled);
}

TEST_F(Find, ReplaceGoesThroughOpenDocuments) {
    const std::string shown = file("shown.md", "a cat\n");
    const std::string other = file("other.md", "b cat\n");
    // Opened first and then left, so other.md stays open behind shown.md with text that differs
    // from its file.
    controller->opener().openFile(other);
    answerGetText("");
    type("b cat, unsaved\n");
    queue->runPending();
    controller->opener().openFile(shown);
    answerGetText("b cat, unsaved\n");
    search("cat");
    find().replaceAll("dog");
    queue->runPending();
    find().applyReplace();
    // The shown document: its latest text first, then one edit of the page.
    EXPECT_TRUE(receivedOfType("replaceText").empty());
    answerGetText("a cat\n");
    auto edits = receivedOfType("replaceText");
    ASSERT_EQ(edits.size(), 1u) << ::testing::PrintToString(receivedTypes()) << panel.status;
    EXPECT_EQ(edits[0]["text"], "a dog\n");
    answerGetText("a dog\n");
    settle();
    EXPECT_EQ(readFile(shown), "a cat\n") << "written by autosave as the page reports it, not behind the page's back";
    // The open document not shown: its text changed and written.
    EXPECT_EQ(readFile(other), "b dog, unsaved\n");
    EXPECT_EQ(panel.status.rfind("已替换 2 处，2 个文件", 0), 0u) << panel.status;
    EXPECT_TRUE(dialogs->alerts.empty());
}

// The window's own way: reading and writing the files of a replace happen on
// another thread, here run when the test says.
class FindOffMain : public Find {
protected:
    void SetUp() override {
        // Has to be set before Find::SetUp(), since the controller is built in there. Searches
        // don't depend on these jobs: search() completes without runJobs().
        customizeDeps = [this](MainWindowController::Dependencies& deps) {
            deps.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        };
        Find::SetUp();
    }
    void runJobs() {
        // The list is taken out before it runs, because a job may add another one while the loop
        // is going. Such a job waits for the next runJobs(). The queue runs last, to bring the
        // results back to the main thread.
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& job : now) job();
        queue->runPending();
    }
    std::vector<std::function<void()>> jobs;
};

TEST_F(FindOffMain, ReplaceReadsAndWritesOffTheMainThreadAndANewSearchDropsThePlanBeingRead) {
    const std::string a = file("a.md", "cat\n");
    search("cat");
    find().replaceAll("dog");
    EXPECT_TRUE(find().isPreparingReplace());
    EXPECT_FALSE(panel.previewOpen);
    EXPECT_TRUE(panel.running) << panel.status;
    EXPECT_FALSE(panel.replaceEnabled);
    // A new query before the files are read: the old plan never opens.
    search("ca");
    EXPECT_FALSE(find().isPreparingReplace());
    // The job for the dropped plan still runs; its result has to be ignored when it arrives.
    runJobs();
    EXPECT_FALSE(panel.previewOpen);

    search("cat");
    find().replaceAll("dog");
    runJobs();
    ASSERT_TRUE(panel.previewOpen);
    find().applyReplace();
    EXPECT_EQ(readFile(a), "cat\n") << "nothing written on the main thread";
    // The write is still waiting in jobs here, so the replace counts as unfinished.
    find().replaceAll("bird");
    EXPECT_FALSE(find().isPreparingReplace()) << "no second replace while the first writes";
    runJobs();
    settle();
    EXPECT_EQ(readFile(a), "dog\n");
    EXPECT_EQ(panel.status.rfind("已替换 1 处，1 个文件", 0), 0u) << panel.status;

    find().undoReplace();
    // Undo writes files as well, so it too waits for the background job.
    EXPECT_EQ(readFile(a), "dog\n");
    runJobs();
    settle();
    EXPECT_EQ(readFile(a), "cat\n");
}

} // namespace
} // namespace kestro::testing
