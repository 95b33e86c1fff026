/*
 * Builds the window that lists saved versions or deleted files beside read-only, coloured text. A
 * factory creates the object and then calls connect(), which ties the GTK signals to the
 * HistoryView callbacks. show() fills the list and selects the first row. Selecting a row reports
 * its index through onSelect, and showComparison() replaces the text on both sides. The buttons
 * report the selected row's index in the same way, so the indexes refer to the rows last given to
 * show().
 */
#include "window/HistoryWindow.h"

#include "sidebar/SidebarController.h"

#include <gtkmm.h>

namespace kestro {

namespace {

// The C call takes a variable list of property and value pairs, and the closing -1 marks its end.
void setAccessibleLabel(Gtk::Widget& widget, const char* label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

// Labels show undecodable bytes as U+FFFD, as the sidebar does.
std::string valid(const std::string& text) { return SidebarController::displayText(text); }

// Must be owned by a shared_ptr before connect() runs, because the signal handlers are built on
// weak_from_this().
class HistoryWindow final : public HistoryView, public std::enable_shared_from_this<HistoryWindow> {
public:
    HistoryWindow(Gtk::Window& parent, bool deletedFiles) {
        window_.set_transient_for(parent);
        window_.set_default_size(1000, 640);
        window_.set_hide_on_close(false);

        list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
        setAccessibleLabel(list_, "版本列表");
        auto* listScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        listScroll->set_child(list_);
        listScroll->set_size_request(240, -1);
        listScroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);

        // Each buffer has its own tag table, so both need the same names for showComparison() to
        // look up. Paragraph backgrounds colour the whole line while the char- tags colour only
        // characters, so a changed line can show both.
        for (auto* view : {&left_, &right_}) {
            view->set_editable(false);
            view->set_cursor_visible(false);
            view->set_monospace(true);
            view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
            view->set_hexpand(true);
            view->set_left_margin(6);
            auto buffer = view->get_buffer();
            buffer->create_tag("removed")->property_paragraph_background() = "#fbe3e4";
            buffer->create_tag("added")->property_paragraph_background() = "#e3f6e5";
            buffer->create_tag("gone")->property_paragraph_background() = "#eeeeee";
            buffer->create_tag("char-removed")->property_background() = "#f5a3a8";
            buffer->create_tag("char-added")->property_background() = "#93d9a0";
        }
        setAccessibleLabel(left_, "所选版本");
        setAccessibleLabel(right_, "当前文本");
        auto* sides = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 1);
        sides->append(left_);
        sides->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
        sides->append(right_);
        sides->set_homogeneous(false);
        // Both text views sit in one scroller, so the two sides scroll together.
        auto* diffScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        diffScroll->set_child(*sides);
        diffScroll->set_vexpand(true);
        diffScroll->set_hexpand(true);

        auto* heads = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        auto* leftHead = Gtk::make_managed<Gtk::Label>("所选版本");
        auto* rightHead = Gtk::make_managed<Gtk::Label>("当前文本");
        // The right side is hidden but still built, so showComparison() can fill both buffers
        // without asking which mode this is.
        if (deletedFiles) {
            // One side only: the last version of the document chosen.
            leftHead->set_text("最后的版本");
            setAccessibleLabel(left_, "最后的版本");
            setAccessibleLabel(list_, "已删除的文件");
            rightHead->set_visible(false);
            right_.set_visible(false);
            restore_.set_label("恢复到…");
            saveAs_.set_visible(false);
        }
        leftHead->set_hexpand(true);
        rightHead->set_hexpand(true);
        heads->append(*leftHead);
        heads->append(*rightHead);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        restore_.add_css_class("suggested-action");
        buttons->append(copy_);
        buttons->append(saveAs_);
        buttons->append(restore_);

        auto* right = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        right->append(*heads);
        right->append(*diffScroll);
        right->append(*buttons);
        right->set_margin(8);

        auto* paned = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
        paned->set_start_child(*listScroll);
        paned->set_end_child(*right);
        // Extra width goes to the text; the list keeps its own and cannot be dragged below its
        // minimum.
        paned->set_resize_start_child(false);
        paned->set_shrink_start_child(false);
        window_.set_child(*paned);
    }

    // Kept out of the constructor, where weak_from_this() is still empty. The handlers hold weak
    // pointers so that the window's own signals do not keep it alive.
    void connect() {
        std::weak_ptr<HistoryWindow> weak = weak_from_this();
        list_.signal_row_selected().connect([weak](Gtk::ListBoxRow* row) {
            auto self = weak.lock();
            // The row is null when the selection is cleared, and that is not reported.
            if (self && row && self->onSelect) self->onSelect(static_cast<size_t>(row->get_index()));
        });
        // Takes a pointer to the callback member and reads it at each click, so a callback may be
        // set after connect(). With no row selected the click does nothing; with the third
        // selected the callback gets 2.
        auto withRow = [weak](std::function<void(size_t)> HistoryView::*handler) {
            return [weak, handler] {
                auto self = weak.lock();
                if (!self) return;
                auto* row = self->list_.get_selected_row();
                auto& fn = (*self).*handler;
                if (row && fn) fn(static_cast<size_t>(row->get_index()));
            };
        };
        restore_.signal_clicked().connect(withRow(&HistoryView::onRestore));
        copy_.signal_clicked().connect(withRow(&HistoryView::onCopy));
        saveAs_.signal_clicked().connect(withRow(&HistoryView::onSaveAs));
        window_.signal_close_request().connect(
            [weak] {
                auto self = weak.lock();
                if (self && self->onClosed) {
                    // Copied so that the callback can still run if this object is gone by then. It
                    // waits for the idle loop because it may drop the last reference, which would
                    // destroy the window inside its own close signal.
                    auto closed = self->onClosed;
                    Glib::signal_idle().connect_once([closed] { closed(); });
                }
                // False lets the close go ahead.
                return false;
            },
            false);
    }

