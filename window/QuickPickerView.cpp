/*
 * Shows a popover with a text entry and a list of results, and passes what the user does there to
 * a QuickPicker. Typed text goes to setQuery, arrow and page keys move the selection, and the
 * picker answers through onRowsChanged and onSelectionChanged, which redraw the list. The picker
 * pointer doubles as the open flag: show sets it, finish resets it, and the input handlers do
 * nothing without it. Closing, however it starts, ends in finish, which gives the keyboard back; a
 * chosen row runs only after that.
 */
#include "window/QuickPickerView.h"

#include "workflows/QuickPicker.h"

#include <gtkmm.h>

namespace kestro {

namespace {

constexpr int pickerWidth = 600;
constexpr int listHeight = 380;

// Names on disk need not be UTF-8: such a text is shown mended, unhighlighted.
std::string markupFor(const std::string& text, const std::vector<uint32_t>& positions) {
    // A zero byte inside the text fails this test too, because the length is passed explicitly.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return pickerMarkup(text, positions);
    gchar* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // The positions belong to the unmended text. A bad byte becomes the three bytes of U+FFFD, so
    // the old positions could mark the wrong characters here.
    std::string out = pickerMarkup(mended, {});
    g_free(mended);
    return out;
}

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    // The -1 ends the variadic list of properties; GTK would read on past the label without it.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

} // namespace

struct QuickPickerView::Impl {
    Gtk::Widget& parent;
    Gtk::Popover popover;
    Gtk::Box box{Gtk::Orientation::VERTICAL, 6};
    Gtk::Entry entry;
    Gtk::ScrolledWindow scroller;
    Gtk::ListBox list;
    std::shared_ptr<QuickPicker> picker;
    // Where the keys were before the picker opened; they go back there before a command runs.
    GtkWidget* previousFocus = nullptr;
    // True while show empties the entry, so that this change is not taken for a query by the new
    // picker.
    bool filling = false;

