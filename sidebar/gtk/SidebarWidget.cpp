#include "sidebar/gtk/SidebarWidget.h"

#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "sidebar/SidebarView.h"

#include <giomm/liststore.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/root.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/text.h>
#include <gtkmm/tooltip.h>
#include <gtkmm/treeexpander.h>
#include <gtkmm/treelistmodel.h>
#include <gtkmm/treelistrow.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kestro {

namespace {

// The list's items: one object per row, carrying what the row stands for.
class SidebarItemObject : public Glib::Object {
public:
    static Glib::RefPtr<SidebarItemObject> create(SidebarItem item) {
        return Glib::make_refptr_for_instance(new SidebarItemObject(std::move(item)));
    }
    // A rescan makes every workspace node afresh; a row that stays takes
    // the new node in place so that the list keeps its state.
    SidebarItem item;

protected:
    explicit SidebarItemObject(SidebarItem i) : Glib::ObjectBase(typeid(SidebarItemObject)), item(std::move(i)) {}
};

using ItemStore = Gio::ListStore<SidebarItemObject>;

Glib::RefPtr<ItemStore> storeOf(const std::vector<SidebarItem>& items) {
    auto store = ItemStore::create();
    std::vector<Glib::RefPtr<SidebarItemObject>> objects;
    objects.reserve(items.size());
    for (const auto& item : items) objects.push_back(SidebarItemObject::create(item));
    store->splice(0, 0, objects);
    return store;
}

// The item behind a row of the tree model, without wrapping the row itself.
const SidebarItemObject* objectOfRow(GtkTreeListRow* row) {
    GObject* raw = static_cast<GObject*>(gtk_tree_list_row_get_item(row));
    if (!raw) return nullptr;
    auto* object = dynamic_cast<SidebarItemObject*>(Glib::ObjectBase::_get_current_wrapper(raw));
    g_object_unref(raw);
    return object;
}

const char* const styleSheet = R"css(
.kestro-sidebar listview { background: transparent; }
.kestro-sidebar listview > row { padding: 0 6px 0 4px; min-height: 26px; }
.kestro-sidebar listview > row.section-row { min-height: 24px; margin-top: 6px; }
.kestro-sidebar .section-title { font-weight: 600; font-size: 0.85em; }
.kestro-sidebar .section-arrow { -gtk-icon-size: 12px; }
.kestro-sidebar indent { -gtk-icon-size: 14px; }
.kestro-sidebar .dirty-dot { min-width: 7px; min-height: 7px; border-radius: 50%; background-color: @theme_selected_bg_color; }
.kestro-sidebar .close-button { min-width: 18px; min-height: 18px; padding: 0; border-radius: 4px; opacity: 0; }
.kestro-sidebar .close-button image { -gtk-icon-size: 10px; }
.kestro-sidebar listview > row:hover .close-button,
.kestro-sidebar listview > row:selected .close-button { opacity: 1; }
.kestro-sidebar entry.rename { min-height: 22px; padding: 0 4px; }
.kestro-sidebar listview > row:focus-visible { outline: 2px solid alpha(@accent_color, 0.8); outline-offset: -2px; }
)css";

void installStyleSheet(const Glib::RefPtr<Gdk::Display>& display) {
    static std::unordered_set<GdkDisplay*> done;
    if (!display || !done.insert(display->gobj()).second) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(styleSheet);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Character offset of the name's extension, so a rename selects "notes" of
// "notes.md" the way file managers do.
int stemLength(const std::string& name, bool isFolder) {
    const Glib::ustring text(name);
    const auto dot = text.rfind('.');
    if (isFolder || dot == Glib::ustring::npos || dot == 0) return -1;
    return static_cast<int>(dot);
}

} // namespace

class SidebarRowWidget;

struct SidebarWidgetImpl : public SidebarView {
    SidebarWidgetImpl(SidebarWidget& owner, std::shared_ptr<SidebarController> c);
    ~SidebarWidgetImpl() override;

