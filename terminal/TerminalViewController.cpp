/*
 * Connects a terminal web page to the pseudo-terminal sessions behind it, using JSON messages in
 * both directions. Page messages enter through the handler set in loadView, hop onto the main
 * queue and are sorted by type in handle, which calls the session manager or the owner's
 * callbacks. Session output arrives on reader threads, takes the same queue and leaves through
 * send as a script call. Until the page posts "ready", send parks messages in pendingSends_, and
 * the "ready" branch replays them. Queued work holds the controller weakly, so whatever is still
 * waiting when it dies is dropped.
 */
#include "terminal/TerminalViewController.h"

#include "platform/Base64.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/JsonFields.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/MainQueue.h"
#include "platform/PercentDecoding.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>

namespace kestro {

namespace {

// The text at key as the PTY manager takes it.
std::optional<std::string> optionalString(const nlohmann::json& message, const char* key) {
    // A null lookup becomes nullopt, so callers can tell a field that gave no text from one
    // holding an empty string.
    const std::string* text = JsonFields::string(message, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Sizes in cells: any number, the fraction cut off, held within int.
std::optional<int> optionalInt(const nlohmann::json& message, const char* key) {
    const std::optional<double> number = JsonFields::number(message, key);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double value = *number;
    // Clamp before the cast: converting a double outside int's range is undefined behaviour. 80.9
    // gives 80 and 1e12 gives INT_MAX; NaN has to be gone by now, since it would pass both
    // comparisons.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

std::shared_ptr<TerminalViewController> TerminalViewController::create(std::shared_ptr<MainQueue> mainQueue) {
    // The constructor is private, which rules out make_shared. Shared ownership is required,
    // because loadView and handleSpawn use weak_from_this; without an owner those weak pointers
    // would be empty and every queued message would vanish.
    return std::shared_ptr<TerminalViewController>(new TerminalViewController(std::move(mainQueue)));
}

TerminalViewController::TerminalViewController(std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

TerminalViewController::~TerminalViewController() {
    // The web view is shared and can outlive the controller, so its handler is removed here. The
    // navigation policy may stay: it captures only a path string.
    if (webView_) webView_->setMessageHandler(nullptr);
}

size_t TerminalViewController::pendingCount() const { return pendingSends_.size(); }

nlohmann::json TerminalViewController::themeColors(bool dark) {
    struct Row {
        const char* key;
        const char* light;
        const char* dark;
    };
    static const Row rows[] = {
        {"term-bg", "#ffffff", "#1e1e1e"},          {"term-fg", "#333333", "#cccccc"},
        {"term-header-bg", "#f8f8f8", "#181818"},   {"term-border", "#e5e5e5", "#2b2b2b"},
        {"term-tab-active", "#ffffff", "#1e1e1e"},  {"term-tab-inactive", "#f8f8f8", "#181818"},
        {"term-tab-hover", "#f0f0f0", "#1f1f1f"},   {"term-muted", "#616161", "#9d9d9d"},
        {"term-icon-hover", "#e8e8e8", "#2a2d2e"},  {"term-link", "#005fb8", "#4daafc"},
        {"term-accent", "#007aff", "#0a84ff"},
    };
    nlohmann::json colors = nlohmann::json::object();
    // Keys are bare names, such as "term-bg"; showStartupColors adds the leading "--", while
    // "setTheme" sends them as they are.
    for (const auto& row : rows) colors[row.key] = dark ? row.dark : row.light;
    return colors;
}

bool TerminalViewController::isPageURL(const std::string& url, const std::string& pagePath) {
    // An empty pagePath matches nothing, so without bundled pages every address is refused.
    if (pagePath.empty() || url.rfind("file://", 0) != 0) return false;
    std::string rest = url.substr(7);
    if (auto cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
    // Erases the nine letters of the host but keeps the slash after it: "localhost/web/x" becomes
    // "/web/x".
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    return PercentDecoding::lenient(rest) == pagePath;
}

void TerminalViewController::confirmOpenLink(const std::string& url) {
    // Output can show one text and link another (OSC 8): the address is shown
    // in full and opens only on the user's word. A native alert, so that
    // closing the window never has to tear down a dialog inside the page.
    auto dialogs = platform().dialogs;
    // With no way to ask, the link stays closed.
    if (!dialogs) return;
    dialogs->alert(AlertRequest{"打开此链接？", url, {"打开", "取消"}, AlertStyle::Warning}, [url](int button) {
        // Index 0 is the first button in the list above, the one that opens; any other answer
        // leaves the link alone.
        if (button != 0) return;
        if (auto& desktop = platform().desktop) desktop->openURL(url);
    });
}

void TerminalViewController::loadView(std::shared_ptr<WebView> webView, const std::optional<std::string>& webResourcesDir) {
    webView_ = std::move(webView);
    std::weak_ptr<TerminalViewController> weak = weak_from_this();
    std::weak_ptr<MainQueue> queue = mainQueue_;
    webView_->setMessageHandler([weak, queue](const nlohmann::json& message) {
        if (!message.is_object()) return;
        // Messages without a text "type" are dropped before they take up a place in the queue.
        if (!JsonFields::string(message, "type")) return;
        auto mainQueue = queue.lock();
        if (!mainQueue) return;
        // The message is copied into the task because the reference ends with this call. The
        // controller is looked up again only when the task runs, as it may be gone by then.
        mainQueue->post([weak, message] {
            if (auto self = weak.lock()) self->handle(message);
        });
    });
    // The page never navigates away from itself: web links in the output open
    // in the browser once the user agrees, anything else is refused.
    const std::string pagePath = webResourcesDir ? *webResourcesDir + "/terminal.html" : std::string();
    // Only a move the page starts by itself, in its own window, can be allowed, and only to its
    // own file. Clicks and new windows are always cancelled here; for web addresses the question
    // is put to the user, and the browser opens separately.
    webView_->setNavigationPolicy([pagePath](const NavigationAction& action) {
        const std::string& url = action.url;
        if (!action.newWindow && !action.userInitiated) {
            return isPageURL(url, pagePath) ? NavigationDecision::Allow : NavigationDecision::Cancel;
        }
        if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) confirmOpenLink(url);
        return NavigationDecision::Cancel;
    });
    if (!webResourcesDir) {
        Log::info("[terminal] 终端资源缺失");
        return;
    }
    // Handler, policy and colours are all in place before the load starts, so neither the first
    // paint nor an early "ready" can be missed.
    showStartupColors();
    webView_->loadFile(pagePath, "/");
}

void TerminalViewController::showStartupColors() {
    // applyTheme may run before loadView. The choice is then kept in lastThemeDark_ and loadView
    // calls this again.
    if (!webView_) return;
    const nlohmann::json colors = themeColors(lastThemeDark_);
    std::map<std::string, std::string> vars;
    for (auto it = colors.begin(); it != colors.end(); ++it) vars["--" + it.key()] = it.value().get<std::string>();
    webView_->setStartupColors(colors.value("term-bg", std::string()), vars, lastThemeDark_);
}

void TerminalViewController::send(const nlohmann::json& message) {
    if (ready_ && webView_) {
        std::string text;
        try {
            // dump throws on text that is not valid UTF-8; uncaught, the exception would escape
            // into the queue task or the caller.
            text = message.dump();
        } catch (const nlohmann::json::exception&) {
            pendingSends_.push_back(message);  // not valid UTF-8: held back, as any unsendable message
            return;
        }
        webView_->evaluate("window.__termBridge.receive(" + text + ")");
        return;
    }
    pendingSends_.push_back(message);
}

void TerminalViewController::setVisible(bool visible, const std::optional<std::string>& cwd) {
    // The folder is resolved before it is stored, so startCWD and the page see the same path. No
    // folder is kept as nullopt but reaches the page as "".
    startCWD_ = cwd ? std::optional<std::string>(PTYSupport::resolveCwd(cwd)) : std::nullopt;
    send({{"type", "setVisible"}, {"visible", visible}, {"cwd", startCWD_.value_or("")}});
}

void TerminalViewController::applyTheme(bool dark) {
    // Stored first, because showStartupColors reads it, and so does the "ready" branch if the page
    // is not up yet.
    lastThemeDark_ = dark;
    showStartupColors();
    send({{"type", "setTheme"}, {"dark", dark}, {"colors", themeColors(dark)}});
}

void TerminalViewController::reportSessionCount() {
    if (onSessionCountChanged) onSessionCountChanged(static_cast<int>(pty_.sessionCount()));
}

void TerminalViewController::handle(const nlohmann::json& message) {
    if (!message.is_object()) return;
    const std::string* typeText = JsonFields::string(message, "type");
    if (!typeText) return;
    const std::string& type = *typeText;

    if (type == "ready") {
        // Must precede applyTheme, or send would park the theme instead of delivering it. Older
        // parked themes follow in order: dark then light before "ready" reaches the page as light,
        // dark, light, ending on the current choice.
        ready_ = true;
        applyTheme(lastThemeDark_);
        std::vector<nlohmann::json> held;
        // Emptied before the loop because send may append to pendingSends_ again, which would
        // invalidate iterators over it.
        held.swap(pendingSends_);
        for (const auto& m : held) send(m);
    } else if (type == "setVisible") {
        const bool visible = JsonFields::boolean(message, "visible").value_or(false);
        // The page only asks; showing or hiding is left to the owner's callback.
        if (onVisibilityChanged) onVisibilityChanged(visible);
    } else if (type == "setHeight") {
        double delta = JsonFields::number(message, "delta").value_or(0.0);
        if (!std::isfinite(delta)) delta = 0.0;
        if (onHeightDelta) onHeightDelta(delta);
    } else if (type == "termSpawn") {
        handleSpawn(message);
    } else if (type == "termWrite") {
        auto id = optionalString(message, "id");
        auto data = optionalString(message, "data");
        if (!id || !data) return;
        // A failed write is answered as an exit with code -1, so the page learns that its input
        // was not taken.
        if (!pty_.write(*id, *data)) send({{"type", "termExit"}, {"id", *id}, {"code", -1}});
    } else if (type == "termResize") {
        auto id = optionalString(message, "id");
        auto cols = optionalInt(message, "cols");
        auto rows = optionalInt(message, "rows");
        // An incomplete resize is ignored; there is no 80 by 24 default here as there is for a new
        // session.
        if (!id || !cols || !rows) return;
        pty_.resize(*id, *cols, *rows);
    } else if (type == "termAck") {
        auto id = optionalString(message, "id");
        const std::optional<double> acknowledged = JsonFields::number(message, "bytes");
        if (!id || !acknowledged) return;
        const double bytes = *acknowledged;
        if (!std::isfinite(bytes) || bytes <= 0) return;
        // Capped before the cast, since a double beyond int64_t's range cannot be converted
        // safely. Fractions are cut off.
        pty_.acknowledge(*id, bytes > 9.0e15 ? int64_t(9.0e15) : static_cast<int64_t>(bytes));
    } else if (type == "termDispose") {
        auto id = optionalString(message, "id");
        if (!id) return;
        pty_.dispose(*id);
        reportSessionCount();
    } else if (type == "termRevealCwd") {
        handleRevealCwd(message);
    } else if (type == "console") {
        const std::string level = optionalString(message, "level").value_or("log");
        const std::string text = optionalString(message, "text").value_or("");
        Log::write("[terminal:" + level + "] " + text);
    }
}

void TerminalViewController::handleSpawn(const nlohmann::json& message) {
    const std::string token = optionalString(message, "token").value_or("");
    const auto id = optionalString(message, "id");
    const auto cwd = optionalString(message, "cwd");
    const int cols = optionalInt(message, "cols").value_or(80);
    const int rows = optionalInt(message, "rows").value_or(24);

    std::weak_ptr<TerminalViewController> weak = weak_from_this();
    std::weak_ptr<MainQueue> queue = mainQueue_;
    // These run on the session's reader thread: encode there, touch the
    // controller only on the main thread. One queue keeps each session's order.
    auto onData = [weak, queue](const std::string& sessionId, std::string_view bytes) {
        auto mainQueue = queue.lock();
        if (!mainQueue) return;
        // bytes is only a view, so the encoded copy is what lives until the task runs. Base64 also
        // lets a chunk end in the middle of a UTF-8 character, which dump would otherwise reject.
        mainQueue->post([weak, sessionId, data = Base64::encode(bytes)] {
            if (auto self = weak.lock()) self->send({{"type", "termData"}, {"id", sessionId}, {"data", data}});
        });
    };
    auto onExit = [weak, queue](const std::string& sessionId, int32_t code) {
        auto mainQueue = queue.lock();
        if (!mainQueue) return;
        mainQueue->post([weak, sessionId, code] {
            auto self = weak.lock();
            if (!self) return;
            self->send({{"type", "termExit"}, {"id", sessionId}, {"code", code}});
            self->reportSessionCount();
        });
    };
    const EnvMap env = baseEnvironment_ ? *baseEnvironment_ : PTYSupport::processEnvironment();
    // This runs on the main thread while output waits in the queue, so the page gets the spawn
    // response before the session's first "termData".
    PTYSpawnResult result = pty_.spawn(id, cwd, cols, rows, env, onData, onExit);
    reportSessionCount();
    send({{"type", "termSpawnResponse"}, {"token", token}, {"result", result.payload()}});
}

void TerminalViewController::handleRevealCwd(const nlohmann::json& message) {
    const std::string token = optionalString(message, "token").value_or("");
    // A missing id is passed on as "" rather than dropped, so the page still gets a reply carrying
    // its token.
    const std::string id = optionalString(message, "id").value_or("");
    const auto reported = optionalString(message, "cwd");
    PTYRevealResult reveal = pty_.revealCwd(id, reported);
    nlohmann::json result = {{"success", reveal.success}};
    // cwd and error appear only when set; the page sees a missing key, not null.
    if (reveal.cwd) result["cwd"] = *reveal.cwd;
    if (reveal.error) result["error"] = *reveal.error;
    send({{"type", "termRevealCwdResponse"}, {"token", token}, {"result", result}});
}

} // namespace kestro
