#include "window/MainWindow.h"

#include "editor/EditorViewController.h"
#include "editor/gtk/EditorHostView.h"
#include "export/gtk/GtkExportPlatform.h"
#include "history/HistoryStore.h"
#include "model/LocalImageAccess.h"
#include "model/OpenFilesModel.h"
#include "platform/Base64.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkServices.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/LocalImageScheme.h"
#include "settings/AppSettings.h"
#include "settings/ChromeCss.h"
#include "settings/ThemeController.h"
#include "sidebar/SidebarHost.h"
#include "sidebar/gtk/SidebarFactory.h"
#include "window/EditorHostSplitViewController.h"
#include "window/HeaderToolbar.h"
#include "window/HistoryWindow.h"
#include "window/MergeWindow.h"
#include "window/MenuBar.h"
#include "window/MenuModel.h"
#include "window/ClipboardPicture.h"
#include "window/CommandPalette.h"
#include "window/QuickPickerView.h"
#include "window/SearchPanel.h"
#include "window/TerminalAccels.h"
#include "window/WechatPickerWindow.h"
#include "workflows/DocumentCloser.h"
#include "workflows/EditorCommands.h"
#include "workflows/MainWindowController.h"
#include "workflows/QuickOpen.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace kestro {

namespace {

constexpr const char* darkWindowCss =
    "window.kestro-dark, window.kestro-dark .kestro-editor-area { background-color: #1e1e1e; }\n"
    ".kestro-toolbar button, .kestro-toolbar menubutton > button { padding: 0; min-width: 0; border-radius: 6px; }\n"
    ".kestro-toolbar separator { margin-top: 5px; margin-bottom: 5px; }\n"
    // The page that has the keys shows it once the keyboard is being used to
    // move around. On the box around the editor's view, not the view: the
    // engine lays a restyled view's whole page out again (1–2 s for 1 MB),
    // and GTK turns this state on and off as keys are pressed.
    ".kestro-pane:focus-visible { outline: 2px solid alpha(@accent_color, 0.8); outline-offset: -2px; }";

GtkWidget* findDescendant(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findDescendant(child, type)) return found;
    }
    return nullptr;
}

GtkWidget* findMenuBar(GtkWidget* widget) { return findDescendant(widget, GTK_TYPE_POPOVER_MENU_BAR); }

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

