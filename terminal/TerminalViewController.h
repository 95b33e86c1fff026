#pragma once

#include "terminal/PTYManager.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class MainQueue;
class WebView;

// Hosts the terminal page and translates between its JSON messages and the
// pseudo-terminal sessions it owns. Lives on the main thread; session output
// reaches it through the main queue, in order per session.
class TerminalViewController : public std::enable_shared_from_this<TerminalViewController> {
public:
    static std::shared_ptr<TerminalViewController> create(std::shared_ptr<MainQueue> mainQueue);
    ~TerminalViewController();
    TerminalViewController(const TerminalViewController&) = delete;
    TerminalViewController& operator=(const TerminalViewController&) = delete;

    std::function<void(bool visible)> onVisibilityChanged;
    std::function<void(double delta)> onHeightDelta;
    std::function<void(int count)> onSessionCountChanged;

    // Connects the page's channel and loads "terminal.html" from the folder of
    // the bundled pages; without that folder the terminal stays blank.
    void loadView(std::shared_ptr<WebView> webView, const std::optional<std::string>& webResourcesDir);
    const std::shared_ptr<WebView>& webView() const { return webView_; }

    void setVisible(bool visible, const std::optional<std::string>& cwd);
    void applyTheme(bool dark);
    void handle(const nlohmann::json& message);
    PTYManager& pty() { return pty_; }

    bool isReady() const { return ready_; }
    const std::optional<std::string>& startCWD() const { return startCWD_; }
    size_t pendingCount() const;

    // The environment new shells start from; the program's own when unset.
    void setBaseEnvironment(std::optional<EnvMap> env) { baseEnvironment_ = std::move(env); }

    // The "colors" of "setTheme".
    static nlohmann::json themeColors(bool dark);
    // Whether url (a file address) is the terminal page itself at pagePath.
    static bool isPageURL(const std::string& url, const std::string& pagePath);
    // Asks before a web link from the output opens in the browser.
    static void confirmOpenLink(const std::string& url);

private:
    explicit TerminalViewController(std::shared_ptr<MainQueue> mainQueue);
    void send(const nlohmann::json& message);
    // The page's theme colours from its first paint on, before "ready".
    void showStartupColors();
    void handleSpawn(const nlohmann::json& message);
    void handleRevealCwd(const nlohmann::json& message);
    void reportSessionCount();

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<WebView> webView_;
    PTYManager pty_;
    bool ready_ = false;
    std::vector<nlohmann::json> pendingSends_;
    std::optional<std::string> startCWD_;
    bool lastThemeDark_ = false;
    std::optional<EnvMap> baseEnvironment_;
};

} // namespace kestro
