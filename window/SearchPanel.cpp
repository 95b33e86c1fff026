/*
 * Draws the search form, its results and the replace preview, and forwards input to WorkspaceFind.
 * An edit to the query, the options or the file patterns gathers the form into one SearchQuery;
 * the workflow answers through the SearchPanelView methods, which clear and append rows or set the
 * status. The string lists hold empty items that stand for positions: a row's text is fetched from
 * the workflow when the list view binds it, so list and workflow must agree on the number of rows.
 * Swapping an item for another empty one makes its row read its content again. The constructor
 * registers the panel as the workflow's view and the destructor withdraws it.
 */
#include "window/SearchPanel.h"

#include "search/SearchQuery.h"
#include "sidebar/SidebarController.h"
#include "workflows/WorkspaceFind.h"

#include <gtkmm.h>

namespace kestro {

namespace {

// Labels show undecodable bytes as U+FFFD, as the sidebar does.
std::string valid(const std::string& text) { return SidebarController::displayText(text); }

// The text is mended before it is escaped, since Pango markup has to be valid UTF-8.
std::string escaped(const std::string& text) { return Glib::Markup::escape_text(valid(text)).raw(); }

void setAccessibleLabel(Gtk::Widget& widget, const char* label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

// The button is managed: the box it is appended to owns it, and the pointers kept in Impl hold as
// long as that box does.
Gtk::ToggleButton* optionButton(const char* text, const char* tooltip) {
    auto* button = Gtk::make_managed<Gtk::ToggleButton>(text);
    button->set_tooltip_text(tooltip);
    setAccessibleLabel(*button, tooltip);
    button->add_css_class("flat");
    return button;
}

// A list model with one empty item per row: the rows' content comes from the
// workflow by position.
Glib::RefPtr<Gtk::StringList> positions() { return Gtk::StringList::create({}); }

// Adds count empty items at the end in a single splice, so the list view hears of one change
// however many results arrive.
void append(const Glib::RefPtr<Gtk::StringList>& list, size_t count) {
    std::vector<Glib::ustring> empty(count);
    list->splice(list->get_n_items(), 0, empty);
}

constexpr const char* css =
    ".kestro-search-error { color: #c01c28; }\n"
    ".kestro-search-status { font-size: smaller; opacity: 0.8; }\n"
    ".kestro-search-file { font-weight: bold; }\n"
    ".kestro-search-detail { opacity: 0.6; font-size: smaller; }\n";

} // namespace

struct SearchPanel::Impl {
    SearchPanel& owner;
    std::shared_ptr<WorkspaceFind> find;
    Gtk::Window& parent;

    Gtk::Box box{Gtk::Orientation::VERTICAL, 4};
    Gtk::SearchEntry query;
    Gtk::ToggleButton* caseSensitive = nullptr;
    Gtk::ToggleButton* wholeWord = nullptr;
    Gtk::ToggleButton* regex = nullptr;
    Gtk::Label error;
    Gtk::Entry include;
    Gtk::Entry exclude;
    Gtk::CheckButton gitignore{"遵循 .gitignore"};
    Gtk::Entry replacement;
    Gtk::Button replaceAll{"全部替换"};
    Gtk::Button undoReplace{"撤销替换"};
    Gtk::Spinner spinner;
    Gtk::Label status;
    // Must stay declared before selection, whose initializer uses it.
    Glib::RefPtr<Gtk::StringList> rows = positions();
    Glib::RefPtr<Gtk::SingleSelection> selection = Gtk::SingleSelection::create(rows);
    Gtk::ListView list;
    Gtk::ScrolledWindow scroller;

    std::unique_ptr<Gtk::Window> preview;
    // Positions of the open preview's rows, kept here so that a tick can refresh other rows; null
    // while no preview is open.
    Glib::RefPtr<Gtk::StringList> previewRows;

