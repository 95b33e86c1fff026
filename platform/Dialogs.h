#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

enum class AlertStyle { Informational, Warning, Critical };

struct AlertRequest {
    std::string message;                // the bold first line
    std::string informativeText;        // the explanation under it
    std::vector<std::string> buttons;   // in order; the first is the default, the last declines
    AlertStyle style = AlertStyle::Warning;
};

struct PromptRequest {
    std::string message;
    std::string informativeText;
    std::string defaultValue;
    std::string placeholder;            // shown in the empty field
    std::string confirmTitle = "好";
    std::string cancelTitle = "取消";
};

struct OpenPanelRequest {
    std::string title;
    bool chooseFiles = true;
    bool chooseDirectories = false;
    bool allowsMultiple = false;
    std::vector<std::string> extensions;   // empty: any file
    std::string directory;                 // where to start, or empty
};

struct SavePanelRequest {
    std::string title;
    std::string suggestedName;
    std::string directory;
    std::vector<std::string> extensions;
    // One check box under the panel when the label is not empty; its state
    // comes back through savePanelWithOption.
    std::string optionLabel;
    bool optionOn = false;
};

// Modal questions and file panels. Every answer comes back through the callback
// on the main thread; nothing here runs a nested main loop.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Index of the chosen button (the last one when the alert is dismissed).
    virtual void alert(const AlertRequest& request, std::function<void(int button)> done) = 0;

    virtual void prompt(const PromptRequest& request, std::function<void(std::optional<std::string>)> done) = 0;

    virtual void openPanel(const OpenPanelRequest& request, std::function<void(std::vector<std::string> paths)> done) = 0;

    virtual void savePanel(const SavePanelRequest& request, std::function<void(std::optional<std::string> path)> done) = 0;

    // The save panel with the request's check box; the answer carries its
    // state. A panel without check boxes answers with the request's state.
    virtual void savePanelWithOption(const SavePanelRequest& request,
                                     std::function<void(std::optional<std::string> path, bool option)> done) {
        savePanel(request, [on = request.optionOn, done = std::move(done)](std::optional<std::string> path) {
            done(std::move(path), on);
        });
    }
};

} // namespace kestro
