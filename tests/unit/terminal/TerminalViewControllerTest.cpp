/*
 * Drives a TerminalViewController from both sides: the tests post JSON messages as the page would,
 * and read the answers out of the scripts the controller runs in a fake web view. The main queue
 * is fake too, so a message is handled only when a test runs the queue. The shells are real and
 * produce output and exits at their own pace, which is why tests pump the queue until a condition
 * holds. A session test posts "ready" first, then spawns, writes and waits.
 */
#include "terminal/TerminalViewController.h"

#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "platform/fake/FakeWebView.h"
#include "terminal/PTYSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kestro {
namespace {

using nlohmann::json;

// The bytes of a "termData" message; the controller always sends valid Base64.
std::string decodeBase64(const std::string& text) { return Base64::decodeStrict(text).value(); }

// The services are in place before the controller is created, and the count callback before the
// page loads. The base environment fixes shell, home, locale and prompt, so the machine's own
// settings do not change what the tests expect.
class TerminalViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths = std::make_shared<TempPaths>();
        desktop = std::make_shared<FakeDesktop>();
        PlatformServices services;
        services.mainQueue = queue;
        services.desktop = desktop;
        services.dialogs = dialogs;
        services.paths = paths;
        installPlatform(services);
        Log::setSink([this](const std::string& line) { logLines.push_back(line); });
        controller = TerminalViewController::create(queue);
        controller->setBaseEnvironment(EnvMap{{"KESTRO_SHELL", "/bin/sh"},
                                              {"HOME", paths->homeDir()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"LANG", "C.UTF-8"},
                                              {"PS1", "$ "}});
        controller->onSessionCountChanged = [this](int n) { counts.push_back(n); };
        controller->loadView(web, std::string("/opt/pages"));
    }
    void TearDown() override {
        // The controller is released first so that its sessions end; their shells then get up to
        // 15 seconds to exit while the services are still installed. The log sink captures this
        // fixture, so it must be cleared before the fixture is destroyed.
        controller.reset();
        EXPECT_TRUE(PTYManager::waitForExit(15000));
        Log::setSink(nullptr);
        installPlatform({});
    }

    // Acts as the page: the message is handled on the main queue.
    void post(const json& message) {
        web->postFromPage(message);
        queue->runPending();
    }
    // Each script must be one call of the page's receive function with one JSON argument; the
    // prefix and the closing parenthesis are cut off and the rest is parsed. The whole history is
    // read on each call, so a test that wants only later messages clears web->scripts first.
    std::vector<json> sent() const {
        std::vector<json> out;
        const std::string prefix = "window.__termBridge.receive(";
        for (const auto& script : web->scripts) {
            EXPECT_EQ(script.rfind(prefix, 0), 0u) << script;
            EXPECT_EQ(script.back(), ')');
            out.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
        }
        return out;
    }
    std::vector<json> sentOfType(const std::string& type) const {
        std::vector<json> out;
        for (auto& m : sent()) {
            if (m["type"] == type) out.push_back(m);
        }
        return out;
    }
    std::string outputOf(const std::string& id) const {
        std::string out;
        for (auto& m : sentOfType("termData")) {
            // Each message is decoded on its own and the bytes are joined, so a character or word
            // split between two messages is whole again in the result.
            if (m["id"] == id) out += decodeBase64(m["data"]);
        }
        return out;
    }
    // Drives the main queue until pred holds, bounded.
    bool pumpUntil(const std::function<bool()>& pred, int boundMs = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        // The queue runs before the condition is tested, so the condition sees what has been
        // posted so far, and it is tested once more before a timeout is declared.
        for (;;) {
            queue->runPending();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue->waitForPost(100);
        }
    }
    std::string spawnReady(const json& extra = json::object()) {
        json request = {{"type", "termSpawn"}, {"token", "T1"}};
        request.update(extra);
        post(request);
        auto responses = sentOfType("termSpawnResponse");
        EXPECT_FALSE(responses.empty());
        // The newest answer is taken, which belongs to this call even when an earlier spawn used
        // the same token. An answer without an id would throw here.
        return responses.empty() ? "" : responses.back()["result"]["id"].get<std::string>();
    }

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakeWebView> web = std::make_shared<FakeWebView>();
    std::shared_ptr<TempPaths> paths;
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<TerminalViewController> controller;
    std::vector<std::string> logLines;
    std::vector<int> counts;
};