    Impl(SearchPanel& o, std::shared_ptr<WorkspaceFind> f, Gtk::Window& p) : owner(o), find(std::move(f)), parent(p) {
        // The style sheet applies to the whole display, so one installation serves every panel
        // made later.
        static bool cssInstalled = false;
        if (!cssInstalled) {
            cssInstalled = true;
            auto provider = Gtk::CssProvider::create();
            provider->load_from_data(css);
            Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        box.set_margin(6);
        box.set_name("kestro-search-panel");

        g_object_set(query.gobj(), "placeholder-text", "在工作区中查找", nullptr);
        query.set_hexpand(true);
        setAccessibleLabel(query, "在工作区中查找");
        caseSensitive = optionButton("Aa", "区分大小写");
        wholeWord = optionButton("W", "全字匹配");
        regex = optionButton(".*", "正则表达式");
        box.append(query);
        auto* optionRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        optionRow->append(*caseSensitive);
        optionRow->append(*wholeWord);
        optionRow->append(*regex);
        gitignore.set_margin_start(6);
        optionRow->append(gitignore);
        box.append(*optionRow);

        error.add_css_class("kestro-search-error");
        error.set_wrap(true);
        error.set_xalign(0);
        error.set_visible(false);
        box.append(error);

        replacement.set_placeholder_text("替换为");
        setAccessibleLabel(replacement, "替换为");
        auto* replaceRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        replacement.set_hexpand(true);
        replaceRow->append(replacement);
        replaceRow->append(replaceAll);
        box.append(*replaceRow);
        undoReplace.set_halign(Gtk::Align::END);
        undoReplace.set_visible(false);
        box.append(undoReplace);

        include.set_placeholder_text("包含的文件（如 *.md, docs/**）");
        setAccessibleLabel(include, "包含的文件");
        exclude.set_placeholder_text("排除的文件（如 node_modules, *.min.js）");
        setAccessibleLabel(exclude, "排除的文件");
        box.append(include);
        box.append(exclude);
        // Set before the toggled handler is connected further down, so building the panel does not
        // start a search.
        gitignore.set_active(true);

        auto* statusRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        status.add_css_class("kestro-search-status");
        status.set_wrap(true);
        status.set_xalign(0);
        status.set_hexpand(true);
        status.set_selectable(false);
        statusRow->append(spinner);
        statusRow->append(status);
        box.append(*statusRow);

        // A single selection picks an item by itself unless told otherwise; here nothing is
        // selected until the user chooses a row.
        selection->set_autoselect(false);
        selection->set_can_unselect(true);
        auto factory = Gtk::SignalListItemFactory::create();
        // Setup builds a row's widgets without content. The list view reuses them for different
        // positions, so bind below has to set everything that differs between a file and a match.
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            auto* title = Gtk::make_managed<Gtk::Label>();
            title->set_xalign(0);
            title->set_hexpand(true);
            title->set_ellipsize(Pango::EllipsizeMode::END);
            auto* detail = Gtk::make_managed<Gtk::Label>();
            detail->add_css_class("kestro-search-detail");
            row->append(*title);
            row->append(*detail);
            item->set_child(*row);
        });
        factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = dynamic_cast<Gtk::Box*>(item->get_child());
            if (!row) return;
            auto* title = dynamic_cast<Gtk::Label*>(row->get_first_child());
            auto* detail = title ? dynamic_cast<Gtk::Label*>(title->get_next_sibling()) : nullptr;
            if (!title || !detail) return;
            // Content is looked up by the current position and nothing is cached in the row, which
            // is why the workflow's rows and the list's items have to change together.
            const auto content = find->rowContent(item->get_position());
            if (content.isFile) {
                title->add_css_class("kestro-search-file");
                title->set_text(valid(content.title));
                row->set_margin_start(0);
            } else {
                // The reused widgets may have shown a file before, and the bold class would stay
                // on the match.
                title->remove_css_class("kestro-search-file");
                const auto& t = content.title;
                // Keeps the highlight within the title, so that a <= b <= size and substr cannot
                // throw. With a title of 10 bytes, a highlight of 4 to 20 becomes 4 to 10, and one
                // of 4 to 2 becomes the empty range at 4.
                const size_t a = std::min<size_t>(content.highlightStart, t.size());
                const size_t b = std::clamp<size_t>(content.highlightEnd, a, t.size());
                // The title is cut first and each piece escaped on its own, because escaping
                // changes lengths: & becomes &amp; and would shift the highlight.
                title->set_markup(escaped(t.substr(0, a)) + "<span background=\"#f6d32d\" foreground=\"#000000\">" +
                                  escaped(t.substr(a, b - a)) + "</span>" + escaped(t.substr(b)));
                row->set_margin_start(14);
            }
            detail->set_text(content.detail);
        });
        list.set_model(selection);
        list.set_factory(factory);
        list.set_single_click_activate(true);
        list.add_css_class("navigation-sidebar");
        setAccessibleLabel(list, "搜索结果");
        list.signal_activate().connect([this](guint position) {
            if (position >= find->rowCount()) return;
            // Read before activate, so the answer is about the row as it was when chosen. A file
            // row is activated too but leaves the keyboard in the list.
            const bool match = find->row(position).match.has_value();
            find->activate(position);
            if (match && owner.onFocusEditor) owner.onFocusEditor();
        });
        scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller.set_vexpand(true);
        scroller.set_child(list);
        box.append(scroller);