std::shared_ptr<HistoryStore> sharedHistoryStore() {
    // One history for every window of the program; it writes what is queued
    // when the last holder lets go.
    static std::weak_ptr<HistoryStore> shared;
    auto history = shared.lock();
    if (!history) {
        HistoryOptions options;
        options.directory = HistoryStore::defaultDirectory();
        history = std::make_shared<HistoryStore>(std::move(options));
        shared = history;
    }
    return history;
}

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
    std::unique_ptr<SearchPanel> searchPanel;
    // The sidebar's two faces: the files (open files, outline, workspace) and the search.
    Gtk::Box sidebarBox{Gtk::Orientation::VERTICAL};
    Gtk::Stack sidebarStack;
    Gtk::StackSwitcher sidebarSwitcher;
    std::shared_ptr<MainWindowController> controller;
    // The palette's colours for the sidebar and the status bar.
    Glib::RefPtr<Gtk::CssProvider> chromeCss;
    size_t settingsListener = 0;
    // Watches focus entering and leaving the terminal; removed before the
    // window is torn down, when leaving focus must no longer touch us.
    GtkEventController* terminalFocusController = nullptr;
    bool allowClose = false;
    bool closed = false;

    std::unique_ptr<HeaderToolbar> toolbar;

    // Keys while the terminal has the focus belong to the shell.
    bool terminalFocused = false;
    TerminalAccels terminalAccels;

    guint inhibitCookie = 0;
    // The input method's daemon leaving the session bus (see watchInputMethods).
    std::shared_ptr<void> inputMethods;

    // The arrow keys move through the sidebar's rows and switch documents
    // as they go; the keyboard stays in the sidebar then. A click or Enter
    // there sends it on to the document.
    bool sidebarByKeys = false;

    bool focusWithin(GtkWidget* area) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
        return focus && area && (focus == area || gtk_widget_is_ancestor(focus, area));
    }
    GtkWidget* sidebarList() {
        return sidebar.widget ? findDescendant(GTK_WIDGET(sidebar.widget->gobj()), GTK_TYPE_LIST_VIEW) : nullptr;
    }
    void watchSidebarInput() {
        GtkWidget* box = GTK_WIDGET(sidebarBox.gobj());
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
                             const bool go = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
                             static_cast<Impl*>(data)->sidebarByKeys = !go;
                             return FALSE;
                         }),
                         this);
        gtk_widget_add_controller(box, keys);
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
        g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                             static_cast<Impl*>(data)->sidebarByKeys = false;
                         }),
                         this);
        gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(click));
    }

    // Quick open and the command palette; hangs from split, so it goes first.
    std::unique_ptr<QuickPickerView> picker;

    void updateToolbarCompact() {
        if (!toolbar) return;
        int width = window.get_width();
        if (width <= 0) {
            int height = 0;
            window.get_default_size(width, height);
        }
        toolbar->fitWidth(width);
    }

    void updateInhibit() {
        auto app = window.get_application();
        if (!app || !controller) return;
        const bool unsaved = controller->hasUnsavedChanges();
        if (unsaved && !inhibitCookie) {
            inhibitCookie = app->inhibit(window, Gtk::Application::InhibitFlags::LOGOUT, "有未保存的更改");
        } else if (!unsaved && inhibitCookie) {
            app->uninhibit(inhibitCookie);
            inhibitCookie = 0;
        }
    }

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
    // The editor page's pictures: only those inside the document's folder or the workspace.
    LocalImageScheme::setProvider([](const std::string& url) -> std::optional<LocalImageScheme::Served> {
        const auto path = LocalImageAccess::pathOfURL(url);
        if (!path) return std::nullopt;
        auto image = LocalImageAccess::shared().read(*path);
        if (!image) return std::nullopt;
        return LocalImageScheme::Served{std::move(image->bytes), std::move(image->mime)};
    });
    installWindowCss();
    auto& w = d.window;
    app.add_window(w);
    w.set_title("Kestro");
    w.set_size_request(minimumWidth, minimumHeight);

    GtkWidget* header = adw_header_bar_new();
    d.titleWidget = adw_window_title_new("Kestro", "");
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), d.titleWidget);
    gtk_window_set_titlebar(GTK_WINDOW(w.gobj()), header);
    d.toolbar = std::make_unique<HeaderToolbar>(header);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w.gobj()), TRUE);

    d.sidebar = makeSidebar();
    if (d.options.settings) {
        GtkWebView::setSpellChecking(d.options.settings->values().spellCheck);
        d.settingsListener = d.options.settings->addListener(
            [](const AppSettings::Values& values) { GtkWebView::setSpellChecking(values.spellCheck); });
    }
    d.editorWebView->setTransparentBackground();
    gtk_widget_add_css_class(d.terminalWebView->widget(), "kestro-pane");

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
    // A thread per autosave write; the controller waits for it where it must.
    deps.runInBackground = [](std::function<void()> job) {
        try {
            std::thread(job).detach();
        } catch (const std::system_error&) {
            job();  // no thread to be had: written here, as before
        }
    };
    // Exports render in WebKit views that are never shown and encode with the toolkit's codecs.
    deps.exportPlatform = [] { return gtkExportPlatform(); };
    deps.makeWechatPickerView = [] { return makeWechatPickerWindow(); };
    // One history for every window of the program; it writes what is queued
    // when the last window goes.
    deps.history = sharedHistoryStore();
    deps.makeHistoryView = [parent = &w] { return makeHistoryWindow(*parent); };
    deps.makeDeletedFilesView = [parent = &w] { return makeDeletedFilesWindow(*parent); };
    deps.makeMergeView = [parent = &w] { return makeMergeWindow(*parent); };
    d.controller = MainWindowController::create(deps);

    // An input method that dies mid-composition takes the composed text with
    // it; the page keeps what it showed when told so.
    d.inputMethods = watchInputMethods([editor = std::weak_ptr<EditorViewController>(d.controller->editor())](
                                           const std::string&) {
        if (auto e = editor.lock()) e->send({{"type", "inputMethodLost"}});
    });
    d.editorHost = std::make_unique<EditorHostView>(d.editorWebView->widget(), d.controller->editor());
    d.editorHost->add_css_class("kestro-editor-area");
    d.editorHost->pane.add_css_class("kestro-pane");
    d.editorSplit = std::make_unique<EditorHostSplitViewController>(GTK_WIDGET(d.editorHost->gobj()),
                                                                    d.terminalWebView->widget());
    gtk_widget_set_size_request(d.editorSplit->widget(), editorMinWidth, -1);

    d.searchPanel = std::make_unique<SearchPanel>(d.controller->findWorkflow(), w);
    d.sidebarStack.add(*d.sidebar.widget, "files", "文件");
    d.sidebarStack.add(d.searchPanel->widget(), "search", "搜索");
    d.sidebarStack.set_vexpand(true);
    d.sidebarSwitcher.set_stack(d.sidebarStack);
    d.sidebarSwitcher.set_halign(Gtk::Align::CENTER);
    d.sidebarSwitcher.set_margin(4);
    d.sidebarBox.append(d.sidebarSwitcher);
    d.sidebarBox.append(d.sidebarStack);
    d.watchSidebarInput();
    d.searchPanel->onShow = [this] {
        impl_->sidebarBox.set_visible(true);
        impl_->sidebarStack.set_visible_child("search");
    };
    d.searchPanel->onFocusEditor = [this] { gtk_widget_grab_focus(impl_->editorWebView->widget()); };
    Gtk::Widget* sidebarWidget = &d.sidebarBox;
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
    // The window opens with the keyboard in the editor: typing goes into the
    // document at once, with no click first (there may be no pointer at all).
    gtk_window_set_focus(GTK_WINDOW(w.gobj()), d.editorWebView->widget());
    d.picker = std::make_unique<QuickPickerView>(d.split);
    d.restoreSize();
    // The controller themed the window before the status bar existed.
    applyChromePalette(d.controller->themeController().currentPalette());
    d.updateToolbarCompact();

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
            self->impl_->controller->closer().windowShouldClose();
            return true;
        },
        false);
    for (const char* property : {"notify::default-width", "notify::maximized", "notify::fullscreened"}) {
        g_signal_connect(w.gobj(), property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             // The size settles after the state change; look once it has.
                             auto* impl = static_cast<Impl*>(data);
                             g_idle_add_once(+[](gpointer p) { static_cast<Impl*>(p)->updateToolbarCompact(); }, impl);
                         }),
                         &d);
    }

    // Keys in the terminal belong to the shell.
    auto terminalFocus = Gtk::EventControllerFocus::create();
    terminalFocus->signal_enter().connect([this] {
        impl_->terminalFocused = true;
        impl_->terminalAccels.hold(impl_->window.get_application().get());
    });
    terminalFocus->signal_leave().connect([this] {
        impl_->terminalFocused = false;
        impl_->terminalAccels.release(impl_->window.get_application().get());
    });
    d.terminalFocusController = GTK_EVENT_CONTROLLER(terminalFocus->gobj_copy());
    gtk_widget_add_controller(d.terminalWebView->widget(), d.terminalFocusController);
    // Shift+Ctrl+C / Shift+Ctrl+V: the terminal's copy and paste.
    GtkEventController* terminalKeys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(terminalKeys, GTK_PHASE_CAPTURE);
    g_signal_connect(terminalKeys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
                         const auto mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
                         if (mods != (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) return FALSE;
                         auto* view = static_cast<GtkWebView*>(data);
                         const guint key = gdk_keyval_to_lower(keyval);
                         if (key == GDK_KEY_c) view->executeEditingCommand("Copy");
                         else if (key == GDK_KEY_v) view->executeEditingCommand("Paste");
                         else return FALSE;
                         return TRUE;
                     }),
                     d.terminalWebView.get());
    gtk_widget_add_controller(d.terminalWebView->widget(), terminalKeys);

    // Ctrl+V in the page goes to the engine before any menu shortcut: a
    // picture alone on the clipboard is taken here (see pastePicture).
    GtkEventController* editorKeys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(editorKeys, GTK_PHASE_CAPTURE);
    g_signal_connect(editorKeys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                                    gpointer data) -> gboolean {
                         const auto mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
                         if (mods != GDK_CONTROL_MASK || gdk_keyval_to_lower(keyval) != GDK_KEY_v) return FALSE;
                         GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
                         if (!clipboard_picture::holdsOnlyAPicture(gtk_widget_get_clipboard(view))) return FALSE;
                         static_cast<MainWindow*>(data)->pastePicture();
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(d.editorWebView->widget(), editorKeys);

    // Unsaved work holds the desktop's logout; looked at on every title change and every few seconds.
    std::weak_ptr<MainWindow> weakForTimer = weak_from_this();
    Glib::signal_timeout().connect_seconds(
        [weakForTimer] {
            auto self = weakForTimer.lock();
            if (!self) return false;
            self->impl_->updateInhibit();
            return true;
        },
        2);
    // The logout asks the same question as closing the window.
    app.signal_query_end().connect([weakForTimer, &app] {
        auto self = weakForTimer.lock();
        if (!self || !self->impl_->controller) return;
        self->present();
        self->impl_->controller->closer().applicationShouldTerminate([&app](bool ok) {
            if (ok) app.quit();
        });
    });

    // The menu bar: its dynamic submenus are read again when a menu may open.
    w.signal_map().connect([weakForTimer] {
        auto self = weakForTimer.lock();
        if (!self) return;
        GtkWidget* bar = findMenuBar(GTK_WIDGET(self->impl_->window.gobj()));
        if (!bar || g_object_get_data(G_OBJECT(bar), "kestro-hooked")) return;
        g_object_set_data(G_OBJECT(bar), "kestro-hooked", GINT_TO_POINTER(1));
        auto notify = [weakForTimer] {
            auto s = weakForTimer.lock();
            if (s && s->onMenusMayOpen) s->onMenusMayOpen();
        };
        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([notify](double, double) { notify(); });
        gtk_widget_add_controller(bar, GTK_EVENT_CONTROLLER(motion->gobj_copy()));
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_enter().connect(notify);
        gtk_widget_add_controller(bar, GTK_EVENT_CONTROLLER(focus->gobj_copy()));
    });

    w.signal_hide().connect([weak] {
        auto self = weak.lock();
        if (!self || self->impl_->closed) return;
        self->impl_->closed = true;
        if (self->impl_->options.onClosed) self->impl_->options.onClosed();
    });
}

