#include "platform/gtk/GtkWebView.h"

#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/StartupStyle.h"
#include "platform/gtk/GtkServices.h"
#include "platform/gtk/LocalImageScheme.h"

#include <nlohmann/json.hpp>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestro {

struct GtkWebView::Impl {
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    MessageHandler messageHandler;
    std::function<void()> terminationHandler;
    PolicyHandler policy;
    NavigationHandler navigationHandler;
    FilesDroppedHandler dropHandler;
    std::vector<gulong> signalIds;
    GtkWidget* offscreenWindow = nullptr;
    WebKitUserStyleSheet* startupStyle = nullptr;
    bool transparent = false;
    // Device pixels per view pixel, once a zoom asked for sizes in device pixels.
    int deviceScale = 1;
};

namespace {

// Async WebKit calls may finish after the view object is gone: they hold the
// Impl weakly and do nothing then.
template <typename Payload>
struct AsyncCall {
    std::weak_ptr<GtkWebView::Impl> owner;
    Payload done;
};

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    if (!impl->messageHandler || !value) return;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return;
    // Benchmarks: the size of each message as it crossed from the page.
    static const bool traceBridge = std::getenv("KESTRO_TEST_TRACE_BRIDGE") != nullptr;
    if (traceBridge) {
        std::printf("bridge %zu %.*s\n", std::strlen(text), std::getenv("KESTRO_TEST_TRACE_BRIDGE")[0] == 'v' ? 4000 : 48, text);
        std::fflush(stdout);
    }
    auto parsed = parseJsonText(text);
    g_free(text);
    if (!parsed) return;
    impl->messageHandler(*parsed);
}

// The pages never show dialogs of their own (alert, confirm, prompt): a dialog
// inside a page has to be torn down with the view when the window closes, and
// a page dialog is also what a hostile document would use to look like us.
// Questions go through native alerts instead; here every page dialog is
// answered at once as declined.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    default: break;
    }
    Log::info("[web] page dialog declined");
    return TRUE;
}

void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    if (impl->terminationHandler) impl->terminationHandler();
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses keep WebKit's default handling
    }
    if (!impl->policy) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    NavigationAction request;
    if (WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action)) {
        if (const char* uri = webkit_uri_request_get_uri(uriRequest)) request.url = uri;
    }
    request.userInitiated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    request.mainFrame = true;
    if (const char* current = webkit_web_view_get_uri(view)) request.currentURL = current;
    if (impl->policy(request) == NavigationDecision::Allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    if (!impl->navigationHandler) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string detail = uri ? uri : "";
    switch (event) {
    case WEBKIT_LOAD_STARTED: impl->navigationHandler(NavigationEvent::Started, detail); break;
    case WEBKIT_LOAD_COMMITTED: impl->navigationHandler(NavigationEvent::Committed, detail); break;
    case WEBKIT_LOAD_FINISHED: impl->navigationHandler(NavigationEvent::Finished, detail); break;
    default: break;
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, char*, GError* error, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    if (impl->navigationHandler) {
        const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
        impl->navigationHandler(provisional ? NavigationEvent::FailedProvisional : NavigationEvent::Failed,
                                error && error->message ? error->message : "");
    }
    return FALSE;
}

// The local files of a dropped list; web addresses in a URI list are not files.
std::vector<std::string> fileURLsOf(const GValue* value) {
    std::vector<std::string> urls;
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return urls;
    for (GSList* l = static_cast<GSList*>(g_value_get_boxed(value)); l; l = l->next) {
        GFile* file = G_FILE(l->data);
        if (!g_file_has_uri_scheme(file, "file")) continue;
        if (char* uri = g_file_get_uri(file)) {
            urls.emplace_back(uri);
            g_free(uri);
        }
    }
    return urls;
}

gboolean onDropAccept(GtkDropTarget* target, GdkDrop* drop, gpointer) {
    // Drags that start inside the program (text or images moved within the page)
    // stay the page's business.
    if (gdk_drop_get_drag(drop)) return FALSE;
    return gdk_content_formats_match(gtk_drop_target_get_formats(target), gdk_drop_get_formats(drop));
}

// A URI list without local files (a link dragged from a browser) goes to the page.
void onDropValue(GtkDropTarget* target, GParamSpec*, gpointer) {
    const GValue* value = gtk_drop_target_get_value(target);
    if (value && fileURLsOf(value).empty()) gtk_drop_target_reject(target);
}

gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
    auto* impl = static_cast<GtkWebView::Impl*>(data);
    auto urls = fileURLsOf(value);
    if (urls.empty()) return FALSE;
    if (impl->dropHandler) impl->dropHandler(urls);
    return TRUE;
}

} // namespace

