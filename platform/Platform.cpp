/*
 * Keeps one process-wide set of services, empty until installed, then replaced whole.
 */
#include "platform/Platform.h"

namespace kestro {

PlatformServices& platform() {
    static PlatformServices services;
    return services;
}

void installPlatform(PlatformServices services) {
    platform() = std::move(services);
}

} // namespace kestro
