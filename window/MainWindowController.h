#pragma once

#include "editor/DocStats.h"
#include "editor/EditorViewController.h"
#include "model/EditorContentBinding.h"
#include "model/FileWatcher.h"
#include "model/OpenFilesModel.h"
#include "model/TextHandoff.h"
#include "settings/Palette.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class AppSettings;
class Appearance;
class Desktop;
class Dialogs;
class MainQueue;
class SidebarHost;
class TerminalViewController;
class ThemeController;
class Timer;
class WebView;
class WindowView;
class ExportService;
class WechatPickerView;
class WechatThemePicker;
class WorkspaceStore;
struct DocStats;
struct DocOutlineItem;

// A file that could not be opened, collected per batch.
struct OpenFailure {
    std::string name;
    std::string reason;
    bool operator==(const OpenFailure&) const = default;
};

// The main window's controller: owns the documents, the workspace, the file
// watcher and both pages, and runs every document workflow (open, switch,
// save, drafts, close, session). It reaches the screen only through the window
// view, the sidebar, the two web views, Dialogs and Desktop, so every workflow
// runs without a display.
class MainWindowController : public std::enable_shared_from_this<MainWindowController> {
public:
    struct Dependencies {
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
        // Web views for export rendering that are never shown; by default
        // WebKit views in windows of their own.
        std::function<std::shared_ptr<WebView>(int width, int height)> makeWebView;
        // The WeChat picker's window; by default the GTK window.
        std::function<std::shared_ptr<WechatPickerView>()> makeWechatPickerView;
        // Runs a job off the main thread (autosave's file write); by default
        // the job runs in place, at once.
        std::function<void(std::function<void()> job)> runInBackground;
    };

    enum class SaveChoice { save, dontSave, cancel };

    static constexpr int64_t sidebarRefreshDelayMs = 400;
    static constexpr int64_t draftFlushDelayMs = 1500;
    static constexpr size_t maxSessionFiles = 20;

    static std::shared_ptr<MainWindowController> create(Dependencies deps);
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // The editor page announced "ready" for the first time and has its settings.
    std::function<void()> onEditorReady;
    // The page reported the text of a document it was given: once per load,
    // with the milliseconds since the load was sent and since the open, switch
    // or close that led to it began.
    std::function<void(int64_t loadMs, int64_t transitionMs)> onDocumentShown;
    // For benchmarks: each report of the page the window took, and the time
    // (milliseconds of real time) of each main-thread step of an autosave.
    std::function<void()> onContentAccepted;
    std::function<void(double ms)> onAutoSaveStep;

    // MARK: Parts
    OpenFilesModel& openFilesModel() { return openFilesModel_; }
    WorkspaceStore& workspaceStore() { return *workspaceStore_; }
    FileWatcher& fileWatcher() { return *fileWatcher_; }
    const std::shared_ptr<EditorViewController>& editor() const { return editor_; }
    const std::shared_ptr<TerminalViewController>& terminal() const { return terminal_; }
    ThemeController& themeController() { return *themeController_; }
    AppSettings& settings() { return *settings_; }
    const EditorContentBinding& editorBinding() const { return editorBinding_; }
    uint64_t transitionGeneration() const { return textHandoff_.generation(); }
    bool closeConfirmResolved() const { return closeConfirmResolved_; }
    bool sourceModeActive() const { return sourceModeActive_; }
    bool hasPendingAutoSave() const;
    bool hasPendingDraftFlush(const std::shared_ptr<OpenDocument>& doc) const;

    // MARK: Window
    void refreshWindowTitle(const std::shared_ptr<OpenDocument>& doc);
    void applyEditorRuntimeSettings();

    // MARK: Opening and switching
    uint64_t beginTransition();
    void withFreshText(const std::shared_ptr<OpenDocument>& doc, std::optional<uint64_t> token,
                       std::function<void(const std::string&)> action);
    // unlessEdited: a new version of the document the page shows, which the
    // page declines while it holds edits not reported yet (see onLoadDeclined).
    void loadIntoEditor(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited = false);
    void openFiles(const std::vector<std::string>& urls);
    void openFile(const std::string& url);
    // The open-documents event: folders become the workspace, the rest go to openFiles.
    void openPaths(const std::vector<std::string>& paths);
    // show: an activated document also goes to the page.
    void installLoadedDocument(const std::shared_ptr<OpenDocument>& doc, bool activate, bool show = true);
    void switchTo(const std::shared_ptr<OpenDocument>& doc);
    void ensureBlankDocument();
    void presentOpenFailures(const std::vector<OpenFailure>& failures);
    void openDocument();
    void openRecent(const std::string& url);
    void clearRecentDocuments();
    void openRelativeLink(const std::string& href);

