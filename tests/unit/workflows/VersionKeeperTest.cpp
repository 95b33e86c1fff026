#include "WindowTestSupport.h"

#include "history/HistoryStore.h"
#include "workflows/DeletedFiles.h"
#include "workflows/VersionHistory.h"
#include "workflows/VersionKeeper.h"

namespace kestro::testing {
namespace {

// The window with a real history store in the test's folder, on the fake clock.
class Versions : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        customizeDeps = [this](MainWindowController::Dependencies& deps) {
            HistoryOptions options;
            options.directory = paths->root() + "/history";
            options.clock = [this] { return queue->nowMs(); };
            history = std::make_shared<HistoryStore>(std::move(options));
            deps.history = history;
        };
        build();
    }
    void TearDown() override {
        controller.reset();
        history.reset();
        WindowFixture::TearDown();
    }
    // reason: text, newest first.
    std::vector<std::string> kept(const std::string& path) {
        history->flush();
        std::vector<std::string> out;
        for (const auto& v : history->versions(path)) out.push_back(v.reason + ": " + history->text(path, v.id)->text);
        return out;
    }
    // The page reports text and autosave writes it.
    void typeAndAutosave(const std::string& text) {
        type(text);
        queue->advance(2000);
        answerGetText(text);
        queue->runPending();
    }

    std::shared_ptr<HistoryStore> history;
};

TEST_F(Versions, OpenedTextThenOneVersionPerIntervalAndTheTextBeforeALargeDeletion) {
    const std::string long_(3000, 'x');
    const std::string a = openOne("a.md", "first " + long_);
    EXPECT_EQ(kept(a), (std::vector<std::string>{"打开时: first " + long_}));

    typeAndAutosave("second " + long_);
    ASSERT_EQ(readFile(a), "second " + long_);
    EXPECT_EQ(kept(a).size(), 1u) << "within the interval autosave keeps no version";

    // Most of the text deleted: the text before the deletion is kept at once.
    type("second");
    queue->runPending();
    ASSERT_EQ(kept(a).size(), 2u);
    EXPECT_EQ(kept(a)[0], "自动保存: second " + long_);

    // Its autosave, within the interval, keeps nothing more; once the interval
    // has passed, autosave keeps the next.
    queue->advance(2000);
    answerGetText("second");
    EXPECT_EQ(kept(a).size(), 2u);
    queue->advance(VersionKeeper::defaultIntervalMs);
    typeAndAutosave("third");
    EXPECT_EQ(kept(a)[0], "自动保存: third");
    typeAndAutosave("fourth");
    EXPECT_EQ(kept(a).size(), 3u);
}

TEST_F(Versions, TextReplacedWholesaleIsKeptFirst) {
    const std::string a = openOne("a.md", "opened");
    typeAndAutosave("ours");
    // Another program rewrites the unedited file: our text is kept, theirs shown.
    writeFile(a, "theirs");
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    queue->runPending();
    ASSERT_EQ(lastLoad().value("content", ""), "theirs");
    EXPECT_EQ(kept(a)[0], "外部修改前: ours");

    // With unsaved edits, "忽略" keeps theirs as a version and our text stays.
    type("mine");
    queue->runPending();
    writeFile(a, "theirs again");
    dialogs->alertReplies = {2};
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    queue->runPending();
    answerGetText("mine");
    queue->runPending();
    EXPECT_EQ(kept(a)[0], "外部修改前: theirs again");

    // "重新加载" from the menu keeps the text it discards.
    dialogs->alertReplies = {0};
    controller->outsideChanges().reloadFromDisk();
    answerGetText("mine");
    queue->runPending();
    EXPECT_EQ(kept(a)[0], "重新加载前: mine");
    EXPECT_EQ(lastLoad().value("content", ""), "theirs again");
}

