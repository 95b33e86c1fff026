/*
 * Covers the requests the editor sends to the page and waits on: the text, the HTML, EPUB, Word
 * and WeChat exports, and the theme list. Each request carries a token, and the caller is answered
 * once, by the first response with that token and the matching type or by the time-out. Tests read
 * the token from the sent message with lastToken, play the page with respond, and move time by
 * advancing the fake queue. A text request that fails falls back to text the caller supplies,
 * while the others report an error.
 */
#include "EditorTestSupport.h"

namespace kestro {
namespace {

using testing::EditorFixture;
using nlohmann::json;

// Starts from a page that is already ready, so requests go out at once and their tokens can be
// read back.
class EditorRequestsTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        pageReady();
    }
    void respond(json message) { webView->postFromPage(message); }
};

TEST_F(EditorRequestsTest, GetTextCompletesOnceWithThePagesText) {
    std::vector<std::string> texts;
    editor->requestText([] { return std::string("fallback"); }, [&](std::string t) { texts.push_back(t); });
    const std::string token = lastToken("getText");
    respond({{"type", "contentResponse"}, {"token", token}, {"text", "页面文本"}});
    // The first answer closed the token, so the same token with other text must be ignored.
    respond({{"type", "contentResponse"}, {"token", token}, {"text", "again"}});
    // Passing the 3 s limit shows that the answer also cancelled the timer; otherwise the fallback
    // would arrive as a second text.
    queue->advance(3000);
    EXPECT_EQ(texts, std::vector<std::string>{"页面文本"});
    EXPECT_EQ(editor->openRequestCount(), 0u);
    EXPECT_EQ(queue->pendingTimerCount(), 0u);
    EXPECT_FALSE(logged("[editor] getText 超时（3s），使用回退内容继续"));
}

// A page with nothing unreported answers "unchanged": the last report (the
// fallback) is the text, without copying it across again.
TEST_F(EditorRequestsTest, AnUnchangedPageLeavesTheTextToTheFallback) {
    std::vector<std::string> texts;
    editor->requestText([] { return std::string("last reported"); }, [&](std::string t) { texts.push_back(t); });
    const std::string token = lastToken("getText");
    // The request itself tells the page that it may answer "unchanged" instead of sending the
    // text.
    EXPECT_EQ(received().back().value("unlessReported", false), true);
    respond({{"type", "contentResponse"}, {"token", token}, {"unchanged", true}});
    EXPECT_EQ(texts, std::vector<std::string>{"last reported"});
    EXPECT_FALSE(logged("[editor] getText 超时（3s），使用回退内容继续"));
}

// An answer that carries no text (the page failed, or sent something else) is
// no text: as after a time-out the fallback stands, never an empty text a save
// would write.
TEST_F(EditorRequestsTest, GetTextWithoutATextOrWithAnErrorUsesTheFallback) {
    const std::vector<json> answers = {
        {{"text", 42}},
        {{"error", "Maximum call stack size exceeded"}},
        {{"error", "boom"}, {"text", ""}},
        json::object(),
    };
    // The clock is never advanced in this loop: the fallback must come as soon as the unusable
    // answer arrives, not when the timer runs out.
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.dump());
        std::vector<std::string> texts;
        editor->requestText([] { return std::string("fallback"); }, [&](std::string t) { texts.push_back(t); });
        json response = answer;
        response["type"] = "contentResponse";
        // Each round makes a new request, so its token has to be read again.
        response["token"] = lastToken("getText");
        respond(response);
        EXPECT_EQ(texts, std::vector<std::string>{"fallback"});
    }
}