TEST_F(TerminalViewControllerTest, LoadsThePageAndLogsWhenItIsMissing) {
    EXPECT_EQ(web->loadedFiles, (std::vector<std::string>{"/opt/pages/terminal.html"}));
    auto other = TerminalViewController::create(queue);
    other->loadView(std::make_shared<FakeWebView>(), std::nullopt);
    EXPECT_EQ(logLines, (std::vector<std::string>{"[terminal] 终端资源缺失"}));
}

// What counts is the file an address names, not its spelling: %2E decodes to a dot and #x is a
// fragment, so the second case is still the page, while the same path on a named host is not.
TEST_F(TerminalViewControllerTest, ThePageStaysAndWebLinksOpenOnlyAfterTheUserAgrees) {
    struct Case {
        NavigationAction action;
        NavigationDecision decision;
    };
    // A program in the terminal decides what its output links to: only the page
    // itself loads, and only web links are offered to the browser.
    const Case cases[] = {
        {{"file:///opt/pages/terminal.html", false, true, false}, NavigationDecision::Allow},
        {{"file:///opt/pages/terminal%2Ehtml#x", false, true, false}, NavigationDecision::Allow},
        {{"file:///etc/passwd", false, true, false}, NavigationDecision::Cancel},
        {{"file:///opt/pages/other.html", false, true, false}, NavigationDecision::Cancel},
        {{"file://evil.example/opt/pages/terminal.html", false, true, false}, NavigationDecision::Cancel},
        {{"https://example.com/a", false, true, true}, NavigationDecision::Cancel},
        {{"http://example.com/b", true, true, false}, NavigationDecision::Cancel},
        {{"file:///etc/passwd", true, true, false}, NavigationDecision::Cancel},
        {{"javascript:alert(1)", false, true, true}, NavigationDecision::Cancel},
        {{"ms-msdt:/id PCWDiagnostic", false, true, true}, NavigationDecision::Cancel},
    };
    dialogs->alertReplies = {0, 1};  // open the first web link, decline the second
    // Web links are cancelled too, since the view itself must stay on the page. Of the eight
    // cancelled addresses only the https and http ones raise an alert, in the order asked. The
    // replies are button positions: 0 is the open button, 1 the cancel button.
    for (const auto& c : cases) EXPECT_EQ(web->askPolicy(c.action), c.decision) << c.action.url;
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[0].message, "打开此链接？");
    EXPECT_EQ(dialogs->alerts[0].informativeText, "https://example.com/a");
    EXPECT_EQ(dialogs->alerts[0].buttons, (std::vector<std::string>{"打开", "取消"}));
    EXPECT_EQ(dialogs->alerts[1].informativeText, "http://example.com/b");
    EXPECT_EQ(desktop->openedURLs, (std::vector<std::string>{"https://example.com/a"}));
}

TEST_F(TerminalViewControllerTest, HeldMessagesFollowTheThemeReplayedAtReady) {
    controller->applyTheme(true);
    controller->setVisible(true, paths->root() + "/missing");
    controller->setVisible(false, std::nullopt);
    EXPECT_TRUE(web->scripts.empty());
    EXPECT_EQ(controller->pendingCount(), 3u);

    post({{"type", "ready"}});
    auto messages = sent();
    // Three messages were held, and the theme replayed for "ready" is put in front of them, which
    // makes four; the theme therefore appears twice.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], (json{{"type", "setTheme"}, {"dark", true}, {"colors", TerminalViewController::themeColors(true)}}));
    EXPECT_EQ(messages[1]["type"], "setTheme");
    EXPECT_EQ(messages[2], (json{{"type", "setVisible"}, {"visible", true}, {"cwd", paths->homeDir()}}));
    EXPECT_EQ(messages[3], (json{{"type", "setVisible"}, {"visible", false}, {"cwd", ""}}));
    EXPECT_EQ(controller->startCWD(), std::nullopt);

    // A reload of the page replays the theme again; later messages go straight out.
    web->scripts.clear();
    post({{"type", "ready"}});
    controller->applyTheme(false);
    messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["dark"], true);
    EXPECT_EQ(messages[1]["dark"], false);
    EXPECT_EQ(messages[1]["colors"]["term-bg"], "#ffffff");
}