TEST_F(Versions, FilesRenamedTrashedOrOverwrittenAreKeptFirst) {
    const std::string a = openOne("a.md", "alpha");
    type("alpha edited");
    queue->runPending();

    // Renamed: the window's text is kept, and the history follows the new name.
    controller->workspace().renameItem(a, "b.md");
    const std::string b = docPath("b.md");
    EXPECT_EQ(kept(b), (std::vector<std::string>{"重命名前: alpha edited", "打开时: alpha"}));
    EXPECT_TRUE(history->deletedDocuments().empty());

    // Save As over another file: that file's text is kept as its own version.
    const std::string c = file("c.md", "gamma on disk");
    dialogs->saveReplies.push_back(c);
    controller->saver().saveDocumentAs();
    answerGetText("alpha edited");
    queue->runPending();
    ASSERT_EQ(readFile(c), "alpha edited");
    EXPECT_EQ(kept(c).back(), "覆盖前: gamma on disk");

    // Trashed with words the page had not reported: they are kept, and the
    // document shows among the deleted ones. (The unsaved words went to a
    // draft as well, with a history of its own; that draft is no deleted file.)
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(c);
    queue->runPending();
    answerGetText("alpha edited, last words");
    ASSERT_FALSE(exists(c));
    EXPECT_EQ(kept(c).front(), "移到废纸篓前: alpha edited, last words");
    auto deleted = DeletedFiles::gone(*history);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].path, c);

    // A closed file of a trashed folder is kept from its file.
    ::mkdir(docPath("sub").c_str(), 0755);
    const std::string x = file("sub/x.md", "x on disk");
    file("sub/picture.png", std::string("\x89PNG\0\0", 6));
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(docPath("sub"));
    queue->runPending();
    EXPECT_EQ(kept(x), (std::vector<std::string>{"移到废纸篓前: x on disk"}));
    EXPECT_EQ(DeletedFiles::gone(*history).size(), 2u);
}

TEST_F(Versions, SettingsTurnHistoryOffAndSetTheInterval) {
    auto values = settings->values();
    values.historyInterval = 1;
    settings->setValues(values);
    const std::string a = openOne("a.md", "one");
    queue->advance(60'000);
    typeAndAutosave("two");
    EXPECT_EQ(kept(a).front(), "自动保存: two") << "a one-minute interval has passed";

    values.keepHistory = false;
    settings->setValues(values);
    queue->advance(60'000);
    typeAndAutosave("three");
    controller->workspace().renameItem(a, "b.md");
    EXPECT_EQ(kept(docPath("b.md")).size(), 2u) << "nothing more is kept while history is off";
}

TEST(VersionKeeperRetention, SettingsBecomeTheStoresRules) {
    AppSettings::Values v;
    auto rules = VersionKeeper::retentionFor(v);
    EXPECT_EQ(rules.keepAllForMs, HistoryRetention::dayMs);
    EXPECT_EQ(rules.hourlyForMs, 7 * HistoryRetention::dayMs);
    EXPECT_EQ(rules.dailyForMs, 90 * HistoryRetention::dayMs);
    EXPECT_EQ(rules.maxBytes, 1ull << 30);
    v.historyKeepDays = 0;
    v.historyMaxMB = 256;
    rules = VersionKeeper::retentionFor(v);
    EXPECT_TRUE(rules.keep({0}, 3650 * HistoryRetention::dayMs)[0]) << "for ever keeps a version ten years old";
    EXPECT_EQ(rules.maxBytes, 256ull << 20);
}

} // namespace
} // namespace kestro::testing

namespace kestro::testing {
namespace {

struct FakeHistoryView final : HistoryView {
    void show(const std::string& t, const std::vector<HistoryRow>& r) override {
        title = t;
        rows = r;
    }
    void showComparison(const std::vector<DiffLine>& l) override { lines = l; }
    void close() override { ++closed; }
    std::string title;
    std::vector<HistoryRow> rows;
    std::vector<DiffLine> lines;
    int closed = 0;
};

class HistoryWindowFlow : public Versions {
protected:
    void SetUp() override {
        Versions::SetUp();
        auto makeStore = customizeDeps;
        customizeDeps = [this, makeStore](MainWindowController::Dependencies& deps) {
            makeStore(deps);
            deps.makeHistoryView = [this] { return view; };
        };
        build();
    }
    std::shared_ptr<FakeHistoryView> view = std::make_shared<FakeHistoryView>();
};

TEST_F(HistoryWindowFlow, ListsVersionsComparesWithTheEditorAndRestoresThroughThePage) {
    const std::string a = openOne("a.md", "第一段\n共同\n");
    typeAndAutosave("第一段落\n共同\n新行\n");
    controller->history().open();
    answerGetText("第一段落\n共同\n新行\n");
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[0].reason, "打开时");
    EXPECT_EQ(view->title, "版本历史 — a.md");
    // The version against the text in the editor; the change inside a line is marked by character.
    ASSERT_EQ(view->lines.size(), 3u);
    EXPECT_EQ(view->lines[0].kind, DiffLine::Kind::changed);
    EXPECT_EQ(view->lines[0].right.substr(view->lines[0].rightFrom, view->lines[0].rightTo - view->lines[0].rightFrom), "落");
    EXPECT_EQ(view->lines[1].kind, DiffLine::Kind::same);
    EXPECT_EQ(view->lines[2].kind, DiffLine::Kind::added);

