/*
 * Builds the settings window from Adwaita rows and connects it to a SettingsWindowController. User
 * changes travel from a control's signal through guarded() to a controller handler, and the
 * resulting form comes back through onFormChange to showForm(), which copies it into the controls.
 * The loading flag breaks the loop between the two, since setting a control also emits its change
 * signal. The controls must all be built before showForm() first runs, and the form callback is
 * cleared before the window is destroyed. Closing hides the window, so the same widgets are shown
 * again next time.
 */
#include "settings/gtk/SettingsWindow.h"

#include "settings/NativeThemePalette.h"
#include "settings/SettingsWindowController.h"
#include "settings/ThemePreset.h"

#include <adwaita.h>
#include <gtkmm/window.h>

#include <array>
#include <string>
#include <vector>

namespace kestro {

namespace {

// The card size is repeated in the style sheet below as min-width and min-height; change both
// together.
constexpr int cardWidth = 108;
constexpr int cardHeight = 72;
constexpr int swatchHeight = 44;

// Names starting with @ are resolved by GTK from the current theme, so the cards follow its
// colours. The "tnum" feature gives digits equal width, which keeps a value from jittering while
// its slider moves.
constexpr const char* css = R"css(
.kestro-preset-card { min-width: 108px; min-height: 72px; padding: 0; border-radius: 8px;
  background-color: @card_bg_color; border: 1px solid alpha(currentColor, 0.15); }
.kestro-preset-card label { font-size: 11px; margin-bottom: 6px; }
.kestro-preset-card.selected { border: 2px solid @accent_color; }
.kestro-preset-card.selected label { color: @accent_color; }
.kestro-settings-value { font-feature-settings: "tnum"; min-width: 52px; }
)css";

void installStyle() {
    static bool installed = false;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display nothing is marked as installed, so a later call can still add the style.
    // Once added, it serves the whole display and must not be added again for another window.
    if (installed || !display) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so the one from creation is released.
    g_object_unref(provider);
}

// The opacity multiplies the colour's own alpha, so a translucent colour becomes fainter still.
void setSource(cairo_t* cr, const Color& c, double opacity) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity);
}

// Three text bars and one accent bar, as a page of text in small.
void drawPreviewLines(cairo_t* cr, double x, double y, double width, double height, const Color& text,
                      const Color& accent) {
    // Bar lengths are fractions of the width left after a margin of 6 on both sides. For a width
    // of 100 the bars are 54.56, 42.24 and 26.4 long, at 7, 14 and 21 below the top.
    const double lengths[] = {0.62, 0.48, 0.30};
    const double opacities[] = {0.9, 0.65, 0.4};
    for (int i = 0; i < 3; ++i) {
        setSource(cr, text, opacities[i]);
        cairo_rectangle(cr, x + 6, y + 7 + 7 * i, (width - 12) * lengths[i], 3);
        cairo_fill(cr);
    }
    setSource(cr, accent, 0.9);
    // The accent bar is 3 high and ends 5 above the bottom edge, whatever the height.
    cairo_rectangle(cr, x + 6, y + height - 5 - 3, 18, 3);
    cairo_fill(cr);
}