        // changed fires on each edit, unlike the entry's delayed search-changed signal. Enter asks
        // for the search at once through searchNow.
        query.signal_changed().connect([this] { queryChanged(); });
        query.signal_activate().connect([this] { find->searchNow(); });
        for (auto* button : {caseSensitive, wholeWord, regex})
            button->signal_toggled().connect([this] { queryChanged(); });
        include.signal_changed().connect([this] { queryChanged(); });
        exclude.signal_changed().connect([this] { queryChanged(); });
        gitignore.signal_toggled().connect([this] { queryChanged(); });
        // Stays off until the workflow calls setReplaceEnabled. Enter in the replacement field
        // checks the same state, so it cannot go round the disabled button.
        replaceAll.set_sensitive(false);
        replaceAll.signal_clicked().connect([this] { find->replaceAll(replacement.get_text()); });
        replacement.signal_activate().connect([this] {
            if (replaceAll.get_sensitive()) find->replaceAll(replacement.get_text());
        });
        undoReplace.signal_clicked().connect([this] { find->undoReplace(); });
        // Down from the field goes into the results.
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                // With no results the key is passed on and the focus stays in the field.
                if (keyval != GDK_KEY_Down || rows->get_n_items() == 0) return false;
                list.grab_focus();
                return true;
            },
            false);
        query.add_controller(keys);
    }

    // Reads the whole form afresh on each change, so the workflow gets a complete query and never
    // has to merge a single altered option into an older one.
    void queryChanged() {
        SearchQuery q;
        q.pattern = query.get_text();
        q.caseSensitive = caseSensitive->get_active();
        q.wholeWord = wholeWord->get_active();
        q.regex = regex->get_active();
        q.include = include.get_text();
        q.exclude = exclude.get_text();
        q.followGitignore = gitignore.get_active();
        // The list takes a hundred thousand rows in its stride.
        q.maxMatches = 100000;
        find->queryChanged(std::move(q));
    }

    // Builds a new modal window for the replacements the workflow has ready. The rows are counted
    // once here, so the preview's row count must not change while the window is open; ticks only
    // alter the content of rows.
    void buildPreview() {
        preview = std::make_unique<Gtk::Window>();
        auto& w = *preview;
        w.set_title("全部替换");
        w.set_transient_for(parent);
        w.set_modal(true);
        w.set_default_size(720, 520);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        content->set_margin(12);
        auto* intro = Gtk::make_managed<Gtk::Label>("将进行以下替换；取消勾选的不会更改。");
        intro->set_xalign(0);
        content->append(*intro);

        previewRows = positions();
        append(previewRows, find->previewRowCount());
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            auto* check = Gtk::make_managed<Gtk::CheckButton>();
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_xalign(0);
            label->set_hexpand(true);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            row->append(*check);
            row->append(*label);
            item->set_child(*row);
        });
        factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = dynamic_cast<Gtk::Box*>(item->get_child());
            if (!row) return;
            auto* check = dynamic_cast<Gtk::CheckButton*>(row->get_first_child());
            auto* label = check ? dynamic_cast<Gtk::Label*>(check->get_next_sibling()) : nullptr;
            if (!check || !label) return;
            const guint position = item->get_position();
            const auto r = find->previewRow(position);
            // The handler of the row's last binding goes before the tick is set.
            auto* old = static_cast<sigc::connection*>(row->get_data("toggled"));
            // Setting the tick emits toggled. A handler left from the earlier binding still holds
            // its old position and would include or exclude the wrong replacement. For the same
            // reason the new handler is connected only after the tick is set.
            if (old) old->disconnect();
            check->set_active(r.included);
            if (r.isFile) {
                label->set_markup("<b>" + escaped(r.title) + "</b>");
                row->set_margin_start(0);
                gtk_accessible_update_property(GTK_ACCESSIBLE(check->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                               valid(r.title).c_str(), -1);
            } else {
                label->set_markup("<span alpha=\"60%\">" + std::to_string(r.line) + "</span>  <s>" + escaped(r.title) +
                                  "</s>  →  " + escaped(r.after));
                row->set_margin_start(20);
                const std::string name = "第 " + std::to_string(r.line) + " 行：" + valid(r.after);
                gtk_accessible_update_property(GTK_ACCESSIBLE(check->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                               name.c_str(), -1);
            }
            auto* connection = new sigc::connection(check->signal_toggled().connect([this, check, position, r] {
                find->setIncluded(position, check->get_active());
                // Walks up from the row above to the nearest file row and swaps its item, which
                // binds it again. With files at 0 and 3, a tick at 5 looks at 4, then 3, and stops
                // there.
                if (!r.isFile) {
                    // The file row above shows the new count.
                    for (guint p = position; p-- > 0;) {
                        if (find->previewRow(p).isFile) {
                            previewRows->splice(p, 1, std::vector<Glib::ustring>(1));
                            break;
                        }
                    }
                    return;
                }
                // Every change of the file follows its tick.
                guint end = position + 1;
                while (end < find->previewRowCount() && !find->previewRow(end).isFile) ++end;
                // The range runs from the file row up to the next file row or the end: a file at 3
                // with changes at 4 to 6 gives end 7 and four items swapped. It includes the row
                // whose handler is running now, and binding that row again would replace the
                // handler in the middle of its call, so the swap waits for the main loop.
                Glib::signal_idle().connect_once([this, position, end] {
                    if (previewRows) previewRows->splice(position, end - position, std::vector<Glib::ustring>(end - position));
                });
            }));
            // The row owns the connection object: storing the next one, or destroying the row,
            // deletes it. Deleting it does not disconnect the handler, so bind does that itself.
            row->set_data("toggled", connection, [](gpointer data) { delete static_cast<sigc::connection*>(data); });
        });
        auto* previewList = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(previewRows), factory);
        setAccessibleLabel(*previewList, "替换预览");
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_vexpand(true);
        scroll->set_child(*previewList);
        content->append(*scroll);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
        auto* apply = Gtk::make_managed<Gtk::Button>("替换");
        apply->add_css_class("suggested-action");
        buttons->append(*cancel);
        buttons->append(*apply);
        content->append(*buttons);
        w.set_child(*content);
        cancel->signal_clicked().connect([this] { find->cancelReplace(); });
        apply->signal_clicked().connect([this] { find->applyReplace(); });
        // Closing the window counts as cancelling. Returning true stops GTK from destroying it on
        // its own; taking it down is left to closeReplacePreview.
        w.signal_close_request().connect(
            [this] {
                find->cancelReplace();
                return true;
            },
            false);
        w.set_default_widget(*apply);
        w.present();
        apply->grab_focus();
    }
};