    controller->history().restore(0);
    answerGetText("第一段落\n共同\n新行\n");
    auto edits = receivedOfType("replaceText");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0]["text"], "第一段\n共同\n");
    EXPECT_EQ(view->closed, 1);
    EXPECT_EQ(readFile(a), "第一段落\n共同\n新行\n") << "the file is written by autosave, not from the history";
    EXPECT_EQ(kept(a)[0], "恢复前: 第一段落\n共同\n新行\n");
}

TEST_F(HistoryWindowFlow, RestoresADocumentNotOnThePageThroughTheOpenDocuments) {
    const std::string a = openOne("a.md", "version one");
    typeAndAutosave("version two");
    controller->history().open();
    answerGetText("version two");
    ASSERT_EQ(view->rows.size(), 1u);

    // The user switches to another document with the history window still open.
    const std::string b = file("b.md", "bee");
    controller->opener().openFiles({b});
    answerGetText("version two");
    queue->runPending();
    ASSERT_EQ(active()->url(), b);
    const size_t replaces = receivedOfType("replaceText").size();

    controller->history().restore(0);
    queue->runPending();
    EXPECT_EQ(receivedOfType("replaceText").size(), replaces) << "the page shows another document";
    EXPECT_EQ(readFile(a), "version one") << "saved the usual way";
    EXPECT_EQ(controller->openFilesModel().document(a)->content(), "version one");
    EXPECT_EQ(kept(a)[0], "恢复前: version two");
    EXPECT_EQ(view->closed, 1);
}