std::vector<std::string> GtkWebView::spellCheckingLanguages() {
    // enchant-2 finds hunspell's dictionaries here (and in the user's own folders).
    auto hasDictionary = [](const std::string& language) {
        for (const char* dir : {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"}) {
            if (g_file_test((std::string(dir) + "/" + language + ".dic").c_str(), G_FILE_TEST_EXISTS)) return true;
        }
        return false;
    };
    std::vector<std::string> languages;
    for (const char* const* name = g_get_language_names(); name && *name; ++name) {
        // "de_DE.UTF-8@euro" → "de_DE"; "C" and bare "de" have no dictionary file name.
        std::string language(*name);
        language = language.substr(0, language.find_first_of(".@"));
        if (language.size() < 5 || language[2] != '_') continue;
        if (hasDictionary(language)) languages.push_back(language);
        break;
    }
    if (std::find(languages.begin(), languages.end(), "en_US") == languages.end()) languages.push_back("en_US");
    return languages;
}

void GtkWebView::setSpellChecking(bool enabled) {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (enabled) {
        static bool languagesSet = false;
        if (!languagesSet) {
            languagesSet = true;
            const auto languages = spellCheckingLanguages();
            std::vector<const char*> names;
            for (const auto& l : languages) names.push_back(l.c_str());
            names.push_back(nullptr);
            webkit_web_context_set_spell_checking_languages(context, names.data());
        }
    }
    webkit_web_context_set_spell_checking_enabled(context, enabled);
}

GtkWebView::GtkWebView() : impl_(std::make_shared<Impl>()) {
    impl_->contentManager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(impl_->contentManager, "bridge", nullptr);
    g_signal_connect(impl_->contentManager, "script-message-received::bridge", G_CALLBACK(onScriptMessage), impl_.get());

    impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", impl_->contentManager, nullptr));
    g_object_ref_sink(impl_->view);

    WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
    // A page reads no other file than its own resources: document pictures come
    // through the kestro-image scheme, which checks where each one really lies.
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    LocalImageScheme::ensureRegistered();
    webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTRO_WEB_INSPECTOR") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    g_signal_connect(impl_->view, "web-process-terminated", G_CALLBACK(onTerminated), impl_.get());
    g_signal_connect(impl_->view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
    g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(onDecidePolicy), impl_.get());
    g_signal_connect(impl_->view, "load-changed", G_CALLBACK(onLoadChanged), impl_.get());
    g_signal_connect(impl_->view, "load-failed", G_CALLBACK(onLoadFailed), impl_.get());

    // Take drops of local files from other programs before the page sees them.
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    gtk_drop_target_set_preload(drop, TRUE);
    g_signal_connect(drop, "accept", G_CALLBACK(onDropAccept), nullptr);
    g_signal_connect(drop, "notify::value", G_CALLBACK(onDropValue), nullptr);
    g_signal_connect(drop, "drop", G_CALLBACK(onDrop), impl_.get());
    gtk_widget_add_controller(GTK_WIDGET(impl_->view), GTK_EVENT_CONTROLLER(drop));
}

GtkWebView::~GtkWebView() {
    if (impl_->offscreenWindow) {
        gtk_window_destroy(GTK_WINDOW(impl_->offscreenWindow));
        impl_->offscreenWindow = nullptr;
    }
    g_signal_handlers_disconnect_by_data(impl_->contentManager, impl_.get());
    g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
    webkit_user_content_manager_unregister_script_message_handler(impl_->contentManager, "bridge", nullptr);
    if (impl_->startupStyle) webkit_user_style_sheet_unref(impl_->startupStyle);
    g_object_unref(impl_->view);
    g_object_unref(impl_->contentManager);
}

GtkWidget* GtkWebView::widget() const { return GTK_WIDGET(impl_->view); }

void GtkWebView::setTransparentBackground() {
    GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(impl_->view, &transparent);
    impl_->transparent = true;
}

void GtkWebView::setStartupColors(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars,
                                  bool dark) {
    GdkRGBA background;
    if (!impl_->transparent && gdk_rgba_parse(&background, backgroundHex.c_str())) {
        // The view paints this until the page's first frame: no white flash.
        background.alpha = 1.0;
        webkit_web_view_set_background_color(impl_->view, &background);
    }
    if (impl_->startupStyle) {
        webkit_user_content_manager_remove_style_sheet(impl_->contentManager, impl_->startupStyle);
        webkit_user_style_sheet_unref(impl_->startupStyle);
    }
    // An author-level sheet, so the page's own rules and its inline theme take
    // their usual places around it; WebKit applies it to the page shown now too.
    const std::string css = StartupStyle::css(backgroundHex, cssVars, dark);
    impl_->startupStyle = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(impl_->contentManager, impl_->startupStyle);
}

void GtkWebView::setZoom(double factor) {
    if (!(factor > 0)) return;
    // On a screen drawn at several device pixels per pixel the engine already
    // draws (and snapshots) that much finer: the page is zoomed, and the view
    // sized, by what is left.
    impl_->deviceScale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(impl_->view)));
    webkit_web_view_set_zoom_level(impl_->view, factor / impl_->deviceScale);
}

