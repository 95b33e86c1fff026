/*
 * Runs the sidebar on real GTK widgets in a window and reads back what is on screen. Input comes
 * through the models and the controller, or through GTK selections, signals and actions standing
 * in for the user. Since the list updates as the main loop runs, checks keep turning the loop
 * until the visible labels, ordered by height, match the expected titles. GTK has to be
 * initialized before a widget is made, and without a display the tests are skipped.
 */
#include "SidebarTestSupport.h"
#include "sidebar/gtk/SidebarWidget.h"

#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/text.h>
#include <gtkmm/treelistmodel.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>

namespace kestro::test {
namespace {

// Gathers the descendants of type W depth first, in child order, without "from" itself. An
// unmapped widget is skipped with everything below it, so only what is really shown counts.
template <class W> void collect(Gtk::Widget& from, std::vector<W*>& out) {
    for (auto* child = from.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_mapped()) continue;
        if (auto* w = dynamic_cast<W*>(child)) out.push_back(w);
        collect(*child, out);
    }
}

// Waits (on the real main loop) until the condition holds, at most two seconds.
bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE means do not block: with no event pending the call returns at once, so the
        // deadline is still checked when the loop is idle.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

class SidebarOnScreen : public SidebarModels {
protected:
    void SetUp() override {
        // Skipping returns from SetUp with window still null, and TearDown runs all the same,
        // which is why it tests the pointer.
        if (!gtk_init_check()) GTEST_SKIP() << "no display";
        // gtk_init_check starts only the C library; the C++ wrappers need their own setup before
        // the first one is created.
        Gtk::init_gtkmm_internals();
        SidebarModels::SetUp();
        // A managed widget belongs to its parent once set_child has run, so this plain pointer is
        // valid only as long as the window.
        widget = Gtk::make_managed<SidebarWidget>(sidebar);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(280, 700);
        window->set_child(*widget);
        window->present();
    }
    void TearDown() override {
        // GTK keeps its own hold on a toplevel window until destroy(), so dropping the C++ object
        // alone would not be the proper end.
        if (window) window->destroy();
        window.reset();
    }

    // The texts of the rows on screen, from the top.
    std::vector<std::string> shownTitles() {
        std::vector<Gtk::Label*> labels;
        collect(widget->listView(), labels);
        std::vector<std::pair<double, std::string>> placed;
        for (auto* label : labels) {
            // Labels without text would add blank entries that belong to no title.
            if (label->get_text().empty()) continue;
            double x = 0, y = 0;
            // Takes the label's own origin into the sidebar's coordinates, so heights from
            // different rows can be compared.
            label->translate_coordinates(*widget, 0, 0, x, y);
            placed.emplace_back(y, label->get_text());
        }
        // Child order need not be screen order in a list that recycles its rows, so the height
        // decides. Labels at the same height would sort by text.
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> out;
        for (auto& p : placed) out.push_back(p.second);
        return out;
    }
    bool shows(const std::vector<std::string>& titles) {
        // The titles are read afresh on every turn, because right after a change the rows on
        // screen may still be the old ones.
        return pumpUntil([&] { return shownTitles() == titles; });
    }

