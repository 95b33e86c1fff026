/*
 * Watches the session bus for known input method daemons and reports when one that was running
 * goes away. GLib calls back per bus name with a Name as its data; the Name remembers whether the
 * daemon was seen and reaches the shared callback through its owner. The watches last as long as
 * the returned handle.
 */
#include "platform/gtk/GtkServices.h"

#include "platform/Log.h"

#include <gio/gio.h>

#include <vector>

namespace kestro {

namespace {

// The names the input method daemons own on the session bus.
constexpr const char* inputMethodNames[] = {"org.freedesktop.IBus", "org.fcitx.Fcitx5", "org.fcitx.Fcitx"};

struct Watch {
    std::function<void(const std::string&)> onLost;
    struct Name {
        Watch* owner = nullptr;
        std::string busName;
        bool present = false;
        guint id = 0;
    };
    std::vector<std::unique_ptr<Name>> names;

    // Ends the watches while the Name objects they point to still exist.
    ~Watch() {
        for (auto& name : names)
            if (name->id) g_bus_unwatch_name(name->id);
    }
};

} // namespace

std::shared_ptr<void> watchInputMethods(std::function<void(const std::string& busName)> onLost) {
    auto watch = std::make_shared<Watch>();
    watch->onLost = std::move(onLost);
    for (const char* busName : inputMethodNames) {
        // Allocated separately so the pointer given to GLib stays valid when the vector grows.
        auto name = std::make_unique<Watch::Name>();
        name->owner = watch.get();
        name->busName = busName;
        name->id = g_bus_watch_name(
            G_BUS_TYPE_SESSION, busName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                static_cast<Watch::Name*>(data)->present = true;
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* name = static_cast<Watch::Name*>(data);
                if (!name->present) return;  // never there, or no session bus
                name->present = false;
                Log::info("[input] 输入法已离开会话总线：%@", name->busName);
                if (name->owner->onLost) name->owner->onLost(name->busName);
            },
            name.get(), nullptr);
        watch->names.push_back(std::move(name));
    }
    // Even as shared_ptr<void>, the last release runs ~Watch.
    return watch;
}

} // namespace kestro
