/*
 * Draws a status bar model's three texts as labels and keeps them current through the model's
 * single onChange slot. bind installs a callback that runs refresh, which copies all three texts
 * again; unbind, also run by the destructor, takes it out. The model is kept as a raw pointer,
 * followed only while the weak owner is still alive.
 */
#include "editor/gtk/StatusBarView.h"

#include "editor/StatusBarModel.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace kestro {

namespace {

// Secondary text in light follows the theme's foreground; dark uses fixed greys
// and the system blue, as the rest of the native chrome does.
constexpr const char* css = R"(
.kestro-status-bar { min-height: 24px; }
.kestro-status-bar label { font-size: 11px; color: alpha(@window_fg_color, 0.55); }
.kestro-status-bar label.kestro-source { font-weight: 500; color: @accent_color; }
.kestro-status-bar.kestro-dark label { color: #a1a1a6; }
.kestro-status-bar.kestro-dark label.kestro-source { color: #0a84ff; }
)";

void installStyleOnce() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    // Without a display the flag stays false, so the next view constructed tries again.
    if (!display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

} // namespace

StatusBarView::StatusBarView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12) {
    installStyleOnce();
    add_css_class("kestro-status-bar");
    set_size_request(-1, height);
    set_margin_start(12);
    set_margin_end(12);
    for (auto* label : {&statsLabel, &sourceLabel, &encodingLabel}) {
        label->set_single_line_mode(true);
        label->set_valign(Gtk::Align::CENTER);
    }
    sourceLabel.add_css_class("kestro-source");
    // The empty expanding box takes up the slack and pushes the encoding to the right edge.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    append(statsLabel);
    append(sourceLabel);
    append(*spacer);
    append(encodingLabel);
}

StatusBarView::~StatusBarView() { unbind(); }

void StatusBarView::bind(StatusBarModel& model, std::weak_ptr<void> owner) {
    unbind();
    model_ = &model;
    owner_ = std::move(owner);
    // If the owner has expired, unbind does not clear the callback; this token then keeps a
    // callback that outlives the view from touching it.
    std::weak_ptr<bool> alive = alive_;
    model.onChange = [this, alive] {
        if (!alive.expired()) refresh();
    };
    refresh();
}

void StatusBarView::unbind() {
    if (model_ && !owner_.expired()) model_->onChange = nullptr;
    model_ = nullptr;
    owner_.reset();
}

// The dark rule for the source label names one class more than the grey one, so its blue wins.
void StatusBarView::setDark(bool dark) {
    if (dark) {
        add_css_class("kestro-dark");
    } else {
        remove_css_class("kestro-dark");
    }
}

void StatusBarView::refresh() {
    if (!model_ || owner_.expired()) return;
    statsLabel.set_text(model_->statsText());
    encodingLabel.set_text(model_->encodingText());
    sourceLabel.set_text(model_->sourceText());
}

} // namespace kestro