    // SidebarView
    void beginReload() override;
    void endReload() override;
    size_t rowCount() const override { return tree ? tree->get_n_items() : 0; }
    SidebarItem itemAt(size_t row) const override;
    size_t depthAt(size_t row) const override;
    bool isExpanded(size_t row) const override;
    void setExpanded(size_t row, bool expanded) override;
    void resetSection(SidebarItemKind section) override;
    void refreshContent() override;
    void selectRow(std::optional<size_t> row) override;
    std::optional<size_t> selectedRow() const override;
    void renameStateChanged() override;

    Glib::RefPtr<Gio::ListModel> childModel(const Glib::RefPtr<Glib::ObjectBase>& item);
    using FolderStores = std::unordered_map<std::string, Glib::RefPtr<ItemStore>>;
    bool sameRow(const SidebarItem& a, const SidebarItem& b) const;
    void syncStore(ItemStore& store, const std::vector<SidebarItem>& items, FolderStores& kept);
    void rebuild();
    Glib::RefPtr<ItemStore>& sectionStore(SidebarItemKind kind);
    SidebarRowWidget* rowWidgetAt(double x, double y);
    SidebarRowWidget* focusedRowWidget();
    bool onKey(guint keyval, Gdk::ModifierType state);
    void onRightClick(double x, double y);
    void onSelectionChanged();
    bool showMenu(const std::optional<SidebarItem>& row, double x, double y);

    SidebarWidget& owner;
    std::shared_ptr<SidebarController> controller;
    Gtk::ScrolledWindow scroller;
    Gtk::ListView list;
    Gtk::PopoverMenu popover;
    Glib::RefPtr<Gtk::SingleSelection> selection;
    Glib::RefPtr<Gtk::TreeListModel> tree;
    Glib::RefPtr<ItemStore> topStore, openStore, outlineStore, workspaceStore;
    // Child models of folders by path, made once per row: the list asks for
    // them again whenever it wants to know whether a row can expand.
    FolderStores folderStores;
    // The workspace the rows were made for; another one is shown by making
    // the tree afresh.
    std::optional<std::string> shownRoot;
    bool detached = false;
    std::unordered_set<SidebarRowWidget*> boundRows;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
    std::optional<SidebarItem> menuRow;
    // Set while this view changes rows for the controller: expansion reports
    // of those changes are not the user's.
    int quiet = 0;
    bool reloading = false;
    bool focusRenameOnBind = false;
    double savedScroll = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// One row widget, reused by the list for whichever row it is bound to. The
// list keeps a couple of hundred of them alive, so each is kept small: parts
// only some rows need are made when first needed.
class SidebarRowWidget : public Gtk::TreeExpander {
public:
    explicit SidebarRowWidget(SidebarWidgetImpl& impl) : impl_(impl), implAlive_(impl.alive) {
        set_hexpand(true);
        content_.set_spacing(5);
        icon_.set_valign(Gtk::Align::CENTER);
        title_.set_xalign(0);
        title_.set_hexpand(true);
        title_.set_ellipsize(Pango::EllipsizeMode::END);
        title_.set_width_chars(1);
        // The full name of a shortened row, asked for only when shown: setting
        // a tooltip text asks the display where the pointer is, far too slow
        // for every keystroke.
        title_.set_has_tooltip(true);
        title_.signal_query_tooltip().connect(
            [this](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
                if (title_.get_text().empty()) return false;
                tooltip->set_text(title_.get_text());
                return true;
            },
            false);
        content_.append(icon_);
        content_.append(title_);
        set_child(content_);
    }

