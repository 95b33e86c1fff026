// Messages from the terminal page, as the page could post them: never a crash,
// never an exception escaping. Spawning is left out (it starts processes); one
// session started up front takes the writes, resizes and reveals.
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "platform/fake/FakeWebView.h"
#include "terminal/TerminalViewController.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace {

// Built once and shared by all inputs, so session and controller state carries over from one input
// to the next. The controller is declared last and therefore destroyed first, while the queue, web
// view and paths still exist.
struct Harness {
    std::shared_ptr<kestro::FakeMainQueue> queue = std::make_shared<kestro::FakeMainQueue>();
    std::shared_ptr<kestro::FakeWebView> web = std::make_shared<kestro::FakeWebView>();
    std::shared_ptr<kestro::TempPaths> paths = std::make_shared<kestro::TempPaths>();
    std::shared_ptr<kestro::TerminalViewController> controller;

    Harness() {
        kestro::PlatformServices services;
        services.mainQueue = queue;
        services.desktop = std::make_shared<kestro::FakeDesktop>();
        services.paths = paths;
        kestro::installPlatform(services);
        kestro::Log::setSink([](const std::string&) {});
        controller = kestro::TerminalViewController::create(queue);
        // Must come before the spawn below, because handleSpawn reads the base environment at that
        // moment.
        controller->setBaseEnvironment(kestro::EnvMap{{"KESTRO_SHELL", "/bin/cat"}, {"HOME", paths->homeDir()},
                                                      {"LANG", "C.UTF-8"}});
        controller->loadView(web, std::string("/nonexistent"));
        // Calls handle directly, skipping the queue. The page is not ready yet, so the spawn
        // response is parked until the "ready" on the next line releases it.
        controller->handle({{"type", "termSpawn"}, {"id", "s"}});
        controller->handle({{"type", "ready"}});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    auto message = nlohmann::json::parse(data, data + size, nullptr, false);
    if (message.is_discarded()) return 0;
    if (message.is_object()) {
        // Checks the type before comparing, so a numeric or null "type" still goes through to the
        // controller.
        auto type = message.find("type");
        if (type != message.end() && type->is_string() && *type == "termSpawn") return 0;
    }
    harness.web->postFromPage(message);
    // The page handler only queues the message; handle runs here. Output that the session's reader
    // thread has queued meanwhile can run too.
    harness.queue->runPending();
    // The web view lives as long as the process, so its recorded scripts would otherwise pile up
    // with every input.
    harness.web->scripts.clear();
    return 0;
}
