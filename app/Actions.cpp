/*
 * Turns plain callbacks into "app." actions on the Gtk application. A callback that needs the
 * window gets it through the context's window function at each activation, so actions can be
 * registered before the window exists and do nothing while there is none.
 */
#include "app/Actions.h"

#include "window/MainWindow.h"

#include <gtkmm.h>

namespace kestro {

void ActionContext::add(const std::string& name, const std::string& accel,
                        std::function<void(MainWindowController&)> fn) const {
    // Copied so that the lambda does not hold on to this context, which may be a local that is
    // gone when the action runs.
    auto windowOf = window;
    app.add_action(name, [windowOf, fn] {
        if (auto* w = windowOf ? windowOf() : nullptr) fn(*w->controller());
    });
    if (!accel.empty()) app.set_accel_for_action("app." + name, accel);
}

void ActionContext::addWithString(const std::string& name,
                                  std::function<void(MainWindowController&, const std::string&)> fn) const {
    auto windowOf = window;
    app.add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [windowOf, fn](const Glib::VariantBase& value) {
        // Checked before the cast, because cast_dynamic throws on a value of another type.
        if (!value.gobj() || !value.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
        auto* w = windowOf ? windowOf() : nullptr;
        if (!w) return;
        fn(*w->controller(), Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
}

void ActionContext::install(const std::vector<MainWindowController::Action>& actions) const {
    for (const auto& action : actions) {
        // runWithString wins when both callbacks are set, and its accel is then not bound; an
        // entry with neither is skipped.
        if (action.runWithString) {
            addWithString(action.name, action.runWithString);
        } else if (action.run) {
            add(action.name, action.accel, action.run);
        }
    }
}

void ActionContext::addPlain(const std::string& name, const std::string& accel, std::function<void()> fn) const {
    app.add_action(name, [fn] { fn(); });
    if (!accel.empty()) app.set_accel_for_action("app." + name, accel);
}

} // namespace kestro