    void bind(const Glib::RefPtr<Gtk::ListItem>& listItem, const Glib::RefPtr<Gtk::TreeListRow>& row, SidebarItem item) {
        row_ = row;
        item_ = std::move(item);
        listItem->set_selectable(impl_.controller->isSelectable(item_));
        if (auto* widget = get_parent()) {
            if (item_.isSection())
                widget->add_css_class("section-row");
            else
                widget->remove_css_class("section-row");
        }
        // Only folders and files take the expander's indentation and arrow.
        // Headers draw their own arrow, shown only when there is something to
        // open (the expander's would show for an empty section too), and
        // documents and headings sit flush under their header's title.
        const bool isNode = item_.kind == SidebarItemKind::node;
        set_list_row(isNode ? row : Glib::RefPtr<Gtk::TreeListRow>());
        content_.set_margin_start(isNode ? 0 : 18);
        expandedChanged_ = row->property_expanded().signal_changed().connect([this] {
            updateArrow();
            if (impl_.quiet == 0 && row_) impl_.controller->rowExpansionChanged(item_, row_->get_expanded());
        });
        update();
        impl_.boundRows.insert(this);
    }

    void unbind() {
        // The window may unbind rows while it is torn down, after the sidebar.
        if (auto alive = implAlive_.lock(); alive && *alive) impl_.boundRows.erase(this);
        expandedChanged_.disconnect();
        set_list_row({});
        row_.reset();
        item_ = {};
        if (entry_) entry_->set_visible(false);
    }

    // The row's object took a new item (a rescan made its node afresh).
    void refreshItem() {
        if (!row_) return;
        if (const auto* object = objectOfRow(row_->gobj())) {
            if (object->item == item_) return;
            item_ = object->item;
            update();
        }
    }

    // The list's row is what a screen reader lands on; it reads the row's
    // name, which the toolkit does not take from the labels inside.
    void nameRow(const SidebarRowContent& c) {
        if (auto* row = get_parent()) {
            const std::string name = c.dirty ? c.title + "（未保存）" : c.title;
            gtk_accessible_update_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
        }
    }

    void update() {
        const SidebarRowContent c = impl_.controller->content(item_);
        nameRow(c);
        if (item_.isSection()) {
            header().title.set_text(c.title);
            if (get_child() != &header_->box) set_child(header_->box);
            updateArrow();
            return;
        }
        if (get_child() != &content_) set_child(content_);
        const bool renaming = impl_.controller->isRenaming(item_);
        title_.set_text(c.title);
        title_.set_visible(!renaming);
        title_.set_margin_start(c.style == SidebarRowContent::Style::outline
                                    ? 10 * static_cast<int>(std::clamp<int64_t>(c.level - 1, 0, 5))
                                    : 0);
        icon_.set_visible(!c.iconName.empty());
        if (!c.iconName.empty()) icon_.set_from_icon_name(c.iconName);
        if (c.style == SidebarRowContent::Style::file)
            icon_.add_css_class("dim-label");
        else
            icon_.remove_css_class("dim-label");
        if (c.dirty)
            dot().set_visible(true);
        else if (dot_)
            dot_->set_visible(false);
        if (c.style == SidebarRowContent::Style::document)
            closeButton().set_visible(true);
        else if (close_)
            close_->set_visible(false);
        if (renaming && !entry().get_visible()) {
            entry_->set_text(impl_.controller->renameText());
            entry_->set_visible(true);
            if (impl_.focusRenameOnBind) {
                impl_.focusRenameOnBind = false;
                entry_->grab_focus();
                const int stem = stemLength(impl_.controller->renameText(), c.style == SidebarRowContent::Style::folder);
                entry_->select_region(0, stem);
            }
        } else if (!renaming && entry_ && entry_->get_visible()) {
            entry_->set_visible(false);
        }
    }

    void toggle() {
        if (!row_ || !impl_.controller->isExpandable(item_)) return;
        row_->set_expanded(!row_->get_expanded());
    }

    struct Header {
        Gtk::Box box{Gtk::Orientation::HORIZONTAL};
        Gtk::Image arrow;
        Gtk::Label title;
    };

