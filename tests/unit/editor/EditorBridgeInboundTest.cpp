/*
 * Feeds the editor controller messages as the page would send them and checks which of its
 * callbacks run, and with what. Most go in through the fake web view; one test hands them straight
 * to BridgeProxy. The shared fixture makes the page ready, loads documents until generation 5 is
 * current and records each content report. Messages tied to a document must name that generation,
 * while links carry none. Malformed input is either dropped whole or has its bad fields replaced
 * by defaults, and the parameter tables show which applies.
 */
#include "EditorTestSupport.h"

#include "editor/BridgeProxy.h"

namespace kestro {
namespace {

using testing::EditorFixture;
using nlohmann::json;

// One call of onContentChanged, copied so that it can be examined after the message has been
// handled.
struct ContentReport {
    std::string text;
    DocStats stats;
    std::vector<DocOutlineItem> outline;
    bool sourceMode = false;
    uint64_t generation = 0;
};

class EditorInboundTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        pageReady();
        // Each load moves the generation on by one, so five loads make 5 current. That leaves room
        // for an older one (4) and a newer one (6) in the cases.
        for (int i = 0; i < 5; ++i) editor->loadDocument({"", false, "utf-8", std::nullopt, std::nullopt});
        editor->onContentChanged = [this](const std::string& text, const DocStats& stats,
                                          const std::vector<DocOutlineItem>& outline, bool sourceMode,
                                          uint64_t generation) {
            reports.push_back({text, stats, outline, sourceMode, generation});
        };
    }
    std::vector<ContentReport> reports;
};

// One "contentChanged" and what onContentChanged receives (generation 5 is current).
struct ContentCase {
    const char* name;
    const char* message;
    bool delivered;
    const char* text;
    DocStats stats;
    std::vector<DocOutlineItem> outline;
    bool sourceMode;
};