TEST_F(EditorRequestsTest, GetTextFallsBackAfterExactlyThreeSecondsAndIgnoresTheLateAnswer) {
    int fallbackCalls = 0;
    std::vector<std::string> texts;
    // The fallback is a function, so its text is fetched at the moment it is needed. The counter
    // checks that it is not called early and is called only once.
    editor->requestText(
        [&] {
            ++fallbackCalls;
            return std::string("last reported");
        },
        [&](std::string t) { texts.push_back(t); });
    // At 2999 ms nothing may have happened; the next millisecond reaches the limit of 3000.
    queue->advance(2999);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(fallbackCalls, 0);
    queue->advance(1);
    EXPECT_EQ(texts, std::vector<std::string>{"last reported"});
    EXPECT_EQ(fallbackCalls, 1);
    EXPECT_TRUE(logged("[editor] getText 超时（3s），使用回退内容继续"));

    // The time-out closed the token, so the late text must not reach the caller a second time.
    respond({{"type", "contentResponse"}, {"token", lastToken("getText")}, {"text", "late"}});
    EXPECT_EQ(texts.size(), 1u);
}

// A page still loading has shown no document, so it holds nothing typed: the
// stored text answers at once, without a request waiting out its time-out.
TEST_F(EditorRequestsTest, BeforeThePageIsFirstReadyTheStoredTextAnswersAtOnce) {
    // The fixture's page is already ready, so this test needs a controller and a web view of its
    // own that never hear "ready".
    auto other = std::make_shared<FakeWebView>();
    auto fresh = EditorViewController::create(queue, [] { return std::optional<std::string>("/w"); });
    fresh->attachWebView(other);
    // An optional tells "not answered yet" apart from an empty text.
    std::optional<std::string> text;
    fresh->requestText([] { return std::string("fb"); }, [&](std::string t) { text = t; });
    // Nothing may be waiting to be sent either, or the page would get a stale request once it
    // became ready.
    EXPECT_TRUE(fresh->pendingSends().empty());
    // Advancing by 0 is enough for the answer, so no time has to pass.
    queue->advance(0);
    EXPECT_EQ(text, "fb");
    EXPECT_EQ(fresh->openRequestCount(), 0u);
    EXPECT_FALSE(logged("[editor] getText 超时（3s），使用回退内容继续"));
}

// Unlike a text request, an export has no fallback: at 5000 ms the error callback runs once, and a
// late response reaches neither callback.
TEST_F(EditorRequestsTest, HtmlExportTimeoutCallsOnErrorAndNeverTheCompletion) {
    int completions = 0;
    std::vector<BridgeError> errors;
    editor->requestExportHTML([&](std::string) { ++completions; }, 5,
                              [&](const BridgeError& e) { errors.push_back(e); });
    queue->advance(4999);
    EXPECT_TRUE(errors.empty());
    queue->advance(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], BridgeError::timeout());
    EXPECT_TRUE(logged("[editor] requestExportHtml 超时（5s）"));

    respond({{"type", "exportHtmlResponse"}, {"token", lastToken("requestExportHtml")}, {"html", "<p>late</p>"}});
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(EditorRequestsTest, HtmlExportResponseTakesTheHtmlAndIgnoresErrorFields) {
    std::vector<std::string> html;
    int errors = 0;
    editor->requestExportHTML([&](std::string h) { html.push_back(h); }, 5, [&](const BridgeError&) { ++errors; });
    // Two requests are open together, so each response must find its own caller by token.
    editor->requestExportHTML([&](std::string h) { html.push_back(h); }, 5, [&](const BridgeError&) { ++errors; });
    const auto got = received();
    respond({{"type", "exportHtmlResponse"}, {"token", got[0]["token"]}, {"html", "<h1>T</h1>"}, {"error", "x"}});
    // A response without html still completes, with an empty string. The error field in the one
    // before is ignored as well, unlike in the exports that return a BridgeResult.
    respond({{"type", "exportHtmlResponse"}, {"token", got[1]["token"]}});
    // Goes past both 5 s limits to show that no timer is left to report an error.
    queue->advance(10000);
    EXPECT_EQ(html, (std::vector<std::string>{"<h1>T</h1>", ""}));
    EXPECT_EQ(errors, 0);
}

// Each kind of failing request: its timeout and its log line.
struct TimeoutCase {
    const char* name;
    // Fractions are allowed, and the deadline keeps them: 2.5 s means 2500 ms.
    double seconds;
    const char* logLine;
};