    Header& header() {
        if (header_) return *header_;
        header_ = std::make_unique<Header>();
        header_->box.set_spacing(2);
        header_->box.set_hexpand(true);
        header_->arrow.add_css_class("section-arrow");
        header_->title.add_css_class("section-title");
        header_->title.add_css_class("dim-label");
        header_->title.set_xalign(0);
        header_->title.set_hexpand(true);
        header_->box.append(header_->arrow);
        header_->box.append(header_->title);
        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        click->signal_released().connect([this](int, double, double) { toggle(); });
        header_->box.add_controller(click);
        return *header_;
    }

    Gtk::Box& dot() {
        if (dot_) return *dot_;
        dot_ = std::make_unique<Gtk::Box>();
        dot_->add_css_class("dirty-dot");
        dot_->set_valign(Gtk::Align::CENTER);
        dot_->set_halign(Gtk::Align::CENTER);
        content_.insert_child_after(*dot_, entry_ ? static_cast<Gtk::Widget&>(*entry_) : title_);
        return *dot_;
    }

    // The close button and the rename field are made the first time a row
    // needs them: the list makes a row widget for every row scrolled into
    // view, and most rows never need either.
    Gtk::Button& closeButton() {
        if (close_) return *close_;
        close_ = std::make_unique<Gtk::Button>();
        close_->set_icon_name("window-close-symbolic");
        close_->add_css_class("flat");
        close_->add_css_class("close-button");
        close_->set_valign(Gtk::Align::CENTER);
        close_->set_focusable(false);
        close_->set_focus_on_click(false);
        gtk_accessible_update_property(GTK_ACCESSIBLE(close_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "关闭", -1);
        close_->signal_clicked().connect([this] { impl_.controller->closeButtonPressed(item_); });
        content_.append(*close_);
        return *close_;
    }

    Gtk::Entry& entry() {
        if (entry_) return *entry_;
        entry_ = std::make_unique<Gtk::Entry>();
        entry_->add_css_class("rename");
        entry_->set_hexpand(true);
        entry_->set_visible(false);
        content_.insert_child_after(*entry_, title_);
        entry_->signal_changed().connect([this] {
            if (impl_.controller->isRenaming(item_)) impl_.controller->updateRenameText(entry_->get_text());
        });
        entry_->signal_activate().connect([this] {
            if (impl_.controller->isRenaming(item_)) impl_.controller->commitRename();
            impl_.list.grab_focus();
        });
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape || !impl_.controller->isRenaming(item_)) return false;
                impl_.controller->cancelRename();
                impl_.list.grab_focus();
                return true;
            },
            false);
        entry_->add_controller(keys);
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_leave().connect([this] {
            // Leaving the field ends the edit like Enter does, but not when the
            // row is only being rebuilt under it.
            if (!impl_.reloading && entry_->get_visible() && impl_.controller->isRenaming(item_))
                impl_.controller->commitRename();
        });
        entry_->add_controller(focus);
        return *entry_;
    }

    const SidebarItem& item() const { return item_; }
    const Glib::RefPtr<Gtk::TreeListRow>& row() const { return row_; }
    Gtk::Label& title() { return title_; }

private:
    void updateArrow() {
        if (!item_.isSection()) return;
        const bool expandable = impl_.controller->isExpandable(item_);
        header().arrow.set_opacity(expandable ? 1.0 : 0.0);
        header().arrow.set_from_icon_name(row_ && row_->get_expanded() ? "pan-down-symbolic" : "pan-end-symbolic");
    }

    SidebarWidgetImpl& impl_;
    std::weak_ptr<bool> implAlive_;
    Glib::RefPtr<Gtk::TreeListRow> row_;
    SidebarItem item_;
    sigc::connection expandedChanged_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL};
    Gtk::Image icon_;
    Gtk::Label title_;
    std::unique_ptr<Header> header_;
    std::unique_ptr<Gtk::Entry> entry_;
    std::unique_ptr<Gtk::Box> dot_;
    std::unique_ptr<Gtk::Button> close_;
};