    // MARK: Saving
    void handleContentChanged(const std::string& text, const DocStats& stats, const std::vector<DocOutlineItem>& outline,
                              bool sourceMode, uint64_t generation);
    void scheduleSidebarDirtyRefresh();
    void scheduleAutoSave(const std::shared_ptr<OpenDocument>& doc, uint64_t generation);
    void saveDocument();
    void saveDocumentAs();
    // The save panel; done(true) once the document was written under the chosen name.
    void runSaveAsPanel(const std::shared_ptr<OpenDocument>& doc, std::function<void(bool saved)> done = {});
    void applySaveAsURL(const std::shared_ptr<OpenDocument>& doc, const std::string& url,
                        std::function<void(bool saved)> done = {});
    // The one write path; false (after showing the error) when the file was not written.
    bool writeDocument(const std::shared_ptr<OpenDocument>& doc);

    // MARK: Drafts
    void scheduleDraftFlush(const std::shared_ptr<OpenDocument>& doc);
    void cancelDraftFlush(const std::shared_ptr<OpenDocument>& doc);
    void flushDraftsNow();
    static std::string draftTitle(const std::string& text);
    void newDocument();
    void openDraft(const std::string& id);
    void deleteDraft(const std::string& id);

    // MARK: Closing
    void closeDocument(const std::shared_ptr<OpenDocument>& doc);
    void closeActiveDocument();
    void finishClose(const std::shared_ptr<OpenDocument>& doc, bool alreadyTrashed,
                     std::function<void(bool closed)> done = {});
    void confirmSave(const std::shared_ptr<OpenDocument>& doc, std::function<void(SaveChoice)> done);
    // done(true) when closing may go on; the page's latest text is fetched first.
    void confirmCloseIfDirty(std::function<void(bool)> done);
    // The window's close button: asks, persists, ends the terminals, then closes the view.
    void windowShouldClose(std::function<void(bool)> done = {});
    // The application wants to quit (Ctrl+Q, the desktop's logout).
    void applicationShouldTerminate(std::function<void(bool)> done);
    // No question can be answered (SIGTERM, SIGHUP): the page's latest text is
    // fetched (at most the text request's time-out), every unsaved text goes to
    // a draft, the session is written, then done runs.
    void persistForEmergency(std::function<void()> done = {});
    // The same at once, with the texts the documents hold, unless it ran
    // already: for a shutdown that cannot wait (a second signal).
    void persistForEmergencyNow();
    // The page's answer, or its time-out, is awaited at most this long.
    static constexpr int64_t emergencyDeadlineMs = EditorViewController::textRequestTimeoutMs + 500;
    // The pause before asking the page again, until two answers agree.
    static constexpr int64_t emergencySettleMs = 250;

    // MARK: Session
    void persistSession();
    void restoreSession();

    // MARK: Outside changes
    // The file watcher's report for url.
    void handleExternalChange(const std::string& url, ChangeKind kind);
    // Asks whether a dirty document follows the other program's version.
    void presentExternalChangeAlert(const std::shared_ptr<OpenDocument>& doc);
    void presentDeletedAlert(const std::shared_ptr<OpenDocument>& doc);
    // Re-reads the document's file; false (after showing why) when it could not.
    bool reload(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited = false);
    // "从磁盘重新加载" for the active document.
    void reloadFromDisk();
    // "用编码重新打开" with an encoding name of the menu ("gb18030", "latin1", ...).
    void reopenWithEncoding(const std::string& encodingName);
    // An outside-change question for doc is on screen: nothing writes its file meanwhile.
    bool isAwaitingExternalAnswer(const std::shared_ptr<OpenDocument>& doc) const;

    // MARK: Workspace
    void openWorkspace(const std::string& url, bool persist);
    void openWorkspacePanel();
    void closeWorkspace();
    void createFilePrompt(const std::string& folder);
    void createFolderPrompt(const std::string& folder);
    void renameItem(const std::string& url, const std::string& newName);
    // Asks, then moves the item to the trash; open documents follow.
    void deleteItem(const std::string& url);
    void revealItem(const std::string& url);
    // The active document's file in the file manager.
    void revealInFinder();

