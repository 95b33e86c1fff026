#pragma once

#include "platform/WebView.h"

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

    // Draw nothing behind the page so the window's colour shows through.
    void setTransparentBackground();

    // One of WebKit's editing commands ("Cut", "Copy", "Paste", "SelectAll",
    // "Undo", "Redo") on the page's focused element.
    void executeEditingCommand(const char* command);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace kestro
