#pragma once

#include "window/MenuModel.h"

#include <giomm/menu.h>

#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace kestro {

// The menu models on screen: the menu bar (set on the application) and the
// toolbar's file menu. "打开最近" and "草稿箱" are rebuilt from their sources
// by refresh(), which is cheap when nothing changed.
class MenuBar {
public:
    static std::shared_ptr<MenuBar> install(Gtk::Application& app);
    ~MenuBar();

    // Reads the recent files and the drafts again.
    void refresh();
    void refreshRecent(const std::vector<std::string>& paths);
    void refreshDrafts(const std::vector<Draft>& drafts);

    static Glib::RefPtr<Gio::Menu> toGioMenu(const std::vector<menu::Item>& items);
    Glib::RefPtr<Gio::Menu> toolbarFileMenu() const { return toolbarFileMenu_; }

    // The one instance of the running application, or null.
    static MenuBar* current();

private:
    static Glib::RefPtr<Gio::Menu> build(const std::vector<menu::Item>& items, MenuBar* dynamicOwner);
    static void fill(const Glib::RefPtr<Gio::Menu>& target, const std::vector<menu::Item>& items, MenuBar* owner);

    Glib::RefPtr<Gio::Menu> bar_;
    Glib::RefPtr<Gio::Menu> recentMenu_;
    Glib::RefPtr<Gio::Menu> draftsMenu_;
    Glib::RefPtr<Gio::Menu> toolbarFileMenu_;
    std::vector<std::string> shownRecent_;
    std::vector<std::pair<std::string, std::string>> shownDrafts_;
    bool recentFilled_ = false;
    bool draftsFilled_ = false;
};

} // namespace kestro
