/*
 * Shows alerts, text prompts and file panels without blocking: each method returns while the
 * dialog is open, and the answer comes later through done. The callback waits in a heap record
 * passed as signal data. Alerts and prompts free that record when the signal handler is destroyed,
 * file panels when the response arrives. Dismissing an alert reports its last button, while a
 * dismissed prompt or save panel reports none and an open panel an empty list.
 */
#include "platform/Dialogs.h"
#include "platform/gtk/GtkServices.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>

namespace kestro {

namespace {

// Null when there is no default GTK application or it has no window; the dialog then opens without
// a parent.
GtkWindow* activeWindow() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) return gtk_application_get_active_window(GTK_APPLICATION(app));
    return nullptr;
}

struct AlertCall {
    std::function<void(int)> done;
};

struct PromptCall {
    std::function<void(std::optional<std::string>)> done;
    // Not owned: the dialog holds the entry as its extra child, and the response handler reads it
    // from there.
    GtkWidget* entry = nullptr;
};

struct PanelCall {
    std::function<void(std::vector<std::string>)> done;
    // Reads the panel's check boxes while it still exists.
    std::function<void(GtkFileChooser*)> readChoices;
};

AdwMessageDialog* makeMessageDialog(const std::string& heading, const std::string& body) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(activeWindow(), heading.c_str(), body.empty() ? nullptr : body.c_str()));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

// Puts all extensions into one filter, so "md" and "txt" show *.md and *.txt files together. An
// empty list adds no filter and leaves every file visible.
void addFilters(GtkFileChooser* chooser, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return;
    GtkFileFilter* filter = gtk_file_filter_new();
    for (const auto& ext : extensions) {
        std::string pattern = "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser keeps its own reference to the filter.
    g_object_unref(filter);
}

class GtkDialogs final : public Dialogs {
public:
    void alert(const AlertRequest& request, std::function<void(int)> done) override {
        AdwMessageDialog* dialog = makeMessageDialog(request.message, request.informativeText);
        // An alert without buttons gets one, so that it can be answered and size() - 1 below
        // cannot wrap around at zero.
        std::vector<std::string> buttons = request.buttons.empty() ? std::vector<std::string>{"好"} : request.buttons;
        for (size_t i = 0; i < buttons.size(); ++i) {
            // The id carries the button's index, which the response handler reads back: "b2" is
            // the third button and reports 2.
            std::string id = "b" + std::to_string(i);
            adw_message_dialog_add_response(dialog, id.c_str(), buttons[i].c_str());
        }
        adw_message_dialog_set_default_response(dialog, "b0");
        // Escape or closing the window answers with the last button. With three buttons that is
        // "b2", so done gets 2; with one it is the same as the default.
        std::string closeId = "b" + std::to_string(buttons.size() - 1);
        adw_message_dialog_set_close_response(dialog, closeId.c_str());
        // A critical alert with a single button keeps the suggested look, as there is no other
        // choice to set it against.
        if (request.style == AlertStyle::Critical && buttons.size() > 1) {
            adw_message_dialog_set_response_appearance(dialog, "b0", ADW_RESPONSE_DESTRUCTIVE);
        } else {
            adw_message_dialog_set_response_appearance(dialog, "b0", ADW_RESPONSE_SUGGESTED);
        }
        // The destroy function given with the handler frees the record, so it also goes when the
        // dialog is destroyed without a response.
        auto* call = new AlertCall{std::move(done)};
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                                  auto* call = static_cast<AlertCall*>(data);
                                  int index = response && response[0] == 'b' ? std::atoi(response + 1) : 0;
                                  if (call->done) {
                                      // Moved out and cleared before the call, so done runs at
                                      // most once even if the signal is emitted again.
                                      auto done = std::move(call->done);
                                      call->done = nullptr;
                                      done(index);
                                  }
                              }),
                              call, +[](gpointer data, GClosure*) { delete static_cast<AlertCall*>(data); },
                              GConnectFlags(0));
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void prompt(const PromptRequest& request, std::function<void(std::optional<std::string>)> done) override {
        AdwMessageDialog* dialog = makeMessageDialog(request.message, request.informativeText);
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry), request.defaultValue.c_str());
        // Enter in the entry triggers the default response, "ok".
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        if (!request.placeholder.empty()) gtk_entry_set_placeholder_text(GTK_ENTRY(entry), request.placeholder.c_str());
        gtk_widget_set_size_request(entry, 240, -1);
        adw_message_dialog_set_extra_child(dialog, entry);
        adw_message_dialog_add_response(dialog, "ok", request.confirmTitle.c_str());
        adw_message_dialog_add_response(dialog, "cancel", request.cancelTitle.c_str());
        adw_message_dialog_set_default_response(dialog, "ok");
        adw_message_dialog_set_close_response(dialog, "cancel");
        adw_message_dialog_set_response_appearance(dialog, "ok", ADW_RESPONSE_SUGGESTED);
        auto* call = new PromptCall{std::move(done), entry};
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                                  auto* call = static_cast<PromptCall*>(data);
                                  if (!call->done) return;
                                  auto done = std::move(call->done);
                                  call->done = nullptr;
                                  if (response && g_str_equal(response, "ok")) {
                                      // Confirming an empty entry gives an empty string, not none,
                                      // so the caller can tell it from cancelling.
                                      done(std::string(gtk_editable_get_text(GTK_EDITABLE(call->entry))));
                                  } else {
                                      done(std::nullopt);
                                  }
                              }),
                              call, +[](gpointer data, GClosure*) { delete static_cast<PromptCall*>(data); },
                              GConnectFlags(0));
        gtk_window_present(GTK_WINDOW(dialog));
        // Puts the focus in the entry so that typing goes there at once.
        gtk_widget_grab_focus(entry);
    }

    void openPanel(const OpenPanelRequest& request, std::function<void(std::vector<std::string>)> done) override {
        // One GTK panel picks either files or folders. A request that allows both gets the file
        // panel; the folder panel needs files to be excluded.
        const bool folders = request.chooseDirectories && !request.chooseFiles;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.empty() ? "打开" : request.title.c_str(), activeWindow(),
            folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.allowsMultiple);
        addFilters(GTK_FILE_CHOOSER(chooser), request.extensions);
        setStartFolder(GTK_FILE_CHOOSER(chooser), request.directory);
        run(chooser, std::move(done));
    }

    void savePanel(const SavePanelRequest& request, std::function<void(std::optional<std::string>)> done) override {
        GtkFileChooserNative* chooser = newSavePanel(request);
        run(chooser, [done = std::move(done)](std::vector<std::string> paths) {
            // No path means the panel was cancelled or the chosen place has no local path; both
            // report none.
            if (paths.empty()) {
                done(std::nullopt);
            } else {
                done(paths.front());
            }
        });
    }

    void savePanelWithOption(const SavePanelRequest& request,
                             std::function<void(std::optional<std::string>, bool)> done) override {
        // Without a label there is no check box to add, so the base class's version takes the
        // request.
        if (request.optionLabel.empty()) {
            Dialogs::savePanelWithOption(request, std::move(done));
            return;
        }
        GtkFileChooserNative* chooser = newSavePanel(request);
        // A boolean choice: a check box in GTK's own panel and in the portal's.
        gtk_file_chooser_add_choice(GTK_FILE_CHOOSER(chooser), "option", request.optionLabel.c_str(), nullptr, nullptr);
        gtk_file_chooser_set_choice(GTK_FILE_CHOOSER(chooser), "option", request.optionOn ? "true" : "false");
        // Shared by the two callbacks passed to run(): the second writes the box's state, the
        // first reads it. After a cancel the second is not called, so done gets the state the
        // request started with.
        auto option = std::make_shared<bool>(request.optionOn);
        run(
            chooser,
            [done = std::move(done), option](std::vector<std::string> paths) {
                if (paths.empty()) {
                    done(std::nullopt, *option);
                } else {
                    done(paths.front(), *option);
                }
            },
            [option](GtkFileChooser* answered) {
                const char* state = gtk_file_chooser_get_choice(answered, "option");
                if (state) *option = g_str_equal(state, "true");
            });
    }