    explicit Impl(Gtk::Widget& p) : parent(p) {
        // set_parent attaches the popover outside the usual container children, so the destructor
        // has to undo it with unparent.
        popover.set_parent(parent);
        popover.set_has_arrow(false);
        popover.set_position(Gtk::PositionType::BOTTOM);
        popover.set_autohide(true);
        popover.add_css_class("kestro-quick-picker");
        box.set_margin(6);
        box.set_size_request(pickerWidth, -1);
        entry.set_hexpand(true);
        list.set_selection_mode(Gtk::SelectionMode::SINGLE);
        list.set_activate_on_single_click(true);
        list.add_css_class("navigation-sidebar");
        scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller.set_max_content_height(listHeight);
        // The popover is as tall as its rows need up to listHeight; beyond that the list scrolls.
        scroller.set_propagate_natural_height(true);
        scroller.set_child(list);
        box.append(entry);
        box.append(scroller);
        popover.set_child(box);

        entry.signal_changed().connect([this] {
            if (picker && !filling) picker->setQuery(entry.get_text());
        });
        entry.signal_activate().connect([this] {
            if (picker && picker->hasSelection()) acceptRow(picker->selected());
        });
        list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
            if (row && picker) acceptRow(static_cast<size_t>(row->get_index()));
        });
        auto keys = Gtk::EventControllerKey::create();
        // The popover sees the keys before the entry does, so the arrows move the selection while
        // the cursor stays in the text. Keys that return false go on to the entry and are typed as
        // usual.
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (!picker) return false;
                switch (keyval) {
                case GDK_KEY_Up: case GDK_KEY_KP_Up: picker->moveSelection(-1); return true;
                case GDK_KEY_Down: case GDK_KEY_KP_Down: picker->moveSelection(1); return true;
                case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: picker->movePage(-1); return true;
                case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: picker->movePage(1); return true;
                case GDK_KEY_Escape: close(); return true;
                default: return false;
                }
            },
            false);
        popover.add_controller(keys);
        // Autohide can close the popover without a call to close(), so the clean-up hangs on this
        // signal as well. finish may then run twice for one closing; the second run finds no
        // picker and returns.
        popover.signal_closed().connect([this] { finish(); });
    }

    ~Impl() {
        // The weak reference must go first, or the widget's end would later write into a destroyed
        // Impl. With the picker gone, a closed signal during unparent does nothing.
        forgetPreviousFocus();
        picker.reset();
        popover.unparent();
    }

    static void focusGone(gpointer data, GObject*) { static_cast<Impl*>(data)->previousFocus = nullptr; }

    // Must run before previousFocus is overwritten, since the weak reference is registered for
    // that very widget. After focusGone the pointer is null and there is nothing left to
    // unregister.
    void forgetPreviousFocus() {
        if (previousFocus) g_object_weak_unref(G_OBJECT(previousFocus), &Impl::focusGone, this);
        previousFocus = nullptr;
    }

    void show(std::shared_ptr<PickerSource> source) {
        // Opened over itself (Shift+Ctrl+P while quick open shows): the keys
        // still go back where they were before the first.
        auto* root = parent.get_root();
        auto* focus = root ? root->get_focus() : nullptr;
        if (focus && !focus->is_ancestor(popover)) {
            forgetPreviousFocus();
            previousFocus = GTK_WIDGET(focus->gobj());
            // The widget is watched, not owned: it may be destroyed while the picker is open, and
            // focusGone then clears the pointer.
            g_object_weak_ref(G_OBJECT(previousFocus), &Impl::focusGone, this);
        }
        // A picker already open is replaced without finish, so the noted focus survives.
        picker = std::make_shared<QuickPicker>(std::move(source));
        picker->onRowsChanged = [this] { fillRows(); };
        picker->onSelectionChanged = [this] { showSelection(); };
        const std::string name = picker->source().accessibleName();
        entry.set_placeholder_text(picker->source().placeholder());
        setAccessibleLabel(entry, name);
        setAccessibleLabel(list, name + "结果");
        // set_text emits changed at once if it removes text. An already empty entry emits nothing,
        // so fillRows is called directly below instead of waiting for the signal.
        filling = true;
        entry.set_text("");
        filling = false;
        fillRows();
        const int width = parent.get_width();
        // The anchor is one pixel in the middle near the top: for a parent 1000 wide it is at x
        // 500, y 8, and the popover opens below it.
        popover.set_pointing_to(Gdk::Rectangle(width / 2, 8, 1, 1));
        popover.popup();
        entry.grab_focus();
    }

    // The rows' widgets, made once and reused: a keystroke only sets their texts.
    struct RowWidgets {
        Gtk::ListBoxRow* row;
        Gtk::Label* title;
        Gtk::Label* detail;
        Gtk::Label* hint;
    };
    std::vector<RowWidgets> pool;

    // Grows the pool up to index i. Rows are only ever appended, to list and pool alike, so the
    // pool index, the list index and the picker's row index agree. The reference holds until the
    // pool grows again.
    RowWidgets& rowWidgets(size_t i) {
        while (pool.size() <= i) {
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            line->set_margin_top(3);
            line->set_margin_bottom(3);
            auto* title = Gtk::make_managed<Gtk::Label>();
            title->set_xalign(0);
            title->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            line->append(*title);
            auto* detail = Gtk::make_managed<Gtk::Label>();
            detail->set_xalign(0);
            detail->set_hexpand(true);
            detail->set_ellipsize(Pango::EllipsizeMode::START);
            detail->add_css_class("dim-label");
            line->append(*detail);
            auto* hint = Gtk::make_managed<Gtk::Label>();
            hint->add_css_class("dim-label");
            hint->add_css_class("caption");
            line->append(*hint);
            auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
            row->set_child(*line);
            // Clicking a row must not take the keyboard from the entry.
            row->set_focusable(false);
            list.append(*row);
            pool.push_back(RowWidgets{row, title, detail, hint});
        }
        return pool[i];
    }

    void fillRows() {
        // Without a picker there are no rows, and the loops below hide the whole pool.
        const auto& rows = picker ? picker->rows() : std::vector<PickerRow>{};
        for (size_t i = 0; i < rows.size(); ++i) {
            const PickerRow& r = rows[i];
            RowWidgets& w = rowWidgets(i);
            w.title->set_markup(markupFor(r.title, r.titleMatches));
            w.detail->set_markup(markupFor(r.detail, r.detailMatches));
            w.hint->set_text(r.hint);
            w.hint->set_visible(!r.hint.empty());
            setAccessibleLabel(*w.row, r.detail.empty() ? r.title : r.title + " — " + r.detail);
            w.row->set_visible(true);
        }
        // Surplus rows are hidden, not removed: going from 12 rows to 5 hides 5 to 11 for later
        // use.
        for (size_t i = rows.size(); i < pool.size(); ++i) pool[i].row->set_visible(false);
        // Fewer rows than before: the popover shrinks to them.
        if (popover.get_visible()) popover.present();
        showSelection();
    }

    void showSelection() {
        if (!picker || !picker->hasSelection()) return;
        auto* row = list.get_row_at_index(static_cast<int>(picker->selected()));
        if (!row) return;
        list.select_row(*row);
        // Keep the selected row in view.
        auto adjustment = scroller.get_vadjustment();
        double x = 0, y = 0;
        if (!row->translate_coordinates(list, 0, 0, x, y)) return;
        const double height = row->get_height();
        // Scrolls only as far as needed. With a page of 380 at value 0, a row at y 370 of height
        // 30 ends at 400, so the value becomes 20; a row above the view is put at its top.
        if (y < adjustment->get_value()) adjustment->set_value(y);
        else if (y + height > adjustment->get_value() + adjustment->get_page_size())
            adjustment->set_value(y + height - adjustment->get_page_size());
    }

    void acceptRow(size_t index) {
        auto running = picker;  // alive until the row has run
        // Closing comes first so that the focus is back in place when the row's command runs.
        close();
        if (running) running->acceptRow(index);
    }

    void close() {
        if (popover.get_visible()) popover.popdown();
        finish();
    }

    // The popover went away (Escape, a click outside, a row chosen): the keys go back.
    void finish() {
        if (!picker) return;
        // Reset before the focus moves, so that a nested call to finish returns at the top.
        picker.reset();
        fillRows();
        if (previousFocus) gtk_widget_grab_focus(previousFocus);
        forgetPreviousFocus();
    }
};

QuickPickerView::QuickPickerView(Gtk::Widget& parent) : impl_(std::make_unique<Impl>(parent)) {}
QuickPickerView::~QuickPickerView() = default;

void QuickPickerView::show(std::shared_ptr<PickerSource> source) { impl_->show(std::move(source)); }
void QuickPickerView::close() { impl_->close(); }
bool QuickPickerView::isOpen() const { return impl_->picker != nullptr; }

} // namespace kestro
