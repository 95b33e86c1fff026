/*
 * Drives light and dark appearance through libadwaita's style manager. setMode() hands the choice
 * to the manager, and the manager's property notifications call the change handler, whether the
 * cause was the desktop or setMode() itself. isDark() reports what is in effect now, while
 * systemPrefersDark() reads the desktop setting separately, so it still answers when a mode is
 * forced. Construction also logs where the system preference comes from if the portal is
 * unavailable.
 */
#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/gtk/GtkServices.h"

#include <adwaita.h>

namespace kestro {

namespace {

class AdwAppearance final : public Appearance {
public:
    AdwAppearance() {
        // libadwaita has to be initialised before its style manager is used.
        adw_init();
        manager_ = adw_style_manager_get_default();
        reportSchemeSource();
        // The plus sign turns the captureless lambda into a plain C function pointer; the object
        // itself travels as the signal's data.
        auto changed = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto* self = static_cast<AdwAppearance*>(data);
            if (self->handler_) self->handler_();
        });
        darkSignal_ = g_signal_connect(manager_, "notify::dark", changed, this);
        // The toolkit's own colours (and so the system-derived palette) change
        // with the high-contrast preference too. libadwaita 1.2 has no accent
        // colour preference to follow.
        contrastSignal_ = g_signal_connect(manager_, "notify::high-contrast", changed, this);
    }
    ~AdwAppearance() override {
        // The default manager outlives this object, so a handler left connected would be called
        // with a dangling pointer.
        if (manager_ && darkSignal_) g_signal_handler_disconnect(manager_, darkSignal_);
        if (manager_ && contrastSignal_) g_signal_handler_disconnect(manager_, contrastSignal_);
    }

    void setMode(AppearanceMode mode) override {
        mode_ = mode;
        switch (mode) {
        case AppearanceMode::System: adw_style_manager_set_color_scheme(manager_, ADW_COLOR_SCHEME_DEFAULT); break;
        case AppearanceMode::Light: adw_style_manager_set_color_scheme(manager_, ADW_COLOR_SCHEME_FORCE_LIGHT); break;
        case AppearanceMode::Dark: adw_style_manager_set_color_scheme(manager_, ADW_COLOR_SCHEME_FORCE_DARK); break;
        }
    }
    AppearanceMode mode() const override { return mode_; }
    bool isDark() const override { return adw_style_manager_get_dark(manager_); }
    bool systemPrefersDark() const override {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return false;
        // The schema and the key are checked first because GSettings aborts the program when asked
        // for one that is not installed. TRUE extends the lookup to the parent sources.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema) return false;
        const bool hasKey = g_settings_schema_has_key(schema, "color-scheme");
        g_settings_schema_unref(schema);
        if (!hasKey) return false;
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        gchar* scheme = g_settings_get_string(settings, "color-scheme");
        const bool dark = scheme && g_str_equal(scheme, "prefer-dark");
        g_free(scheme);
        g_object_unref(settings);
        return dark;
    }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    // One line when "跟随系统" cannot hear the desktop through the settings
    // portal: where the preference comes from instead, if anywhere.
    void reportSchemeSource() const {
        // The variable counts as soon as it exists, whatever its value.
        const bool portalDisabled = g_getenv("ADW_DISABLE_PORTAL") != nullptr;
        if (!portalDisabled && sessionBusNameAvailable("org.freedesktop.portal.Desktop")) return;
        const char* why = portalDisabled ? "设置门户已停用（ADW_DISABLE_PORTAL）" : "没有设置门户（org.freedesktop.portal.Desktop）";
        if (adw_style_manager_get_system_supports_color_schemes(manager_)) {
            Log::info("[appearance] %@，跟随系统改读 GSettings 的 color-scheme", why);
        } else {
            Log::info("[appearance] %@，也读不到桌面的浅色/深色偏好：跟随系统时显示浅色", why);
        }
    }

    AdwStyleManager* manager_ = nullptr;
    gulong darkSignal_ = 0;
    gulong contrastSignal_ = 0;
    AppearanceMode mode_ = AppearanceMode::System;
    std::function<void()> handler_;
};

} // namespace

std::shared_ptr<Appearance> makeAdwAppearance() { return std::make_shared<AdwAppearance>(); }

} // namespace kestro
