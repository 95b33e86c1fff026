#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestro {

class Dialogs;
class Desktop;
class Appearance;

// Dialogs on libadwaita message dialogs and GTK file choosers.
std::shared_ptr<Dialogs> makeGtkDialogs();
// Browser, file manager (org.freedesktop.FileManager1), recent files,
// clipboard and the freedesktop Trash through GIO.
std::shared_ptr<Desktop> makeGtkDesktop();
// Light, dark or the desktop's scheme through the libadwaita style manager.
std::shared_ptr<Appearance> makeAdwAppearance();

// Whether a well-known name on the session bus has an owner or can be
// started by the bus; false without a session bus.
bool sessionBusNameAvailable(const char* name);

// Calls onLost on the main loop when an input method that was on the session
// bus (IBus, fcitx) leaves it: its process died or was restarted, and with it
// any text it was composing. Watching stops when the returned object goes;
// without a session bus nothing is ever called.
std::shared_ptr<void> watchInputMethods(std::function<void(const std::string& busName)> onLost);

// The file: address of a local path (non-UTF-8 names escaped as GIO does).
std::string fileURIForPath(const std::string& path);

} // namespace kestro
