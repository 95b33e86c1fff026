#include "EditorTestSupport.h"

#include "platform/Uuid.h"

#include <set>

namespace kestro {
namespace {

using testing::EditorFixture;
using nlohmann::json;

class EditorSendingTest : public EditorFixture {};

TEST_F(EditorSendingTest, LoadsThePageFromTheLocatedFolderWithRootAccess) {
    ASSERT_EQ(webView->loadedFiles, std::vector<std::string>{std::string(testing::kWebDir) + "/index.html"});
    EXPECT_TRUE(logged("[editor] loadFileURL /opt/kestro test/web/index.html"));
    EXPECT_EQ(editor->editorPageURL(), "file:///opt/kestro%20test/web/index.html");
    EXPECT_EQ(editor->statusView().encodingText(), "");
}

TEST_F(EditorSendingTest, MissingResourcesShowInTheStatusBarAndLoadNothing) {
    webDir = std::nullopt;
    auto other = std::make_shared<FakeWebView>();
    auto bare = EditorViewController::create(queue, [this] { return webDir; });
    bare->attachWebView(other);
    EXPECT_TRUE(other->loadedFiles.empty());
    EXPECT_EQ(bare->statusView().encodingText(), "编辑器资源缺失");
    EXPECT_TRUE(logged("[editor] 编辑器资源缺失"));
    EXPECT_EQ(bare->editorPageURL(), std::nullopt);
}

TEST_F(EditorSendingTest, HeldBackMessagesReachThePageInOrderBeforeOnReadysOwn) {
    editor->send({{"type", "a"}});
    editor->setTheme({true, "nord", {{"--text", "#eceff4"}}});
    editor->send({{"type", "b"}});
    EXPECT_TRUE(webView->scripts.empty());
    EXPECT_EQ(editor->pendingSends().size(), 3u);

    int readyCalls = 0;
    editor->onReady = [&] {
        ++readyCalls;
        editor->send({{"type", "fromOnReady"}});
    };
    editor->onWebReloaded = [] { FAIL() << "not a crash"; };
    pageReady();

    EXPECT_EQ(readyCalls, 1);
    EXPECT_TRUE(editor->ready());
    EXPECT_TRUE(editor->pendingSends().empty());
    EXPECT_EQ(receivedTypes(), (std::vector<std::string>{"a", "setTheme", "b", "fromOnReady"}));
}

TEST_F(EditorSendingTest, SendsCompactJsonInsertedAsIs) {
    pageReady();
    editor->send({{"type", "find"}, {"query", "引号\" </script>"}, {"n", 1}});
    ASSERT_EQ(webView->scripts.size(), 1u);
    EXPECT_EQ(webView->scripts[0], R"(window.__bridge.receive({"n":1,"query":"引号\" </script>","type":"find"}))");
}

TEST_F(EditorSendingTest, ThemeAndFormatMessagesCarryTheirFields) {
    pageReady();
    editor->setTheme({false, "default", {{"--bg", "#ffffff"}, {"--text", "#1d1d1f"}}});
    editor->format("link", {{"href", "https://example.org"}});
    editor->format("image", {{"src", "images/a.png"}, {"alt", "图"}, {"id", "overridden"}});
    editor->format("bold", json::object());
    auto got = received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], json::parse(R"({"type":"setTheme","dark":false,"themeId":"default",
                                     "colors":{"--bg":"#ffffff","--text":"#1d1d1f"}})"));
    EXPECT_EQ(got[1], json::parse(R"({"type":"format","id":"link","href":"https://example.org"})"));
    EXPECT_EQ(got[2], json::parse(R"({"type":"format","id":"overridden","src":"images/a.png","alt":"图"})"));
    EXPECT_EQ(got[3], json::parse(R"({"type":"format","id":"bold"})"));
}

TEST_F(EditorSendingTest, LoadDocumentAdvancesTheGenerationAndOmitsAbsentFields) {
    pageReady();
    EXPECT_EQ(editor->loadDocument({"# 标题", false, "utf-8", std::string(), std::string("/home/u/notes")}), 1u);
    EXPECT_EQ(editor->loadDocument({"x = 1", true, "gb18030", std::string("python"), std::string()}), 2u);
    EXPECT_EQ(editor->documentGeneration(), 2u);
    auto got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], json::parse(R"({"type":"loadDocument","content":"# 标题","literal":false,"encoding":"utf-8",
                                     "generation":1,"docDir":"/home/u/notes"})"));
    EXPECT_EQ(got[1], json::parse(R"({"type":"loadDocument","content":"x = 1","literal":true,"encoding":"gb18030",
                                     "generation":2,"lang":"python"})"));
}

