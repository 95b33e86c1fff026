#include "window/MainWindow.h"

#include "editor/EditorHostView.h"
#include "editor/EditorViewController.h"
#include "model/OpenFilesModel.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkWebView.h"
#include "settings/AppSettings.h"
#include "settings/ChromeCss.h"
#include "settings/ThemeController.h"
#include "sidebar/SidebarHost.h"
#include "window/EditorHostSplitViewController.h"
#include "window/MainWindowController.h"
#include "window/SidebarFactory.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro {

namespace {

constexpr const char* darkWindowCss = "window.kestro-dark, window.kestro-dark .kestro-editor-area { background-color: #1e1e1e; }";

void installWindowCss() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(darkWindowCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

struct MainWindow::Impl {
    Options options;
    Gtk::ApplicationWindow window;
    GtkWidget* titleWidget = nullptr;  // AdwWindowTitle
    Gtk::Paned split{Gtk::Orientation::HORIZONTAL};
    std::shared_ptr<GtkWebView> editorWebView = std::make_shared<GtkWebView>();
    std::shared_ptr<GtkWebView> terminalWebView = std::make_shared<GtkWebView>();
    std::unique_ptr<EditorHostView> editorHost;
    std::unique_ptr<EditorHostSplitViewController> editorSplit;
    SidebarParts sidebar;
    std::shared_ptr<MainWindowController> controller;
    // The palette's colours for the sidebar and the status bar.
    Glib::RefPtr<Gtk::CssProvider> chromeCss;
    size_t settingsListener = 0;
    bool allowClose = false;
    bool closed = false;

    void restoreSize() {
        int width = defaultWidth;
        int height = defaultHeight;
        if (options.defaults) {
            if (auto stored = options.defaults->get(sizeDefaultsKey); stored && stored->is_object()) {
                auto w = stored->find("width");
                auto h = stored->find("height");
                if (w != stored->end() && w->is_number_integer() && h != stored->end() && h->is_number_integer()) {
                    width = std::clamp(w->get<int>(), minimumWidth, 16384);
                    height = std::clamp(h->get<int>(), minimumHeight, 16384);
                }
            }
            if (auto stored = options.defaults->get(splitDefaultsKey); stored && stored->is_object()) {
                auto s = stored->find("sidebar");
                if (s != stored->end() && s->is_number_integer()) {
                    split.set_position(std::clamp(s->get<int>(), sidebarMinWidth, sidebarMaxWidth));
                }
            }
        }
        window.set_default_size(width, height);
    }

    void rememberSize() {
        if (!options.defaults) return;
        int width = window.get_width();
        int height = window.get_height();
        if (width <= 0 || height <= 0) window.get_default_size(width, height);
        if (width > 0 && height > 0) {
            options.defaults->set(sizeDefaultsKey, nlohmann::json{{"width", width}, {"height", height}});
        }
        options.defaults->set(splitDefaultsKey, nlohmann::json{{"sidebar", split.get_position()}});
    }
};

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<MainWindow> MainWindow::create(Gtk::Application& app, Options options) {
    auto window = std::shared_ptr<MainWindow>(new MainWindow());
    window->build(app, std::move(options));
    return window;
}

void MainWindow::build(Gtk::Application& app, Options options) {
    auto& d = *impl_;
    d.options = std::move(options);
    installWindowCss();
    auto& w = d.window;
    app.add_window(w);
    w.set_title("Kestro");
    w.set_size_request(minimumWidth, minimumHeight);

    GtkWidget* header = adw_header_bar_new();
    d.titleWidget = adw_window_title_new("Kestro", "");
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), d.titleWidget);
    gtk_window_set_titlebar(GTK_WINDOW(w.gobj()), header);

    d.sidebar = makeSidebar();
    if (d.options.settings) {
        GtkWebView::setSpellChecking(d.options.settings->values().spellCheck);
        d.settingsListener = d.options.settings->addListener(
            [](const AppSettings::Values& values) { GtkWebView::setSpellChecking(values.spellCheck); });
    }
    d.editorWebView->setTransparentBackground();

    MainWindowController::Dependencies deps;
    deps.queue = platform().mainQueue;
    deps.dialogs = platform().dialogs;
    deps.desktop = platform().desktop;
    deps.appearance = platform().appearance;
    deps.settings = d.options.settings;
    // The window owns the controller and outlives it: a non-owning handle, so
    // the two do not keep each other alive.
    deps.view = std::shared_ptr<WindowView>(static_cast<WindowView*>(this), [](WindowView*) {});
    deps.sidebar = d.sidebar.host;
    deps.editorWebView = d.editorWebView;
    deps.terminalWebView = d.terminalWebView;
    d.controller = MainWindowController::create(deps);