TEST(HistoryTimeLabel, RecentTimesReadAsAgoOlderAsDays) {
    const int64_t now = 1'765'000'000'000;  // a fixed instant
    EXPECT_EQ(VersionHistory::timeLabel(now - 30'000, now), "刚刚");
    EXPECT_EQ(VersionHistory::timeLabel(now - 3 * 60'000, now), "3 分钟前");
    EXPECT_EQ(VersionHistory::timeLabel(now - 400LL * 24 * 3'600'000, now).find("年") != std::string::npos, true);
}

} // namespace
} // namespace kestro::testing

#include "history/Merge3.h"
#include "workflows/MergeView.h"
#include "workflows/OutsideMerge.h"

namespace kestro::testing {
namespace {

struct FakeMergeView final : MergeView {
    void show(const std::string& t, const std::vector<Merge3::Chunk>& c, const std::string& s) override {
        title = t;
        chunks = c;
        summary = s;
        ++shown;
    }
    void showChunk(size_t i, const Merge3::Chunk& c, const std::string& s) override {
        chunks.at(i) = c;
        summary = s;
    }
    void close() override { ++closed; }
    std::string title, summary;
    std::vector<Merge3::Chunk> chunks;
    int shown = 0, closed = 0;
};

class MergeFlow : public Versions {
protected:
    void SetUp() override {
        Versions::SetUp();
        auto makeStore = customizeDeps;
        customizeDeps = [this, makeStore](MainWindowController::Dependencies& deps) {
            makeStore(deps);
            deps.makeMergeView = [this] { return view; };
        };
        build();
    }
    // Our unsaved edit, their write, and "比较…".
    std::string conflictOver(const std::string& base, const std::string& ours, const std::string& theirs) {
        const std::string a = openOne("a.md", base);
        type(ours);
        queue->runPending();
        writeFile(a, theirs);
        dialogs->alertReplies = {1};  // 比较…
        controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
        answerGetText(ours);
        answerGetText(ours);
        return a;
    }
    size_t conflictIndex() {
        for (size_t i = 0; i < view->chunks.size(); ++i)
            if (view->chunks[i].kind == Merge3::Chunk::Kind::conflict) return i;
        return view->chunks.size();
    }
    std::shared_ptr<FakeMergeView> view = std::make_shared<FakeMergeView>();
};

TEST_F(MergeFlow, NonConflictingChangesFromBothSidesGoIntoTheEditorAndAutosaveWritesThem) {
    const std::string a = conflictOver("一\n二\n三\n", "一（我改）\n二\n三\n", "一\n二\n三\n四（对方加）\n");
    ASSERT_EQ(dialogs->alerts.back().buttons, (std::vector<std::string>{"重新加载", "比较…", "忽略"}));
    ASSERT_EQ(view->shown, 1);
    EXPECT_EQ(view->title, "合并 — a.md");
    EXPECT_EQ(view->summary, "没有冲突，双方的修改都已合并");
    EXPECT_TRUE(controller->outsideChanges().isAwaitingExternalAnswer(active())) << "nothing writes meanwhile";

    controller->merge().finish();
    answerGetText("一（我改）\n二\n三\n");
    answerGetText("一（我改）\n二\n三\n");
    auto edits = receivedOfType("replaceText");
    ASSERT_EQ(edits.size(), 1u);
    const std::string merged = "一（我改）\n二\n三\n四（对方加）\n";
    EXPECT_EQ(edits[0]["text"], merged);
    EXPECT_EQ(view->closed, 1);
    EXPECT_FALSE(controller->outsideChanges().isAwaitingExternalAnswer(active()));
    // The page reports the merged text; autosave writes it over theirs without asking again.
    const size_t alerts = dialogs->alerts.size();
    typeAndAutosave(merged);
    EXPECT_EQ(readFile(a), merged);
    EXPECT_EQ(dialogs->alerts.size(), alerts);
    const auto versions = kept(a);
    ASSERT_GE(versions.size(), 3u);
    EXPECT_EQ(versions[0], "合并结果: " + merged);
    EXPECT_EQ(versions[1], "合并前: 一（我改）\n二\n三\n");
    EXPECT_EQ(versions[2], "其他程序的版本: 一\n二\n三\n四（对方加）\n");
}

TEST_F(MergeFlow, ConflictsAreSettledBeforeFinishingAndCancellingAsksAgain) {
    const std::string a = conflictOver("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
    const size_t c = conflictIndex();
    ASSERT_LT(c, view->chunks.size());
    EXPECT_EQ(view->summary, "1 处冲突，1 处未解决");
    controller->merge().finish();
    EXPECT_EQ(dialogs->alerts.back().message, "还有 1 处冲突未解决");
    EXPECT_TRUE(receivedOfType("replaceText").empty());

    // Taken from one side, then edited by hand (the field shows no last line break).
    controller->merge().takeTheirs(c);
    EXPECT_EQ(*view->chunks[c].resolution, "theirs\n");
    controller->merge().edit(c, "both");
    EXPECT_EQ(view->summary, "1 处冲突，均已解决");
    controller->merge().finish();
    answerGetText("a\nours\nc\n");
    answerGetText("a\nours\nc\n");
    ASSERT_EQ(receivedOfType("replaceText").size(), 1u);
    EXPECT_EQ(receivedOfType("replaceText")[0]["text"], "a\nboth\nc\n");

    // Another change, and the merge closed unfinished: the question comes again.
    type("a\nboth\nc\nmore\n");
    queue->runPending();
    writeFile(a, "theirs again\n");
    dialogs->alertReplies = {1};
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    answerGetText("a\nboth\nc\nmore\n");
    answerGetText("a\nboth\nc\nmore\n");
    const size_t alerts = dialogs->alerts.size();
    dialogs->alertReplies = {2};  // 忽略, this time
    controller->merge().cancel();
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), alerts + 1);
    EXPECT_EQ(dialogs->alerts.back().message, "「a.md」已被其他程序修改");
    EXPECT_EQ(readFile(a), "theirs again\n") << "nothing of ours was written while undecided";
}

TEST_F(Versions, DeletedFilesAreListedPreviewedAndRestoredToAFileTheUserChooses) {
    auto view = std::make_shared<FakeHistoryView>();
    auto makeStore = customizeDeps;
    customizeDeps = [&](MainWindowController::Dependencies& deps) {
        makeStore(deps);
        deps.makeDeletedFilesView = [view] { return view; };
    };
    build();
    const std::string a = openOne("a.md", "第一行\n");
    type("第一行\n第二行\n");
    queue->runPending();
    dialogs->alertReplies = {0};
    controller->workspace().deleteItem(a);
    queue->runPending();
    answerGetText("第一行\n第二行\n");
    ASSERT_FALSE(exists(a));

    controller->deletedFiles().open();
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[0].title, "a.md — " + paths->root() + "/docs");
    EXPECT_EQ(view->rows[0].reason, "移到废纸篓前");
    ASSERT_EQ(view->lines.size(), 2u);
    EXPECT_EQ(view->lines[1].left, "第二行");

    // Cancelled: nothing written; then restored under the name the user chose, and opened.
    controller->deletedFiles().restore(0);
    queue->runPending();
    EXPECT_FALSE(exists(a));
    ASSERT_EQ(dialogs->savePanels.size(), 1u);
    EXPECT_EQ(dialogs->savePanels[0].suggestedName, "a.md");
    const std::string back = docPath("a (restored).md");
    dialogs->saveReplies.push_back(back);
    controller->deletedFiles().restore(0);
    queue->runPending();
    answerGetText("");
    EXPECT_EQ(readFile(back), "第一行\n第二行\n");
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(active()->url(), back);
}

} // namespace
} // namespace kestro::testing

