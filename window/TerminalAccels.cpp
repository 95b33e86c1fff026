/*
 * Trims the application's shortcuts to those that may stay active over a terminal, saving each
 * changed action's full list so that release can restore it.
 */
#include "window/TerminalAccels.h"

#include "window/MenuModel.h"

#include <gtkmm/application.h>

namespace kestro {

void TerminalAccels::hold(Gtk::Application* app) {
    if (!app || !held_.empty()) return;
    for (const auto& action : app->list_action_descriptions()) {
        auto accels = app->get_accels_for_action(action);
        std::vector<Glib::ustring> kept;
        for (const auto& a : accels) {
            if (menu::acceleratorLeavesTerminal(a)) kept.push_back(a);
        }
        // Actions that lose nothing are not recorded, so release sets back only what hold changed.
        if (kept.size() == accels.size()) continue;
        held_.emplace_back(action, accels);
        app->set_accels_for_action(action, kept);
    }
}

void TerminalAccels::release(Gtk::Application* app) {
    if (app) {
        for (const auto& [action, accels] : held_) app->set_accels_for_action(action, accels);
    }
    held_.clear();
}

} // namespace kestro