// A load the page may decline: only the answer to the latest such load puts
// the earlier generation back, once.
TEST_F(EditorSendingTest, ADeclinedLoadPutsTheShownGenerationBack) {
    pageReady();
    std::vector<std::pair<uint64_t, uint64_t>> declined;
    editor->onLoadDeclined = [&](uint64_t d, uint64_t shown) { declined.emplace_back(d, shown); };
    editor->loadDocument({"v1", false, "utf-8", std::nullopt, std::nullopt});
    EditorDocument next{"v2", false, "utf-8", std::nullopt, std::nullopt};
    next.unlessEdited = true;
    EXPECT_EQ(editor->loadDocument(next), 2u);
    EXPECT_EQ(received().back()["unlessEdited"], true);

    webView->postFromPage({{"type", "loadDeclined"}, {"generation", 1}});  // not the declinable load
    webView->postFromPage({{"type", "loadDeclined"}, {"generation", 2}});
    webView->postFromPage({{"type", "loadDeclined"}, {"generation", 2}});  // a second answer changes nothing
    EXPECT_EQ(declined, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 1}}));
    EXPECT_EQ(editor->documentGeneration(), 1u);

    // A later plain load ends what could be declined.
    next.unlessEdited = true;
    editor->loadDocument(next);
    editor->loadDocument({"v3", false, "utf-8", std::nullopt, std::nullopt});
    webView->postFromPage({{"type", "loadDeclined"}, {"generation", editor->documentGeneration()}});
    EXPECT_EQ(declined.size(), 1u);
}

TEST_F(EditorSendingTest, AMessageThatCannotBeSerialisedIsDroppedAndNeverBlocksOthers) {
    // Before the page is ready nothing unsendable may wait at the head of the queue.
    editor->send({{"type", "loadDocument"}, {"content", std::string("bad \xff utf-8")}});
    editor->send({{"type", "queued"}});
    EXPECT_EQ(editor->pendingSends().size(), 1u);
    pageReady();
    editor->send({{"type", "loadDocument"}, {"content", std::string("bad \xff utf-8")}});
    editor->send({{"type", "fine"}});
    EXPECT_EQ(receivedTypes(), (std::vector<std::string>{"queued", "fine"}));
    EXPECT_TRUE(editor->pendingSends().empty());
    EXPECT_TRUE(logged("[editor] 消息无法序列化，已丢弃: loadDocument"));
}

TEST_F(EditorSendingTest, LocationsJsonCannotCarryGoAsFileAddresses) {
    EXPECT_EQ(EditorViewController::sendableLocation("/home/u/笔记"), "/home/u/笔记");
    EXPECT_EQ(EditorViewController::sendableLocation("/home/u/caf\xe9 x"), "file:///home/u/caf%E9%20x");
    pageReady();
    editor->loadDocument({"text", false, "utf-8", std::nullopt, std::string("/d/\xb1\xca")});
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0]["docDir"], "file:///d/%B1%CA");
}