// The page's first paint is already in the chosen scheme, before it can hear "setTheme".
TEST_F(TerminalViewControllerTest, ThePageLoadsInTheColoursAlreadyChosen) {
    auto other = TerminalViewController::create(queue);
    other->applyTheme(true);
    auto view = std::make_shared<FakeWebView>();
    other->loadView(view, std::string("/opt/pages"));
    ASSERT_EQ(view->startupColors.size(), 1u);
    EXPECT_EQ(view->startupColors[0].background, "#1e1e1e");
    EXPECT_TRUE(view->startupColors[0].dark);
    EXPECT_EQ(view->startupColors[0].vars.at("--term-bg"), "#1e1e1e");
    EXPECT_EQ(view->startupColors[0].vars.size(), TerminalViewController::themeColors(true).size());
    other->applyTheme(false);
    EXPECT_EQ(view->startupColors.back().background, "#ffffff");
}

TEST_F(TerminalViewControllerTest, ThemeColoursCoverEveryKeyInBothSchemes) {
    const json light = TerminalViewController::themeColors(false);
    const json dark = TerminalViewController::themeColors(true);
    const std::vector<std::tuple<const char*, const char*, const char*>> table = {
        {"term-bg", "#ffffff", "#1e1e1e"},         {"term-fg", "#333333", "#cccccc"},
        {"term-header-bg", "#f8f8f8", "#181818"},  {"term-border", "#e5e5e5", "#2b2b2b"},
        {"term-tab-active", "#ffffff", "#1e1e1e"}, {"term-tab-inactive", "#f8f8f8", "#181818"},
        {"term-tab-hover", "#f0f0f0", "#1f1f1f"},  {"term-muted", "#616161", "#9d9d9d"},
        {"term-icon-hover", "#e8e8e8", "#2a2d2e"}, {"term-link", "#005fb8", "#4daafc"},
        {"term-accent", "#007aff", "#0a84ff"},
    };
    // The sizes are checked as well as the entries, so a key added to either scheme fails here
    // until the table lists it.
    EXPECT_EQ(light.size(), table.size());
    EXPECT_EQ(dark.size(), table.size());
    for (auto& [key, l, d] : table) {
        EXPECT_EQ(light[key], l) << key;
        EXPECT_EQ(dark[key], d) << key;
    }
}