void GtkWebView::disableDocumentScripts() {
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(impl_->view), FALSE);
}

namespace {
// Window systems refuse very tall windows; the page's layout width is what
// matters for rendering (snapshots and prints cover the whole document).
constexpr int maxWindowHeight = 8192;
} // namespace

void GtkWebView::resize(int width, int height) {
    // Rounded up: a snapshot is never shorter than asked for.
    const int scale = impl_->deviceScale;
    const int w = (width + scale - 1) / scale;
    const int h = std::clamp((height + scale - 1) / scale, 1, maxWindowHeight);
    gtk_widget_set_size_request(GTK_WIDGET(impl_->view), w, h);
    if (impl_->offscreenWindow) gtk_window_set_default_size(GTK_WINDOW(impl_->offscreenWindow), w, h);
}

std::shared_ptr<GtkWebView> GtkWebView::makeOffscreen(int width, int height) {
    auto view = std::make_shared<GtkWebView>();
    view->disableDocumentScripts();
    GtkWidget* window = gtk_window_new();
    g_object_ref_sink(window);
    gtk_window_set_title(GTK_WINDOW(window), "Kestro");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_visible(GTK_WINDOW(window), FALSE);
    gtk_widget_set_focusable(window, FALSE);
    gtk_widget_set_can_target(window, FALSE);
    gtk_widget_set_opacity(window, 0.0);
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    view->impl_->offscreenWindow = window;
    view->resize(width, height);
    // Mapped so that the engine lays the page out at the window's size; the
    // window is transparent and takes no input.
    gtk_widget_set_visible(window, TRUE);
    g_object_unref(window);  // the toplevel list keeps it until gtk_window_destroy
    return view;
}

void GtkWebView::executeEditingCommand(const char* command) {
    webkit_web_view_execute_editing_command(impl_->view, command);
}

void GtkWebView::loadFile(const std::string& path, const std::string&) {
    // WebKitGTK has no per-load grant; the page gets its own folder's files only.
    webkit_web_view_load_uri(impl_->view, fileURIForPath(path).c_str());
}

