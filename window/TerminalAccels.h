#pragma once

#include <glibmm/ustring.h>

#include <utility>
#include <vector>

namespace Gtk {
class Application;
}

namespace kestro {

// While the terminal has the keys, the application's shortcuts a shell needs
// (Ctrl+C, Ctrl+D, ...) are taken away; they come back when it loses them.
class TerminalAccels {
public:
    void hold(Gtk::Application* app);
    void release(Gtk::Application* app);

private:
    std::vector<std::pair<Glib::ustring, std::vector<Glib::ustring>>> held_;
};

} // namespace kestro