TEST_F(TerminalViewControllerTest, PageRequestsForVisibilityHeightAndConsole) {
    std::vector<bool> visibility;
    std::vector<double> deltas;
    controller->onVisibilityChanged = [&](bool v) { visibility.push_back(v); };
    controller->onHeightDelta = [&](double d) { deltas.push_back(d); };
    // Only a JSON true counts as visible: a missing value and the string "yes" both become false,
    // which gives true, false, false below. In the same way a missing delta is 0.0, and a missing
    // console level and text become "log" and an empty string.
    post({{"type", "setVisible"}, {"visible", true}});
    post({{"type", "setVisible"}});
    post({{"type", "setVisible"}, {"visible", "yes"}});
    post({{"type", "setHeight"}, {"delta", -42.5}});
    post({{"type", "setHeight"}});
    post({{"type", "console"}, {"level", "warn"}, {"text", "字体未加载"}});
    post({{"type", "console"}});
    post({{"type", "somethingElse"}});
    // These two go in without post(), because running the queue would empty it and the count below
    // would be zero even if they had been queued.
    web->postFromPage(json::array({1, 2}));
    web->postFromPage({{"type", 7}});
    EXPECT_EQ(queue->pendingPostCount(), 0u) << "only objects with a string type are queued";
    EXPECT_EQ(visibility, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(deltas, (std::vector<double>{-42.5, 0.0}));
    EXPECT_EQ(logLines, (std::vector<std::string>{"[terminal:warn] 字体未加载", "[terminal:log] "}));
}

TEST_F(TerminalViewControllerTest, PageMessagesAreHandledOnTheMainQueueAndDroppedWhenTheControllerIsGone) {
    int seen = 0;
    controller->onVisibilityChanged = [&](bool) { ++seen; };
    web->postFromPage({{"type", "setVisible"}, {"visible", true}});
    EXPECT_EQ(seen, 0);
    queue->runPending();
    EXPECT_EQ(seen, 1);
    // The message is still waiting when the controller is released, so the queued work must not
    // keep the controller alive, or seen would rise to 2.
    web->postFromPage({{"type", "setVisible"}, {"visible", true}});
    controller.reset();
    queue->runPending();
    EXPECT_EQ(seen, 1);
}

TEST_F(TerminalViewControllerTest, SpawnDefaultsAnswerAndOutputThenExitInOrder) {
    post({{"type", "ready"}});
    // With no fields given, the token is empty, the id is generated, the folder is home and the
    // size is 24 rows by 80 columns.
    post({{"type", "termSpawn"}});
    auto responses = sentOfType("termSpawnResponse");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]["token"], "");
    const json result = responses[0]["result"];
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["id"], "term-1");
    EXPECT_EQ(result["shell"], "/bin/sh");
    EXPECT_EQ(result["cwd"], paths->homeDir());
    EXPECT_TRUE(result["pid"].is_number_integer());
    EXPECT_EQ(counts, (std::vector<int>{1}));

    // The terminal echoes what is typed, so the expected text must not occur in the command
    // itself: the typed line has é%s, and only printf's result joins é and 中文. stty prints rows
    // before columns.
    post({{"type", "termWrite"}, {"id", "term-1"}, {"data", "stty size; printf 'é%s\\n' 中文; exit 3\n"}});
    ASSERT_TRUE(pumpUntil([&] { return !sentOfType("termExit").empty(); }));
    const std::string out = outputOf("term-1");
    EXPECT_NE(out.find("24 80"), std::string::npos) << out;
    EXPECT_NE(out.find("é中文"), std::string::npos) << out;
    auto messages = sent();
    ASSERT_EQ(messages.back(), (json{{"type", "termExit"}, {"id", "term-1"}, {"code", 3}}))
        << "the exit comes after the session's last output";
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    for (auto& m : sentOfType("termData")) {
        const std::string data = m["data"];
        EXPECT_EQ(data.find('\n'), std::string::npos);
        EXPECT_LE(decodeBase64(data).size(), PTYSession::readChunkSize);
    }
}

TEST_F(TerminalViewControllerTest, SpawnWithTokenIdFolderAndSize) {
    post({{"type", "ready"}});
    const std::string folder = paths->homeDir() + "/w";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string id = spawnReady({{"id", "tab-7"}, {"cwd", folder}, {"cols", 132}, {"rows", 40}});
    EXPECT_EQ(id, "tab-7");
    auto response = sentOfType("termSpawnResponse").back();
    EXPECT_EQ(response["token"], "T1");
    EXPECT_EQ(response["result"]["cwd"], folder);
    post({{"type", "termWrite"}, {"id", id}, {"data", "stty size; pwd\n"}});
    ASSERT_TRUE(pumpUntil([&] { return outputOf(id).find("40 132") != std::string::npos; }));
    ASSERT_TRUE(pumpUntil([&] { return outputOf(id).find(folder) != std::string::npos; }));

    post({{"type", "termResize"}, {"id", id}, {"cols", 90}, {"rows", 20}});
    post({{"type", "termResize"}, {"id", id}, {"cols", 90}});  // malformed: ignored
    // The incomplete resize must leave the size alone: with some default row count in its place,
    // stty would not answer 20 90. Messages are handled in order, so the good resize takes effect
    // before this command is typed.
    post({{"type", "termWrite"}, {"id", id}, {"data", "stty size\n"}});
    ASSERT_TRUE(pumpUntil([&] { return outputOf(id).find("20 90") != std::string::npos; }));
}

TEST_F(TerminalViewControllerTest, FailedWriteReportsExitMinusOneAndTheShellKeepsRunning) {
    post({{"type", "ready"}});
    const std::string id = spawnReady();
    // An empty write is answered like a write to an unknown session, with code -1, which here
    // means that the write failed and not that the shell ended. The message without data gets no
    // answer, which leaves two.
    post({{"type", "termWrite"}, {"id", id}, {"data", ""}});
    post({{"type", "termWrite"}, {"id", "ghost"}, {"data", "ls\n"}});
    post({{"type", "termWrite"}, {"id", id}});  // malformed: no answer
    auto exits = sentOfType("termExit");
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0], (json{{"type", "termExit"}, {"id", id}, {"code", -1}}));
    EXPECT_EQ(exits[1], (json{{"type", "termExit"}, {"id", "ghost"}, {"code", -1}}));
    // The shell works out the sum, so still2 can come only from a running shell and not from the
    // echo of the typed line.
    post({{"type", "termWrite"}, {"id", id}, {"data", "echo still$((1+1))\n"}});
    ASSERT_TRUE(pumpUntil([&] { return outputOf(id).find("still2") != std::string::npos; }));
}