SidebarWidgetImpl::SidebarWidgetImpl(SidebarWidget& o, std::shared_ptr<SidebarController> c) : owner(o), controller(std::move(c)) {
    selection = Gtk::SingleSelection::create();
    selection->set_autoselect(false);
    selection->set_can_unselect(true);
    selection->signal_selection_changed().connect([this](guint, guint) { onSelectionChanged(); });

    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        listItem->set_child(*Gtk::make_managed<SidebarRowWidget>(*this));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        auto* widget = dynamic_cast<SidebarRowWidget*>(listItem->get_child());
        auto row = std::dynamic_pointer_cast<Gtk::TreeListRow>(listItem->get_item());
        if (!widget || !row) return;
        const auto* object = objectOfRow(row->gobj());
        if (object) widget->bind(listItem, row, object->item);
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        if (auto* widget = dynamic_cast<SidebarRowWidget*>(listItem->get_child())) widget->unbind();
    });

    list.set_model(selection);
    list.set_factory(factory);
    list.add_css_class("navigation-sidebar");
    gtk_accessible_update_property(GTK_ACCESSIBLE(list.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "侧边栏", -1);
    list.signal_activate().connect([this](guint position) {
        if (position < rowCount()) controller->rowActivated(itemAt(position));
    });

    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state); }, false);
    list.add_controller(keys);

    auto rightClick = Gtk::GestureClick::create();
    rightClick->set_button(GDK_BUTTON_SECONDARY);
    rightClick->signal_pressed().connect([this](int, double x, double y) { onRightClick(x, y); });
    list.add_controller(rightClick);

    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller.set_vexpand(true);
    scroller.set_child(list);

    actions = Gio::SimpleActionGroup::create();
    for (const char* action : {SidebarAction::close, SidebarAction::reveal, SidebarAction::switchWorkspace,
                               SidebarAction::closeWorkspace, SidebarAction::newFile, SidebarAction::newFolder,
                               SidebarAction::rename, SidebarAction::remove}) {
        const std::string name = action;
        actions->add_action(name, [this, name] {
            const auto row = menuRow;
            controller->performMenuAction(name, row);
        });
    }
    actions->add_action("none")->set_enabled(false);
    popover.set_has_arrow(false);
    popover.set_halign(Gtk::Align::START);
}

SidebarWidgetImpl::~SidebarWidgetImpl() {
    // Rows are unbound now, while they can still tell this sidebar so.
    list.set_model({});
    *alive = false;
}

// MARK: Rows for the controller

void SidebarWidgetImpl::beginReload() {
    reloading = true;
    ++quiet;
    const auto workspaceItems = controller->children(SidebarItem::section(SidebarItemKind::workspaceSection));
    std::optional<std::string> root;
    if (!workspaceItems.empty() && workspaceItems.front().node) root = workspaceItems.front().node->url;
    if (!tree || root != shownRoot) {
        shownRoot = root;
        rebuild();
        return;
    }
    // The same workspace again (a rescan, a document opened or closed): the
    // rows that stay keep their objects, so the list keeps their widgets and
    // the tree their expansion, and only what changed is replaced. Making the
    // whole tree again costs more than the rescan itself on a large folder.
    FolderStores kept;
    syncStore(*topStore, controller->topLevelItems(), kept);
    syncStore(*openStore, controller->children(SidebarItem::section(SidebarItemKind::openFilesSection)), kept);
    syncStore(*outlineStore, controller->children(SidebarItem::section(SidebarItemKind::outlineSection)), kept);
    syncStore(*workspaceStore, workspaceItems, kept);
    folderStores = std::move(kept);
    // Rows on screen hold a copy of their item: give them the new one.
    for (auto* widget : boundRows) widget->refreshItem();
}