// Runs one test body over the kinds of request that report a BridgeResult; each case names its
// kind and its limit.
class EditorRequestTimeoutTest : public EditorRequestsTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(EditorRequestTimeoutTest, FailsWithTimeoutOnceAtItsDeadline) {
    const auto& c = GetParam();
    std::vector<BridgeError> failures;
    int successes = 0;
    // The results differ in their value type from one request to the next; a generic lambda lets
    // one recorder serve them all.
    auto record = [&](const auto& result) {
        if (result.ok()) {
            ++successes;
        } else {
            failures.push_back(result.error());
        }
    };
    const std::string name = c.name;
    std::string type;
    if (name == "epub") {
        editor->requestExportEpub(record, c.seconds);
        type = "requestExportEpub";
    } else if (name == "word") {
        editor->requestExportWord(record, c.seconds);
        type = "requestExportWord";
    } else if (name == "wechat") {
        editor->requestExportWechat("default", record, c.seconds);
        type = "requestExportWechat";
    } else {
        // Takes "fractional" as well as "themes", since only the other three names are tested for
        // above.
        editor->requestWechatThemes(record, c.seconds);
        type = "requestWechatThemes";
    }
    // For 2.5 s this is 2500, so nothing may fail at 2499 and the failure must come with the next
    // millisecond.
    const int64_t deadline = static_cast<int64_t>(c.seconds * 1000);
    queue->advance(deadline - 1);
    EXPECT_TRUE(failures.empty());
    queue->advance(1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, BridgeError::Kind::Timeout);
    EXPECT_TRUE(logged(c.logLine)) << c.logLine;

    // The late answer finds nothing.
    respond({{"type", "exportWechatResponse"}, {"token", lastToken(type)}, {"html", "<p/>"}});
    // All four response types are sent with the one closed token, so whichever kind the case
    // requested is among them and must be ignored like the rest.
    respond({{"type", "wechatThemesResponse"}, {"token", lastToken(type)}, {"error", "x"}});
    respond({{"type", "exportEpubResponse"}, {"token", lastToken(type)}, {"error", "x"}});
    respond({{"type", "exportWordResponse"}, {"token", lastToken(type)}, {"error", "x"}});
    queue->advance(20000);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(successes, 0);
}

// The log line shows whole seconds with the fraction cut off: a limit of 2.5 s is logged as 2s
// although the deadline stays at 2500 ms.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EditorRequestTimeoutTest,
    ::testing::Values(TimeoutCase{"epub", 8, "[editor] requestExportEpub 超时（8s）"},
                      TimeoutCase{"word", 8, "[editor] requestExportWord 超时（8s）"},
                      TimeoutCase{"wechat", 8, "[editor] requestExportWechat 超时（8s）"},
                      TimeoutCase{"themes", 5, "[editor] requestWechatThemes 超时（5s）"},
                      TimeoutCase{"fractional", 2.5, "[editor] requestWechatThemes 超时（2s）"}),
    [](const auto& info) { return std::string(info.param.name); });

// Responses to the requests that can fail: what the page sends and what the caller gets.
struct ResponseCase {
    const char* name;
    const char* request;  // "wechat", "themes", "epub", "word"
    const char* response; // the fields besides type and token
    const char* expectedError;  // detail of invalidPayload; empty for success
};

