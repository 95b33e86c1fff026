/*
 * Turns the menu descriptions into Gio menus and keeps the recent-files and drafts submenus
 * current. While the bar is built, dynamic submenus are created empty and handed to the owner; the
 * refresh methods later refill those same objects in place, so the bar itself is not rebuilt. A
 * refill is skipped when the entries match those last shown.
 */
#include "window/MenuBar.h"

#include "model/DraftStore.h"
#include "platform/Desktop.h"
#include "platform/Platform.h"

#include <gtkmm.h>

namespace kestro {

namespace {
MenuBar* currentMenuBar = nullptr;
}

MenuBar* MenuBar::current() { return currentMenuBar; }

MenuBar::~MenuBar() {
    // A later install may have replaced the pointer, so an older bar must not clear it.
    if (currentMenuBar == this) currentMenuBar = nullptr;
}

void MenuBar::fill(const Glib::RefPtr<Gio::Menu>& target, const std::vector<menu::Item>& items, MenuBar* owner) {
    // Separators become sections, as GTK draws them.
    auto section = Gio::Menu::create();
    // Empty sections are dropped, so leading, trailing or doubled separators add nothing: A,
    // separator, separator, B gives two sections.
    auto flush = [&] {
        if (section->get_n_items() == 0) return;
        target->append_section(section);
        section = Gio::Menu::create();
    };
    for (const auto& i : items) {
        if (i.separator) {
            flush();
            continue;
        }
        if (i.isSubmenu()) {
            Glib::RefPtr<Gio::Menu> sub;
            if (!i.dynamic.empty()) {
                sub = Gio::Menu::create();
                // Without an owner nobody keeps the submenu, and it stays empty.
                if (owner && i.dynamic == "recent") owner->recentMenu_ = sub;
                if (owner && i.dynamic == "drafts") owner->draftsMenu_ = sub;
            } else {
                sub = build(i.submenu, owner);
            }
            section->append_submenu(i.title, sub);
            continue;
        }
        auto entry = Gio::MenuItem::create(i.title, "");
        if (i.target) {
            entry->set_action_and_target(i.action, Glib::Variant<Glib::ustring>::create(*i.target));
        } else {
            entry->set_action(i.action);
        }
        if (!i.accels.empty()) entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(i.accels.front()));
        section->append_item(entry);
    }
    flush();
}

Glib::RefPtr<Gio::Menu> MenuBar::build(const std::vector<menu::Item>& items, MenuBar* owner) {
    auto out = Gio::Menu::create();
    fill(out, items, owner);
    return out;
}

Glib::RefPtr<Gio::Menu> MenuBar::toGioMenu(const std::vector<menu::Item>& items) { return build(items, nullptr); }

std::shared_ptr<MenuBar> MenuBar::install(Gtk::Application& app) {
    auto bar = std::shared_ptr<MenuBar>(new MenuBar());
    bar->bar_ = Gio::Menu::create();
    for (const auto& m : menu::mainMenu()) bar->bar_->append_submenu(m.title, build(m.items, bar.get()));
    bar->toolbarFileMenu_ = toGioMenu(menu::toolbarFileMenu());
    app.set_menubar(bar->bar_);
    currentMenuBar = bar.get();
    bar->refresh();
    // The recent manager is shared and can outlive the bar; a strong capture would keep the bar
    // alive through its own signal handler.
    std::weak_ptr<MenuBar> weak = bar;
    Gtk::RecentManager::get_default()->signal_changed().connect([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    return bar;
}

void MenuBar::refresh() {
    if (auto desktop = platform().desktop) refreshRecent(desktop->recentDocuments());
    refreshDrafts(DraftStore::list());
}

void MenuBar::refreshRecent(const std::vector<std::string>& paths) {
    // The flag tells "never filled" from "filled with an empty list", so a first empty list still
    // reaches menu::recentItems.
    if (!recentMenu_ || (recentFilled_ && paths == shownRecent_)) return;
    shownRecent_ = paths;
    recentFilled_ = true;
    // fill only appends, so the old entries must go first.
    recentMenu_->remove_all();
    fill(recentMenu_, menu::recentItems(paths), nullptr);
}

void MenuBar::refreshDrafts(const std::vector<Draft>& drafts) {
    std::vector<std::pair<std::string, std::string>> shown;
    // Only these pairs are compared: a change beyond menu::maxDraftItems, or in another field,
    // causes no refill.
    for (size_t i = 0; i < drafts.size() && i < menu::maxDraftItems; ++i) shown.emplace_back(drafts[i].id, drafts[i].title);
    if (!draftsMenu_ || (draftsFilled_ && shown == shownDrafts_)) return;
    shownDrafts_ = std::move(shown);
    draftsFilled_ = true;
    draftsMenu_->remove_all();
    fill(draftsMenu_, menu::draftItems(drafts), nullptr);
}

} // namespace kestro