MainWindow::~MainWindow() {
    // Destroying the window moves the focus out of the terminal; by then our
    // members are gone, so stop listening first (a question open over the
    // terminal, or a logout while it had the keys, used to end in a crash).
    if (impl_->terminalFocusController) {
        gtk_widget_remove_controller(impl_->terminalWebView->widget(), impl_->terminalFocusController);
        impl_->terminalFocusController = nullptr;
    }
    impl_->terminalAccels.release(impl_->window.get_application().get());
    // The stack lets go of the pages it does not own before they go.
    if (impl_->searchPanel) impl_->sidebarStack.remove(impl_->searchPanel->widget());
    if (impl_->sidebar.widget) impl_->sidebarStack.remove(*impl_->sidebar.widget);
    if (impl_->settingsListener) impl_->options.settings->removeListener(impl_->settingsListener);
    if (impl_->inhibitCookie) {
        if (auto app = impl_->window.get_application()) app->uninhibit(impl_->inhibitCookie);
    }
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
    impl_->updateInhibit();
}

bool MainWindow::terminalHasFocus() const { return impl_->terminalFocused; }

void MainWindow::toggleFullscreen() {
    if (impl_->window.is_fullscreen()) impl_->window.unfullscreen();
    else impl_->window.fullscreen();
}