    void show(const std::string& title, const std::vector<HistoryRow>& rows) override {
        window_.set_title(valid(title));
        while (auto* child = list_.get_first_child()) list_.remove(*child);
        // Rows are appended in order, so a row's index in the list is its index in rows.
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            box->set_margin(6);
            if (!r.title.empty()) {
                auto* title = Gtk::make_managed<Gtk::Label>(valid(r.title));
                title->set_xalign(0);
                // A long title is shortened in the middle instead of forcing the list wider, since
                // the list has no horizontal scrolling.
                title->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
                title->add_css_class("heading");
                box->append(*title);
            }
            auto* when = Gtk::make_managed<Gtk::Label>(valid(r.when));
            when->set_xalign(0);
            auto* what = Gtk::make_managed<Gtk::Label>(
                valid(r.reason + (r.change.empty() ? "" : "  " + r.change) + (r.damaged ? "  （已损坏）" : "")));
            what->set_xalign(0);
            what->add_css_class("dim-label");
            box->append(*when);
            box->append(*what);
            list_.append(*box);
            const std::string name = (r.title.empty() ? "" : r.title + "，") + r.when + "，" + r.reason + (r.change.empty() ? "" : "，" + r.change);
            // append() wraps the box in a row of its own, and it is that row which takes the focus
            // and needs the spoken name.
            if (auto* row = list_.get_row_at_index(static_cast<int>(i))) setAccessibleLabel(*row, valid(name).c_str());
        }
        // This fires onSelect(0), so the callback must be set before show(). With no rows nothing
        // is selected, and the text views keep what they had.
        if (auto* first = list_.get_row_at_index(0)) list_.select_row(*first);
        window_.present();
        list_.grab_focus();
    }

    // Each case below puts once into each buffer, so a line missing on one side is matched by an
    // empty grey one there.
    void showComparison(const std::vector<DiffLine>& lines) override {
        auto leftBuffer = left_.get_buffer();
        auto rightBuffer = right_.get_buffer();
        leftBuffer->set_text("");
        rightBuffer->set_text("");
        auto put = [](const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text, const char* lineTag,
                      size_t from, size_t to, const char* charTag) {
            const std::string shown = valid(text);
            auto start = buffer->end();
            // Kept as a number because inserting text invalidates iterators.
            const int startOffset = start.get_offset();
            buffer->insert(buffer->end(), shown + "\n");
            if (lineTag) {
                // The range takes in the newline, so an empty line is coloured too: at offset 10
                // it covers 10 to 11.
                buffer->apply_tag_by_name(lineTag, buffer->get_iter_at_offset(startOffset), buffer->end());
            }
            // The range counts bytes of the raw text. If the shown text has another length, bytes
            // were replaced and the range no longer fits, so only the line colour remains. An
            // empty range gets no character colour.
            if (charTag && to > from && to <= text.size() && shown.size() == text.size()) {
                // The buffer counts characters, not bytes. In "版a" the bytes 3 to 4 become
                // characters 1 to 2; for a line starting at offset 10, the tag covers 11 to 12.
                const int a = static_cast<int>(g_utf8_pointer_to_offset(text.data(), text.data() + from));
                const int b = static_cast<int>(g_utf8_pointer_to_offset(text.data(), text.data() + to));
                buffer->apply_tag_by_name(charTag, buffer->get_iter_at_offset(startOffset + a),
                                          buffer->get_iter_at_offset(startOffset + b));
            }
        };
        for (const auto& line : lines) {
            switch (line.kind) {
            case DiffLine::Kind::same:
                put(leftBuffer, line.left, nullptr, 0, 0, nullptr);
                put(rightBuffer, line.right, nullptr, 0, 0, nullptr);
                break;
            case DiffLine::Kind::removed:
                put(leftBuffer, line.left, "removed", 0, 0, nullptr);
                put(rightBuffer, "", "gone", 0, 0, nullptr);
                break;
            case DiffLine::Kind::added:
                put(leftBuffer, "", "gone", 0, 0, nullptr);
                put(rightBuffer, line.right, "added", 0, 0, nullptr);
                break;
            case DiffLine::Kind::changed:
                put(leftBuffer, line.left, "removed", line.leftFrom, line.leftTo, "char-removed");
                put(rightBuffer, line.right, "added", line.rightFrom, line.rightTo, "char-added");
                break;
            }
        }
    }

    // Goes through the close request, as the title bar's button does, so onClosed is called here
    // too.
    void close() override { window_.close(); }

private:
    Gtk::Window window_;
    Gtk::ListBox list_;
    Gtk::TextView left_;
    Gtk::TextView right_;
    Gtk::Button restore_{"恢复此版本"};
    Gtk::Button copy_{"复制全部"};
    Gtk::Button saveAs_{"另存为…"};
};

} // namespace

// The caller must keep the returned pointer, as the handlers hold only weak ones.
std::shared_ptr<HistoryView> makeHistoryWindow(Gtk::Window& parent) {
    auto window = std::make_shared<HistoryWindow>(parent, false);
    window->connect();
    return window;
}

// The same class and callbacks, with the second side and the save button hidden.
std::shared_ptr<HistoryView> makeDeletedFilesWindow(Gtk::Window& parent) {
    auto window = std::make_shared<HistoryWindow>(parent, true);
    window->connect();
    return window;
}

} // namespace kestro
