#pragma once

#include "update/UpdateService.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestro {

class MainQueue;
class DefaultsStore;
class UpdateUserDriver;

struct SoupUpdateServiceOptions {
    std::string feedURL;
    std::string currentVersion;
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<UpdateUserDriver> userDriver;
    // Remembers when the last check ran, so restarts do not check again early.
    std::shared_ptr<DefaultsStore> defaults;
    std::function<int64_t()> wallClockSeconds;   // defaults to the system clock
    int64_t requestTimeoutMs = 30000;
    // Leave the start-up of the program alone before the first check.
    int64_t firstCheckDelayMs = 10000;
    size_t maxFeedBytes = 256 * 1024;
};

// Fetches the JSON feed over libsoup on the GLib main context and compares its
// version with ours. Reports arrive on the main thread.
std::shared_ptr<UpdateService> makeSoupUpdateService(SoupUpdateServiceOptions options);

// The service over the installed platform, this build's version and the
// configured feed address.
std::shared_ptr<UpdateService> makeStandardUpdateService();

} // namespace kestro
