/*
 * Adds the menu bar and the actions behind its edit, window, help and theme entries, then binds
 * the menu keys. Window commands look the window up when they run. The theme action works in a
 * loop: activation applies a preset through the controller, and a settings listener sets the
 * action's state from the resulting values. That listener can only be attached once the main
 * window exists, so it waits for a window to be added.
 */
#include "app/Actions.h"

#include "platform/Desktop.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"
#include "settings/ThemePreset.h"
#include "window/MainWindow.h"
#include "workflows/EditorCommands.h"
#include "workflows/MainWindowController.h"
#include "window/MenuBar.h"
#include "window/MenuModel.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <kestro/Version.h>

#ifndef KESTRO_WEBSITE_URL
// Used only when the build defines no address of its own.
#define KESTRO_WEBSITE_URL "https://kestro.github.io"
#endif

namespace kestro {

namespace {

// Used for both the first state and later changes, so the two cannot disagree on which preset is
// marked.
std::string presetStateFor(const AppSettings::Values& values) {
    return menu::checkedThemePreset(values.theme, values.editorTheme);
}

// Builds a new window on each call. GTK itself holds a toplevel until it is closed, so no pointer
// is kept here.
void showAbout(Gtk::Window& parent) {
    GtkWidget* about = adw_about_window_new();
    auto* w = ADW_ABOUT_WINDOW(about);
    adw_about_window_set_application_name(w, "Kestro");
    adw_about_window_set_application_icon(w, "io.github.kestro.Kestro");
    adw_about_window_set_version(w, KESTRO_VERSION);
    adw_about_window_set_developer_name(w, "Kestro 开发者");
    adw_about_window_set_comments(w, "Markdown 编辑器");
    adw_about_window_set_website(w, KESTRO_WEBSITE_URL);
    adw_about_window_set_license_type(w, GTK_LICENSE_MIT_X11);
    adw_about_window_set_copyright(w, "© Kestro 开发者");
    // The list must end in nullptr; libadwaita copies it, so a local array is enough.
    const char* developers[] = {"Kestro 开发者", nullptr};
    adw_about_window_set_developers(w, developers);
    gtk_window_set_transient_for(GTK_WINDOW(about), parent.gobj());
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    gtk_window_present(GTK_WINDOW(about));
}

} // namespace

void installMenuActions(const ActionContext& c) {
    auto windowOf = c.window;
    auto& app = c.app;

    auto bar = MenuBar::install(app);
    // Entries that only show a state ("无最近文件"): an action that is never enabled.
    auto placeholder = Gio::SimpleAction::create("menu-placeholder");
    placeholder->set_enabled(false);
    placeholder->signal_activate().connect([bar](const Glib::VariantBase&) {});  // keeps the menus alive
    app.add_action(placeholder);

    // Edit commands go to the focused page: the editor's own history, WebKit's
    // clipboard commands (in the terminal too).
    for (const char* name : {"undo", "redo", "cut", "copy", "paste", "select-all"}) {
        // Each closure gets its own copy of the command name, e.g. "undo" for app.undo.
        const std::string command = name;
        c.addPlain(name, "", [windowOf, command] {
            if (auto* w = windowOf()) w->editCommand(command);
        });
    }

    c.addPlain("fullscreen", "", [windowOf] {
        if (auto* w = windowOf()) w->toggleFullscreen();
    });
    c.addPlain("minimize", "", [windowOf] {
        if (auto* w = windowOf()) w->window().minimize();
    });
    c.addPlain("zoom", "", [windowOf] {
        if (auto* w = windowOf()) {
            // The state is read at activation, so a window maximized by other means is restored by
            // the first use.
            if (w->window().is_maximized()) w->window().unmaximize();
            else w->window().maximize();
        }
    });
    c.addPlain("about", "", [windowOf] {
        if (auto* w = windowOf()) showAbout(w->window());
    });
    c.addPlain("website", "", [] {
        if (auto desktop = platform().desktop) {
            if (!desktop->openURL(KESTRO_WEBSITE_URL)) Log::info("[app] 无法打开主页 %@", KESTRO_WEBSITE_URL);
        }
    });

    // The theme presets as a radio group: the state is the preset the settings
    // match, "" when none does.
    auto presets = Gio::SimpleAction::create_radio_string("theme-preset", "");
    // With a handler connected, activation no longer changes the state by itself; the mark moves
    // when the settings listener below sets it.
    presets->signal_activate().connect([windowOf](const Glib::VariantBase& value) {
        if (!value.gobj() || !value.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
        auto* w = windowOf ? windowOf() : nullptr;
        if (!w) return;
        w->controller()->commands().applyThemePreset(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
    app.add_action(presets);
    app.signal_window_added().connect([windowOf, presets, bar](Gtk::Window*) {
        // The main window is added while it is being built; look at it once it exists.
        Glib::signal_idle().connect_once([windowOf, presets, bar] {
        // The signal fires for each added window, but the listener must be added once. While there
        // is no main window the flag stays false, so a later window tries again; after success,
        // opening the settings window, for example, changes nothing here.
        static bool hooked = false;
        auto* w = windowOf ? windowOf() : nullptr;
        if (!w || hooked) return;
        hooked = true;
        auto& settings = w->controller()->settings();
        // Sets the mark for the values already in force, without waiting for a change.
        presets->set_state(Glib::Variant<Glib::ustring>::create(presetStateFor(settings.values())));
        Glib::RefPtr<Gio::SimpleAction> held = presets;
        settings.addListener([held](const AppSettings::Values& values) {
            held->set_state(Glib::Variant<Glib::ustring>::create(presetStateFor(values)));
        });
        // The dynamic submenus are read again whenever the menus may open.
        w->onMenusMayOpen = [bar] { bar->refresh(); };
        });
    });

    // The names here already include their prefix. Setting accelerators replaces an action's whole
    // list, so for an action in this table these keys override the ones given to add or addPlain
    // earlier; running this before those calls would reverse that.
    for (const auto& [action, accels] : menu::boundAccelerators()) {
        app.set_accels_for_action(action, std::vector<Glib::ustring>(accels.begin(), accels.end()));
    }
}

} // namespace kestro
