/*
 * Builds the window for choosing an article theme, with the themes on the left, a web preview on
 * the right, and a status line and buttons below. It makes no decisions itself: clicks, selections
 * and changes of dark mode go out through callbacks such as onCopy and onSelect, and the caller
 * answers with loadPreview, setStatus or setActionsEnabled. However the window is closed, onClosed
 * is called at most once. The flags at the end of the class keep apart a window that GTK destroys
 * itself and one that has to be destroyed here.
 */
#include "window/WechatPickerWindow.h"

#include "platform/gtk/GtkWebView.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>

namespace kestro {

// Reads a colour of three or six hex digits, with or without one leading # and with blanks around
// it, as red, green and blue from 0 to 1. Anything else, the empty text included, gives nullopt.
std::optional<std::array<double, 3>> colourFromHex(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string hex = text.substr(begin, end - begin);
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    for (char c : hex) {
        // Checking each digit first means stoul below cannot throw: by then the text is six hex
        // digits, at most ffffff.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // Short form: each digit is doubled, so #0af becomes 00aaff, which gives 0, 170/255 and 1. The
    // list of characters is complete before hex is overwritten, so reading hex here is sound.
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6) return std::nullopt;
    const unsigned long value = std::stoul(hex, nullptr, 16);
    return std::array<double, 3>{((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

namespace {

class PickerWindow final : public WechatPickerView, public std::enable_shared_from_this<PickerWindow> {
public:
    PickerWindow() {
        window_ = GTK_WINDOW(gtk_window_new());
        // Takes a reference of our own, so that window_ stays a valid object after
        // gtk_window_destroy, until the destructor gives it back.
        g_object_ref_sink(window_);
        gtk_window_set_title(window_, "微信公众号排版");
        gtk_window_set_default_size(window_, 960, 820);
        gtk_widget_set_size_request(GTK_WIDGET(window_), 780, 620);
        gtk_window_set_hide_on_close(window_, FALSE);

        auto* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_widget_set_margin_start(root, 14);
        gtk_widget_set_margin_end(root, 14);
        gtk_widget_set_margin_top(root, 12);
        gtk_widget_set_margin_bottom(root, 12);
        auto* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
        gtk_widget_set_vexpand(columns, TRUE);

        auto* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_widget_set_size_request(left, 268, -1);
        auto* listTitle = gtk_label_new("主题风格");
        gtk_label_set_xalign(GTK_LABEL(listTitle), 0);
        gtk_box_append(GTK_BOX(left), listTitle);
        list_ = GTK_LIST_BOX(gtk_list_box_new());
        gtk_list_box_set_selection_mode(list_, GTK_SELECTION_SINGLE);
        auto* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(list_));
        gtk_widget_set_vexpand(scroller, TRUE);
        gtk_box_append(GTK_BOX(left), scroller);

        auto* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_widget_set_hexpand(right, TRUE);
        auto* previewTitle = gtk_label_new("预览 · 375pt 手机宽度");
        gtk_label_set_xalign(GTK_LABEL(previewTitle), 0);
        gtk_box_append(GTK_BOX(right), previewTitle);
        preview_ = std::make_shared<GtkWebView>();
        // The preview is for looking at the article only, so scripts in the page do not run.
        preview_->disableDocumentScripts();
        preview_->setNavigationPolicy([](const NavigationAction& action) {
            // Only the picker's own loads; links in the article go nowhere.
            return action.userInitiated || action.newWindow ? NavigationDecision::Cancel : NavigationDecision::Allow;
        });
        auto* frame = gtk_frame_new(nullptr);
        gtk_frame_set_child(GTK_FRAME(frame), preview_->widget());
        gtk_widget_set_vexpand(frame, TRUE);
        gtk_box_append(GTK_BOX(right), frame);

        gtk_box_append(GTK_BOX(columns), left);
        gtk_box_append(GTK_BOX(columns), right);
        gtk_box_append(GTK_BOX(root), columns);

        auto* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
        status_ = GTK_LABEL(gtk_label_new(""));
        gtk_label_set_ellipsize(status_, PANGO_ELLIPSIZE_END);
        gtk_label_set_xalign(status_, 0);
        gtk_widget_set_hexpand(GTK_WIDGET(status_), TRUE);
        gtk_widget_add_css_class(GTK_WIDGET(status_), "caption");
        gtk_box_append(GTK_BOX(bottom), GTK_WIDGET(status_));
        copy_ = gtk_button_new_with_label("复制到剪贴板");
        save_ = gtk_button_new_with_label("另存为 HTML…");
        auto* cancel = gtk_button_new_with_label("取消");
        gtk_widget_add_css_class(copy_, "suggested-action");
        gtk_box_append(GTK_BOX(bottom), copy_);
        gtk_box_append(GTK_BOX(bottom), save_);
        gtk_box_append(GTK_BOX(bottom), cancel);
        gtk_box_append(GTK_BOX(root), bottom);
        gtk_window_set_child(window_, root);

        g_signal_connect(copy_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             auto* self = static_cast<PickerWindow*>(data);
                             if (self->onCopy) self->onCopy();
                         }),
                         this);
        g_signal_connect(save_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             auto* self = static_cast<PickerWindow*>(data);
                             if (self->onSave) self->onSave();
                         }),
                         this);
        g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             static_cast<PickerWindow*>(data)->close();
                         }),
                         this);
        g_signal_connect(list_, "row-selected", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                             auto* self = static_cast<PickerWindow*>(data);
                             // The signal also fires when selectRow changes the selection from
                             // code; suppress_ keeps that from being reported as the user's
                             // choice.
                             if (self->suppress_ || !self->onSelect) return;
                             // No row means the selection was cleared, reported as -1.
                             self->onSelect(row ? gtk_list_box_row_get_index(row) : -1);
                         }),
                         this);
        g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                             static_cast<PickerWindow*>(data)->reportClosed();
                             // FALSE lets GTK go on and destroy the window. reportClosed has by
                             // then set destroyed_, so neither close() nor the destructor destroys
                             // it a second time.
                             return FALSE;
                         }),
                         this);
        // The style manager is shared by the whole process and outlives this window, so the
        // handler's id is kept for the destructor.
        styleManagerHandler_ = g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                                                G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                                    auto* self = static_cast<PickerWindow*>(data);
                                                    if (self->onAppearanceChange) self->onAppearanceChange();
                                                }),
                                                this);
    }

    ~PickerWindow() override {
        // Without this a later switch between light and dark would call into a destroyed object.
        g_signal_handler_disconnect(adw_style_manager_get_default(), styleManagerHandler_);
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(list_, this);
        g_signal_handlers_disconnect_by_data(copy_, this);
        g_signal_handlers_disconnect_by_data(save_, this);
        // Only a picker dropped while its window is still open gets here with the flag unset. The
        // unref after it returns the reference taken in the constructor.
        if (!destroyed_) gtk_window_destroy(window_);
        g_object_unref(window_);
    }

    // Appends one row per theme in the given order. On an empty list the index passed to onSelect
    // is therefore the index in themes; rows from an earlier call are not removed.
    void showThemes(const std::vector<WechatThemeInfo>& themes) override {
        for (const auto& theme : themes) {
            auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
            gtk_widget_set_size_request(row, -1, 54);
            gtk_widget_set_margin_start(row, 8);
            gtk_widget_set_margin_end(row, 8);
            auto* swatch = gtk_drawing_area_new();
            gtk_widget_set_size_request(swatch, 22, 22);
            gtk_widget_set_valign(swatch, GTK_ALIGN_CENTER);
            // Drawing happens long after this loop, so the drawing area gets its own copy of the
            // colour, which the function given last deletes along with the area. Just the first
            // swatch of a theme is used.
            auto* colour = new std::optional<std::array<double, 3>>(
                theme.swatch.empty() ? std::nullopt : colourFromHex(theme.swatch.front()));
            gtk_drawing_area_set_draw_func(
                GTK_DRAWING_AREA(swatch),
                +[](GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer data) {
                    auto* c = static_cast<std::optional<std::array<double, 3>>*>(data);
                    const double r = 5;
                    // A rounded rectangle made of four quarter circles, clockwise from the top
                    // right; cairo joins them with straight lines. The half pixel puts the outline
                    // on whole pixels: at width 22 the path runs from 0.5 to 21.5, and the 1 wide
                    // line covers 0 to 1 and 21 to 22.
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, w - r - .5, r + .5, r, -G_PI / 2, 0);
                    cairo_arc(cr, w - r - .5, h - r - .5, r, 0, G_PI / 2);
                    cairo_arc(cr, r + .5, h - r - .5, r, G_PI / 2, G_PI);
                    cairo_arc(cr, r + .5, r + .5, r, G_PI, 3 * G_PI / 2);
                    cairo_close_path(cr);
                    if (*c) {
                        cairo_set_source_rgb(cr, (**c)[0], (**c)[1], (**c)[2]);
                    } else {
                        // A theme without a readable colour gets a half-transparent grey swatch.
                        cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.5);
                    }
                    // Keeps the path, which the stroke below needs for the outline.
                    cairo_fill_preserve(cr);
                    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
                    cairo_set_line_width(cr, 1);
                    cairo_stroke(cr);
                },
                colour, [](gpointer data) { delete static_cast<std::optional<std::array<double, 3>>*>(data); });
            auto* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
            gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
            auto* name = gtk_label_new(theme.name.c_str());
            gtk_label_set_xalign(GTK_LABEL(name), 0);
            gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
            gtk_widget_add_css_class(name, "heading");
            auto* desc = gtk_label_new(theme.desc.c_str());
            gtk_label_set_xalign(GTK_LABEL(desc), 0);
            gtk_label_set_ellipsize(GTK_LABEL(desc), PANGO_ELLIPSIZE_END);
            gtk_widget_add_css_class(desc, "dim-label");
            gtk_widget_add_css_class(desc, "caption");
            gtk_box_append(GTK_BOX(texts), name);
            gtk_box_append(GTK_BOX(texts), desc);
            gtk_box_append(GTK_BOX(row), swatch);
            gtk_box_append(GTK_BOX(row), texts);
            // The list box wraps the plain box in a row of its own, so indexes still count one per
            // theme.
            gtk_list_box_append(list_, row);
        }
    }

    void selectRow(int row) override {
        suppress_ = true;
        // An index outside the list, such as -1, finds no row, and selecting none clears the
        // selection. The signal is emitted during this call, so the flag is needed only around it.
        gtk_list_box_select_row(list_, gtk_list_box_get_row_at_index(list_, row));
        suppress_ = false;
    }
    void setStatus(const std::string& text) override { gtk_label_set_text(status_, text.c_str()); }
    void setActionsEnabled(bool enabled) override {
        gtk_widget_set_sensitive(copy_, enabled);
        gtk_widget_set_sensitive(save_, enabled);
    }
    void loadPreview(const std::string& page) override { preview_->loadHTML(page, ""); }
    void present() override { gtk_window_present(window_); }
    void close() override {
        if (destroyed_) return;
        // Set before the window is destroyed, so that a call to close() from within returns at
        // once.
        destroyed_ = true;
        gtk_window_destroy(window_);
        // gtk_window_destroy does not emit close-request, so the closing is reported here by hand.
        reportClosed();
    }

private:
    // Common end of both ways of closing; closedReported_ makes repeated calls harmless.
    void reportClosed() {
        if (closedReported_) return;
        closedReported_ = true;
        destroyed_ = true;
        // The callback is copied because it may clear onClosed or drop the last reference to this
        // picker while it runs. Nothing of the object may be touched after it.
        if (auto callback = onClosed) callback();
    }

    GtkWindow* window_ = nullptr;
    GtkListBox* list_ = nullptr;
    GtkLabel* status_ = nullptr;
    GtkWidget* copy_ = nullptr;
    GtkWidget* save_ = nullptr;
    std::shared_ptr<GtkWebView> preview_;
    gulong styleManagerHandler_ = 0;
    bool suppress_ = false;
    // True once the window is destroyed, or about to be by GTK after a close request.
    bool destroyed_ = false;
    bool closedReported_ = false;
};

} // namespace

std::shared_ptr<WechatPickerView> makeWechatPickerWindow() { return std::make_shared<PickerWindow>(); }

} // namespace kestro