// Joins the fixture with the parameter interface, so each case gets a freshly loaded editor and an
// empty list of reports.
class ContentChangedTest : public EditorInboundTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentChangedTest, AppliesDefaultsAndDropsOtherGenerations) {
    const auto& c = GetParam();
    json message = json::parse(c.message);
    // The cases leave the type out, and it is filled in here.
    message["type"] = "contentChanged";
    webView->postFromPage(message);
    // For a dropped message the remaining fields of the case are mere fillers and are not
    // compared.
    if (!c.delivered) {
        EXPECT_TRUE(reports.empty());
        return;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, c.text);
    EXPECT_EQ(reports[0].stats, c.stats);
    EXPECT_EQ(reports[0].outline, c.outline);
    EXPECT_EQ(reports[0].sourceMode, c.sourceMode);
    EXPECT_EQ(reports[0].generation, 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentChangedTest,
    ::testing::Values(
        ContentCase{"complete",
                    R"({"generation":5,"text":"# 一\n正文","stats":{"chars":6,"words":2,"lines":2},
                        "outline":[{"level":1,"text":"一","pos":0}],"sourceMode":true})",
                    true, "# 一\n正文", {6, 2, 2}, {{1, "一", 0}}, true},
        ContentCase{"olderGeneration", R"({"generation":4,"text":"old"})", false, "", {}, {}, false},
        ContentCase{"newerGeneration", R"({"generation":6,"text":"new"})", false, "", {}, {}, false},
        ContentCase{"generationAsText", R"({"generation":"5","text":"x"})", false, "", {}, {}, false},
        ContentCase{"negativeGeneration", R"({"generation":-5,"text":"x"})", false, "", {}, {}, false},
        // Once a document is loaded, a report that names no generation is nobody's.
        ContentCase{"noGenerationIsDropped", R"({"text":"x"})", false, "", {}, {}, false},
        ContentCase{"nullGenerationIsDropped", R"({"generation":null,"text":"x"})", false, "", {}, {}, false},
        ContentCase{"integralFloatGeneration", R"({"generation":5.0,"text":"x"})", true, "x", {}, {}, false},
        ContentCase{"everythingMissing", R"({"generation":5})", true, "", {}, {}, false},
        ContentCase{"textNotString", R"({"generation":5,"text":12})", true, "", {}, {}, false},
        ContentCase{"statsNotObject", R"({"generation":5,"stats":[1,2,3]})", true, "", {}, {}, false},
        ContentCase{"statsPartial", R"({"generation":5,"stats":{"chars":9,"words":"3","lines":1.5}})", true, "", {9, 0, 0}, {},
                    false},
        ContentCase{"outlineSkipsBadEntries",
                    R"({"generation":5,"outline":[{"level":2,"text":"ok","pos":10},{"level":2,"text":"no pos"},
                                   {"level":"2","text":"bad level","pos":1},{"level":3,"text":7,"pos":2},
                                   "not an object",{"level":3,"text":"ok2","pos":-1}]})",
                    true, "", {}, {{2, "ok", 10}, {3, "ok2", -1}}, false},
        ContentCase{"outlineNotArray", R"({"generation":5,"outline":{"level":1}})", true, "", {}, {}, false},
        ContentCase{"sourceModeNotBool", R"({"generation":5,"sourceMode":1})", true, "", {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorInboundTest, MalformedMessagesAreDroppedWithoutAWord) {
    int calls = 0;
    editor->onOpenRelativeLink = [&](const std::string&) { ++calls; };
    editor->onReady = [&] { ++calls; };
    // Counted beforehand so that any script sent to the page in reply would show.
    const size_t scriptsBefore = webView->scripts.size();
    for (const char* text : {R"([1,2])", R"("ready")", R"(null)", R"({"no":"type"})", R"({"type":5})",
                             R"({"type":"unknown"})", R"({"type":"console","level":"log","text":"hi"})",
                             R"({"type":"openRelativeLink","href":5})", R"({"type":"READY"})", R"({"type":)"}) {
        // Sent as raw text because the last sample is cut off in mid-object and could not be built
        // as a json value. The others are valid JSON with a wrong shape, an unknown type, a type
        // in the wrong case or a field of the wrong kind.
        webView->postTextFromPage(text);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(webView->scripts.size(), scriptsBefore);
    // None of the messages may undo the ready state reached in SetUp.
    EXPECT_TRUE(editor->ready());
}

// Calls receive() directly, without the web view. Of the three bodies only the last is an object
// whose type is a string, so the count ends at 1.
TEST_F(EditorInboundTest, TheProxyDropsBodiesThatAreNotTypedObjects) {
    BridgeProxy proxy(editor);
    int ready = 0;
    editor->onReady = [&] { ++ready; };
    // The fixture's page already announced itself: a second "ready" counts as a reload.
    editor->onWebReloaded = [&] { ++ready; };
    proxy.receive(json::array({"ready"}));
    proxy.receive(json{{"type", json::array()}});
    proxy.receive(json{{"type", "ready"}});
    EXPECT_EQ(ready, 1);
    // A proxy whose controller is gone must swallow even a valid message, so the count stays at 1.
    BridgeProxy orphan{std::weak_ptr<EditorViewController>()};
    orphan.receive(json{{"type", "ready"}});
    EXPECT_EQ(ready, 1);
}

TEST_F(EditorInboundTest, RelativeLinksArePassedOnAsWritten) {
    std::vector<std::string> hrefs;
    editor->onOpenRelativeLink = [&](const std::string& href) { hrefs.push_back(href); };
    // The parent step, the Chinese characters and the fragment must arrive unchanged: the link is
    // neither resolved nor percent-encoded on the way.
    webView->postFromPage({{"type", "openRelativeLink"}, {"href", "../其他/笔记.md#小节"}});
    EXPECT_EQ(hrefs, std::vector<std::string>{"../其他/笔记.md#小节"});
}

struct ExternalCase {
    const char* url;
    bool opened;
};

class OpenExternalTest : public EditorInboundTest, public ::testing::WithParamInterface<ExternalCase> {};

// The comparison is case-sensitive, so "HTTPS:" and "Mailto:" are refused although URL schemes
// ignore case by standard. A space or line break anywhere in the address also refuses it, as does
// a bare "https" with nothing after it.
TEST_P(OpenExternalTest, OnlyExactWebAndMailSchemesLeave) {
    std::vector<std::string> opened;
    editor->onOpenExternal = [&](const std::string& url) { opened.push_back(url); };
    webView->postFromPage({{"type", "openExternal"}, {"url", GetParam().url}});
    if (GetParam().opened) {
        EXPECT_EQ(opened, std::vector<std::string>{GetParam().url});
    } else {
        EXPECT_TRUE(opened.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenExternalTest,
                         ::testing::Values(ExternalCase{"https://example.org/a?b=c#d", true},
                                           ExternalCase{"http://localhost:8080/", true},
                                           ExternalCase{"mailto:someone@example.org", true},
                                           ExternalCase{"HTTPS://example.org", false},
                                           ExternalCase{"Mailto:someone@example.org", false},
                                           ExternalCase{"file:///etc/passwd", false},
                                           ExternalCase{"javascript:alert(1)", false},
                                           ExternalCase{"ftp://example.org", false},
                                           ExternalCase{"https", false},
                                           ExternalCase{"https://exa mple.org", false},
                                           ExternalCase{"https://example.org/\nx", false},
                                           ExternalCase{"", false}));

TEST_F(EditorInboundTest, OpenExternalWithoutAStringUrlIsIgnored) {
    int calls = 0;
    editor->onOpenExternal = [&](const std::string&) { ++calls; };
    webView->postFromPage({{"type", "openExternal"}});
    // An array holding a good address is not unwrapped; only a string counts.
    webView->postFromPage({{"type", "openExternal"}, {"url", json::array({"https://example.org"})}});
    EXPECT_EQ(calls, 0);
}

TEST_F(EditorInboundTest, PastedImagesKeepItemsWithDataAndFillDefaults) {
    std::vector<std::vector<EditorViewController::PastedImage>> calls;
    editor->onImagePasted = [&](const auto& items) { calls.push_back(items); };

    // None of the three items has usable data: it is absent, empty or a number. With nothing left
    // the callback is not called at all, rather than called with an empty list.
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":5,"items":[{"ext":"png"},{"data":""},{"data":5}]})"));
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":5,"items":[]})"));
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":5,"items":"iVBOR"})"));
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":5})"));
    // Pasted into a document no longer shown, or not saying where.
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":4,"items":[{"data":"iVBOR"}]})"));
    // As with content reports, the generation must be a number; "5" as text does not name the
    // current document.
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":"5","items":[{"data":"iVBOR"}]})"));
    webView->postFromPage(json::parse(R"({"type":"imagePasted","items":[{"data":"iVBOR"}]})"));
    EXPECT_TRUE(calls.empty());

    // Two of the four entries survive, in their order. The first has no ext and gets "png"; the
    // second has a number for its name and gets an empty one.
    webView->postFromPage(json::parse(R"({"type":"imagePasted","generation":5,"items":[
        {"data":"iVBOR","name":"截图"},
        "junk",
        {"data":"R0lGOD","ext":"gif","name":7},
        {"name":"no data"}]})"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<EditorViewController::PastedImage>{
                            {{"data", "iVBOR"}, {"ext", "png"}, {"name", "截图"}},
                            {{"data", "R0lGOD"}, {"ext", "gif"}, {"name", ""}},
                        }));
}

} // namespace
} // namespace kestro
