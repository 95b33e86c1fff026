#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kestro {

// The base of every workflow of the window: it is shared, and the callbacks it
// hands out hold it weakly, doing nothing once it is gone.
template <typename Self>
class Workflow : public std::enable_shared_from_this<Self> {
protected:
    // Wraps fn so that it runs, with the workflow as its first argument, only
    // while the workflow is alive.
    template <typename F>
    auto weakly(F fn) {
        return [weak = this->weak_from_this(), fn = std::move(fn)](auto&&... args) {
            if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
        };
    }
};

// One command of the menus, the toolbar or the keyboard ("app.<name>"), next
// to the workflow that runs it. A string action takes its parameter (a path,
// a draft id, an encoding name); the other kind takes none.
template <typename Target>
struct ActionOf {
    std::string name;
    // GTK's accelerator syntax ("<Primary>s"); may be empty.
    std::string accel;
    std::function<void(Target&)> run;
    std::function<void(Target&, const std::string&)> runWithString;
};

} // namespace kestro
