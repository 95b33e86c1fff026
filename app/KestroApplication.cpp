#include "app/KestroApplication.h"

#include "app/Actions.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/gtk/GLibLog.h"
#include "platform/gtk/GLibMainQueue.h"
#include "platform/gtk/GtkServices.h"
#include "settings/AppSettings.h"
#include "settings/gtk/SettingsWindow.h"
#include "terminal/PTYManager.h"
#include "terminal/TerminalViewController.h"
#include "update/AppUpdater.h"
#include "window/MainWindow.h"
#include "workflows/DocumentCloser.h"
#include "workflows/MainWindowController.h"
#include "workflows/SessionKeeper.h"
#include "workflows/WorkspaceOperations.h"

#include <glib-unix.h>
#include <gtkmm.h>
#include <kestro/Version.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestro {

namespace {

constexpr const char* applicationId = "io.github.kestro.Kestro";

class KestroApplication : public Gtk::Application {
public:
    explicit KestroApplication(Gio::Application::Flags flags) : Gtk::Application(applicationId, flags) {
        // Lets the desktop's logout ask us first ("query-end") while work is unsaved.
        property_register_session() = true;
    }

    // Files and folders the desktop asked us to open before the window could
    // act on them, in order.
    std::vector<std::string> pendingOpenPaths;

protected:
    void on_startup() override {
        Gtk::Application::on_startup();
        // Logout or `kill`: nobody can answer a question any more, so every
        // unsaved text is kept as a draft and the session written, then we go.
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            g_unix_signal_add(signalNumber, +[](gpointer self) -> gboolean {
                auto* app = static_cast<KestroApplication*>(self);
                if (app->emergencyExit_ || !app->mainWindow_) {
                    // A second signal: go now, with the texts as they stand
                    // if the page has not answered yet.
                    if (app->mainWindow_) app->mainWindow_->controller()->closer().persistForEmergencyNow();
                    app->quit();
                    return G_SOURCE_CONTINUE;
                }
                Log::info("[app] 收到结束信号，保存草稿与会话后退出");
                app->emergencyExit_ = true;
                app->mainWindow_->controller()->closer().persistForEmergency([app] { app->quit(); });
                return G_SOURCE_CONTINUE;
            }, this);
        }
        settings_ = std::make_shared<AppSettings>(platform().defaults);
        installActions();

        mainWindow_ = MainWindow::create(*this, MainWindow::Options{platform().defaults, settings_, [this] {
            // Closing the main window quits, even with other windows open.
            quit();
        }});
        auto controller = mainWindow_->controller();
        if (std::getenv("KESTRO_TEST_QUIT_WHEN_SHOWN")) {
            // Benchmarks: the active document's text is on the page and editable.
            controller->hooks().onDocumentShown = [this](int64_t, int64_t) {
                std::printf("shown\n");
                std::fflush(stdout);
                quit();
            };
        } else if (std::getenv("KESTRO_TEST_TRACE_SHOWN")) {
            // Benchmarks: every document the page shows, with the page's own
            // load time, the time since the open or switch began, and the
            // wall-clock time (milliseconds since 1970) of the report.
            controller->hooks().onDocumentShown = [](int64_t loadMs, int64_t transitionMs) {
                std::printf("shown %lld %lld %lld\n", static_cast<long long>(loadMs),
                            static_cast<long long>(transitionMs), static_cast<long long>(g_get_real_time() / 1000));
                std::fflush(stdout);
            };
        }
        if (std::getenv("KESTRO_TEST_TRACE_TYPING")) traceTyping();
        controller->hooks().onEditorReady = [this] {
            if (std::getenv("KESTRO_TEST_QUIT_WHEN_READY")) {
                std::printf("ready\n");
                std::fflush(stdout);
                quit();
            }
        };
        mainWindow_->present();
        controller->session().restoreSession();
        launched_ = true;
        // Files from the command line or a second launch come after the
        // session, so the session does not cover them.
        openPending();
        updater_ = AppUpdater::create();
        updater_->start();
    }