TEST_F(EditorSendingTest, EveryRequestGetsItsOwnUpperCaseToken) {
    pageReady();
    editor->requestText([] { return std::string(); }, [](std::string) {});
    editor->requestText([] { return std::string(); }, [](std::string) {});
    editor->requestExportHTML([](std::string) {}, 5);
    editor->requestExportEpub([](BridgeResult<epub::Payload>) {}, 8);
    editor->requestExportWord([](BridgeResult<docx::Payload>) {}, 8);
    editor->requestExportWechat("lapis", [](BridgeResult<std::string>) {}, 8);
    editor->requestWechatThemes([](BridgeResult<std::vector<WechatThemeInfo>>) {}, 5);
    auto got = received();
    ASSERT_EQ(got.size(), 7u);
    std::set<std::string> tokens;
    for (const auto& m : got) {
        const std::string token = m.at("token");
        EXPECT_TRUE(isUuid(token)) << token;
        EXPECT_EQ(token.size(), 36u);
        EXPECT_EQ(token.find_first_of("abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 7u);
    EXPECT_EQ(receivedTypes(), (std::vector<std::string>{"getText", "getText", "requestExportHtml", "requestExportEpub",
                                                         "requestExportWord", "requestExportWechat",
                                                         "requestWechatThemes"}));
    EXPECT_EQ(got[5]["theme"], "lapis");
    EXPECT_EQ(editor->openRequestCount(), 7u);
}

TEST_F(EditorSendingTest, CrashRecoveryReloadsQueuesAndCallsOnWebReloadedOnce) {
    int ready = 0;
    int reloaded = 0;
    editor->onReady = [&] { ++ready; };
    editor->onWebReloaded = [&] {
        ++reloaded;
        editor->loadDocument({"again", false, "utf-8", std::nullopt, std::nullopt});
    };
    pageReady();
    editor->loadDocument({"text", false, "utf-8", std::nullopt, std::nullopt});

    std::optional<std::string> text;
    editor->requestText([] { return std::string("last reported"); }, [&](std::string t) { text = t; });

    webView->terminateRenderer();
    EXPECT_TRUE(logged("[editor] WebContent 进程被终止，重载编辑器页"));
    EXPECT_EQ(webView->reloadCount, 1);
    EXPECT_FALSE(editor->ready());
    EXPECT_TRUE(editor->needsRestoreAfterCrash());

    editor->send({{"type", "setFontSize"}, {"px", 17}});
    EXPECT_EQ(editor->pendingSends().size(), 1u);

    // The reloaded page will be empty: the open text request ends at once with
    // the stored text, and so does one made before the page is back.
    queue->runPending();
    EXPECT_EQ(text, "last reported");
    std::optional<std::string> later;
    editor->requestText([] { return std::string("stored"); }, [&](std::string t) { later = t; });
    queue->runPending();
    EXPECT_EQ(later, "stored");
    EXPECT_EQ(editor->pendingSends().size(), 1u);

    const size_t before = received().size();
    pageReady();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(reloaded, 1);
    EXPECT_FALSE(editor->needsRestoreAfterCrash());
    auto after = received();
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before]["type"], "setFontSize");
    EXPECT_EQ(after[before + 1]["type"], "loadDocument");
    EXPECT_EQ(after[before + 1]["generation"], 2);

    // A page that reloads itself with a document shown is restored the same way.
    pageReady();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(reloaded, 2);
}

TEST_F(EditorSendingTest, AReleasedControllerIsNeverCalledBack) {
    bool completed = false;
    pageReady();
    editor->requestText([] { return std::string("fb"); }, [&](std::string) { completed = true; });
    const std::string token = lastToken("getText");
    std::weak_ptr<EditorViewController> weak = editor;
    editor.reset();
    EXPECT_TRUE(weak.expired());

    webView->postFromPage({{"type", "contentResponse"}, {"token", token}, {"text", "t"}});
    webView->terminateRenderer();
    webView->dropFiles({"file:///a.md"});
    EXPECT_EQ(webView->askPolicy({"https://example.org", true, true, false, ""}), NavigationDecision::Cancel);
    queue->advance(10000);
    EXPECT_FALSE(completed);
    EXPECT_EQ(webView->reloadCount, 0);
}

TEST_F(EditorSendingTest, NavigationEventsAreLoggedAndTheProbeRunsAfterFinishing) {
    webView->scriptResult.json = R"({"ready":"complete","hasBridge":true})";
    webView->navigationEvent(NavigationEvent::Started);
    webView->navigationEvent(NavigationEvent::Committed);
    webView->navigationEvent(NavigationEvent::Finished);
    webView->scriptResult = ScriptResult{std::nullopt, std::string("ReferenceError")};
    webView->navigationEvent(NavigationEvent::Finished);
    webView->navigationEvent(NavigationEvent::Failed, "boom");
    webView->navigationEvent(NavigationEvent::FailedProvisional, "no file");

    std::vector<std::string> editorLines;
    for (const auto& line : logLines) {
        if (line.rfind("[editor] loadFileURL", 0) != 0) editorLines.push_back(line);
    }
    EXPECT_EQ(editorLines, (std::vector<std::string>{
                               "[editor] 导航开始",
                               "[editor] 导航完成",
                               R"([editor] JS世界: {"ready":"complete","hasBridge":true})",
                               "[editor] 导航完成",
                               "[editor] 探针失败: ReferenceError",
                               "[editor] 导航失败: boom",
                               "[editor] 导航失败(provisional): no file",
                           }));
    ASSERT_EQ(webView->scripts.size(), 2u);
    EXPECT_EQ(webView->scripts[0],
              "({ready:document.readyState,hasBridge:!!(window.webkit&&window.webkit.messageHandlers&&window.webkit."
              "messageHandlers.bridge),bootTimer:!!window.__bootTimer,glueRan:!!window.__bridge,editor:!!document."
              "querySelector('.ProseMirror')})");
}

TEST_F(EditorSendingTest, DroppedFilesAreForwarded) {
    std::vector<std::string> dropped;
    editor->onDroppedFiles = [&](const std::vector<std::string>& urls) { dropped = urls; };
    webView->dropFiles({"file:///home/u/a.md", "file:///home/u/b.md"});
    EXPECT_EQ(dropped, (std::vector<std::string>{"file:///home/u/a.md", "file:///home/u/b.md"}));
}

TEST_F(EditorSendingTest, TheWebViewsPolicyHandsClickedWebLinksOverAfterCancelling) {
    std::vector<std::string> opened;
    editor->onOpenExternal = [&](const std::string& url) { opened.push_back(url); };
    const std::string page = "file:///opt/kestro%20test/web/index.html";
    EXPECT_EQ(webView->askPolicy({"HTTPS://example.org/x", true, true, false, page}), NavigationDecision::Cancel);
    EXPECT_TRUE(opened.empty());
    queue->runPending();
    EXPECT_EQ(opened, std::vector<std::string>{"HTTPS://example.org/x"});

    EXPECT_EQ(webView->askPolicy({page + "#h2", false, true, false, page}), NavigationDecision::Allow);
    EXPECT_EQ(webView->askPolicy({"file:///opt/kestro%20test/web/%69ndex.html", false, true, false, ""}),
              NavigationDecision::Allow);
    EXPECT_EQ(webView->askPolicy({"file:///etc/passwd", false, true, false, page}), NavigationDecision::Cancel);
    queue->runPending();
    EXPECT_EQ(opened.size(), 1u);
}

TEST(BridgeErrorTest, DescriptionsAreTheUserFacingTexts) {
    EXPECT_EQ(BridgeError::invalidPayload("字段缺失").description(), "编辑器返回了无效的导出数据：字段缺失");
    EXPECT_EQ(BridgeError::timeout().description(), "编辑器未响应导出请求，请重试或重新打开文件");
}

} // namespace
} // namespace kestro
