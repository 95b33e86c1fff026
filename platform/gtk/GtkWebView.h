#pragma once

#include "platform/WebView.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace kestro {

// The WebView seam on WebKitGTK 6.0, with the script-message channel "bridge".
class GtkWebView final : public WebView {
public:
    GtkWebView();
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // The widget to put into a window; owned by this object.
    GtkWidget* widget() const;

    void loadFile(const std::string& path, const std::string& readAccessRoot) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void evaluate(const std::string& script, ScriptCallback done = {}) override;
    void setMessageHandler(MessageHandler handler) override;
    void setTerminationHandler(std::function<void()> handler) override;
    void setNavigationPolicy(PolicyHandler handler) override;
    void setNavigationHandler(NavigationHandler handler) override;
    void setFilesDroppedHandler(FilesDroppedHandler handler) override;
    void snapshot(std::function<void(std::optional<RGBAImage>, std::string)> done) override;
    void printToPDF(const std::string& path, std::function<void(bool, std::string)> done) override;

    void resize(int width, int height) override;
    void setStartupColors(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars,
                          bool dark) override;
    void setZoom(double factor) override;

    // Draw nothing behind the page so the window's colour shows through.
    void setTransparentBackground();
    // Scripts of loaded documents stay off; evaluate still runs the program's own.
    void disableDocumentScripts();

    // A view for rendering only: in a window of its own that takes no input
    // and is fully transparent, laid out at width × height, scripts of the
    // loaded document off. The window goes with the view.
    static std::shared_ptr<GtkWebView> makeOffscreen(int width, int height);

    // WebKit's spell checker for every page of the program, with the
    // dictionaries that are installed for English and the user's language.
    // The page still decides per field (its spellcheck attributes).
    static void setSpellChecking(bool enabled);
    // The languages setSpellChecking asks for, e.g. {"en_US", "de_DE"}.
    static std::vector<std::string> spellCheckingLanguages();

    // One of WebKit's editing commands ("Cut", "Copy", "Paste", "SelectAll",
    // "Undo", "Redo") on the page's focused element.
    void executeEditingCommand(const char* command);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace kestro
