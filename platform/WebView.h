#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// What a navigation request is about; the navigation policy decides on it.
struct NavigationAction {
    std::string url{};
    bool userInitiated = false;   // a link click rather than a programmatic load
    bool mainFrame = true;
    bool newWindow = false;       // target=_blank or window.open
    std::string currentURL{};     // what the view shows now; empty before the first load
};

enum class NavigationDecision { Allow, Cancel };

enum class NavigationEvent { Started, Committed, Finished, Failed, FailedProvisional };

// A snapshot in straight RGBA rows (no padding), width * height * 4 bytes.
struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

struct ScriptResult {
    std::optional<std::string> json;   // the result as JSON text when there was one
    std::optional<std::string> error;  // the script error's description
};

// An embedded web view with one script-message channel named "bridge".
class WebView {
public:
    using MessageHandler = std::function<void(const nlohmann::json& message)>;
    using ScriptCallback = std::function<void(const ScriptResult&)>;
    using PolicyHandler = std::function<NavigationDecision(const NavigationAction&)>;
    using NavigationHandler = std::function<void(NavigationEvent, const std::string& detail)>;
    using FilesDroppedHandler = std::function<void(const std::vector<std::string>& fileURLs)>;

    virtual ~WebView() = default;

    // Loads a local page, granting the page read access below readAccessRoot.
    virtual void loadFile(const std::string& path, const std::string& readAccessRoot) = 0;
    // Loads markup, resolving relative references against baseURL.
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void reload() = 0;

    // Evaluates a script; done (optional) gets the result or the error.
    virtual void evaluate(const std::string& script, ScriptCallback done = {}) = 0;

    // Every object the page posts to "bridge", parsed. Anything that is not valid
    // JSON never arrives here.
    virtual void setMessageHandler(MessageHandler handler) = 0;
    // The rendering process ended unexpectedly.
    virtual void setTerminationHandler(std::function<void()> handler) = 0;
    virtual void setNavigationPolicy(PolicyHandler handler) = 0;
    virtual void setNavigationHandler(NavigationHandler handler) = 0;
    // Files dragged from outside onto the view, reported once on drop.
    virtual void setFilesDroppedHandler(FilesDroppedHandler handler) = 0;

    // The whole document as the page lays it out now, in one image.
    virtual void snapshot(std::function<void(std::optional<RGBAImage>, std::string error)> done) = 0;
    // Prints the current page to a PDF file without a dialog.
    virtual void printToPDF(const std::string& path, std::function<void(bool ok, std::string error)> done) = 0;
    // Lays the page out at this size in pixels (an off-screen view has no
    // window to size it). Views on screen take their size from the window.
    virtual void resize(int width, int height) {
        (void)width;
        (void)height;
    }
    // The colours the page wears from its first paint on, before its own
    // scripts run and until it themes itself: the view's backdrop (a view
    // made transparent keeps showing what lies behind it) and custom
    // properties on the page's root. Later calls replace earlier ones, on the
    // page shown now and on every page loaded after.
    virtual void setStartupColors(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars,
                                  bool dark) {
        (void)backgroundHex;
        (void)cssVars;
        (void)dark;
    }
    // For pictures of the page: one CSS pixel becomes `factor` pixels of the
    // sizes given to resize and of the snapshots, whatever the screen's own
    // scale. A view `factor` times as wide lays the page out as at 1, finer.
    virtual void setZoom(double factor) { (void)factor; }
};

} // namespace kestro