void drawSwatch(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    // The pointer leads into the static preset list, so it stays valid for every redraw.
    const auto* preset = static_cast<const ThemePreset*>(data);
    const double x = 1, y = 1, w = width - 2, h = height - 2, r = 6;
    // Four quarter arcs, clockwise from the top right corner, which cairo joins with straight
    // lines. Clipping to this outline lets the fills below be plain rectangles and still show
    // rounded corners.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    using NativeThemePalette::color;
    // Handled apart because a swatch holds a single set of colours, while this card needs a light
    // and a dark one.
    if (preset->id == "system") {
        // Half light, half dark: the look follows the desktop.
        setSource(cr, color("#ffffff"), 1);
        cairo_rectangle(cr, x, y, w / 2, h);
        cairo_fill(cr);
        drawPreviewLines(cr, x, y, w / 2, h, color("#1c1c1e"), color("#0084ff"));
        setSource(cr, color("#1e1e1e"), 1);
        cairo_rectangle(cr, x + w / 2, y, w / 2, h);
        cairo_fill(cr);
        drawPreviewLines(cr, x + w / 2, y, w / 2, h, color("#f5f5f7"), color("#0a84ff"));
        return;
    }
    const ThemePreset::Swatch swatch = preset->swatchHex();
    setSource(cr, color(swatch.bg), 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    drawPreviewLines(cr, x, y, w, h, color(swatch.text), color(swatch.accent));
}

// The rows of a pop-up's list: a label each, and the row named after it (the
// toolkit does not name a list's rows from what they show).
GtkListItemFactory* namedChoiceFactory() {
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    // Setup runs when a row widget is made, before it has an item, so the label starts out empty.
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
                         GtkWidget* label = gtk_label_new(nullptr);
                         gtk_label_set_xalign(GTK_LABEL(label), 0);
                         gtk_list_item_set_child(item, label);
                     }),
                     nullptr);
    // Bind runs whenever a row is given an item. List rows are reused, so both the text and the
    // accessible name have to be set here and not in setup.
    g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
                         auto* string = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                         GtkWidget* label = gtk_list_item_get_child(item);
                         const char* text = string ? gtk_string_object_get_string(string) : "";
                         gtk_label_set_text(GTK_LABEL(label), text);
                         // The label's parent is the row widget that a screen reader meets; naming
                         // the label alone would leave that row unnamed.
                         if (GtkWidget* row = gtk_widget_get_parent(label))
                             gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
                     }),
                     nullptr);
    return factory;
}

GtkWidget* valueLabel() {
    GtkWidget* label = gtk_label_new("");
    gtk_widget_add_css_class(label, "kestro-settings-value");
    gtk_widget_add_css_class(label, "numeric");
    // Right alignment keeps the end of the text in place when the number of digits changes.
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    return label;
}

GtkWidget* slider(double min, double max, double step) {
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max, step);
    // The scale's own number is switched off because a separate label shows the value with its
    // unit, in the controller's wording.
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_widget_set_size_request(scale, 180, -1);
    gtk_widget_set_valign(scale, GTK_ALIGN_CENTER);
    return scale;
}

} // namespace

// Signal handlers receive the address of this object as their data, so it must not move;
// SettingsWindow keeps it behind a unique_ptr. The widget pointers are borrowed from the widget
// tree, except for the window, which holds a reference of its own.
struct SettingsWindow::Impl {
    explicit Impl(std::shared_ptr<AppSettings> settings) : controller(std::move(settings)) {}

    SettingsWindowController controller;
    GtkWidget* window = nullptr;
    // Entries stay null if there are fewer presets than cards, which is why showForm() checks
    // them.
    std::array<GtkWidget*, SettingsForm::presetCount> cards{};
    GtkWidget* contentWidthRow = nullptr;
    GtkWidget* fontSizeScale = nullptr;
    GtkWidget* fontSizeValue = nullptr;
    GtkWidget* typewriterSwitch = nullptr;
    GtkWidget* spellCheckSwitch = nullptr;
    GtkWidget* remoteImagesSwitch = nullptr;
    GtkWidget* sourceWrapSwitch = nullptr;
    GtkWidget* autoSaveSwitch = nullptr;
    // The row is kept as well as its scale, because the whole row is hidden while autosave is off.
    GtkWidget* delayRow = nullptr;
    GtkWidget* delayScale = nullptr;
    GtkWidget* delayValue = nullptr;
    GtkWidget* encodingRow = nullptr;
    GtkWidget* keepHistorySwitch = nullptr;
    GtkWidget* historyIntervalRow = nullptr;
    GtkWidget* historyIntervalScale = nullptr;
    GtkWidget* historyIntervalValue = nullptr;
    GtkWidget* historyKeepRow = nullptr;
    GtkWidget* historyMaxSizeRow = nullptr;
    // Set while the form is copied into the controls, so that their change
    // signals do not write back.
    bool loading = false;

    template <typename F>
    void guarded(F fn) {
        // Drops signals caused by showForm() itself; without this check, filling the form would
        // write values back to the store.
        if (!loading) fn();
    }