void SidebarWidgetImpl::rebuild() {
    detached = true;
    savedScroll = scroller.get_vadjustment() ? scroller.get_vadjustment()->get_value() : 0;
    // Off screen while the controller expands rows again: one change for the
    // list instead of one per folder.
    selection->set_model({});
    folderStores.clear();
    openStore = storeOf(controller->children(SidebarItem::section(SidebarItemKind::openFilesSection)));
    outlineStore = storeOf(controller->children(SidebarItem::section(SidebarItemKind::outlineSection)));
    workspaceStore = storeOf(controller->children(SidebarItem::section(SidebarItemKind::workspaceSection)));
    topStore = storeOf(controller->topLevelItems());
    tree = Gtk::TreeListModel::create(
        topStore, [this](const Glib::RefPtr<Glib::ObjectBase>& item) { return childModel(item); }, false, false);
}

bool SidebarWidgetImpl::sameRow(const SidebarItem& a, const SidebarItem& b) const {
    if (a.kind != SidebarItemKind::node || b.kind != SidebarItemKind::node) return a == b;
    // Whether a folder can open is fixed for the life of its row.
    return a.node && b.node && a.node->url == b.node->url && a.node->isDirectory == b.node->isDirectory &&
           controller->isExpandable(a) == controller->isExpandable(b);
}

void SidebarWidgetImpl::syncStore(ItemStore& store, const std::vector<SidebarItem>& items, FolderStores& kept) {
    // Keep the rows that stay the same at both ends and replace only the
    // middle: the list rebuilds the widget of every row it is told changed,
    // and a heading added at the end should not redo the rows on screen.
    const size_t oldCount = store.get_n_items();
    const auto objectAt = [&](size_t i) { return store.get_item(static_cast<guint>(i)); };
    const auto keep = [&](SidebarItemObject& object, const SidebarItem& item) {
        object.item = item;
        if (item.kind != SidebarItemKind::node) return;
        const auto found = folderStores.find(item.node->url);
        if (found == folderStores.end()) return;
        auto child = found->second;
        folderStores.erase(found);
        syncStore(*child, controller->children(item), kept);
        kept[item.node->url] = child;
    };
    size_t prefix = 0;
    for (; prefix < oldCount && prefix < items.size(); ++prefix) {
        auto object = objectAt(prefix);
        if (!object || !sameRow(object->item, items[prefix])) break;
        keep(*object, items[prefix]);
    }
    size_t suffix = 0;
    for (; suffix < oldCount - prefix && suffix < items.size() - prefix; ++suffix) {
        auto object = objectAt(oldCount - 1 - suffix);
        const SidebarItem& item = items[items.size() - 1 - suffix];
        if (!object || !sameRow(object->item, item)) break;
        keep(*object, item);
    }
    if (prefix + suffix == oldCount && prefix + suffix == items.size()) return;
    std::vector<Glib::RefPtr<SidebarItemObject>> objects;
    objects.reserve(items.size() - prefix - suffix);
    for (size_t i = prefix; i < items.size() - suffix; ++i) objects.push_back(SidebarItemObject::create(items[i]));
    store.splice(static_cast<guint>(prefix), static_cast<guint>(oldCount - prefix - suffix), objects);
}

void SidebarWidgetImpl::endReload() {
    --quiet;
    reloading = false;
    if (!detached) return;
    detached = false;
    selection->set_model(tree);
    // A new model starts at the top; go back to where the user was once the
    // rows have their sizes.
    if (savedScroll > 0) {
        const double target = savedScroll;
        Glib::signal_idle().connect_once([this, target, alive = std::weak_ptr<bool>(alive)] {
            if (alive.expired()) return;
            if (auto adjustment = scroller.get_vadjustment())
                adjustment->set_value(std::min(target, adjustment->get_upper() - adjustment->get_page_size()));
        });
    }
}

Glib::RefPtr<ItemStore>& SidebarWidgetImpl::sectionStore(SidebarItemKind kind) {
    if (kind == SidebarItemKind::openFilesSection) return openStore;
    if (kind == SidebarItemKind::outlineSection) return outlineStore;
    return workspaceStore;
}

