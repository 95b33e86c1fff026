#pragma once

#include "editor/DocStats.h"
#include "editor/EditorViewController.h"
#include "model/EditorContentBinding.h"
#include "model/FileWatcher.h"
#include "model/OpenFilesModel.h"
#include "model/TextHandoff.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

class AppSettings;
class Appearance;
class BackgroundWrite;
class Desktop;
class Dialogs;
class HistoryStore;
class HistoryView;
class MergeView;
class MainQueue;
class SidebarHost;
class TerminalViewController;
class ThemeController;
class WebView;
class WindowView;
class WechatPickerView;
class WorkspaceStore;
struct ExportPlatform;

// What the window's workflows are built from. The GTK window fills in the real
// ones; tests give fakes.
struct WindowDependencies {
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<Appearance> appearance;
    std::shared_ptr<WindowView> view;
    std::shared_ptr<SidebarHost> sidebar;
    std::shared_ptr<WebView> editorWebView;
    std::shared_ptr<WebView> terminalWebView;
    // Finds the folder of the bundled pages; by default the installed or built ones.
    EditorViewController::ResourceLocator pageLocator;
    // Web views for export rendering that are never shown.
    std::function<std::shared_ptr<WebView>(int width, int height)> makeWebView;
    // Image encoding, image sizes and PDF work of the exports.
    std::function<ExportPlatform()> exportPlatform;
    // The WeChat picker's window.
    std::function<std::shared_ptr<WechatPickerView>()> makeWechatPickerView;
    // Runs a job off the main thread (autosave's file write); by default the
    // job runs in place, at once.
    std::function<void(std::function<void()> job)> runInBackground;
    // Earlier versions of the documents; none keeps no history.
    std::shared_ptr<HistoryStore> history;
    // The history window.
    std::function<std::shared_ptr<HistoryView>()> makeHistoryView;
    // The window of the deleted documents (the history window in its other form).
    std::function<std::shared_ptr<HistoryView>()> makeDeletedFilesView;
    // The merge window of an outside change.
    std::function<std::shared_ptr<MergeView>()> makeMergeView;
};

// Hooks for benchmarks and the application.
struct WindowHooks {
    // The editor page announced "ready" for the first time and has its settings.
    std::function<void()> onEditorReady;
    // The page reported the text of a document it was given: once per load,
    // with the milliseconds since the load was sent and since the open, switch
    // or close that led to it began.
    std::function<void(int64_t loadMs, int64_t transitionMs)> onDocumentShown;
    // Each report of the page the window took, and the time (milliseconds of
    // real time) of each main-thread step of an autosave.
    std::function<void()> onContentAccepted;
    std::function<void(double ms)> onAutoSaveStep;
};

// What every workflow of the window shares: the dependencies, the open
// documents, the workspace, the watcher, both pages, and which document the
// page shows under which generation. It holds state and answers questions
// about it; it runs no workflow.
class WindowContext {
public:
    explicit WindowContext(WindowDependencies deps);
    ~WindowContext();
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    WindowDependencies deps;
    WindowHooks hooks;
    std::shared_ptr<AppSettings> settings;
    OpenFilesModel openFiles;
    std::unique_ptr<WorkspaceStore> workspace;
    std::unique_ptr<FileWatcher> watcher;
    // Counts document transitions: a text answer for an older one is never
    // applied to a newer one.
    TextHandoff transitions;
    std::shared_ptr<ThemeController> theme;
    std::shared_ptr<SidebarHost> sidebar;
    std::shared_ptr<EditorViewController> editor;
    std::shared_ptr<TerminalViewController> terminal;
    std::shared_ptr<WindowView> view;
    // Which document the page was last loaded with, under which generation.
    EditorContentBinding binding;
    // The counts of the page's last report, for the status bar, and whether
    // the page shows its source view.
    DocStats shownStats;
    bool sourceMode = false;
    // The first start's tour, while it is open.
    std::weak_ptr<OpenDocument> welcome;
    // Autosave's write while it runs off the main thread. Every other write,
    // and the end of the window, waits for it first.
    std::shared_ptr<BackgroundWrite> writeUnderWay;

    std::shared_ptr<OpenDocument> activeDocument() const { return openFiles.activeDocument(); }
    bool isActive(const std::shared_ptr<OpenDocument>& doc) const;
    bool isOpen(const std::shared_ptr<OpenDocument>& doc) const;
    // The page shows doc (under binding.generation).
    bool isShown(const std::shared_ptr<OpenDocument>& doc) const;
    bool isWatched(const std::optional<std::string>& url) const;
    // Runs job off the main thread through deps.runInBackground, or in place
    // when the window has none (tests).
    void runOffMain(std::function<void()> job) const;
    bool isBeingWritten(const std::shared_ptr<OpenDocument>& doc) const;
    // How the document's file differs from its stamp: none when it is as this
    // program last left it, or our own write of it is under way.
    std::optional<ChangeKind> diskChange(const std::shared_ptr<OpenDocument>& doc) const;
    // Whether saves keep a document's own encoding (otherwise UTF-8).
    bool keepsEncoding() const;
    bool hasUnsavedChanges() const;
    // An error alert with one button.
    void presentError(const std::string& message) const;
};

} // namespace kestro
