// Feeds arbitrary JSON to the editor bridge as page messages while one request
// of every kind is open. Besides memory errors it checks that every request
// completes exactly once, whatever arrives. A message whose "token" is a small
// integer N gets the token of the N-th open request, so responses reach them.

#include "editor/EditorViewController.h"
#include "platform/Log.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeWebView.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so the log is silenced before the first input
    // and stays so for the rest.
    static bool quiet = [] {
        Log::setSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    auto input = nlohmann::json::parse(data, data + size, nullptr, false);
    // With exceptions turned off, a parse failure comes back as a discarded value.
    if (input.is_discarded()) return 0;

    auto queue = std::make_shared<FakeMainQueue>();
    auto webView = std::make_shared<FakeWebView>();
    auto editor = EditorViewController::create(queue, [] { return std::optional<std::string>("/fuzz/web"); });
    editor->attachWebView(webView);
    editor->onContentChanged = [](const std::string&, const DocStats&, const std::vector<DocOutlineItem>&, bool,
                                  uint64_t) {};
    editor->onImagePasted = [](const auto&) {};
    editor->onOpenExternal = [](const std::string&) {};
    editor->onOpenRelativeLink = [](const std::string&) {};
    webView->postFromPage({{"type", "ready"}});
    editor->loadDocument({"a", false, "utf-8", std::nullopt, std::nullopt});
    editor->loadDocument({"b", false, "utf-8", std::nullopt, std::nullopt});

    // One counter per request. Success and failure of the HTML export share slot 1, so either
    // callback may run, but not both.
    std::array<int, 6> completions{};
    editor->requestText([] { return std::string("fallback"); }, [&](std::string) { ++completions[0]; });
    editor->requestExportHTML([&](std::string) { ++completions[1]; }, 5, [&](const BridgeError&) { ++completions[1]; });
    editor->requestExportEpub([&](BridgeResult<epub::Payload>) { ++completions[2]; }, 8);
    editor->requestExportWord([&](BridgeResult<docx::Payload>) { ++completions[3]; }, 8);
    editor->requestExportWechat("t", [&](BridgeResult<std::string>) { ++completions[4]; }, 8);
    editor->requestWechatThemes([&](BridgeResult<std::vector<WechatThemeInfo>>) { ++completions[5]; }, 5);

    std::vector<std::string> tokens;
    const std::string prefix = "window.__bridge.receive(";
    for (const auto& script : webView->scripts) {
        // Each script is the prefix, one JSON value and a closing bracket; the length minus the
        // prefix minus 1 leaves just the JSON. Anything else makes parse throw and ends the run.
        auto message = nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
        if (message.contains("token")) tokens.push_back(message["token"]);
    }

    auto deliver = [&](nlohmann::json message) {
        if (message.is_object()) {
            auto token = message.find("token");
            // Negative numbers, fractions and numbers past the last token are delivered untouched.
            // With six tokens, 1 becomes the second token and 6 stays 6.
            if (token != message.end() && token->is_number_unsigned() && token->get<uint64_t>() < tokens.size()) {
                *token = tokens[token->get<uint64_t>()];
            }
        }
        webView->postFromPage(message);
    };
    if (input.is_array()) {
        for (auto& message : input) deliver(std::move(message));
    } else {
        deliver(std::move(input));
    }

    // Counts are read only after the fake queue has moved on, so requests the input never answered
    // can still end through their time limits.
    queue->advance(10000);
    for (int count : completions) {
        // 0 means a request was lost, 2 that it was completed twice.
        if (count != 1) std::abort();
    }
    return 0;
}
