// Sequences that used to lose the user's text or put it in the wrong place:
// a report overtaken by another program's version, a request superseded while
// closing or quitting, a save racing a rename or trash, a picture pasted into
// one document and landing in another.

#include "WindowTestSupport.h"

#include "model/DraftStore.h"
#include "platform/Uuid.h"

namespace kestro::testing {
namespace {

class TextSafety : public WindowFixture {
protected:
    // A report as the page numbers them.
    void report(const std::string& text, int64_t seq, uint64_t generation) {
        webView->postFromPage({{"type", "contentChanged"},
                               {"text", text},
                               {"seq", seq},
                               {"generation", generation},
                               {"stats", {{"chars", text.size()}, {"words", 1}, {"lines", 1}}},
                               {"outline", nlohmann::json::array()},
                               {"sourceMode", false}});
        queue->runPending();
    }
};

// Just after an autosave, the user types and the page reports; before the
// window takes that report, another program rewrites the file. The load of
// the new version names the last report the window took, so the page, whose
// last report is a later one, declines and reports again; a second change
// meanwhile waits for that answer instead of sending a load the page's
// answer to the first would overtake.
struct OvertakenCase {
    const char* name;
    bool pageDeclines;
};

class OvertakenReports : public TextSafety, public ::testing::WithParamInterface<OvertakenCase> {};

TEST_P(OvertakenReports, AreNeverReplaced) {
    const bool pageDeclines = GetParam().pageDeclines;
    const std::string a = openOne("a.md", "a");
    const uint64_t shown = shownGeneration();
    report("a", 1, shown);
    ASSERT_FALSE(active()->isDirty());

    writeFile(a, "formatted by another program");
    dialogs->holdReplies = true;
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    ASSERT_EQ(lastLoad()["unlessEdited"], true);
    EXPECT_EQ(lastLoad()["lastSeq"], 1);
    const size_t loadsBefore = loads();

    // A second change before the page has answered: no second load.
    writeFile(a, "formatted again, longer");
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    queue->runPending();
    EXPECT_EQ(loads(), loadsBefore);

    if (pageDeclines) {
        // Its report of "a typed" (seq 2) crossed the load and was dropped;
        // the page sees lastSeq 1, declines and reports again.
        report("a typed", 2, shown);
        webView->postFromPage({{"type", "loadDeclined"}, {"generation", shownGeneration()}});
        report("a typed", 3, shown);
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].message, "「a.md」已被其他程序修改");
        EXPECT_EQ(active()->content(), "a typed");
        EXPECT_TRUE(active()->isDirty());
        queue->advance(10000);
        answerGetText("a typed");
        EXPECT_EQ(readFile(a), "formatted again, longer");  // nothing written while asking
        EXPECT_EQ(loads(), loadsBefore);
    } else {
        // The page took the first version; the second follows once it has.
        report("formatted by another program", 2, shownGeneration());
        EXPECT_EQ(loads(), loadsBefore + 1);
        EXPECT_EQ(lastLoad()["content"], "formatted again, longer");
        EXPECT_EQ(lastLoad()["lastSeq"], 2);
        EXPECT_TRUE(dialogs->alerts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(TextSafety, OvertakenReports,
                         ::testing::Values(OvertakenCase{"pageHadAReportOnItsWay", true},
                                           OvertakenCase{"pageHadNothingNew", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An error or an answer without a text is no text: a save writes the last
// reported text, never an empty file.
struct TextlessCase {
    const char* name;
    nlohmann::json answer;
};

class TextlessAnswer : public TextSafety, public ::testing::WithParamInterface<TextlessCase> {};

TEST_P(TextlessAnswer, NeverWritesAnEmptyFile) {
    const nlohmann::json& answer = GetParam().answer;
    const std::string a = openOne("a.md", "a");
    type("typed words");
    controller->saver().saveDocument();
    auto requests = receivedOfType("getText");
    ASSERT_EQ(requests.size(), 1u);
    nlohmann::json response = answer;
    response["type"] = "contentResponse";
    response["token"] = requests[0]["token"];
    webView->postFromPage(response);
    queue->runPending();
    EXPECT_EQ(readFile(a), "typed words");
    EXPECT_EQ(active()->content(), "typed words");
}

const TextlessCase textlessCases[] = {
    {"callStackError", {{"error", "RangeError: Maximum call stack size exceeded"}}},
    {"errorWithEmptyText", {{"error", "boom"}, {"text", ""}}},
    {"emptyObject", nlohmann::json::object()},
    {"nullText", {{"text", nullptr}}},
};

INSTANTIATE_TEST_SUITE_P(TextSafety, TextlessAnswer, ::testing::ValuesIn(textlessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM or SIGHUP: a later request (a save, a switch, an outside change)
// never drops the persistence, and a page that never answers only delays it.
enum class Then { save, switchAway, outsideChange, silentPage };

struct SignalCase {
    const char* name;
    Then then;
};

class SignalPersistence : public TextSafety, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalPersistence, IsNeverSuperseded) {
    const Then then = GetParam().then;
    const std::string b = file("b.md", "b");
    const std::string a = openOne("a.md", "a");
    controller->opener().newDocument();
    answerGetText("a");
    type("untitled words");
    int done = 0;
    controller->closer().persistForEmergency([&] { ++done; });
    switch (then) {
    case Then::save: controller->saver().saveDocument(); break;
    case Then::switchAway: controller->opener().openFile(b); break;
    case Then::outsideChange: controller->outsideChanges().handleExternalChange(a, ChangeKind::modified); break;
    case Then::silentPage: break;
    }
    if (then == Then::silentPage) {
        queue->advance(DocumentCloser::emergencyDeadlineMs);
    } else {
        answerGetText("untitled words, last ones");
    }
    queue->advance(10000);
    EXPECT_EQ(done, 1);
    const auto drafts = DraftStore::list();
    ASSERT_GE(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].content,
              then == Then::silentPage ? "untitled words" : "untitled words, last ones");
    EXPECT_TRUE(SessionStore::load());
    // A second signal, or the shutdown after it, writes nothing twice.
    controller->closer().persistForEmergencyNow();
    EXPECT_EQ(DraftStore::list().size(), drafts.size());
}

INSTANTIATE_TEST_SUITE_P(TextSafety, SignalPersistence,
                         ::testing::Values(SignalCase{"save", Then::save}, SignalCase{"switchAway", Then::switchAway},
                                           SignalCase{"outsideChange", Then::outsideChange},
                                           SignalCase{"silentPage", Then::silentPage}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextSafety, AShutdownBeforeThePageAnswersStillPersists) {
    openOne("a.md", "a");
    controller->opener().newDocument();
    answerGetText("a");
    type("untitled words");
    controller->closer().persistForEmergency();
    controller->closer().persistForEmergencyNow();  // the second signal
    ASSERT_EQ(DraftStore::list().size(), 1u);
    EXPECT_EQ(DraftStore::list()[0].content, "untitled words");
    EXPECT_TRUE(SessionStore::load());
}

// The close button's question waits for the page's text; a save or an outside
// change asking the page meanwhile must not leave it waiting for ever.
TEST_F(TextSafety, TheCloseButtonWorksAfterASupersededTextRequest) {
    const std::string a = openOne("a.md", "a");
    type("dirty");
    std::vector<bool> answers;
    dialogs->alertReplies = {2};  // 取消
    controller->closer().windowShouldClose([&](bool ok) { answers.push_back(ok); });
    controller->saver().saveDocument();
    answerGetText("dirty");
    queue->runPending();
    ASSERT_EQ(answers, std::vector<bool>{false});
    // Written by the save meanwhile: the second click closes without asking.
    EXPECT_EQ(readFile(a), "dirty");
    type("dirty again");
    dialogs->alertReplies = {1};  // 不保存
    controller->closer().windowShouldClose([&](bool ok) { answers.push_back(ok); });
    answerGetText("dirty again");
    queue->runPending();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(view->closed, 1);
}

// A trash or rename while autosave waits for the page's text: the file is
// not brought back under its old name.
struct RetireCase {
    const char* name;
    bool trash;
};

class RenameOrTrash : public TextSafety, public ::testing::WithParamInterface<RetireCase> {};

TEST_P(RenameOrTrash, RetiresTheAutosaveWaitingForThePage) {
    const bool trash = GetParam().trash;
    const std::string a = openOne("a.md", "a");
    type("unsaved");
    queue->advance(2000);  // the autosave asks the page
    ASSERT_EQ(receivedOfType("getText").size(), 1u);
    if (trash) {
        dialogs->alertReplies = {0};
        controller->workspace().deleteItem(a);
    } else {
        controller->workspace().renameItem(a, "renamed.md");
    }
    queue->runPending();
    answerGetText("unsaved, and more");
    queue->runPending();
    EXPECT_FALSE(exists(a));
    if (trash) {
        const auto drafts = DraftStore::list();
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].content, "unsaved, and more");
    } else {
        // The text goes to the renamed file in its turn.
        queue->advance(2000);
        answerGetText("unsaved, and more");
        EXPECT_EQ(readFile(docPath("renamed.md")), "unsaved, and more");
    }
}

INSTANTIATE_TEST_SUITE_P(TextSafety, RenameOrTrash,
                         ::testing::Values(RetireCase{"trash", true}, RetireCase{"rename", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture pasted into a.md whose encoding outlasts a switch to b.md goes
// nowhere rather than into b.md.
TEST_F(TextSafety, APastedImageStaysWithItsDocument) {
    const std::string b = file("b.md", "b");
    openOne("a.md", "a");
    const uint64_t pastedIn = shownGeneration();
    controller->opener().openFile(b);
    answerGetText("a");
    ASSERT_EQ(active()->url(), b);
    const nlohmann::json items = {{{"data", "iVBORw0KGgo="}, {"ext", "png"}, {"name", "shot"}}};
    webView->postFromPage({{"type", "imagePasted"}, {"generation", pastedIn}, {"items", items}});
    webView->postFromPage({{"type", "imagePasted"}, {"items", items}});  // no generation at all
    queue->runPending();
    EXPECT_FALSE(exists(docPath("assets")));
    EXPECT_TRUE(receivedOfType("format").empty());

    webView->postFromPage({{"type", "imagePasted"}, {"generation", shownGeneration()}, {"items", items}});
    queue->runPending();
    EXPECT_TRUE(exists(docPath("assets/shot.png")));
    EXPECT_EQ(receivedOfType("format").size(), 1u);
}

// The bound of 50 drafts passes over the draft an open, unedited draft
// document mirrors: nothing would write its text again.
TEST_F(TextSafety, TheDraftBoundKeepsDraftsOfOpenDocuments) {
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        ids.push_back(makeUuid());
        writeFile(DraftStore::draftsDirectory() + "/" + ids.back() + ".json",
                  DraftStore::encodeDraft({ids.back(), "t", "draft " + std::to_string(i), 1000.0 + i}));
    }
    controller->opener().openDraft(ids[0]);  // the oldest
    pageReady();
    ASSERT_EQ(active()->draftID(), ids[0]);
    controller->opener().newDocument();
    answerGetText("draft 0");
    type("new words");
    queue->advance(DraftKeeper::draftFlushDelayMs);
    EXPECT_TRUE(exists(DraftStore::draftsDirectory() + "/" + ids[0] + ".json"));
    EXPECT_FALSE(exists(DraftStore::draftsDirectory() + "/" + ids[1] + ".json"));
    EXPECT_EQ(DraftStore::list().size(), 50u);
}

} // namespace
} // namespace kestro::testing
