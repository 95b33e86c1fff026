// The cost of the bridge on big documents: one "contentChanged" carrying 20 MiB
// of text, from the JSON text's arrival to onContentChanged, against a plain JSON
// parse of the same text; and one 20 MiB "loadDocument" from the call to the
// script handed to the web view.

#include "editor/BridgeProxy.h"
#include "editor/EditorViewController.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeWebView.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

constexpr size_t kTextBytes = 20u << 20;

// Markdown-like text with CJK, quotes, backslashes and newlines, so escaping is exercised.
std::string bigText() {
    const std::string line = "## 第一章 \"引号\" 与 \\反斜杠\\ and some plain ASCII words to fill the line.\n";
    std::string text;
    text.reserve(kTextBytes + line.size());
    while (text.size() < kTextBytes) text += line;
    text.resize(kTextBytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

const std::string& contentChangedText() {
    static const std::string message = [] {
        nlohmann::json outline = nlohmann::json::array();
        for (int i = 0; i < 200; ++i) outline.push_back({{"level", 2}, {"text", "第一章"}, {"pos", i * 1000}});
        return nlohmann::json{{"type", "contentChanged"}, {"generation", 1}, {"text", bigText()},
                              {"stats", {{"chars", 1}, {"words", 2}, {"lines", 3}}}, {"outline", outline},
                              {"sourceMode", false}}
            .dump();
    }();
    return message;
}

struct Harness {
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
    std::shared_ptr<EditorViewController> editor;
    size_t delivered = 0;

    Harness() {
        Log::setSink([](const std::string&) {});
        editor = EditorViewController::create(queue, [] { return std::optional<std::string>("/bench/web"); });
        editor->attachWebView(webView);
        webView->postFromPage({{"type", "ready"}});
        editor->loadDocument({"", false, "utf-8", std::nullopt, std::nullopt});
        editor->onContentChanged = [this](const std::string& text, const DocStats&,
                                          const std::vector<DocOutlineItem>&, bool, uint64_t) {
            delivered += text.size();
        };
    }
};

void BM_PlainJsonParse(benchmark::State& state) {
    const std::string& text = contentChangedText();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond);

// The same parse with the parser the web views use for page messages.
void BM_PlainJsonParseFast(benchmark::State& state) {
    const std::string& text = contentChangedText();
    for (auto _ : state) {
        auto parsed = parseJsonText(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainJsonParseFast)->Unit(benchmark::kMillisecond);

// Arrival as the web view delivers it (JSON text parsed once) through the proxy
// to onContentChanged.
void BM_ContentChangedFromText(benchmark::State& state) {
    const std::string& text = contentChangedText();
    Harness h;
    for (auto _ : state) h.webView->postTextFromPage(text);
    if (h.delivered == 0) state.SkipWithError("onContentChanged never ran");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentChangedFromText)->Unit(benchmark::kMillisecond);

// The native handling alone, on the already parsed message.
void BM_ContentChangedDispatch(benchmark::State& state) {
    const auto message = nlohmann::json::parse(contentChangedText());
    Harness h;
    BridgeProxy proxy(h.editor);
    for (auto _ : state) proxy.receive(message);
    if (h.delivered == 0) state.SkipWithError("onContentChanged never ran");
}
BENCHMARK(BM_ContentChangedDispatch)->Unit(benchmark::kMillisecond);

// A web view that takes the script as WebKit would (by reference) and keeps only its size.
class SizingWebView final : public WebView {
public:
    void loadFile(const std::string&, const std::string&) override {}
    void loadHTML(const std::string&, const std::string&) override {}
    void reload() override {}
    void evaluate(const std::string& script, ScriptCallback) override { lastScriptSize = script.size(); }
    void setMessageHandler(MessageHandler handler) override { handler_ = std::move(handler); }
    void setTerminationHandler(std::function<void()>) override {}
    void setNavigationPolicy(PolicyHandler) override {}
    void setNavigationHandler(NavigationHandler) override {}
    void setFilesDroppedHandler(FilesDroppedHandler) override {}
    void snapshot(std::function<void(std::optional<RGBAImage>, std::string)>) override {}
    void printToPDF(const std::string&, std::function<void(bool, std::string)>) override {}
    void post(const nlohmann::json& message) { handler_(message); }
    size_t lastScriptSize = 0;

private:
    MessageHandler handler_;
};

void BM_LoadDocumentSend(benchmark::State& state) {
    const std::string text = bigText();
    auto queue = std::make_shared<FakeMainQueue>();
    auto webView = std::make_shared<SizingWebView>();
    auto editor = EditorViewController::create(queue, [] { return std::optional<std::string>("/bench/web"); });
    editor->attachWebView(webView);
    webView->post({{"type", "ready"}});
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        editor->loadDocument({std::move(copy), false, "utf-8", std::nullopt, std::string("/home/u")});
    }
    if (webView->lastScriptSize < text.size()) state.SkipWithError("nothing sent");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadDocumentSend)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestro

BENCHMARK_MAIN();