    // Benchmarks: for each key press that types, the time from the event (the
    // display server's clock) to the page's next report the window takes; and each
    // main-thread step of an autosave. One line each: "key MS", "autosave MS".
    void traceTyping() {
        auto controller = mainWindow_->controller();
        auto pending = std::make_shared<std::vector<int64_t>>();
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        auto* raw = keys.get();
        keys->signal_key_pressed().connect(
            [pending, raw](guint keyval, guint, Gdk::ModifierType state) {
                // Only keys that type something: a caret move or a shortcut
                // changes no text and would wait for the next report.
                const auto commands = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
                if (gdk_keyval_to_unicode(keyval) == 0 || (state & commands) != Gdk::ModifierType{}) return false;
                pending->push_back(static_cast<int64_t>(raw->get_current_event_time()));
                return false;
            },
            false);
        mainWindow_->window().add_controller(keys);
        controller->hooks().onContentAccepted = [pending] {
            const int64_t now = g_get_monotonic_time() / 1000;
            for (int64_t at : *pending) std::printf("key %lld\n", static_cast<long long>(now - at));
            pending->clear();
            std::fflush(stdout);
        };
        controller->hooks().onAutoSaveStep = [](double ms) {
            std::printf("autosave %.1f\n", ms);
            std::fflush(stdout);
        };
    }

    void on_activate() override {
        if (mainWindow_) mainWindow_->present();
    }

    void on_open(const type_vec_files& files, const Glib::ustring&) override {
        for (const auto& file : files) {
            std::string path = file->get_path();
            if (path.empty()) continue;
            Log::info("[openFile] 收到打开请求 %@", path);
            if (std::getenv("KESTRO_TEST_QUIT_WHEN_READY")) {
                std::printf("open %s\n", path.c_str());
                std::fflush(stdout);
            }
            pendingOpenPaths.push_back(path);
        }
        if (launched_) openPending();
        on_activate();
    }

    void on_shutdown() override {
        if (mainWindow_ && !emergencyExit_) {
            auto controller = mainWindow_->controller();
            // Only an answered question lets us through here; the session is
            // written once more with the same data.
            if (controller->closer().closeConfirmResolved()) controller->session().persistSession();
        }
        // Ended by a signal before the page answered: nothing may go unkept.
        if (mainWindow_ && emergencyExit_) mainWindow_->controller()->closer().persistForEmergencyNow();
        if (mainWindow_) mainWindow_->controller()->terminal()->pty().disposeAll();
        settingsWindow_.reset();
        updater_.reset();
        mainWindow_.reset();
        Gtk::Application::on_shutdown();
    }

private:
    void openPending() {
        if (!mainWindow_ || pendingOpenPaths.empty()) return;
        auto paths = std::move(pendingOpenPaths);
        pendingOpenPaths.clear();
        mainWindow_->controller()->workspace().openPaths(paths);
    }

    // Asks once about unsaved work, then quits.
    void requestQuit() {
        if (!mainWindow_) {
            quit();
            return;
        }
        mainWindow_->controller()->closer().applicationShouldTerminate([this](bool ok) {
            if (ok) quit();
        });
    }

    void installActions() {
        add_action("quit", [this] { requestQuit(); });
        set_accel_for_action("app.quit", "<Primary>q");
        ActionContext context{*this, [this]() -> MainWindow* { return mainWindow_.get(); }};
        installWindowActions(context);
        installSettingsActions(context, SettingsActionTargets{settings_, &settingsWindow_, [this] { return updater_; }});
        installMenuActions(context);
    }

    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<MainWindow> mainWindow_;
    std::shared_ptr<AppUpdater> updater_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    bool launched_ = false;
    bool emergencyExit_ = false;
};