SearchPanel::SearchPanel(std::shared_ptr<WorkspaceFind> find, Gtk::Window& parent)
    : impl_(std::make_unique<Impl>(*this, std::move(find), parent)) {
    // Done in the body, once impl_ exists, because the view methods the workflow may call use it.
    impl_->find->setView(this);
}

SearchPanel::~SearchPanel() {
    // The workflow must let go of the view before the widgets are destroyed, or a later result
    // would reach a dead panel.
    impl_->find->setView(nullptr);
    if (impl_->preview) impl_->preview->destroy();
}

Gtk::Widget& SearchPanel::widget() { return impl_->box; }

// The sidebar switches to the search before the field takes the keyboard. The old query is
// selected whole, so typing replaces it.
void SearchPanel::showAndFocus() {
    if (onShow) onShow();
    impl_->query.grab_focus();
    impl_->query.select_region(0, -1);
}

// Takes out the items in one splice; the workflow keeps the rows themselves.
void SearchPanel::resultsCleared() { impl_->rows->splice(0, impl_->rows->get_n_items(), {}); }

// The first index is not needed, since new rows go at the end of the list.
void SearchPanel::resultsAppended(size_t, size_t count) { append(impl_->rows, count); }

void SearchPanel::setStatus(const std::string& text, bool running) {
    impl_->status.set_text(valid(text));
    impl_->spinner.set_spinning(running);
    // The spinner is hidden as well as stopped, so it takes no room beside the status when idle.
    impl_->spinner.set_visible(running);
}

void SearchPanel::setError(const std::string& message) {
    impl_->error.set_text(valid(message));
    // An empty message means no error and removes the line from the layout.
    impl_->error.set_visible(!message.empty());
}

void SearchPanel::setReplaceEnabled(bool enabled) { impl_->replaceAll.set_sensitive(enabled); }

// Hides the button instead of greying it, as there is usually nothing to undo.
void SearchPanel::setUndoReplaceEnabled(bool enabled) { impl_->undoReplace.set_visible(enabled); }

// A preview still open is destroyed first, then buildPreview puts the new window in its place.
void SearchPanel::showReplacePreview() {
    if (impl_->preview) impl_->preview->destroy();
    impl_->buildPreview();
}

void SearchPanel::closeReplacePreview() {
    if (!impl_->preview) return;
    // Moving the window out leaves preview null at once, so a second call returns at the top. The
    // idle callback below has an empty body: it owns the window, which dies with it. It holds a
    // shared_ptr because a slot has to be copyable.
    auto window = std::move(impl_->preview);
    // A refresh still waiting from a file's tick checks this pointer and then does nothing.
    impl_->previewRows.reset();
    window->hide();
    // Destroyed once the click that closed it is over.
    Glib::signal_idle().connect_once([w = std::shared_ptr<Gtk::Window>(std::move(window))] {});
}

} // namespace kestro