    d.editorHost = std::make_unique<EditorHostView>(d.editorWebView->widget(), d.controller->editor());
    d.editorHost->add_css_class("kestro-editor-area");
    d.editorSplit = std::make_unique<EditorHostSplitViewController>(GTK_WIDGET(d.editorHost->gobj()),
                                                                    d.terminalWebView->widget());
    gtk_widget_set_size_request(d.editorSplit->widget(), editorMinWidth, -1);

    Gtk::Widget* sidebarWidget = d.sidebar.widget;
    sidebarWidget->set_size_request(sidebarMinWidth, -1);
    d.split.set_start_child(*sidebarWidget);
    gtk_paned_set_end_child(d.split.gobj(), d.editorSplit->widget());
    d.split.set_resize_start_child(false);
    d.split.set_shrink_start_child(false);
    d.split.set_shrink_end_child(false);
    d.split.set_position(240);
    d.split.add_css_class("kestro-root");
    d.split.property_position().signal_changed().connect([this] {
        if (impl_->split.get_position() > sidebarMaxWidth) impl_->split.set_position(sidebarMaxWidth);
    });
    w.set_child(d.split);
    d.restoreSize();
    // The controller themed the window before the status bar existed.
    applyChromePalette(d.controller->themeController().currentPalette());

    std::weak_ptr<MainWindow> weak = weak_from_this();
    w.signal_close_request().connect(
        [weak] {
            auto self = weak.lock();
            if (!self) return false;
            if (self->impl_->allowClose) {
                self->impl_->rememberSize();
                return false;
            }
            // Refuse for now; the window closes once the questions are answered.
            self->impl_->controller->windowShouldClose();
            return true;
        },
        false);
    w.signal_hide().connect([weak] {
        auto self = weak.lock();
        if (!self || self->impl_->closed) return;
        self->impl_->closed = true;
        if (self->impl_->options.onClosed) self->impl_->options.onClosed();
    });
}

MainWindow::~MainWindow() {
    if (impl_->settingsListener) impl_->options.settings->removeListener(impl_->settingsListener);
    if (!impl_->allowClose) impl_->rememberSize();
}

Gtk::Window& MainWindow::window() { return impl_->window; }
const std::shared_ptr<MainWindowController>& MainWindow::controller() const { return impl_->controller; }

void MainWindow::setTitle(const std::string& title, const std::string& subtitle, bool edited) {
    const std::string shown = edited ? "• " + title : title;
    if (impl_->titleWidget) {
        adw_window_title_set_title(ADW_WINDOW_TITLE(impl_->titleWidget), shown.c_str());
        adw_window_title_set_subtitle(ADW_WINDOW_TITLE(impl_->titleWidget), subtitle.c_str());
    }
    impl_->window.set_title(shown);
}

void MainWindow::setDarkBackground(bool dark) {
    if (dark) {
        impl_->window.add_css_class("kestro-dark");
    } else {
        impl_->window.remove_css_class("kestro-dark");
    }
}

void MainWindow::applyChromePalette(const Palette& palette) {
    auto& d = *impl_;
    if (d.editorHost) d.editorHost->statusBar.setDark(palette.dark);
    auto display = d.window.get_display();
    if (!display) return;
    if (!d.chromeCss) {
        d.chromeCss = Gtk::CssProvider::create();
        // Above the widgets' own sheets, which sit at the application priority.
        Gtk::StyleContext::add_provider_for_display(display, d.chromeCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    d.chromeCss->load_from_data(ChromeCss::forPalette(palette));
}

bool MainWindow::isTerminalVisible() const { return impl_->editorSplit && impl_->editorSplit->isTerminalVisible(); }

void MainWindow::setTerminalVisible(bool visible) {
    if (impl_->editorSplit) impl_->editorSplit->setTerminalVisible(visible);
}

void MainWindow::applyTerminalHeightDelta(double delta) {
    if (impl_->editorSplit) impl_->editorSplit->applyHeightDelta(delta);
}

void MainWindow::toggleSidebar() {
    Gtk::Widget* sidebar = impl_->split.get_start_child();
    if (sidebar) sidebar->set_visible(!sidebar->get_visible());
}

void MainWindow::present() { impl_->window.present(); }

void MainWindow::close() {
    impl_->allowClose = true;
    impl_->window.close();
}

} // namespace kestro
