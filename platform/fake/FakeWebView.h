#pragma once

#include "platform/WebView.h"

#include <string>
#include <vector>

namespace kestro {

// Records what the program does to the page and lets a test act as the page.
class FakeWebView final : public WebView {
public:
    void loadFile(const std::string& path, const std::string& readAccessRoot) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void evaluate(const std::string& script, ScriptCallback done = {}) override;
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setTerminationHandler(std::function<void()> handler) override { terminationHandler_ = std::move(handler); }
    void setNavigationPolicy(PolicyHandler handler) override { policy_ = std::move(handler); }
    void setNavigationHandler(NavigationHandler handler) override { navigationHandler_ = std::move(handler); }
    void setFilesDroppedHandler(FilesDroppedHandler handler) override { dropHandler_ = std::move(handler); }
    void snapshot(std::function<void(std::optional<RGBAImage>, std::string)> done) override;
    void printToPDF(const std::string& path, std::function<void(bool, std::string)> done) override;
    void resize(int width, int height) override { sizes.emplace_back(width, height); }
    void setStartupColors(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars,
                          bool dark) override {
        startupColors.push_back({backgroundHex, cssVars, dark});
    }
    void setZoom(double factor) override { zooms.push_back(factor); }

    // Acting as the page.
    void postFromPage(const nlohmann::json& message);
    // Posts raw JSON text; text that does not parse is dropped as the real view does.
    void postTextFromPage(const std::string& jsonText);
    void terminateRenderer();
    void dropFiles(const std::vector<std::string>& urls);
    NavigationDecision askPolicy(const NavigationAction& action);
    void navigationEvent(NavigationEvent event, const std::string& detail = {});

    // What happened.
    std::vector<std::string> scripts;
    std::vector<std::string> loadedFiles;
    std::vector<std::pair<std::string, std::string>> loadedHTML;
    int reloadCount = 0;
    std::vector<std::string> printedPDFs;
    int snapshotCount = 0;
    std::vector<std::pair<int, int>> sizes;
    struct StartupColors {
        std::string background;
        std::map<std::string, std::string> vars;
        bool dark = false;
    };
    std::vector<StartupColors> startupColors;
    std::vector<double> zooms;

    // What to answer.
    std::optional<RGBAImage> snapshotResult;
    std::string snapshotError = "snapshot failed";
    bool printSucceeds = true;
    ScriptResult scriptResult;
    // When set, they answer instead of the fixed results above.
    std::function<ScriptResult(const std::string& script)> scriptHandler;
    std::function<std::optional<RGBAImage>()> snapshotHandler;
    // When set, runs with the destination before the print reports (a test writes the PDF).
    std::function<void(const std::string& path)> printHandler;
    // Hold evaluation answers until a test releases them.
    bool holdScripts = false;
    std::vector<std::function<void()>> heldScripts;

private:
    MessageHandler messageHandler_;
    std::function<void()> terminationHandler_;
    PolicyHandler policy_;
    NavigationHandler navigationHandler_;
    FilesDroppedHandler dropHandler_;
};

} // namespace kestro