bool sessionBusAvailable() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        Log::info("[app] 没有 D-Bus 会话总线，以独立实例运行: %@", error && error->message ? error->message : "");
        if (error) g_error_free(error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

// Screen readers reach the windows through the accessibility bus. Without
// one (no AT-SPI on this desktop) GTK's and WebKit's accessibility stay off
// rather than look for the bus and warn on their own; runs before GTK starts.
// True when there is no bus.
bool turnOffAccessibilityWithoutBus() {
    if (g_getenv("GTK_A11Y") || g_getenv("AT_SPI_BUS_ADDRESS")) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;  // reported with the session bus itself
    g_object_unref(bus);
    if (sessionBusNameAvailable("org.a11y.Bus")) return false;
    g_setenv("GTK_A11Y", "none", FALSE);
    // An empty address: the page processes do not try to connect either.
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);
    return true;
}

// Without a GPU (no render node) GTK's GL renderer draws through Mesa's
// software rasteriser: it compiles its shaders on the processor at start and
// spends more on every frame than GTK's cairo renderer does for this window
// (measured under a software display: start 190 ms later, a keystroke's p95
// 54 ms against 24 ms in a 1 MB document). A GSK_RENDERER the user set
// stands. Runs before GTK starts; true when the renderer was chosen here.
bool drawWithCairoWithoutGpu() {
    if (g_getenv("GSK_RENDERER")) return false;
    bool renderNode = false;
    if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) renderNode |= g_str_has_prefix(name, "renderD") != FALSE;
        g_dir_close(dir);
    }
    if (renderNode) return false;
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    return true;
}

} // namespace

int runApplication(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestro %s\n", KESTRO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("用法: kestro [选项] [文件或文件夹...]\n\n打开 Markdown 与文本文件；文件夹作为工作区打开。\n已在运行时，文件交给正在运行的窗口。\n\n选项:\n  -h, --help     显示此帮助\n  --version      显示版本\n\n退出码: 0 正常退出；1 无法连接图形显示。\n");
            return 0;
        }
    }

    installGLibLogSink();
    // IBus's GTK 4 module, answering keys later than they came, hands the ones
    // its engine passes over (Return, Ctrl+End) back after the event is gone,
    // and GTK drops them. Answered at once, no key is lost; a setting the user
    // made stands.
    g_setenv("IBUS_ENABLE_SYNC_MODE", "1", FALSE);
    // The name the desktop's recent-files list records for the files we add.
    Glib::set_application_name("Kestro");
    const bool noAccessibilityBus = turnOffAccessibilityWithoutBus();
    const bool cairoRenderer = drawWithCairoWithoutGpu();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "kestro: 无法连接到图形显示（DISPLAY 或 WAYLAND_DISPLAY 未设置或不可用），无法打开窗口。\n");
        return 1;
    }
    // Logged once GTK has set the locale, so the line keeps its characters.
    if (noAccessibilityBus) Log::info("[a11y] 没有无障碍总线（org.a11y.Bus），屏幕阅读器读不到本程序的窗口");
    if (cairoRenderer) Log::info("[app] 没有 GPU 渲染节点（/dev/dri），窗口改用 cairo 绘制");

    auto paths = std::make_shared<XdgPaths>();
    PlatformServices services;
    services.mainQueue = std::make_shared<GLibMainQueue>();
    services.paths = paths;
    services.defaults = std::make_shared<JsonFileDefaultsStore>(paths->configDir() + "/defaults.json");
    services.dialogs = makeGtkDialogs();
    services.desktop = makeGtkDesktop();
    services.appearance = makeAdwAppearance();
    installPlatform(services);

    auto flags = Gio::Application::Flags::HANDLES_OPEN;
    if (!sessionBusAvailable()) flags |= Gio::Application::Flags::NON_UNIQUE;
    auto app = Glib::make_refptr_for_instance<KestroApplication>(new KestroApplication(flags));
    const int status = app->run(argc, argv);
    installPlatform({});
    return status;
}

} // namespace kestro
