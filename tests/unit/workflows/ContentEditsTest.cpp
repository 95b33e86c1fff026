// The page reports edits after a whole text: the window applies them to the
// shown document in place, and any report that does not fit what it holds
// makes it ask for the whole text once, never changing the document with it.

#include "WindowTestSupport.h"

#include "model/TextEdits.h"

namespace kestro::testing {
namespace {

class ContentEditsFlow : public WindowFixture {
protected:
    void whole(const std::string& text, int64_t seq) {
        webView->postFromPage({{"type", "contentChanged"}, {"text", text}, {"seq", seq},
                               {"generation", shownGeneration()}, {"stats", {{"chars", 1}, {"words", 1}, {"lines", 1}}},
                               {"outline", nlohmann::json::array()}, {"sourceMode", false}});
        queue->runPending();
    }
    // Edits that turn the shown text into `after`, as report `seq` on `base`.
    void edited(const std::vector<TextEdit>& edits, const std::string& after, int64_t seq, int64_t base,
                std::optional<uint32_t> check = std::nullopt, nlohmann::json outline = nullptr) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : edits) list.push_back({{"from", e.from}, {"to", e.to}, {"text", e.text}});
        nlohmann::json message = {{"type", "contentEdited"}, {"seq", seq}, {"base", base}, {"edits", list},
                                  {"length", Utf16::length(after)}, {"check", check.value_or(editsCheck(after, edits))},
                                  {"generation", shownGeneration()}, {"stats", {{"chars", 7}, {"words", 2}, {"lines", 1}}},
                                  {"sourceMode", false}};
        if (!outline.is_null()) message["outline"] = outline;
        webView->postFromPage(message);
        queue->runPending();
    }
    size_t asks() const { return receivedOfType("reportText").size(); }
};

TEST_F(ContentEditsFlow, AppliesEditsInPlaceAndAutosavesThem) {
    const std::string path = openOne("a.md", "# 标题\n\n正文");
    whole("# 标题\n\n正文", 1);
    edited({{8, 8, "😀 more"}}, "# 标题\n\n正文😀 more", 2, 1);
    edited({{0, 2, "## "}, {15, 15, "!"}}, "## 标题\n\n正文😀 more!", 3, 2);
    EXPECT_EQ(active()->content(), "## 标题\n\n正文😀 more!");
    EXPECT_TRUE(active()->isDirty());
    EXPECT_EQ(asks(), 0u);
    // The save asks the page, which has reported everything: the text held here is written.
    queue->advance(2000);
    auto request = receivedOfType("getText").back();
    EXPECT_EQ(request["lastSeq"], 3);
    webView->postFromPage({{"type", "contentResponse"}, {"token", request["token"]}, {"unchanged", true}});
    queue->runPending();
    EXPECT_EQ(readFile(path), "## 标题\n\n正文😀 more!");
}

// Each way a report can fail to fit: the document keeps its text, the page is
// asked once, later edits wait for the whole text, which sets things right.
struct MisfitCase {
    const char* name;
    int64_t base;
    std::vector<TextEdit> edits;
    std::string after;   // what the page says it holds
    bool wrongCheck;
};

class MisfitEdits : public ContentEditsFlow, public ::testing::WithParamInterface<MisfitCase> {};

TEST_P(MisfitEdits, AskForTheWholeTextOnce) {
    const auto& c = GetParam();
    openOne("a.md", "abc");
    whole("abc", 1);
    edited(c.edits, c.after, 2, c.base, c.wrongCheck ? std::optional<uint32_t>(12345) : std::nullopt);
    EXPECT_EQ(active()->content(), "abc");
    EXPECT_EQ(asks(), 1u);
    edited({{0, 0, "x"}}, "x" + c.after, 3, 2);
    EXPECT_EQ(active()->content(), "abc");
    EXPECT_EQ(asks(), 1u);
    whole("xyz", 4);
    edited({{3, 3, "!"}}, "xyz!", 5, 4);
    EXPECT_EQ(active()->content(), "xyz!");
    EXPECT_EQ(asks(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ContentEdits, MisfitEdits,
    ::testing::Values(MisfitCase{"another base", 0, {{3, 3, "d"}}, "abcd", false},
                      MisfitCase{"past the end", 1, {{2, 9, "d"}}, "abd", false},
                      MisfitCase{"wrong length", 1, {{3, 3, "d"}}, "abcde", false},
                      MisfitCase{"wrong check", 1, {{1, 2, "B"}}, "aBc", true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A whole text the page gives in answer to "getText" becomes the base of its
// next edits, under the number it carries.
TEST_F(ContentEditsFlow, AnAnswerWithTextIsTheNextBase) {
    openOne("a.md", "abc");
    whole("abc", 1);
    controller->editor()->requestText([] { return std::string("abc"); }, [](std::string) {});
    queue->runPending();
    auto request = receivedOfType("getText").back();
    webView->postFromPage({{"type", "contentResponse"}, {"token", request["token"]}, {"text", "abcd"}, {"seq", 2},
                           {"generation", shownGeneration()}});
    queue->runPending();
    active()->updateContent("abcd");  // as the save that asked keeps it
    edited({{4, 4, "e"}}, "abcde", 3, 2);
    EXPECT_EQ(active()->content(), "abcde");
    EXPECT_EQ(asks(), 0u);
}

// A save's question can cross edits that do not fit here: the page answers
// "unchanged", which would save the stale text, so the whole text is asked
// for, and questions while it is awaited ask for it from the start.
TEST_F(ContentEditsFlow, UnchangedWhileEditsMisfitAsksForTheWholeText) {
    const std::string path = openOne("a.md", "abc");
    whole("abc", 1);
    controller->editor()->requestText([this] { return active()->content(); },
                                      [this](std::string text) { active()->updateContent(text); });
    queue->runPending();
    auto first = receivedOfType("getText").back();
    EXPECT_EQ(first["unlessReported"], true);
    edited({{3, 3, "d"}}, "abcde", 2, 1);  // a wrong length: does not fit
    ASSERT_EQ(asks(), 1u);
    webView->postFromPage({{"type", "contentResponse"}, {"token", first["token"]}, {"unchanged", true},
                           {"generation", shownGeneration()}});
    queue->runPending();
    auto again = receivedOfType("getText").back();
    ASSERT_NE(again["token"], first["token"]);
    EXPECT_FALSE(again.contains("unlessReported"));
    EXPECT_EQ(active()->content(), "abc");  // nothing taken from the stale text yet
    webView->postFromPage({{"type", "contentResponse"}, {"token", again["token"]}, {"text", "abcde"}, {"seq", 3},
                           {"generation", shownGeneration()}});
    queue->runPending();
    EXPECT_EQ(active()->content(), "abcde");
    (void)path;
}

} // namespace
} // namespace kestro::testing