// Runs each row of the table as one request with one answer, on a ready page.
class EditorResponseTest : public EditorRequestsTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(EditorResponseTest, CompletesAsTheResponseSays) {
    const auto& c = GetParam();
    std::optional<BridgeError> error;
    int calls = 0;
    // Counts each completion and keeps the error, if any. The callbacks below also store the
    // value, each in an optional of its own type, so a value that never came is not mistaken for
    // an empty one.
    auto record = [&](const auto& result) {
        ++calls;
        if (!result.ok()) error = result.error();
    };
    const std::string request = c.request;
    std::string requestType;
    std::string responseType;
    std::optional<std::string> html;
    std::optional<std::vector<WechatThemeInfo>> themes;
    std::optional<epub::Payload> epubPayload;
    std::optional<docx::Payload> wordPayload;
    if (request == "wechat") {
        editor->requestExportWechat("t", [&](BridgeResult<std::string> r) {
            record(r);
            if (r.ok()) html = r.value();
        }, 8);
        requestType = "requestExportWechat";
        responseType = "exportWechatResponse";
    } else if (request == "themes") {
        editor->requestWechatThemes([&](BridgeResult<std::vector<WechatThemeInfo>> r) {
            record(r);
            if (r.ok()) themes = r.value();
        }, 5);
        requestType = "requestWechatThemes";
        responseType = "wechatThemesResponse";
    } else if (request == "epub") {
        editor->requestExportEpub([&](BridgeResult<epub::Payload> r) {
            record(r);
            if (r.ok()) epubPayload = r.value();
        }, 8);
        requestType = "requestExportEpub";
        responseType = "exportEpubResponse";
    } else {
        editor->requestExportWord([&](BridgeResult<docx::Payload> r) {
            record(r);
            if (r.ok()) wordPayload = r.value();
        }, 8);
        requestType = "requestExportWord";
        responseType = "exportWordResponse";
    }
    json message = json::parse(c.response);
    message["type"] = responseType;
    message["token"] = lastToken(requestType);
    respond(message);
    // The same answer is sent twice and the clock then runs far past the limit; the single call
    // expected below rules out both a repeat and a leftover timer.
    respond(message);
    queue->advance(60000);

    EXPECT_EQ(calls, 1);
    // Tests the first character: an empty string marks a case that should succeed, and the error
    // branch compares the detail text as well as the kind.
    if (*c.expectedError) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, BridgeError::invalidPayload(c.expectedError));
    } else {
        // The streamed description is evaluated only when the expectation fails, that is when
        // there is an error to describe.
        EXPECT_FALSE(error.has_value()) << error->description();
        if (request == "wechat") {
            EXPECT_EQ(html, "<section>文章</section>");
        } else if (request == "themes") {
            ASSERT_TRUE(themes);
            ASSERT_EQ(themes->size(), 1u);
            EXPECT_EQ((*themes)[0], (WechatThemeInfo{"lapis", "蓝", "清爽", {"#3f51b5", "#fff"}}));
        } else if (request == "epub") {
            ASSERT_TRUE(epubPayload);
            EXPECT_EQ(epubPayload->title, "书");
            ASSERT_EQ(epubPayload->chapters.size(), 1u);
            EXPECT_EQ(epubPayload->chapters[0].id, "ch1");
        } else {
            ASSERT_TRUE(wordPayload);
            ASSERT_EQ(wordPayload->blocks.size(), 1u);
            EXPECT_EQ(wordPayload->blocks[0].type, "paragraph");
        }
    }
}

// The payload member without its outer braces, so that a case can put it alone between "{" and "}"
// or behind an error field. It is a macro because only literals are joined by standing side by
// side.
#define EPUB_OK R"("payload":{"title":"书","language":"zh","author":"我","chapters":[{"id":"ch1","title":"一","body":"<p/>"}],"toc":[]})"