TEST_F(TerminalViewControllerTest, DisposeProducesNoExitAndUpdatesTheCount) {
    post({{"type", "ready"}});
    const std::string id = spawnReady();
    post({{"type", "termDispose"}, {"id", id}});
    post({{"type", "termDispose"}});  // malformed: ignored
    post({{"type", "termAck"}, {"id", id}, {"bytes", "many"}});  // malformed: ignored
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    // The count has already fallen by now, whether or not the shell has ended. Waiting for the
    // process and then running the queue gives a late exit message the chance to appear before its
    // absence is checked.
    ASSERT_TRUE(PTYManager::waitForExit(15000));
    queue->runPending();
    EXPECT_TRUE(sentOfType("termExit").empty());
}

TEST_F(TerminalViewControllerTest, RevealAnswersWithTheFolderOrTheNotFoundText) {
    post({{"type", "ready"}});
    const std::string id = spawnReady();
    // The session starts in the home folder; a report of another folder is not believed.
    const std::string folder = paths->homeDir();
    post({{"type", "termWrite"}, {"id", id}, {"data", "pwd\n"}});
    ASSERT_TRUE(pumpUntil([&] { return outputOf(id).find(folder) != std::string::npos; }));
    // The cwd field says /etc, yet the session's own folder is revealed. An absent id is treated
    // as an empty one and leaves the brackets in the error text empty; a token that is not a
    // string is answered with an empty token.
    post({{"type", "termRevealCwd"}, {"token", "R1"}, {"id", id}, {"cwd", "/etc"}});
    post({{"type", "termRevealCwd"}, {"token", "R2"}});
    post({{"type", "termRevealCwd"}, {"token", 5}, {"id", "nope"}});
    auto answers = sentOfType("termRevealCwdResponse");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (json{{"type", "termRevealCwdResponse"}, {"token", "R1"}, {"result", {{"success", true}, {"cwd", folder}}}}));
    EXPECT_EQ(answers[1], (json{{"type", "termRevealCwdResponse"},
                                {"token", "R2"},
                                {"result", {{"success", false}, {"error", "会话不存在或已退出（）"}}}}));
    EXPECT_EQ(answers[2]["token"], "");
    EXPECT_EQ(answers[2]["result"]["error"], "会话不存在或已退出（nope）");
    EXPECT_EQ(desktop->revealed, (std::vector<std::string>{folder}));
}

TEST_F(TerminalViewControllerTest, OutputFromEveryShellArrivesWholeAndInOrder) {
    post({{"type", "ready"}});
    const std::string a = spawnReady();
    const std::string b = spawnReady();
    // The quotes around the dash keep all-done out of the echoed command, so finding it means that
    // the loop has finished.
    const char* script = "i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done; echo all\"-\"done\n";
    post({{"type", "termWrite"}, {"id", a}, {"data", script}});
    post({{"type", "termWrite"}, {"id", b}, {"data", script}});
    ASSERT_TRUE(pumpUntil([&] {
        return outputOf(a).find("all-done") != std::string::npos && outputOf(b).find("all-done") != std::string::npos;
    }, 60000));
    for (const auto& id : {a, b}) {
        const std::string out = outputOf(id);
        // The terminal turns a line feed into a carriage return and a line feed. Searching for
        // both as well keeps line1 from matching line10.
        size_t at = out.find("line0\r\n");
        ASSERT_NE(at, std::string::npos);
        for (int i = 1; i < 3000; ++i) {
            const std::string next = "line" + std::to_string(i) + "\r\n";
            // Each search starts where the previous line was found, so a line that is missing or
            // out of order makes the test fail.
            size_t found = out.find(next, at);
            ASSERT_NE(found, std::string::npos) << id << " " << next;
            at = found;
        }
    }
}

} // namespace
} // namespace kestro