void GtkWebView::loadHTML(const std::string& html, const std::string& baseURL) {
    webkit_web_view_load_html(impl_->view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebView::reload() { webkit_web_view_reload(impl_->view); }

void GtkWebView::evaluate(const std::string& script, ScriptCallback done) {
    auto* call = new AsyncCall<ScriptCallback>{impl_, std::move(done)};
    webkit_web_view_evaluate_javascript(
        impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<AsyncCall<ScriptCallback>> call(static_cast<AsyncCall<ScriptCallback>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            ScriptResult out;
            if (error) {
                out.error = error->message ? error->message : "script error";
                g_error_free(error);
            } else if (value) {
                if (char* json = jsc_value_to_json(value, 0)) {
                    out.json = json;
                    g_free(json);
                }
            }
            if (value) g_object_unref(value);
            if (call->done && !call->owner.expired()) call->done(out);
        },
        call);
}

void GtkWebView::setMessageHandler(MessageHandler handler) { impl_->messageHandler = std::move(handler); }
void GtkWebView::setTerminationHandler(std::function<void()> handler) { impl_->terminationHandler = std::move(handler); }
void GtkWebView::setNavigationPolicy(PolicyHandler handler) { impl_->policy = std::move(handler); }
void GtkWebView::setNavigationHandler(NavigationHandler handler) { impl_->navigationHandler = std::move(handler); }
void GtkWebView::setFilesDroppedHandler(FilesDroppedHandler handler) { impl_->dropHandler = std::move(handler); }

void GtkWebView::snapshot(std::function<void(std::optional<RGBAImage>, std::string)> done) {
    using Done = std::function<void(std::optional<RGBAImage>, std::string)>;
    auto* call = new AsyncCall<Done>{impl_, std::move(done)};
    // An export view is always sized to exactly what is taken (the page, or one
    // strip of a long one): its visible region is the picture, and the engine
    // never draws more than that. Other views give their whole document.
    const WebKitSnapshotRegion region =
        impl_->offscreenWindow ? WEBKIT_SNAPSHOT_REGION_VISIBLE : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
    webkit_web_view_get_snapshot(
        impl_->view, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<AsyncCall<Done>> call(static_cast<AsyncCall<Done>*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (call->owner.expired()) {
                if (texture) g_object_unref(texture);
                if (error) g_error_free(error);
                return;
            }
            if (!texture) {
                std::string message = error && error->message ? error->message : "snapshot failed";
                if (error) g_error_free(error);
                call->done(std::nullopt, message);
                return;
            }
            RGBAImage image;
            image.width = gdk_texture_get_width(texture);
            image.height = gdk_texture_get_height(texture);
            const size_t stride = static_cast<size_t>(image.width) * 4;
            image.pixels.resize(stride * static_cast<size_t>(image.height));
            // GDK_MEMORY_DEFAULT: B8G8R8A8 premultiplied, turned into
            // straight RGBA in place (one copy of the pixels, not two).
            gdk_texture_download(texture, image.pixels.data(), stride);
            g_object_unref(texture);
            uint8_t* p = image.pixels.data();
            for (size_t i = 0; i < image.pixels.size(); i += 4) {
                const uint8_t a = p[i + 3];
                auto unpremultiply = [a](uint8_t c) -> uint8_t {
                    return a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a));
                };
                const uint8_t b = p[i];
                p[i] = unpremultiply(p[i + 2]);
                p[i + 1] = unpremultiply(p[i + 1]);
                p[i + 2] = unpremultiply(b);
            }
            call->done(std::move(image), {});
        },
        call);
}

