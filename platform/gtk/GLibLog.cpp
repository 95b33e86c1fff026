/*
 * Forwards Log lines to GLib, passing them through "%s" so percent signs stay literal.
 */
#include "platform/gtk/GLibLog.h"

#include "platform/Log.h"

#include <glib.h>

namespace kestro {

void installGLibLogSink() {
    Log::setSink([](const std::string& line) {
        g_log_structured("Kestro", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", line.c_str());
    });
}

} // namespace kestro
