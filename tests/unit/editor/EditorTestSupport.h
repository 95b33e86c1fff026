#pragma once

#include "editor/EditorViewController.h"
#include "platform/Log.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeWebView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestro::testing {

inline constexpr const char* kWebDir = "/opt/kestro test/web";

// A controller on a fake web view and the virtual clock, with the log captured.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setSink([this](const std::string& line) { logLines.push_back(line); });
        queue = std::make_shared<FakeMainQueue>();
        webView = std::make_shared<FakeWebView>();
        editor = EditorViewController::create(queue, [this] { return webDir; });
        editor->attachWebView(webView);
    }
    void TearDown() override { Log::setSink(nullptr); }

    void pageReady() { webView->postFromPage({{"type", "ready"}}); }

    // What the page received, in order, parsed back from the evaluated scripts.
    std::vector<nlohmann::json> received() const {
        std::vector<nlohmann::json> out;
        const std::string prefix = "window.__bridge.receive(";
        for (const auto& script : webView->scripts) {
            if (script.rfind(prefix, 0) != 0) continue;
            out.push_back(nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
        }
        return out;
    }
    std::vector<std::string> receivedTypes() const {
        std::vector<std::string> out;
        for (const auto& m : received()) out.push_back(m.value("type", ""));
        return out;
    }
    // The token of the last request of the given type the page received.
    std::string lastToken(const std::string& type) const {
        std::string token;
        for (const auto& m : received()) {
            if (m.value("type", "") == type) token = m.value("token", "");
        }
        return token;
    }
    bool logged(const std::string& line) const {
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }

    std::optional<std::string> webDir = std::string(kWebDir);
    std::shared_ptr<FakeMainQueue> queue;
    std::shared_ptr<FakeWebView> webView;
    std::shared_ptr<EditorViewController> editor;
    std::vector<std::string> logLines;
};

} // namespace kestro::testing