    // MARK: Images
    void importPastedImages(const std::vector<EditorViewController::PastedImage>& items);
    void pickImageAndInsert();

    // MARK: Terminal
    void toggleTerminal();
    void ensureTerminalLoaded();

    // MARK: Export
    static constexpr double exportHTMLTimeout = 5;
    static constexpr double exportPackageTimeout = 8;
    static constexpr double wechatThemesTimeout = 5;
    static constexpr double wechatArticleTimeout = 8;
    static constexpr int imageExportWidth = 800;
    void exportHTML();
    void exportPDF();
    void exportPNG();
    void exportJPEG();
    void exportMarkdown();
    void exportWord();
    void exportEPUB();
    void exportWechat();
    void presentWechatPicker(const std::vector<WechatThemeInfo>& themes, const std::string& documentName);
    // The active document's file name without its extension, "未命名" without a
    // file; none without an active document.
    std::optional<std::string> exportBaseName() const;
    ExportService& exportService();
    const std::shared_ptr<WechatThemePicker>& wechatPicker() const { return wechatPicker_; }

    // MARK: Editor commands (menus, toolbar, keys)
    static constexpr int minFontSize = 12;
    static constexpr int maxFontSize = 28;
    static constexpr int defaultFontSize = 16;
    // A format id of the Format menu; "link" asks for the address first,
    // "image" picks an image file.
    void formatAction(const std::string& id);
    // "find", "next", "prev" or "replace": the page's find bar.
    void findAction(const std::string& action);
    void openCommandPalette();
    void toggleSourceMode();
    // "uppercase" or "lowercase" on the page's selection.
    void transformText(const std::string& op);
    void makeFontLarger();
    void makeFontSmaller();
    void resetFontSize();
    void applyThemePreset(const std::string& id);
    // Undo and redo through the page's own history.
    void undoInEditor();
    void redoInEditor();
    // Whether any open document has changes not yet written.
    bool hasUnsavedChanges() const;

private:
    explicit MainWindowController(Dependencies deps);
    void assembleContent();
    void wireCallbacks();
    void applyPalette(const Palette& palette);
    void applySettings();
    void sendRuntimeSettings();
    std::shared_ptr<OpenDocument> makeBlankDocument() const;
    bool isUntouchedBlank(const std::shared_ptr<OpenDocument>& doc) const;
    void showDocumentAfterRemoval(const std::shared_ptr<OpenDocument>& removed, bool wasActive);
    void refreshAfterDocumentSetChange();
    void presentError(const std::string& message);
    void setFontSize(int px);
    void writeDraft(OpenDocument& doc);
    void keepAsDraft(const std::shared_ptr<OpenDocument>& doc);
    void persistEverythingAsDrafts();
    // Stores the page's latest text into doc (while the page still shows it),
    // then runs done. A request of its own that always completes, once: a later
    // request never supersedes it (unlike withFreshText).
    void fetchPageText(const std::shared_ptr<OpenDocument>& doc, std::function<void()> done);
    // Stores the page's text into doc while the page still shows it under
    // boundGeneration; otherwise the text is someone else's and is dropped.
    void keepPageText(const std::shared_ptr<OpenDocument>& doc, uint64_t boundGeneration, std::string text);
    void saveAllForClose(const std::vector<std::shared_ptr<OpenDocument>>& docs, std::function<void(bool)> done);
    bool isActive(const std::shared_ptr<OpenDocument>& doc) const;
    bool isOpen(const std::shared_ptr<OpenDocument>& doc) const;
    bool isShownInEditor(const std::shared_ptr<OpenDocument>& doc) const;
    bool isWatched(const std::optional<std::string>& url) const;
    // How the document's file differs from its stamp: none when it is as this
    // program last left it (or there is nothing to compare).
    std::optional<ChangeKind> diskChange(const std::shared_ptr<OpenDocument>& doc) const;
    // Reads the file into doc (clean afterwards); throws what the read throws.
    void readIntoDocument(OpenDocument& doc);
    void trashConfirmed(const std::string& url);
    void afterDiscardQuestion(const std::shared_ptr<OpenDocument>& doc, const std::string& message,
                              const std::string& confirmTitle, std::function<void(MainWindowController&)> action);
    // The name prompt of a new file or folder; create makes it in folder.
    void promptForNewItem(const std::string& folder, const std::string& message, const std::string& placeholder,
                          std::function<void(MainWindowController&, const std::string& folder,
                                             const std::string& name)> create);
    // Wraps fn so that it runs only while the controller is alive.
    template <typename F>
    auto weakly(F fn) {
        return [weak = weak_from_this(), fn = std::move(fn)](auto&&... args) {
            if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
        };
    }

