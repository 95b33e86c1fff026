#include "WindowTestSupport.h"

#include "history/HistoryStore.h"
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
    dialogs->alertReplies = {1};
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

TEST(HistoryTimeLabel, RecentTimesReadAsAgoOlderAsDays) {
    const int64_t now = 1'765'000'000'000;  // a fixed instant
    EXPECT_EQ(VersionHistory::timeLabel(now - 30'000, now), "刚刚");
    EXPECT_EQ(VersionHistory::timeLabel(now - 3 * 60'000, now), "3 分钟前");
    EXPECT_EQ(VersionHistory::timeLabel(now - 400LL * 24 * 3'600'000, now).find("年") != std::string::npos, true);
}

} // namespace
} // namespace kestro::testing