Glib::RefPtr<Gio::ListModel> SidebarWidgetImpl::childModel(const Glib::RefPtr<Glib::ObjectBase>& base) {
    auto* object = dynamic_cast<SidebarItemObject*>(base.get());
    if (!object) return {};
    const SidebarItem& item = object->item;
    // Sections always have a model, empty or not: whether a row can expand
    // is fixed for its life, and a section fills up later.
    if (item.isSection()) return sectionStore(item.kind);
    if (item.kind != SidebarItemKind::node || !controller->isExpandable(item)) return {};
    auto& store = folderStores[item.node->url];
    if (!store) store = storeOf(controller->children(item));
    return store;
}

SidebarItem SidebarWidgetImpl::itemAt(size_t row) const {
    GtkTreeListRow* r = gtk_tree_list_model_get_row(tree->gobj(), static_cast<guint>(row));
    if (!r) return {};
    const auto* object = objectOfRow(r);
    g_object_unref(r);
    return object ? object->item : SidebarItem{};
}

size_t SidebarWidgetImpl::depthAt(size_t row) const {
    GtkTreeListRow* r = gtk_tree_list_model_get_row(tree->gobj(), static_cast<guint>(row));
    if (!r) return 0;
    const size_t depth = gtk_tree_list_row_get_depth(r);
    g_object_unref(r);
    return depth;
}

bool SidebarWidgetImpl::isExpanded(size_t row) const {
    GtkTreeListRow* r = gtk_tree_list_model_get_row(tree->gobj(), static_cast<guint>(row));
    if (!r) return false;
    const bool expanded = gtk_tree_list_row_get_expanded(r);
    g_object_unref(r);
    return expanded;
}

void SidebarWidgetImpl::setExpanded(size_t row, bool expanded) {
    GtkTreeListRow* r = gtk_tree_list_model_get_row(tree->gobj(), static_cast<guint>(row));
    if (!r) return;
    ++quiet;
    gtk_tree_list_row_set_expanded(r, expanded);
    --quiet;
    g_object_unref(r);
}

void SidebarWidgetImpl::resetSection(SidebarItemKind section) {
    auto& store = sectionStore(section);
    if (!store) return;
    FolderStores none;  // flat sections hold no folders
    ++quiet;
    syncStore(*store, controller->children(SidebarItem::section(section)), none);
    --quiet;
}

void SidebarWidgetImpl::refreshContent() {
    // Only rows on screen have widgets; the others are drawn afresh when
    // they scroll in.
    for (auto* widget : boundRows) {
        const auto kind = widget->item().kind;
        if (kind == SidebarItemKind::document || kind == SidebarItemKind::outlineEntry || widget->item().isSection())
            widget->update();
    }
}

void SidebarWidgetImpl::selectRow(std::optional<size_t> row) {
    selection->set_selected(row ? static_cast<guint>(*row) : GTK_INVALID_LIST_POSITION);
}

std::optional<size_t> SidebarWidgetImpl::selectedRow() const {
    const guint selected = selection->get_selected();
    if (selected == GTK_INVALID_LIST_POSITION) return std::nullopt;
    return selected;
}

void SidebarWidgetImpl::onSelectionChanged() {
    if (!selection->get_model()) return;
    const auto row = selectedRow();
    controller->selectionChanged(row ? std::optional<SidebarItem>(itemAt(*row)) : std::nullopt);
}

void SidebarWidgetImpl::renameStateChanged() {
    focusRenameOnBind = controller->isRenaming();
    for (auto* widget : boundRows)
        if (widget->item().kind == SidebarItemKind::node) widget->update();
}

// MARK: Keys and menus

SidebarRowWidget* SidebarWidgetImpl::rowWidgetAt(double x, double y) {
    for (Gtk::Widget* w = list.pick(x, y, Gtk::PickFlags::DEFAULT); w && w != &list; w = w->get_parent())
        if (auto* row = dynamic_cast<SidebarRowWidget*>(w)) return row;
    return nullptr;
}