// An error given as text wins even when a good payload comes with it; an error of another type,
// such as 7, is ignored. Empty HTML and an empty theme list count as missing. One theme without a
// valid swatch rejects the whole list, unlike the outline of a content report, where only the bad
// entry is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorResponseTest,
    ::testing::Values(
        ResponseCase{"wechatHtml", "wechat", R"({"html":"<section>文章</section>"})", ""},
        ResponseCase{"wechatEmptyHtml", "wechat", R"({"html":""})", "HTML 为空"},
        ResponseCase{"wechatNoHtml", "wechat", R"({})", "HTML 为空"},
        ResponseCase{"wechatHtmlNotString", "wechat", R"({"html":["x"]})", "HTML 为空"},
        ResponseCase{"wechatErrorWins", "wechat", R"({"error":"主题不存在","html":"<p>x</p>"})", "主题不存在"},
        ResponseCase{"wechatErrorNotStringIgnored", "wechat", R"({"error":7,"html":"<section>文章</section>"})", ""},
        ResponseCase{"themesOk", "themes",
                     R"({"themes":[{"key":"lapis","name":"蓝","desc":"清爽","swatch":["#3f51b5","#fff"],"extra":1}]})", ""},
        ResponseCase{"themesEmpty", "themes", R"({"themes":[]})", "主题清单缺失"},
        ResponseCase{"themesMissing", "themes", R"({})", "主题清单缺失"},
        ResponseCase{"themesEntryLacksSwatch", "themes",
                     R"({"themes":[{"key":"a","name":"A","desc":"d","swatch":["#000"]},{"key":"b","name":"B","desc":"d"}]})",
                     "主题清单缺失"},
        ResponseCase{"themesSwatchNotStrings", "themes",
                     R"({"themes":[{"key":"a","name":"A","desc":"d","swatch":[1]}]})", "主题清单缺失"},
        ResponseCase{"themesError", "themes", R"({"error":"没有主题","themes":[]})", "没有主题"},
        ResponseCase{"epubOk", "epub", "{" EPUB_OK "}", ""},
        ResponseCase{"epubErrorWins", "epub", "{\"error\":\"渲染失败\"," EPUB_OK "}", "渲染失败"},
        ResponseCase{"epubMissing", "epub", R"({})", "字段缺失"},
        ResponseCase{"epubNull", "epub", R"({"payload":null})", "字段缺失"},
        ResponseCase{"epubWrongShape", "epub", R"({"payload":{"title":"书"}})", "字段缺失"},
        ResponseCase{"wordOk", "word", R"({"payload":{"blocks":[{"type":"paragraph","runs":[{"text":"正文"}]}]}})", ""},
        ResponseCase{"wordErrorWins", "word", R"({"error":"太大","payload":{"blocks":[]}})", "太大"},
        ResponseCase{"wordMissing", "word", R"({})", "字段缺失"},
        ResponseCase{"wordWrongShape", "word", R"({"payload":{"blocks":[{"type":3}]}})", "字段缺失"},
        ResponseCase{"wordNotObject", "word", R"({"payload":"blocks"})", "字段缺失"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorRequestsTest, ResponsesWithoutAnOpenTokenChangeNothing) {
    int calls = 0;
    // Two requests of different kinds stay open throughout, so a wrong answer has something it
    // could wrongly complete.
    editor->requestText([] { return std::string("fb"); }, [&](std::string) { ++calls; });
    editor->requestExportWechat("t", [&](BridgeResult<std::string>) { ++calls; }, 8);
    const std::string textToken = lastToken("getText");
    const std::string wechatToken = lastToken("requestExportWechat");

    // A missing token, a token of the wrong type and a well-formed but unknown one must all be
    // ignored.
    respond({{"type", "contentResponse"}, {"text", "no token"}});
    respond({{"type", "contentResponse"}, {"token", 12}, {"text", "number token"}});
    respond({{"type", "contentResponse"}, {"token", "00000000-0000-4000-8000-000000000000"}, {"text", "unknown"}});
    // Tokens are matched as sent: a lower-cased token is someone else's.
    std::string lowered = textToken;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    respond({{"type", "contentResponse"}, {"token", lowered}, {"text", "lower"}});
    // A token of another kind of request does not answer this one.
    respond({{"type", "contentResponse"}, {"token", wechatToken}, {"text", "foreign"}});
    // The same mix-up the other way round: the text request's token in a WeChat response.
    respond({{"type", "exportWechatResponse"}, {"token", textToken}, {"html", "<p/>"}});
    EXPECT_EQ(calls, 0);
    // Both requests must still be open: a mismatched answer may not use up the token that the real
    // one will need.
    EXPECT_EQ(editor->openRequestCount(), 2u);
}

} // namespace
} // namespace kestro
