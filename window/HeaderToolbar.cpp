/*
 * Builds the header bar's buttons from the menu model and resizes them with the window. The
 * constructor creates the widgets once and remembers buttons and separators; after that, fitWidth
 * chooses a mode and setCompact applies its measurements to the remembered widgets. No widget is
 * rebuilt when the mode changes.
 */
#include "window/HeaderToolbar.h"

#include "window/MenuBar.h"
#include "window/MenuModel.h"

#include <adwaita.h>
#include <gtkmm.h>

namespace kestro {

HeaderToolbar::HeaderToolbar(GtkWidget* header) {
    const auto metrics = menu::toolbarMetrics(false);
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, metrics.spacing);
    gtk_widget_add_css_class(box_, "kestro-toolbar");
    gtk_widget_set_valign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(box_, 4);
    gtk_widget_set_margin_end(box_, 4);
    bool first = true;
    for (const auto& b : menu::toolbarButtons()) {
        // Separators go between buttons, none before the first: three buttons get two.
        if (!first) {
            GtkWidget* separator = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
            gtk_box_append(GTK_BOX(box_), separator);
            separators_.push_back(separator);
        }
        first = false;
        GtkWidget* button = nullptr;
        // An entry without an action becomes a menu button that opens the toolbar's file menu; the
        // others trigger their named action.
        if (b.action.empty()) {
            button = gtk_menu_button_new();
            gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), b.icon.c_str());
            gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button),
                                           G_MENU_MODEL(MenuBar::toGioMenu(menu::toolbarFileMenu())->gobj()));
        } else {
            button = gtk_button_new_from_icon_name(b.icon.c_str());
            gtk_actionable_set_action_name(GTK_ACTIONABLE(button), b.action.c_str());
        }
        gtk_widget_set_name(button, ("kestro-toolbar-" + b.id).c_str());
        gtk_widget_add_css_class(button, "flat");
        // A click leaves the keyboard focus where it was, so typing can go on there.
        gtk_widget_set_focus_on_click(button, FALSE);
        gtk_widget_set_tooltip_text(button, b.tooltip.c_str());
        // The buttons show just an icon, so assistive technology needs the label given here. The
        // variable argument list must end with -1.
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       b.accessibleLabel.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       b.tooltip.c_str(), -1);
        gtk_box_append(GTK_BOX(box_), button);
        buttons_.push_back(button);
    }
    adw_header_bar_pack_end(ADW_HEADER_BAR(header), box_);
    // Runs last, because it sizes the widgets collected in the loop above.
    setCompact(false);
}

void HeaderToolbar::fitWidth(int windowWidth) {
    // A width of 0 or less keeps the current mode. A width equal to toolbarCompactBelowWidth still
    // gets the normal one.
    if (windowWidth > 0) setCompact(windowWidth < menu::toolbarCompactBelowWidth);
}

void HeaderToolbar::setCompact(bool compact) {
    // compact_ starts unset, which equals neither true nor false, so the constructor's call goes
    // through. Later calls with an unchanged mode stop here, so resizing within one mode touches
    // no widget.
    if (compact_ == compact) return;
    compact_ = compact;
    const auto metrics = menu::toolbarMetrics(compact);
    gtk_box_set_spacing(GTK_BOX(box_), metrics.spacing);
    for (GtkWidget* separator : separators_) {
        gtk_widget_set_margin_start(separator, metrics.separatorMargin);
        gtk_widget_set_margin_end(separator, metrics.separatorMargin);
    }
    for (GtkWidget* button : buttons_) gtk_widget_set_size_request(button, metrics.buttonWidth, metrics.buttonHeight);
}

} // namespace kestro
