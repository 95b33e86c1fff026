#include "app/KestroApplication.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/gtk/GLibLog.h"
#include "platform/gtk/GLibMainQueue.h"
#include "platform/gtk/GtkServices.h"
#include "window/MainWindow.h"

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
    explicit KestroApplication(Gio::Application::Flags flags) : Gtk::Application(applicationId, flags) {}

    // Files and folders the operating system asked us to open, in order, kept
    // until the window can act on them.
    std::vector<std::string> pendingOpenPaths;

protected:
    void on_startup() override {
        Gtk::Application::on_startup();
        // A session logout or `kill` ends us through the normal shutdown path, so
        // the window's state is written as on an ordinary quit.
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            g_unix_signal_add(signalNumber, +[](gpointer self) -> gboolean {
                static_cast<KestroApplication*>(self)->quit();
                return G_SOURCE_CONTINUE;
            }, this);
        }
        auto& services = platform();
        mainWindow_ = std::make_unique<MainWindow>(*this, MainWindow::Options{
            services.defaults,
            [this] {
                if (std::getenv("KESTRO_TEST_QUIT_WHEN_READY")) {
                    std::printf("ready\n");
                    std::fflush(stdout);
                    quit();
                }
            }});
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
        on_activate();
    }

    void on_shutdown() override {
        mainWindow_.reset();
        Gtk::Application::on_shutdown();
    }

private:
    std::unique_ptr<MainWindow> mainWindow_;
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

} // namespace

int runApplication(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestro %s\n", KESTRO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("用法: kestro [文件或文件夹...]\n       kestro --version\n");
            return 0;
        }
    }

    installGLibLogSink();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "kestro: 无法连接到图形显示（DISPLAY 或 WAYLAND_DISPLAY 未设置或不可用），无法打开窗口。\n");
        return 1;
    }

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