    Dependencies deps_;
    std::shared_ptr<AppSettings> settings_;
    OpenFilesModel openFilesModel_;
    std::unique_ptr<WorkspaceStore> workspaceStore_;
    std::unique_ptr<FileWatcher> fileWatcher_;
    TextHandoff textHandoff_;
    std::shared_ptr<ThemeController> themeController_;
    std::shared_ptr<SidebarHost> sidebar_;
    std::shared_ptr<EditorViewController> editor_;
    std::shared_ptr<TerminalViewController> terminal_;
    std::shared_ptr<WindowView> view_;

    std::shared_ptr<Timer> autoSaveItem_;
    bool isSaving_ = false;
    // Autosave's write of the active file while it runs off the main thread.
    // Every other write, and the end of the window, waits for it first.
    struct BackgroundWrite;
    std::shared_ptr<BackgroundWrite> backgroundWrite_;
    void startBackgroundWrite(const std::shared_ptr<OpenDocument>& doc);
    void settleBackgroundWrite();
    bool isBeingWritten(const std::shared_ptr<OpenDocument>& doc) const;
    // The checks before writing a document's file; false when it must not be
    // written now. Sets the encoding to write and whether the file is watched
    // (then marked as our own write).
    bool prepareWrite(const std::shared_ptr<OpenDocument>& doc, std::string& encoding, bool& watched);
    // What follows a write of text to url, done or failed.
    bool finishWrite(const std::shared_ptr<OpenDocument>& doc, const std::string& url, const std::string& text,
                     const std::string& encoding, bool watched, const std::optional<std::string>& failure,
                     const std::optional<DiskStamp>& stamp);
    std::weak_ptr<OpenDocument> pendingSwitchTarget_;
    EditorContentBinding editorBinding_;
    std::map<const OpenDocument*, std::shared_ptr<Timer>> draftItems_;
    std::shared_ptr<Timer> sidebarRefreshItem_;
    bool closeConfirmResolved_ = false;
    bool sourceModeActive_ = false;
    bool closingWindow_ = false;
    bool emergencyPersisted_ = false;
    std::shared_ptr<Timer> emergencyDeadline_;
    std::shared_ptr<Timer> emergencySettle_;
    // Those waiting for the signal's persistence to end (the quit).
    std::vector<std::function<void()>> emergencyWaiters_;
    void askPageUntilSettled(const std::shared_ptr<OpenDocument>& doc, std::optional<std::string> previous);
    void finishEmergency();
    // Moves with every rename or trash: an autosave that asked the page for
    // its text before one of them does not write.
    uint64_t fileOperationEpoch_ = 0;
    // An outside change of the shown file that came while the page had not
    // answered a declinable load yet: looked at again once it has.
    std::optional<std::string> outsideChangeAfterAnswer_;
    void recheckOutsideChangeAfterAnswer();
    bool terminalLoaded_ = false;
    // The counts of the page's last report, for the status bar.
    DocStats shownStats_;
    // When the hand-over of the page's current document began, until the
    // page's first report of it.
    std::optional<int64_t> loadSentAtMs_;
    int64_t transitionStartedAtMs_ = 0;
    // Documents whose outside-change question is open.
    std::set<const OpenDocument*> externalAlerts_;
    std::weak_ptr<OpenDocument> welcomeDocument_;
    std::shared_ptr<ExportService> exportService_;
    std::shared_ptr<WechatThemePicker> wechatPicker_;
    void exportRendered(std::function<void(ExportService&, const std::string& html, const std::string& base,
                                           const std::string& name)> action);
    void presentExportFailure(const std::string& description);
    // Word and EPUB: the page's payload built into bytes, then the save panel.
    template <typename Payload, typename Request, typename Build>
    void exportPackageFile(const std::string& name, const std::string& ext, Request request, Build build);
    size_t settingsListener_ = 0;
};

} // namespace kestro
