// The cost of the bridge on big documents: one "contentChanged" carrying 20 MiB
// of text, from the JSON text's arrival to onContentChanged, against a plain JSON
// parse of the same text; and one 20 MiB "loadDocument" from the call to the
// script handed to the web view; and, for comparison, one keystroke reported as
// an edit: its message through the proxy to the document's text, changed in place.

#include "editor/BridgeProxy.h"
#include "editor/EditorViewController.h"
#include "model/OpenDocument.h"
#include "model/TextEdits.h"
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

// One keystroke in the middle of a 20 MiB document, as the page reports it:
// the message arrives as JSON text, goes through the proxy and is applied to
// the document (a character typed, then deleted again, turn by turn).
void BM_KeystrokeEditFromText(benchmark::State& state) {
    auto doc = OpenDocument::blank(bigText());
    const size_t at = doc->utf16Length() / 2;
    const size_t length = doc->utf16Length();
    std::string typed = doc->content();
    typed.insert(*Utf16::byteOfUnit(typed, at), "a");
    auto message = [&](int64_t seq, const std::vector<TextEdit>& edits, uint32_t check, size_t newLength) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : edits) list.push_back({{"from", e.from}, {"to", e.to}, {"text", e.text}});
        return nlohmann::json{{"type", "contentEdited"}, {"generation", 1}, {"seq", seq}, {"base", seq - 1},
                              {"edits", list}, {"length", newLength}, {"check", check},
                              {"stats", {{"chars", 1}, {"words", 2}, {"lines", 3}}}, {"sourceMode", false}};
    };
    const std::vector<TextEdit> type = {{at, at, "a"}}, erase = {{at, at + 1, ""}};
    const uint32_t typeCheck = editsCheck(typed, type), eraseCheck = editsCheck(doc->content(), erase);
    typed.clear();
    Harness h;
    h.editor->onContentEdited = [&](const ContentEdits& edits, const DocStats&, const std::vector<DocOutlineItem>*, bool,
                                    uint64_t) {
        return doc->applyEdits(edits.edits, edits.length16, edits.check) == EditOutcome::applied;
    };
    h.webView->postTextFromPage(nlohmann::json{{"type", "contentChanged"}, {"generation", 1}, {"seq", 1}, {"text", ""}}.dump());
    int64_t seq = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        const bool typing = seq % 2 == 1;
        const std::string text =
            message(seq + 1, typing ? type : erase, typing ? typeCheck : eraseCheck, typing ? length + 1 : length).dump();
        bytes = text.size();
        h.webView->postTextFromPage(text);
        ++seq;
    }
    if (doc->utf16Length() != length && doc->utf16Length() != length + 1) state.SkipWithError("an edit did not apply");
    state.counters["message_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KeystrokeEditFromText)->Unit(benchmark::kMicrosecond);

// The first edit after a whole text: the offset found from the start of 20 MiB.
void BM_Utf16OffsetFromStart(benchmark::State& state) {
    const std::string text = bigText();
    const size_t middle = Utf16::length(text) / 2;
    for (auto _ : state) benchmark::DoNotOptimize(Utf16::byteOfUnit(text, middle));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() / 2));
}
BENCHMARK(BM_Utf16OffsetFromStart)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestro

BENCHMARK_MAIN();