private:
    // Returns a chooser that the caller owns; passing it to run() hands that ownership on.
    static GtkFileChooserNative* newSavePanel(const SavePanelRequest& request) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.empty() ? "保存" : request.title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
        if (!request.suggestedName.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.suggestedName.c_str());
        addFilters(GTK_FILE_CHOOSER(chooser), request.extensions);
        setStartFolder(GTK_FILE_CHOOSER(chooser), request.directory);
        return chooser;
    }

    static void setStartFolder(GtkFileChooser* chooser, const std::string& directory) {
        if (directory.empty()) return;
        GFile* folder = g_file_new_for_path(directory.c_str());
        // No error is collected: if the folder cannot be set, the panel still opens, in a place
        // GTK picks.
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }

    // Takes over the chooser. GTK does not keep a native dialog alive by itself, so this reference
    // has to last until the response, where the handler drops it.
    static void run(GtkFileChooserNative* chooser, std::function<void(std::vector<std::string>)> done,
                    std::function<void(GtkFileChooser*)> readChoices = {}) {
        auto* call = new PanelCall{std::move(done), std::move(readChoices)};
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                             // Takes the record back and frees it on return. Unlike in alert(), no
                             // destroy function does this, so the handler must run only once for
                             // each record.
                             std::unique_ptr<PanelCall> call(static_cast<PanelCall*>(data));
                             std::vector<std::string> paths;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 // Has to come before done, which in savePanelWithOption() passes
                                 // on the value stored here.
                                 if (call->readChoices) call->readChoices(GTK_FILE_CHOOSER(dialog));
                                 GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                                 for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                                     auto* file = G_FILE(g_list_model_get_item(files, i));
                                     // A file without a local path, such as one on some remote
                                     // mounts, is left out, so the list can be shorter than the
                                     // selection.
                                     if (char* p = g_file_get_path(file)) {
                                         paths.emplace_back(p);
                                         g_free(p);
                                     }
                                     g_object_unref(file);
                                 }
                                 g_object_unref(files);
                             }
                             // The paths are copies, so the panel can go before done runs, and
                             // done may open another one.
                             g_object_unref(dialog);
                             call->done(std::move(paths));
                         }),
                         call);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }
};

} // namespace

std::shared_ptr<Dialogs> makeGtkDialogs() { return std::make_shared<GtkDialogs>(); }

} // namespace kestro
