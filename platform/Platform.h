#pragma once

#include <memory>

namespace kestro {

class MainQueue;
class Dialogs;
class Desktop;
class Appearance;
class DefaultsStore;
class Paths;

// The platform services the non-widget code uses. The program installs the GTK
// ones at start-up; tests install fakes. Stateless services reach them here.
struct PlatformServices {
    std::shared_ptr<MainQueue> mainQueue{};
    std::shared_ptr<Dialogs> dialogs{};
    std::shared_ptr<Desktop> desktop{};
    std::shared_ptr<Appearance> appearance{};
    std::shared_ptr<DefaultsStore> defaults{};
    std::shared_ptr<Paths> paths{};
};

PlatformServices& platform();
void installPlatform(PlatformServices services);

} // namespace kestro