    // The callback is a plain function pointer so that it fits into the object's data slot. It
    // cannot capture anything, so the Impl is handed to it as an argument.
    GtkWidget* switchRow(GtkWidget* group, const char* title, GtkWidget** out, void (*toggled)(Impl&, bool)) {
        GtkWidget* row = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
        GtkWidget* sw = gtk_switch_new();
        gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
        // The row's title is only drawn beside the switch; a screen reader needs it on the switch.
        gtk_accessible_update_property(GTK_ACCESSIBLE(sw), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), sw);
        // Makes a click anywhere on the row flip the switch.
        adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), sw);
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
        g_object_set_data(G_OBJECT(sw), "kestro-toggled", reinterpret_cast<gpointer>(toggled));
        // This notification fires for a change made in code as well as for a click, so the call
        // has to go through guarded().
        g_signal_connect(sw, "notify::active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             auto fn = reinterpret_cast<void (*)(Impl&, bool)>(
                                 g_object_get_data(object, "kestro-toggled"));
                             const bool on = gtk_switch_get_active(GTK_SWITCH(object));
                             self->guarded([&] { fn(*self, on); });
                         }),
                         this);
        *out = sw;
        return row;
    }

    GtkWidget* comboRow(GtkWidget* group, const char* title, const std::vector<const char*>& items,
                        void (*selected)(Impl&, int)) {
        GtkWidget* row = adw_combo_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
        std::vector<const char*> strings = items;
        // gtk_string_list_new() reads up to a null pointer, so the terminator is added to a local
        // copy of the items.
        strings.push_back(nullptr);
        GtkStringList* model = gtk_string_list_new(strings.data());
        adw_combo_row_set_model(ADW_COMBO_ROW(row), G_LIST_MODEL(model));
        // The row keeps its own reference to the model, and to the factory below, so the
        // references from creation are dropped.
        g_object_unref(model);
        // The row shows its value through the same list rows as its pop-up.
        GtkListItemFactory* choices = namedChoiceFactory();
        adw_combo_row_set_factory(ADW_COMBO_ROW(row), choices);
        g_object_unref(choices);
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
        g_object_set_data(G_OBJECT(row), "kestro-selected", reinterpret_cast<gpointer>(selected));
        // Connected after the model is set, so a selection that comes with the model does not
        // reach the handler as a user's choice.
        g_signal_connect(row, "notify::selected", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             auto fn = reinterpret_cast<void (*)(Impl&, int)>(
                                 g_object_get_data(object, "kestro-selected"));
                             const guint index = adw_combo_row_get_selected(ADW_COMBO_ROW(object));
                             // No selection becomes -1. The controller then saves its fallback for
                             // width and encoding and ignores the call for the two history limits.
                             self->guarded([&] { fn(*self, index == GTK_INVALID_LIST_POSITION ? -1 : int(index)); });
                         }),
                         this);
        return row;
    }

    GtkWidget* sliderRow(GtkWidget* group, const char* title, GtkWidget* scale, GtkWidget* value) {
        GtkWidget* row = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
        // The title is drawn beside the scale and not tied to it, so a screen reader needs the
        // name on the scale itself.
        gtk_accessible_update_property(GTK_ACCESSIBLE(scale), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_append(GTK_BOX(box), scale);
        gtk_box_append(GTK_BOX(box), value);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), box);
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
        return row;
    }

    GtkWidget* presetCards() {
        GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
        gtk_widget_set_halign(stack, GTK_ALIGN_START);
        GtkWidget* line = nullptr;
        const auto& presets = ThemePreset::all();
        // Bounded by both sizes, so a longer preset list cannot run past the card array.
        for (size_t i = 0; i < presets.size() && i < cards.size(); ++i) {
            // Starts a new line at positions 0, 3 and 6, so seven presets are laid out as three,
            // three and one.
            if (i % 3 == 0) {
                line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
                gtk_box_append(GTK_BOX(stack), line);
            }
            GtkWidget* card = gtk_button_new();
            gtk_widget_add_css_class(card, "kestro-preset-card");
            gtk_widget_set_size_request(card, cardWidth, cardHeight);
            gtk_widget_set_tooltip_text(card, presets[i].name.c_str());
            // A screen reader names the card by its preset, not by its drawing.
            gtk_accessible_update_property(GTK_ACCESSIBLE(card), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           ("主题：" + presets[i].name).c_str(), -1);
            GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
            GtkWidget* swatch = gtk_drawing_area_new();
            gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(swatch), swatchHeight);
            // The cast only satisfies the untyped data argument; drawSwatch() reads the preset as
            // const. No destroy function is given because the static list owns the preset.
            gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(swatch), drawSwatch,
                                           const_cast<ThemePreset*>(&presets[i]), nullptr);
            GtkWidget* name = gtk_label_new(presets[i].name.c_str());
            gtk_box_append(GTK_BOX(content), swatch);
            gtk_box_append(GTK_BOX(content), name);
            gtk_button_set_child(GTK_BUTTON(card), content);
            // The position is stored in the pointer value itself, so nothing is allocated.
            // Position 0 is stored as a null pointer and reads back as 0.
            g_object_set_data(G_OBJECT(card), "kestro-index", GSIZE_TO_POINTER(i));
            g_signal_connect(card, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                                 auto* self = static_cast<Impl*>(data);
                                 const size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "kestro-index"));
                                 // No guard is needed: showForm() changes the style and state of
                                 // cards but never clicks them.
                                 self->controller.presetClicked(index);
                             }),
                             this);
            gtk_box_append(GTK_BOX(line), card);
            cards[i] = card;
        }
        return stack;
    }

    // Creates the controls group by group, then connects the controller and fills them. showForm()
    // uses most of the widget pointers without a check, so a new control must be created before
    // the final two lines.
    void build() {
        installStyle();
        window = adw_preferences_window_new();
        // Takes a reference of its own, which the SettingsWindow destructor releases after
        // destroying the window.
        g_object_ref_sink(window);
        gtk_window_set_title(GTK_WINDOW(window), SettingsWindow::title);
        gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        // Closing hides the window instead of destroying it, so the stored widget pointers remain
        // valid and showWindow() can present it again.
        gtk_window_set_hide_on_close(GTK_WINDOW(window), TRUE);
        adw_preferences_window_set_search_enabled(ADW_PREFERENCES_WINDOW(window), FALSE);

        GtkEventController* shortcuts = gtk_shortcut_controller_new();
        // Global scope lets Escape work wherever the focus is in the window. It triggers the
        // normal close action, which hides the window because of the setting above.
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                              gtk_named_action_new("window.close")));
        gtk_widget_add_controller(window, shortcuts);

        GtkWidget* page = adw_preferences_page_new();
        adw_preferences_page_set_title(ADW_PREFERENCES_PAGE(page), "常规");

        GtkWidget* appearance = adw_preferences_group_new();
        adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(appearance), "外观");
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(appearance), presetCards());
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(appearance));
        // A group places plain widgets after its rows, so the rows under the
        // cards get a group of their own.
        GtkWidget* text = adw_preferences_group_new();
        // Both calls return the same static array, so the two iterators belong together.
        std::vector<const char*> widths(SettingsWindowController::contentWidthTitles().begin(),
                                        SettingsWindowController::contentWidthTitles().end());
        contentWidthRow = comboRow(text, "正文列宽", widths,
                                   [](Impl& self, int index) { self.controller.contentWidthSelected(index); });
        fontSizeScale = slider(SettingsWindowController::fontSizeMin, SettingsWindowController::fontSizeMax, 1);
        fontSizeValue = valueLabel();
        sliderRow(text, "正文字号", fontSizeScale, fontSizeValue);
        // Setting the scale from showForm() emits this signal too, hence the guard. The handler
        // receives the raw value and leaves rounding to whole pixels to the controller.
        g_signal_connect(fontSizeScale, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             self->guarded([&] { self->controller.fontSizeChanged(gtk_range_get_value(range)); });
                         }),
                         this);
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(text));

        GtkWidget* editing = adw_preferences_group_new();
        adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(editing), "编辑");
        // Passes the address of the field, so switchRow() fills in the switch that showForm()
        // later sets; the returned row is not needed here.
        switchRow(editing, "打字机滚动（光标垂直居中）", &typewriterSwitch,
                  [](Impl& self, bool on) { self.controller.typewriterToggled(on); });
        switchRow(editing, "拼写检查", &spellCheckSwitch,
                  [](Impl& self, bool on) { self.controller.spellCheckToggled(on); });
        switchRow(editing, "源码模式自动换行", &sourceWrapSwitch,
                  [](Impl& self, bool on) { self.controller.sourceWordWrapToggled(on); });
        switchRow(editing, "显示远程图片", &remoteImagesSwitch,
                  [](Impl& self, bool on) { self.controller.showRemoteImagesToggled(on); });
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(editing));

        GtkWidget* saving = adw_preferences_group_new();
        adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(saving), "保存");
        switchRow(saving, "自动保存", &autoSaveSwitch,
                  [](Impl& self, bool on) { self.controller.autoSaveToggled(on); });
        // A step of 0.001 s is one millisecond, the unit in which the delay is stored.
        delayScale = slider(SettingsWindowController::delayMinSeconds, SettingsWindowController::delayMaxSeconds, 0.001);
        delayValue = valueLabel();
        delayRow = sliderRow(saving, "自动保存延迟", delayScale, delayValue);
        g_signal_connect(delayScale, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             self->guarded([&] { self->controller.delayChanged(gtk_range_get_value(range)); });
                         }),
                         this);
        std::vector<const char*> encodings(SettingsWindowController::encodingTitles().begin(),
                                           SettingsWindowController::encodingTitles().end());
        encodingRow = comboRow(saving, "写盘编码", encodings,
                               [](Impl& self, int index) { self.controller.encodingSelected(index); });
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(saving));
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(historyGroup()));

        adw_preferences_window_add(ADW_PREFERENCES_WINDOW(window), ADW_PREFERENCES_PAGE(page));

        // Captures this, so the destructor clears it before the widgets go away.
        controller.onFormChange = [this] { showForm(); };
        // The controller computed its first form in its constructor, before this callback existed,
        // so the controls are filled once by hand.
        showForm();
    }

    // Called from build() before the first showForm(), as it creates the history controls that
    // showForm() fills.
    GtkWidget* historyGroup() {
        GtkWidget* group = adw_preferences_group_new();
        adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), "历史");
        switchRow(group, "保留版本历史", &keepHistorySwitch,
                  [](Impl& self, bool on) { self.controller.keepHistoryToggled(on); });
        historyIntervalScale = slider(SettingsWindowController::historyIntervalMin,
                                      SettingsWindowController::historyIntervalMax, 1);
        historyIntervalValue = valueLabel();
        // Kept so that showForm() can disable the row while history is off.
        historyIntervalRow = sliderRow(group, "保留版本间隔", historyIntervalScale, historyIntervalValue);
        g_signal_connect(historyIntervalScale, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             self->guarded([&] { self->controller.historyIntervalChanged(gtk_range_get_value(range)); });
                         }),
                         this);
        const auto& keep = SettingsWindowController::historyKeepTitles();
        historyKeepRow = comboRow(group, "保留时长", std::vector<const char*>(keep.begin(), keep.end()),
                                  [](Impl& self, int index) { self.controller.historyKeepSelected(index); });
        const auto& sizes = SettingsWindowController::historyMaxSizeTitles();
        historyMaxSizeRow = comboRow(group, "占用上限", std::vector<const char*>(sizes.begin(), sizes.end()),
                                     [](Impl& self, int index) { self.controller.historyMaxSizeSelected(index); });
        // This row is not stored and so is not disabled with the others: existing versions can
        // still be cleared after history has been switched off.
        GtkWidget* clearRow = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(clearRow), "全部文档的早先版本");
        GtkWidget* clear = gtk_button_new_with_label("清除历史…");
        gtk_widget_add_css_class(clear, "destructive-action");
        gtk_widget_set_valign(clear, GTK_ALIGN_CENTER);
        adw_action_row_add_suffix(ADW_ACTION_ROW(clearRow), clear);
        g_signal_connect(clear, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             // Clearing does not start here; the controller asks for confirmation
                             // first.
                             static_cast<Impl*>(data)->controller.clearHistoryClicked();
                         }),
                         this);
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), clearRow);
        return group;
    }

    // Copies the controller's form into the controls. It runs after build() and on every
    // onFormChange, so it must be harmless to repeat with the same values.
    void showForm() {
        if (!window) return;
        const SettingsForm& f = controller.form();
        // The setters below emit their signals before they return, so a plain flag around them is
        // enough to silence the handlers.
        loading = true;
        for (size_t i = 0; i < cards.size(); ++i) {
            if (!cards[i]) continue;
            if (f.cardSelected[i]) {
                gtk_widget_add_css_class(cards[i], "selected");
            } else {
                gtk_widget_remove_css_class(cards[i], "selected");
            }
            // The highlight is purely visual; the pressed state tells a screen reader which card
            // is selected.
            gtk_accessible_update_state(GTK_ACCESSIBLE(cards[i]), GTK_ACCESSIBLE_STATE_PRESSED,
                                        f.cardSelected[i] ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
        }
        adw_combo_row_set_selected(ADW_COMBO_ROW(contentWidthRow), guint(f.contentWidthIndex));
        gtk_range_set_value(GTK_RANGE(fontSizeScale), f.fontSize);
        gtk_label_set_text(GTK_LABEL(fontSizeValue), f.fontSizeText.c_str());
        gtk_switch_set_active(GTK_SWITCH(typewriterSwitch), f.typewriter);
        gtk_switch_set_active(GTK_SWITCH(spellCheckSwitch), f.spellCheck);
        gtk_switch_set_active(GTK_SWITCH(sourceWrapSwitch), f.sourceWordWrap);
        gtk_switch_set_active(GTK_SWITCH(remoteImagesSwitch), f.showRemoteImages);
        gtk_switch_set_active(GTK_SWITCH(autoSaveSwitch), f.autoSave);
        // A scale limits what it is given to its own range, so a stored delay above 60 s would sit
        // at the end. The loading flag keeps that limited value from being written back.
        gtk_range_set_value(GTK_RANGE(delayScale), f.delaySeconds);
        gtk_label_set_text(GTK_LABEL(delayValue), f.delayText.c_str());
        // The delay row disappears while autosave is off, whereas the history rows below stay
        // visible and are greyed out.
        gtk_widget_set_visible(delayRow, f.delayVisible);
        adw_combo_row_set_selected(ADW_COMBO_ROW(encodingRow), guint(f.encodingIndex));
        gtk_switch_set_active(GTK_SWITCH(keepHistorySwitch), f.keepHistory);
        gtk_range_set_value(GTK_RANGE(historyIntervalScale), f.historyInterval);
        gtk_label_set_text(GTK_LABEL(historyIntervalValue), f.historyIntervalText.c_str());
        adw_combo_row_set_selected(ADW_COMBO_ROW(historyKeepRow), guint(f.historyKeepIndex));
        adw_combo_row_set_selected(ADW_COMBO_ROW(historyMaxSizeRow), guint(f.historyMaxSizeIndex));
        for (GtkWidget* row : {historyIntervalRow, historyKeepRow, historyMaxSizeRow})
            gtk_widget_set_sensitive(row, f.keepHistory);
        // Reset last; if it stayed set, guarded() would ignore what the user does from then on.
        loading = false;
    }
};

SettingsWindow::SettingsWindow(std::shared_ptr<AppSettings> settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {
    // Built as a second step, once the Impl has its final address, because the signal handlers
    // store that address.
    impl_->build();
}

SettingsWindow::~SettingsWindow() {
    // Cleared first so that a settings change during teardown cannot reach destroyed widgets. The
    // controller lives until impl_ is released, after this body.
    impl_->controller.onFormChange = nullptr;
    if (impl_->window) {
        // Destroying takes the window off the screen and drops the toolkit's reference; the unref
        // then gives back the one taken in build().
        gtk_window_destroy(GTK_WINDOW(impl_->window));
        g_object_unref(impl_->window);
    }
}

SettingsWindowController& SettingsWindow::controller() { return impl_->controller; }

void SettingsWindow::showWindow(Gtk::Window* parent) {
    // Refreshes the form before the window appears, so it opens with the current settings.
    impl_->controller.loadValues();
    // With no parent, a parent set by an earlier call stays in place.
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(impl_->window), parent->gobj());
    gtk_window_present(GTK_WINDOW(impl_->window));
}

} // namespace kestro