SidebarRowWidget* SidebarWidgetImpl::focusedRowWidget() {
    auto* root = list.get_root();
    Gtk::Widget* focus = root ? root->get_focus() : nullptr;
    for (Gtk::Widget* w = focus; w && w != &list; w = w->get_parent()) {
        if (auto* row = dynamic_cast<SidebarRowWidget*>(w)) return row;
        // The focus sits on the list's row, which holds our widget.
        if (auto* child = w->get_first_child()) {
            if (auto* row = dynamic_cast<SidebarRowWidget*>(child)) return row;
        }
    }
    return nullptr;
}

bool SidebarWidgetImpl::onKey(guint keyval, Gdk::ModifierType state) {
    auto* root = list.get_root();
    if (root && dynamic_cast<Gtk::Text*>(root->get_focus())) return false;  // the rename field has the keys
    auto* row = focusedRowWidget();
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    if (keyval == GDK_KEY_Menu || (keyval == GDK_KEY_F10 && shift)) {
        double x = 0, y = 0;
        if (row) {
            Gtk::Widget* anchor = row;
            anchor->translate_coordinates(owner, 0, anchor->get_height(), x, y);
        }
        showMenu(row ? std::optional<SidebarItem>(row->item()) : std::nullopt, x + 12, y);
        return true;
    }
    if (!row) return false;
    switch (keyval) {
    case GDK_KEY_F2: return controller->beginRename(row->item());
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: controller->deletePressed(row->item()); return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        if (row->row() && controller->isExpandable(row->item()) && !row->row()->get_expanded()) {
            row->row()->set_expanded(true);
            return true;
        }
        return false;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        if (row->row() && row->row()->get_expanded()) {
            row->row()->set_expanded(false);
            return true;
        }
        return false;
    default: return false;
    }
}

void SidebarWidgetImpl::onRightClick(double x, double y) {
    auto* row = rowWidgetAt(x, y);
    double ox = x, oy = y;
    list.translate_coordinates(owner, x, y, ox, oy);
    showMenu(row ? std::optional<SidebarItem>(row->item()) : std::nullopt, ox, oy);
}

bool SidebarWidgetImpl::showMenu(const std::optional<SidebarItem>& row, double x, double y) {
    const auto items = controller->contextMenu(row);
    if (items.empty()) return false;
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& item : items) {
        if (item.separator) {
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        section->append(item.title, "sidebar." + (item.enabled() ? item.action : std::string("none")));
    }
    menu->append_section(section);
    menuRow = row;
    popover.set_menu_model(menu);
    popover.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    popover.popup();
    return true;
}

// MARK: The widget

SidebarWidget::SidebarWidget(std::shared_ptr<SidebarController> controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL), impl_(std::make_unique<SidebarWidgetImpl>(*this, std::move(controller))) {
    add_css_class("kestro-sidebar");
    set_size_request(180, -1);
    append(impl_->scroller);
    impl_->popover.set_parent(*this);
    insert_action_group("sidebar", impl_->actions);
    // Not yet in a window, the widget reports the default display.
    installStyleSheet(get_display());
    signal_realize().connect([this] { installStyleSheet(get_display()); });
    impl_->controller->setView(impl_.get());
    impl_->beginReload();
    impl_->endReload();
}

SidebarWidget::~SidebarWidget() {
    if (impl_->controller->view() == impl_.get()) impl_->controller->setView(nullptr);
    impl_->popover.unparent();
}

const std::shared_ptr<SidebarController>& SidebarWidget::controller() const { return impl_->controller; }
SidebarView& SidebarWidget::view() { return *impl_; }
Gtk::ListView& SidebarWidget::listView() { return impl_->list; }
Gtk::PopoverMenu& SidebarWidget::contextMenu() { return impl_->popover; }

bool SidebarWidget::showContextMenu(const std::optional<SidebarItem>& row, double x, double y) {
    return impl_->showMenu(row, x, y);
}

} // namespace kestro