void MainWindow::editCommand(const std::string& command) {
    static const std::map<std::string, std::pair<const char*, const char*>> commands{
        // name → (WebKit editing command, GTK text widget action)
        {"undo", {"Undo", "text.undo"}},           {"redo", {"Redo", "text.redo"}},
        {"cut", {"Cut", "clipboard.cut"}},         {"copy", {"Copy", "clipboard.copy"}},
        {"paste", {"Paste", "clipboard.paste"}},   {"select-all", {"SelectAll", "selection.select-all"}},
    };
    auto it = commands.find(command);
    if (it == commands.end()) return;
    auto& d = *impl_;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d.window.gobj()));
    if (d.terminalFocused || (focus && focus == d.terminalWebView->widget())) {
        // The shell keeps its own history; only the clipboard commands apply.
        if (command != "undo" && command != "redo") d.terminalWebView->executeEditingCommand(it->second.first);
        return;
    }
    if (focus && focus != d.editorWebView->widget() && GTK_IS_EDITABLE(focus)) {
        gtk_widget_activate_action(focus, it->second.second, nullptr);
        return;
    }
    if (command == "undo") {
        d.controller->commands().undoInEditor();
    } else if (command == "redo") {
        d.controller->commands().redoInEditor();
    } else if (command == "paste" && clipboard_picture::holdsOnlyAPicture(gtk_widget_get_clipboard(d.editorWebView->widget()))) {
        pastePicture();
    } else {
        d.editorWebView->executeEditingCommand(it->second.first);
    }
}