namespace kestro::testing {
namespace {

// Untitled documents: their drafts have a history as files do.
class DraftHistory : public HistoryWindowFlow {
protected:
    void SetUp() override {
        HistoryWindowFlow::SetUp();
        auto before = customizeDeps;
        customizeDeps = [this, before](MainWindowController::Dependencies& deps) {
            before(deps);
            deps.makeDeletedFilesView = [this] { return deletedView; };
        };
        build();
        controller->opener().ensureBlankDocument();
        pageReady();
    }
    // The page reports text, and the draft write follows.
    void typeAndDraft(const std::string& text) {
        type(text);
        queue->advance(DraftKeeper::draftFlushDelayMs);
    }
    std::string activeKey() { return VersionKeeper::draftKey(active()->draftID().value_or("")).value_or(""); }

    std::shared_ptr<FakeHistoryView> deletedView = std::make_shared<FakeHistoryView>();
};

TEST_F(DraftHistory, ADraftKeepsVersionsLikeAFileAndTheyOutliveTheWindow) {
    const std::string long_(3000, 'x');
    type("first " + long_);
    queue->runPending();
    history->flush();
    ASSERT_FALSE(active()->draftID()) << "no draft yet, so nothing to know it by";

    // The draft write keeps the first version, then one per interval.
    queue->advance(DraftKeeper::draftFlushDelayMs);
    const std::string key = activeKey();
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(kept(key), (std::vector<std::string>{"自动保存: first " + long_}));
    typeAndDraft("second " + long_);
    EXPECT_EQ(kept(key).size(), 1u) << "within the interval";
    // A large deletion keeps the text before it at once.
    type("second");
    queue->runPending();
    EXPECT_EQ(kept(key)[0], "自动保存: second " + long_);
    queue->advance(VersionKeeper::defaultIntervalMs);
    typeAndDraft("third");
    EXPECT_EQ(kept(key)[0], "自动保存: third");

    // The next start reopens the draft with its history; the text as first
    // shown is the last version already, so nothing is added.
    build();
    controller->session().restoreSession();
    pageReady();
    ASSERT_EQ(active()->content(), "third");
    ASSERT_EQ(activeKey(), key);
    typeAndDraft("fourth");
    EXPECT_EQ(kept(key).size(), 3u);
    controller->history().open();
    answerGetText("fourth");
    EXPECT_EQ(view->title, "版本历史 — 未命名");
    ASSERT_EQ(view->rows.size(), 3u);
    EXPECT_EQ(view->rows[0].reason, "自动保存");
    ASSERT_EQ(view->lines.size(), 1u);
    EXPECT_EQ(view->lines[0].left, "third");
    EXPECT_EQ(view->lines[0].right, "fourth");
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(DraftHistory, RestoringAVersionGoesThroughThePageAndTheDraft) {
    typeAndDraft("版本一");
    queue->advance(VersionKeeper::defaultIntervalMs);
    typeAndDraft("版本二");
    type("版本二，未写入草稿");
    controller->history().open();
    answerGetText("版本二，未写入草稿");
    ASSERT_EQ(view->rows.size(), 2u);

    controller->history().restore(1);
    answerGetText("版本二，未写入草稿");
    auto edits = receivedOfType("replaceText");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0]["text"], "版本一");
    EXPECT_EQ(kept(activeKey())[0], "恢复前: 版本二，未写入草稿");
    // The page reports the restored text; the draft takes it as after any edit.
    typeAndDraft("版本一");
    ASSERT_EQ(DraftStore::list().size(), 1u);
    EXPECT_EQ(DraftStore::list()[0].content, "版本一");
}

TEST_F(DraftHistory, TheHistoryOfANewDocumentBeforeItsDraftAndOfABlankOne) {
    controller->history().open();
    answerGetText("");
    EXPECT_EQ(view->title, "版本历史 — 未命名");
    EXPECT_TRUE(view->rows.empty());
    EXPECT_TRUE(dialogs->alerts.empty());

    // Typed a moment ago: the draft is written now, and its first version.
    type("刚刚输入");
    controller->history().open();
    answerGetText("刚刚输入的");
    ASSERT_EQ(view->rows.size(), 1u);
    ASSERT_EQ(DraftStore::list().size(), 1u);
    EXPECT_EQ(DraftStore::list()[0].content, "刚刚输入的");
    EXPECT_EQ(kept(activeKey()), (std::vector<std::string>{"自动保存: 刚刚输入的"}));
}

TEST_F(DraftHistory, ADraftSavedAsAFileTakesItsHistoryAlong) {
    typeAndDraft("草稿一");
    queue->advance(VersionKeeper::defaultIntervalMs);
    typeAndDraft("草稿二");
    const std::string key = activeKey();
    const std::string saved = docPath("saved.md");
    dialogs->saveReplies.push_back(saved);
    controller->history().open();  // left open while the draft gets its name
    answerGetText("草稿二");
    controller->saver().saveDocument();
    answerGetText("草稿二");
    queue->runPending();
    ASSERT_EQ(readFile(saved), "草稿二");
    EXPECT_EQ(kept(saved), (std::vector<std::string>{"自动保存: 草稿二", "自动保存: 草稿一"}));
    EXPECT_TRUE(kept(key).empty());
    EXPECT_TRUE(history->deletedDocuments().empty());
    // The open window reads the versions where they are now.
    controller->history().restore(1);
    answerGetText("草稿二");
    ASSERT_EQ(receivedOfType("replaceText").size(), 1u);
    EXPECT_EQ(receivedOfType("replaceText")[0]["text"], "草稿一");
    // Autosave goes on from the draft's last version: within the interval, nothing more.
    typeAndAutosave("草稿一，文件");
    EXPECT_EQ(kept(saved).size(), 2u);

    // Saved over a file that has a history: the two join, the file's text kept first.
    const std::string other = file("other.md", "other on disk");
    controller->opener().newDocument();
    answerGetText("草稿一，文件");
    typeAndDraft("另一份草稿");
    dialogs->saveReplies.push_back(other);
    controller->saver().saveDocumentAs();
    answerGetText("另一份草稿");
    queue->runPending();
    ASSERT_EQ(readFile(other), "另一份草稿");
    EXPECT_EQ(kept(other), (std::vector<std::string>{"覆盖前: other on disk", "自动保存: 另一份草稿"}));
}

TEST_F(DraftHistory, ADeletedDraftIsListedByItsTitleAndRestoredToANewFile) {
    typeAndDraft("# 会议记录\n内容");
    const std::string id = *active()->draftID();
    controller->deletedFiles().open();
    EXPECT_TRUE(deletedView->rows.empty()) << "a draft on disk is not deleted";

    dialogs->alertReplies.push_back(0);
    controller->closer().deleteDraft(id);
    queue->runPending();
    ASSERT_TRUE(DraftStore::list().empty());
    controller->deletedFiles().open();
    ASSERT_EQ(deletedView->rows.size(), 1u);
    EXPECT_EQ(deletedView->rows[0].title, "草稿「会议记录」");

    const std::string back = docPath("会议记录.md");
    dialogs->saveReplies.push_back(back);
    controller->deletedFiles().restore(0);
    queue->runPending();
    answerGetText("");
    ASSERT_EQ(dialogs->savePanels.size(), 1u);
    EXPECT_EQ(dialogs->savePanels[0].suggestedName, "未命名.md");
    EXPECT_TRUE(dialogs->savePanels[0].directory.empty()) << "not the drafts folder";
    EXPECT_EQ(readFile(back), "# 会议记录\n内容");
    EXPECT_EQ(active()->url(), back);
}

} // namespace
} // namespace kestro::testing
