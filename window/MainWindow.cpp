#include "window/MainWindow.h"

#include "editor/EditorResources.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/gtk/GtkWebView.h"

#include <gtkmm.h>
#include <nlohmann/json.hpp>

namespace kestro {

struct MainWindow::Impl {
    Options options;
    Gtk::ApplicationWindow window;
    Gtk::Paned split{Gtk::Orientation::HORIZONTAL};
    Gtk::Box sidebar{Gtk::Orientation::VERTICAL};
    Gtk::Box editorArea{Gtk::Orientation::VERTICAL};
    Gtk::Box statusStrip{Gtk::Orientation::HORIZONTAL};
    Gtk::Label statusLeft;
    Gtk::Label statusRight;
    GtkWebView webView;

    void restoreSize() {
        int width = defaultWidth;
        int height = defaultHeight;
        if (options.defaults) {
            if (auto stored = options.defaults->get(sizeDefaultsKey); stored && stored->is_object()) {
                auto w = stored->find("width");
                auto h = stored->find("height");
                if (w != stored->end() && w->is_number_integer() && h != stored->end() && h->is_number_integer()) {
                    width = std::max(minimumWidth, std::min(w->get<int>(), 16384));
                    height = std::max(minimumHeight, std::min(h->get<int>(), 16384));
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
        if (width <= 0 || height <= 0) return;
        options.defaults->set(sizeDefaultsKey, nlohmann::json{{"width", width}, {"height", height}});
    }
};

MainWindow::MainWindow(Gtk::Application& app, Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    auto& w = impl_->window;
    app.add_window(w);
    w.set_title("Kestro");
    w.set_size_request(minimumWidth, minimumHeight);
    impl_->restoreSize();

    impl_->sidebar.set_size_request(220, -1);
    impl_->sidebar.add_css_class("sidebar");

    GtkWidget* web = impl_->webView.widget();
    gtk_widget_set_vexpand(web, TRUE);
    gtk_widget_set_hexpand(web, TRUE);
    gtk_box_append(impl_->editorArea.gobj(), web);

    impl_->statusStrip.set_size_request(-1, statusStripHeight);
    impl_->statusStrip.set_margin_start(10);
    impl_->statusStrip.set_margin_end(10);
    impl_->statusLeft.set_hexpand(true);
    impl_->statusLeft.set_xalign(0);
    impl_->statusRight.set_xalign(1);
    impl_->statusStrip.append(impl_->statusLeft);
    impl_->statusStrip.append(impl_->statusRight);
    impl_->editorArea.append(impl_->statusStrip);

    impl_->split.set_start_child(impl_->sidebar);
    impl_->split.set_end_child(impl_->editorArea);
    impl_->split.set_resize_start_child(false);
    impl_->split.set_shrink_start_child(false);
    impl_->split.set_position(240);
    w.set_child(impl_->split);

    w.signal_close_request().connect(
        [this] {
            impl_->rememberSize();
            return false;
        },
        false);

    impl_->webView.setMessageHandler([this](const nlohmann::json& message) {
        auto type = message.find("type");
        if (type == message.end() || !type->is_string()) return;
        if (type->get<std::string>() == "ready") {
            Log::info("[editor] 页面就绪");
            if (impl_->options.onEditorReady) impl_->options.onEditorReady();
        }
    });

    if (auto dir = webResourcesBaseDir()) {
        const std::string page = *dir + "/index.html";
        Log::info("[editor] loadFileURL %@", page);
        impl_->webView.loadFile(page, "/");
    } else {
        Log::info("[editor] 编辑器资源缺失");
        impl_->statusRight.set_text("编辑器资源缺失");
    }
}

MainWindow::~MainWindow() { impl_->rememberSize(); }

Gtk::Window& MainWindow::window() { return impl_->window; }
GtkWebView& MainWindow::editorWebView() { return impl_->webView; }
void MainWindow::present() { impl_->window.present(); }

} // namespace kestro
