/*
 * Tells whether a service name on the session bus can be used: it either has an owner now or is
 * one the bus can start on request. Both questions go to the bus daemon as blocking calls of at
 * most two seconds each, the second only when the first says no, and a failed call counts as no.
 */
#include "platform/gtk/GtkServices.h"

#include <gio/gio.h>

#include <cstring>

namespace kestro {

namespace {

bool callBoolean(GDBusConnection* bus, const char* method, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value;
}

bool activatable(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    // The iterator is newly allocated and must be freed here, while "&s" below only lends strings
    // that live in reply, so reply must outlive the loop.
    g_variant_get(reply, "(as)", &names);
    const char* each = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &each)) found = std::strcmp(each, name) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

} // namespace

bool sessionBusNameAvailable(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const bool available = callBoolean(bus, "NameHasOwner", name) || activatable(bus, name);
    g_object_unref(bus);
    return available;
}

} // namespace kestro
