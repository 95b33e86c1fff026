/*
 * Opens links, shows files in the file manager, tracks recent documents, fills the clipboard and
 * moves files to the trash. The class keeps no state of its own: the desktop's services and GTK's
 * recent manager hold it. Paths become file: addresses through fileURIForPath before they reach
 * the file manager or the recent list. Failures to open something are logged, while trash() hands
 * its message back to the caller.
 */
#include "platform/Desktop.h"
#include "platform/Log.h"
#include "platform/gtk/GtkServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace kestro {

namespace {

// Cuts at the last slash: "/home/a/b.md" gives "/home/a", "/b.md" gives "/" and a bare "b.md"
// gives ".". A trailing slash is not skipped, so "/home/a/" gives "/home/a".
std::string parentPath(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class GtkDesktop final : public Desktop {
public:
    bool openURL(const std::string& url) override {
        GError* error = nullptr;
        gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (!ok) {
            Log::info("[desktop] 无法打开链接 %@: %@", url, error && error->message ? error->message : "");
            if (error) g_error_free(error);
        }
        return ok;
    }

    void reveal(const std::string& path) override {
        // The file manager's own interface selects the item; without one, open
        // the folder. Asked without waiting, so a slow file manager never
        // freezes the window.
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            if (error) g_error_free(error);
            openURL(fileURIForPath(parentPath(path)));
            return;
        }
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", fileURIForPath(path).c_str());
        // On the heap because the reply arrives after reveal() has returned; the callback takes
        // ownership and frees it on both paths.
        auto* folder = new std::string(fileURIForPath(parentPath(path)));
        // Building the tuple uses up the uris builder, and the call takes the floating tuple, so
        // neither is freed here. An error, or 3000 ms without an answer, reaches the callback as a
        // null reply and opens the folder instead.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
                GError* failure = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
                if (reply) {
                    g_variant_unref(reply);
                    return;
                }
                Log::info("[desktop] 文件管理器未响应，改为打开文件夹: %@",
                          failure && failure->message ? failure->message : "");
                if (failure) g_error_free(failure);
                if (!g_app_info_launch_default_for_uri(folder->c_str(), nullptr, nullptr)) {
                    Log::info("[desktop] 无法打开文件夹 %@", *folder);
                }
            },
            folder);
        g_object_unref(bus);
    }

    void noteRecentDocument(const std::string& path) override {
        // GTK records the item under the application's name, which is what recentDocuments()
        // filters by.
        gtk_recent_manager_add_item(gtk_recent_manager_get_default(), fileURIForPath(path).c_str());
    }

    std::vector<std::string> recentDocuments() override {
        std::vector<std::string> out;
        // The caller owns both the list and a reference to each entry, so the loop releases every
        // entry, matching or not, before the list itself is freed.
        GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
        std::vector<std::pair<time_t, std::string>> ours;
        for (GList* l = items; l; l = l->next) {
            auto* info = static_cast<GtkRecentInfo*>(l->data);
            if (gtk_recent_info_has_application(info, g_get_application_name() ? g_get_application_name() : "kestro") &&
                gtk_recent_info_is_local(info)) {
                GFile* file = g_file_new_for_uri(gtk_recent_info_get_uri(info));
                if (char* p = g_file_get_path(file)) {
                    GDateTime* modified = gtk_recent_info_get_modified(info);
                    // An entry without a time counts as 0 and sorts last.
                    ours.emplace_back(modified ? g_date_time_to_unix(modified) : 0, p);
                    g_free(p);
                }
                g_object_unref(file);
            }
            gtk_recent_info_unref(info);
        }
        g_list_free(items);
        // Newest first; entries with equal times keep GTK's order. Times 100, 300, 300 come out as
        // the two 300s in their old order, then 100.
        std::stable_sort(ours.begin(), ours.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& [when, p] : ours) out.push_back(std::move(p));
        return out;
    }

    void clearRecentDocuments() override {
        // Works on a copied list of paths, so removing entries does not disturb the loop. Entries
        // that only other programs registered are not in it and stay.
        for (const auto& path : recentDocuments()) {
            gtk_recent_manager_remove_item(gtk_recent_manager_get_default(), fileURIForPath(path).c_str(), nullptr);
        }
    }

    void copyToClipboard(const std::string& html, const std::string& plainText) override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        GBytes* htmlBytes = g_bytes_new(html.data(), html.size());
        GBytes* textBytes = g_bytes_new(plainText.data(), plainText.size());
        GdkContentProvider* providers[] = {
            gdk_content_provider_new_for_bytes("text/html", htmlBytes),
            gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", textBytes),
        };
        // The union takes over both providers, so only the union is released below. The providers
        // hold their own references to the bytes, and the clipboard holds one to the union.
        GdkContentProvider* both = gdk_content_provider_new_union(providers, 2);
        gdk_clipboard_set_content(gdk_display_get_clipboard(display), both);
        g_object_unref(both);
        g_bytes_unref(htmlBytes);
        g_bytes_unref(textBytes);
    }

    // None means success; a string is the reason for failure. There is no fall back to deleting,
    // so a file that cannot be trashed stays where it is.
    std::optional<std::string> trash(const std::string& path) override {
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        gboolean ok = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (ok) return std::nullopt;
        std::string message = error && error->message ? error->message : "无法移到废纸篓";
        if (error) g_error_free(error);
        return message;
    }
};

} // namespace

std::string fileURIForPath(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

std::shared_ptr<Desktop> makeGtkDesktop() { return std::make_shared<GtkDesktop>(); }

} // namespace kestro