namespace {

// The printer that writes files adds its output file to the desktop's
// recent-files list once the job is done, after asking the file's type in the
// background. That file is our temporary one, renamed away by then, and never
// something the user chose: the entry is taken out as soon as it shows up.
// The list is written a quarter of a second after each change, so looking
// every 25 ms removes the entry before it is ever written.
struct PrintedFileWatch {
    std::string uri;
    gint64 deadline = G_MAXINT64;  // until the job is done, then a little longer
};

void forgetPrintedFile(const std::shared_ptr<PrintedFileWatch>& watch) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 25,
        +[](gpointer data) -> gboolean {
            auto& watch = *static_cast<std::shared_ptr<PrintedFileWatch>*>(data);
            if (gtk_recent_manager_remove_item(gtk_recent_manager_get_default(), watch->uri.c_str(), nullptr)) {
                return G_SOURCE_REMOVE;
            }
            return g_get_monotonic_time() < watch->deadline ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PrintedFileWatch>(watch),
        +[](gpointer data) { delete static_cast<std::shared_ptr<PrintedFileWatch>*>(data); });
}

struct PrintJob {
    std::weak_ptr<GtkWebView::Impl> owner;
    std::function<void(bool, std::string)> done;
    std::string failure;
    std::shared_ptr<PrintedFileWatch> printedFile;
};

} // namespace

namespace {

// The printer that writes files. Its display name is translated ("打印到文件"
// under Chinese), so it is recognised by its backend instead.
bool isFilePrinter(GtkPrinter* printer) {
    GtkPrintBackend* backend = gtk_printer_get_backend(printer);
    return backend && std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") == 0;
}

struct PrinterSearch {
    std::string found;
    std::function<void(std::string)> done;
};

std::string& cachedFilePrinter() {
    static std::string name;
    return name;
}

void findFilePrinter(std::function<void(std::string)> done) {
    if (!cachedFilePrinter().empty()) {
        done(cachedFilePrinter());
        return;
    }
    auto* search = new PrinterSearch{{}, std::move(done)};
    gtk_enumerate_printers(
        +[](GtkPrinter* printer, gpointer data) -> gboolean {
            auto* search = static_cast<PrinterSearch*>(data);
            if (!isFilePrinter(printer)) return FALSE;
            search->found = gtk_printer_get_name(printer);
            return TRUE;
        },
        search,
        +[](gpointer data) {
            std::unique_ptr<PrinterSearch> search(static_cast<PrinterSearch*>(data));
            if (!search->found.empty()) cachedFilePrinter() = search->found;
            search->done(search->found);
        },
        FALSE);
}

void startPrint(WebKitWebView* view, const std::string& printer, const std::string& path, PrintJob* job) {
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, printer.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    job->printedFile = std::make_shared<PrintedFileWatch>(PrintedFileWatch{fileURIForPath(path)});
    forgetPrintedFile(job->printedFile);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, job->printedFile->uri.c_str());
    webkit_print_operation_set_print_settings(operation, settings);
    // The locale's default paper, 20 pt margins all round.
    GtkPaperSize* paper = gtk_paper_size_new(nullptr);
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_top_margin(setup, 20, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, 20, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, 20, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, 20, GTK_UNIT_POINTS);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
    gtk_paper_size_free(paper);
    g_object_unref(settings);

    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                         auto* job = static_cast<PrintJob*>(data);
                         job->failure = error && error->message ? error->message : "print failed";
                     }),
                     job);
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                         std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
                         job->printedFile->deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
                         if (!job->owner.expired() && job->done) job->done(job->failure.empty(), job->failure);
                         g_object_unref(op);
                     }),
                     job);
    webkit_print_operation_print(operation);
}

} // namespace

void GtkWebView::printToPDF(const std::string& path, std::function<void(bool, std::string)> done) {
    std::weak_ptr<Impl> weak = impl_;
    findFilePrinter([weak, path, done = std::move(done)](std::string printer) {
        auto impl = weak.lock();
        if (!impl) return;
        if (printer.empty()) {
            done(false, "no printer that writes files");
            return;
        }
        startPrint(impl->view, printer, path, new PrintJob{impl, done, {}, {}});
    });
}

} // namespace kestro