// The engine pastes such a picture as an image with a blob: address that
// means nothing outside the page; it is stored in assets/ instead, as a
// pasted image file is. A picture read after the shown document changed is
// not put into the new one.
void MainWindow::pastePicture() {
    std::weak_ptr<MainWindow> weak = weak_from_this();
    const uint64_t generation = impl_->controller->editor()->documentGeneration();
    clipboard_picture::readAsPng(gtk_widget_get_clipboard(impl_->editorWebView->widget()),
                                 [weak, generation](std::optional<std::string> png) {
                                     if (!png) return;
                                     auto self = weak.lock();
                                     if (!self || !self->impl_->controller ||
                                         self->impl_->controller->editor()->documentGeneration() != generation) {
                                         Log::info("[editor] 丢弃过期的粘贴图片");
                                         return;
                                     }
                                     EditorViewController::PastedImage item{
                                         {"data", Base64::encode(*png)}, {"ext", "png"}, {"name", ""}};
                                     self->impl_->controller->commands().importPastedImages({item});
                                 });
}

void MainWindow::showQuickOpen() {
    auto& d = *impl_;
    if (d.picker && d.controller) d.picker->show(d.controller->quickOpen().makeSource());
}

void MainWindow::showCommandPalette() {
    auto& d = *impl_;
    if (!d.picker) return;
    std::weak_ptr<MainWindow> weak = weak_from_this();
    auto run = [weak](const PaletteCommand& command) {
        auto self = weak.lock();
        if (!self) return;
        auto app = self->impl_->window.get_application();
        const std::string prefix = "app.";
        if (!app || command.action.compare(0, prefix.size(), prefix) != 0) return;
        const std::string name = command.action.substr(prefix.size());
        if (command.target) {
            app->activate_action(name, Glib::Variant<Glib::ustring>::create(*command.target));
        } else {
            app->activate_action(name);
        }
    };
    d.picker->show(std::make_shared<CommandPalette>(paletteCommands(menu::mainMenu()), std::move(run)));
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

void MainWindow::focusEditor() {
    auto& d = *impl_;
    if (d.sidebarByKeys && d.focusWithin(d.sidebarList())) return;
    // The page puts its caret back into the text when the view gets the keys.
    gtk_widget_grab_focus(d.editorWebView->widget());
}

void MainWindow::focusTerminal() { gtk_widget_grab_focus(impl_->terminalWebView->widget()); }

void MainWindow::focusNextPane(bool backwards) {
    auto& d = *impl_;
    enum class Pane { sidebar, editor, terminal };
    std::vector<Pane> panes;
    if (d.sidebarBox.get_visible()) panes.push_back(Pane::sidebar);
    panes.push_back(Pane::editor);
    if (isTerminalVisible()) panes.push_back(Pane::terminal);
    auto areaOf = [&](Pane pane) -> GtkWidget* {
        switch (pane) {
        case Pane::sidebar: return GTK_WIDGET(d.sidebarBox.gobj());
        case Pane::editor: return d.editorHost ? GTK_WIDGET(d.editorHost->gobj()) : d.editorWebView->widget();
        case Pane::terminal: return d.terminalWebView->widget();
        }
        return nullptr;
    };
    const auto current = std::find_if(panes.begin(), panes.end(), [&](Pane p) { return d.focusWithin(areaOf(p)); });
    size_t next;
    if (current == panes.end()) {
        // Nowhere in the panes yet (the header bar, nothing): F6 starts at the editor.
        next = std::find(panes.begin(), panes.end(), Pane::editor) - panes.begin();
    } else {
        const size_t i = current - panes.begin();
        next = backwards ? (i + panes.size() - 1) % panes.size() : (i + 1) % panes.size();
    }
    gtk_window_set_focus_visible(GTK_WINDOW(d.window.gobj()), TRUE);
    switch (panes[next]) {
    case Pane::sidebar:
        d.sidebarByKeys = true;
        if (GtkWidget* list = d.sidebarList(); list && d.sidebarStack.get_visible_child_name() == "files") {
            // Onto the selected row (the active document), not wherever the list last had it.
            GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(list));
            if (GTK_IS_SINGLE_SELECTION(model)) {
                const guint selected = gtk_single_selection_get_selected(GTK_SINGLE_SELECTION(model));
                if (selected != GTK_INVALID_LIST_POSITION)
                    gtk_widget_activate_action(list, "list.scroll-to-item", "u", selected);
            }
            gtk_widget_grab_focus(list);
        } else {
            gtk_widget_child_focus(GTK_WIDGET(d.sidebarStack.gobj()), GTK_DIR_TAB_FORWARD);
        }
        break;
    case Pane::editor: gtk_widget_grab_focus(d.editorWebView->widget()); break;
    case Pane::terminal: focusTerminal(); break;
    }
}

void MainWindow::present() { impl_->window.present(); }

void MainWindow::close() {
    impl_->allowClose = true;
    impl_->window.close();
}

} // namespace kestro