    SidebarWidget* widget = nullptr;
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(SidebarOnScreen, RowsExpansionAndRenameEndToEnd) {
    // All callbacks write to one list, so the final check covers their order as well as their
    // arguments.
    std::vector<std::string> calls;
    sidebar->onRename = [&](const std::string& url, const std::string& name) { calls.push_back(url + " -> " + name); };
    sidebar->onCloseDocument = [&](const auto& doc) { calls.push_back("close " + doc->displayName()); };
    sidebar->onOpenURL = [&](const std::string& url) { calls.push_back("open " + url); };
    openDocument("clean.md");
    openDocument("dirty.md", true);
    sidebar->setShowOutlineSection(true);
    sidebar->setOutlineItems({{1, "Title", 0}, {2, "Part", 12}});
    store.open(ws);
    sidebar->reloadDataPreservingState();
    sidebar->expandWorkspaceRoot();
    ASSERT_TRUE(shows({"打开的文件", "clean.md", "dirty.md", "文档大纲", "Title", "Part", "工作区", "ws", "a", "empty", "z.md"}))
        << testing::PrintToString(shownTitles());

    // One unsaved dot, and the close buttons work.
    std::vector<Gtk::Widget*> all;
    collect(widget->listView(), all);
    // Only mapped widgets are collected, so a dot that exists but is hidden on the clean row does
    // not count.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](Gtk::Widget* w) { return w->has_css_class("dirty-dot"); }), 1);
    std::vector<Gtk::Button*> buttons;
    collect(widget->listView(), buttons);
    ASSERT_EQ(buttons.size(), 2u);
    // The first button belongs to clean.md. The callback only records the call, so the document
    // stays open and its row is still expected below.
    g_signal_emit_by_name(buttons.front()->gobj(), "clicked");

    // The user opens "a" (as its expander does), then a rescan brings new
    // nodes: "a" stays open.
    auto& list = widget->view();
    size_t a = 0;
    while (a < list.rowCount() && !(list.itemAt(a).node && list.itemAt(a).node->url == ws + "/a")) ++a;
    // The search stops at rowCount() when nothing matches, and that index must not reach get_row.
    ASSERT_LT(a, list.rowCount());
    auto model = std::dynamic_pointer_cast<Gtk::SingleSelection>(widget->listView().get_model());
    // Opens the row in GTK's own model, past the controller; the next check shows that the
    // controller heard of it.
    std::dynamic_pointer_cast<Gtk::TreeListModel>(model->get_model())->get_row(a)->set_expanded(true);
    EXPECT_TRUE(sidebar->expandedPaths().count(ws + "/a"));
    store.rescan();
    sidebar->reloadDataPreservingState();
    const std::vector<std::string> expanded = {"打开的文件", "clean.md", "dirty.md", "文档大纲", "Title", "Part", "工作区",
                                               "ws", "a", "b", "note.md", "empty", "z.md"};
    ASSERT_TRUE(shows(expanded)) << testing::PrintToString(shownTitles());

    // Selecting a file row opens it.
    size_t z = 0;
    while (z < list.rowCount() && !(list.itemAt(z).node && list.itemAt(z).node->url == ws + "/z.md")) ++z;
    // Selection alone has to trigger onOpenURL; the row is not activated.
    model->set_selected(z);

    // "重命名" from the row's menu puts a field with the name on the row.
    ASSERT_TRUE(widget->showContextMenu(list.itemAt(z), 10, 10));
    // The action names no row, so it works on the one the menu was just opened for.
    widget->activate_action("sidebar.rename");
    Gtk::Text* field = nullptr;
    // Focus reaches the field only as the main loop runs. The assignment inside the condition
    // keeps the field for the steps below.
    ASSERT_TRUE(pumpUntil([&] { return (field = dynamic_cast<Gtk::Text*>(window->get_focus())) != nullptr; }));
    EXPECT_EQ(field->get_text(), "z.md");
    // The blanks around the name must be gone when onRename gets it: "  renamed.md " arrives as
    // "renamed.md".
    field->set_text("  renamed.md ");
    g_signal_emit_by_name(field->gobj(), "activate");  // what Enter does
    EXPECT_EQ(calls, (std::vector<std::string>{"close clean.md", "open " + ws + "/z.md", ws + "/z.md -> renamed.md"}));
    EXPECT_FALSE(sidebar->isRenaming());
    // onRename only recorded the request and the file was not renamed, so the row shows "z.md"
    // again.
    EXPECT_TRUE(shows(expanded));
}


// A rescan of the same workspace changes the rows in place: folders stay
// open at every depth, new entries appear where they belong, vanished ones
// go, a folder that filled up can open, and the rows keep their widgets.
TEST_F(SidebarOnScreen, RescanChangesOnlyWhatChanged) {
    openWorkspace();
    auto& list = widget->view();
    // Looks the row up by path on every call, because opening a folder shifts the rows below it. A
    // folder inside a closed one has no row and gives false.
    const auto expand = [&](const std::string& relative) {
        for (size_t i = 0; i < list.rowCount(); ++i) {
            const auto item = list.itemAt(i);
            if (item.node && item.node->url == ws + "/" + relative) {
                auto model = std::dynamic_pointer_cast<Gtk::SingleSelection>(widget->listView().get_model());
                std::dynamic_pointer_cast<Gtk::TreeListModel>(model->get_model())->get_row(i)->set_expanded(true);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(expand("a"));
    ASSERT_TRUE(expand("a/b"));
    ASSERT_TRUE(expand("a/b/c"));
    ASSERT_TRUE(shows({"打开的文件", "文档大纲", "工作区", "ws", "a", "b", "c", "deep.md", "note.md", "empty", "z.md"}))
        << testing::PrintToString(shownTitles());
    // These pointers are only compared later and never followed, so it does not matter if some of
    // the labels are gone by then.
    std::vector<Gtk::Label*> before;
    collect(widget->listView(), before);

    makeFile(ws + "/a/b/c/added.md");
    // "empty" could not be opened until now; this file is what makes it expandable.
    makeFile(ws + "/empty/inside.md");
    ::unlink((ws + "/z.md").c_str());
    makeFile(ws + "/y.md");
    store.rescan();
    sidebar->reloadDataPreservingState();
    ASSERT_TRUE(shows({"打开的文件", "文档大纲", "工作区", "ws", "a", "b", "c", "added.md", "deep.md", "note.md", "empty", "y.md"}))
        << testing::PrintToString(shownTitles());
    std::vector<Gtk::Label*> after;
    collect(widget->listView(), after);
    EXPECT_EQ(after.front(), before.front());  // the same widgets, not a new list

    // Rows stand for the new nodes: "empty" opens onto its new file.
    ASSERT_TRUE(expand("empty"));
    EXPECT_TRUE(shows({"打开的文件", "文档大纲", "工作区", "ws", "a", "b", "c", "added.md", "deep.md", "note.md", "empty", "inside.md",
                       "y.md"}))
        << testing::PrintToString(shownTitles());
    // Declared as std::function because the lambda calls itself. It compares addresses, so a
    // leftover node from before the rescan fails even with the right path.
    std::function<bool(const std::shared_ptr<const Node>&, const Node*)> inTree = [&](const auto& node, const Node* wanted) {
        if (node.get() == wanted) return true;
        for (const auto& child : node->children)
            if (inTree(child, wanted)) return true;
        return false;
    };
    for (size_t i = 0; i < list.rowCount(); ++i) {
        const auto item = list.itemAt(i);
        if (item.node) EXPECT_TRUE(inTree(store.root(), item.node.get())) << item.node->url;
    }
}

} // namespace
} // namespace kestro::test
