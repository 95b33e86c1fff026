/*
 * Shows a merge as rows of two read-only texts, with buttons and an editable result under each
 * conflict. The window decides nothing itself: clicks and typing go out through callbacks such as
 * onTakeOurs and onEdit, and new state comes back through showChunk(). show() builds the rows, and
 * a row's position in rows_ is the chunk index used in both directions. connect() has to run once
 * after construction, before the buttons do anything. Closing by the user reports a cancel, while
 * close() does not.
 */
#include "window/MergeWindow.h"

#include "sidebar/SidebarController.h"

#include <gtkmm.h>

#include <vector>

namespace kestro {

namespace {

using Kind = Merge3::Chunk::Kind;

// The C function takes a variable list of property and value pairs, and the -1 marks its end.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

std::string valid(const std::string& text) { return SidebarController::displayText(text); }

// A chunk's text without its last line break, as a text view shows it.
std::string shown(const std::string& text) {
    // Only one line break goes: "a\n\n" is shown as "a\n". A chunk that is just "\n" looks the
    // same as an empty one.
    std::string out = valid(text);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The class names must match those added in side(), addChunk() and showChunk(). The colours are
// mostly transparent, so the theme's own background shows through.
constexpr const char* css = R"css(
.kestro-merge-side { font-family: monospace; padding: 2px 6px; }
.kestro-merge-taken { background-color: alpha(#2ec27e, 0.18); }
.kestro-merge-conflict { background-color: alpha(#e01b24, 0.14); }
.kestro-merge-settled { background-color: alpha(#3584e4, 0.12); }
)css";

// Adds the provider once per process, however many merge windows are made. The flag is set only
// when a display exists, so a call without one leaves the next call free to try again.
void installStyle() {
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

class MergeWindow final : public MergeView, public std::enable_shared_from_this<MergeWindow> {
public:
    explicit MergeWindow(Gtk::Window& parent) {
        installStyle();
        window_.set_transient_for(parent);
        window_.set_modal(true);
        window_.set_default_size(1100, 720);
        window_.set_hide_on_close(false);

        auto* heads = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        // Equal halves here and in each row's pair of texts keep the captions above their columns.
        heads->set_homogeneous(true);
        heads->append(*Gtk::make_managed<Gtk::Label>("我的版本（编辑器中）"));
        heads->append(*Gtk::make_managed<Gtk::Label>("其他程序的版本"));

        chunksBox_.set_spacing(4);
        chunksBox_.set_margin(6);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_child(chunksBox_);
        scroll->set_vexpand(true);
        // With no sideways scrolling, the texts have to wrap to the window's width, and both
        // columns stay in view.
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        setAccessibleLabel(chunksBox_, "合并内容");

        summary_.set_xalign(0);
        summary_.set_hexpand(true);
        finish_.add_css_class("suggested-action");
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->append(summary_);
        buttons->append(cancel_);
        buttons->append(finish_);

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        content->set_margin(8);
        content->append(*heads);
        content->append(*scroll);
        content->append(*buttons);
        window_.set_child(*content);
    }

    // Kept out of the constructor because weak_from_this() is empty until make_shared has
    // finished. The handlers hold weak pointers, so the window's own signals do not keep it alive.
    void connect() {
        std::weak_ptr<MergeWindow> weak = weak_from_this();
        finish_.signal_clicked().connect([weak] {
            if (auto self = weak.lock(); self && self->onFinish) self->onFinish();
        });
        cancel_.signal_clicked().connect([weak] {
            if (auto self = weak.lock()) self->window_.close();
        });
        // The cancel button and the window's own close control both end up here. The callback is
        // copied and run from the idle loop, after the close has been handled, so it may release
        // this object. Returning false lets the close go ahead.
        window_.signal_close_request().connect(
            [weak] {
                auto self = weak.lock();
                if (self && self->onCancel) {
                    auto cancel = self->onCancel;
                    Glib::signal_idle().connect_once([cancel] { cancel(); });
                }
                return false;
            },
            false);
    }

    void show(const std::string& title, const std::vector<Merge3::Chunk>& chunks, const std::string& summary) override {
        window_.set_title(valid(title));
        // Set before the rows are built, because addChunk() reads this label back when it calls
        // showChunk().
        summary_.set_text(summary);
        while (auto* child = chunksBox_.get_first_child()) chunksBox_.remove(*child);
        // The rows point at widgets that were just removed, so they must go before new ones are
        // added.
        rows_.clear();
        for (size_t i = 0; i < chunks.size(); ++i) addChunk(i, chunks[i]);
        window_.present();
        // Focus goes to the first conflict; rows without one have no button.
        for (auto& row : rows_) {
            if (row.ours) {
                row.ours->grab_focus();
                break;
            }
        }
    }

    void showChunk(size_t index, const Merge3::Chunk& chunk, const std::string& summary) override {
        summary_.set_text(summary);
        // Rows without a conflict have no result field and are left alone, but the summary above
        // is updated in any case.
        if (index >= rows_.size() || !rows_[index].result) return;
        auto& row = rows_[index];
        row.state->set_text(chunk.resolution ? "已解决" : "冲突：请选择一边，或在下面编辑");
        if (chunk.resolution) row.frame->add_css_class("kestro-merge-settled");
        // If the user typed "abc" and the resolution is "abc\n", both sides compare as "abc" and
        // the buffer is not touched, so the cursor stays where it is.
        auto buffer = row.result->get_buffer();
        // Set only when a side was taken: the user's own typing stays as it is
        // (the field shows no last line break, the workflow adds it back).
        if (chunk.resolution && shown(std::string(buffer->get_text())) != shown(*chunk.resolution)) {
            // set_text() emits the changed signal before it returns. Without the flag, onEdit
            // would report this text as the user's typing.
            loading_ = true;
            buffer->set_text(shown(*chunk.resolution));
            loading_ = false;
        }
    }

    // Clearing onCancel first keeps the close handler from reporting a cancel.
    void close() override {
        onCancel = nullptr;
        window_.close();
    }

private:
    // The pointers do not own their widgets; the parents do, until show() removes them. The last
    // three are set together and only for a conflict, so a test of result covers state too.
    struct Row {
        Gtk::Widget* frame = nullptr;
        Gtk::Button* ours = nullptr;
        Gtk::Label* state = nullptr;
        Gtk::TextView* result = nullptr;
    };

    static Gtk::TextView* side(const std::string& text, const char* cls, const std::string& name) {
        auto* view = Gtk::make_managed<Gtk::TextView>();
        view->set_editable(false);
        view->set_cursor_visible(false);
        view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        view->set_hexpand(true);
        view->add_css_class("kestro-merge-side");
        if (cls) view->add_css_class(cls);
        view->get_buffer()->set_text(shown(text));
        setAccessibleLabel(*view, name);
        return view;
    }

    void addChunk(size_t index, const Merge3::Chunk& chunk) {
        Row row;
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        row.frame = box;
        auto* sides = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        sides->set_homogeneous(true);
        const bool conflict = chunk.kind == Kind::conflict;
        // A change from one side tints only that side: for Kind::theirs the left text stays plain
        // and the right one is marked as taken. A conflict tints both.
        const char* oursClass = conflict ? "kestro-merge-conflict"
                                : (chunk.kind == Kind::ours || chunk.kind == Kind::both) ? "kestro-merge-taken"
                                                                                          : nullptr;
        const char* theirsClass = conflict ? "kestro-merge-conflict"
                                  : (chunk.kind == Kind::theirs || chunk.kind == Kind::both) ? "kestro-merge-taken"
                                                                                              : nullptr;
        const std::string n = std::to_string(index + 1);
        sides->append(*side(chunk.ours, oursClass, "第 " + n + " 段，我的版本"));
        sides->append(*side(chunk.theirs, theirsClass, "第 " + n + " 段，其他程序的版本"));
        box->append(*sides);
        if (chunk.kind == Kind::ours || chunk.kind == Kind::theirs || chunk.kind == Kind::both) {
            auto* note = Gtk::make_managed<Gtk::Label>(chunk.kind == Kind::ours     ? "已采用我的修改"
                                                       : chunk.kind == Kind::theirs ? "已采用其他程序的修改"
                                                                                    : "双方相同的修改");
            note->set_xalign(0);
            note->add_css_class("dim-label");
            box->append(*note);
        }
        if (conflict) {
            auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row.state = Gtk::make_managed<Gtk::Label>();
            row.state->set_xalign(0);
            row.state->set_hexpand(true);
            auto* ours = Gtk::make_managed<Gtk::Button>("用我的");
            auto* theirs = Gtk::make_managed<Gtk::Button>("用对方的");
            setAccessibleLabel(*ours, "第 " + n + " 处冲突用我的");
            setAccessibleLabel(*theirs, "第 " + n + " 处冲突用对方的");
            row.ours = ours;
            controls->append(*row.state);
            controls->append(*ours);
            controls->append(*theirs);
            box->append(*controls);
            row.result = Gtk::make_managed<Gtk::TextView>();
            row.result->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
            row.result->add_css_class("kestro-merge-side");
            row.result->add_css_class("card");
            row.result->set_size_request(-1, 48);
            setAccessibleLabel(*row.result, "第 " + n + " 处冲突的合并结果");
            box->append(*row.result);
            std::weak_ptr<MergeWindow> weak = weak_from_this();
            ours->signal_clicked().connect([weak, index] {
                if (auto self = weak.lock(); self && self->onTakeOurs) self->onTakeOurs(index);
            });
            theirs->signal_clicked().connect([weak, index] {
                if (auto self = weak.lock(); self && self->onTakeTheirs) self->onTakeTheirs(index);
            });
            // The index is checked again because show() may have rebuilt rows_ with fewer entries.
            row.result->get_buffer()->signal_changed().connect([weak, index] {
                auto self = weak.lock();
                if (!self || self->loading_ || index >= self->rows_.size() || !self->onEdit) return;
                self->onEdit(index, self->rows_[index].result->get_buffer()->get_text());
            });
        }
        box->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        chunksBox_.append(*box);
        // The row must be stored before showChunk() runs, since that looks it up by index to fill
        // in the state and any resolution.
        rows_.push_back(row);
        if (conflict) showChunk(index, chunk, summary_.get_text());
    }

    Gtk::Window window_;
    Gtk::Box chunksBox_{Gtk::Orientation::VERTICAL};
    Gtk::Label summary_;
    Gtk::Button cancel_{"取消"};
    Gtk::Button finish_{"完成合并"};
    std::vector<Row> rows_;
    bool loading_ = false;
};

} // namespace

// The caller gets the only lasting strong reference, so dropping it destroys the window.
std::shared_ptr<MergeView> makeMergeWindow(Gtk::Window& parent) {
    auto window = std::make_shared<MergeWindow>(parent);
    window->connect();
    return window;
}

} // namespace kestro
