#pragma once

#include "workflows/Workflow.h"
#include "workflows/WindowContext.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class DeletedFiles;
class DocumentCloser;
class DocumentOpener;
class DocumentSaver;
class DraftKeeper;
class EditorCommands;
class ExportCommands;
class OutsideChanges;
class OutsideMerge;
class PageHandoff;
class QuickOpen;
class SessionKeeper;
class ThemeController;
class WindowChrome;
class VersionHistory;
class VersionKeeper;
class WorkspaceFind;
class WorkspaceOperations;

// The main window's workflows, built over one shared context and wired
// together: the parts (pages, sidebar, watcher, settings) report to the
// workflow that handles them, and the few steps that lead from a workflow to
// one above it (a file found changed while loading, "忽略", Save As onto
// another open document) are callbacks set here. It reaches the screen only
// through the window view, the sidebar, the two web views, Dialogs and
// Desktop, so every workflow runs without a display.
class MainWindowController : public Workflow<MainWindowController> {
public:
    using Dependencies = WindowDependencies;
    using Action = ActionOf<MainWindowController>;

    static std::shared_ptr<MainWindowController> create(Dependencies deps);
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // Every command of the workflows, for the application to install.
    static std::vector<Action> actions();

    // Hooks for the application and benchmarks.
    WindowHooks& hooks() { return ctx_->hooks; }

    // The workflows, in the order they may call each other (each only those before it).
    WindowChrome& chrome() { return *chrome_; }
    PageHandoff& handoff() { return *handoff_; }
    DraftKeeper& drafts() { return *drafts_; }
    VersionKeeper& versions() { return *versions_; }
    VersionHistory& history() { return *history_; }
    DeletedFiles& deletedFiles() { return *deleted_; }
    OutsideMerge& merge() { return *merge_; }
    OutsideChanges& outsideChanges() { return *outside_; }
    DocumentOpener& opener() { return *opener_; }
    DocumentSaver& saver() { return *saver_; }
    SessionKeeper& session() { return *session_; }
    DocumentCloser& closer() { return *closer_; }
    WorkspaceOperations& workspace() { return *workspace_; }
    ExportCommands& exports() { return *exports_; }
    EditorCommands& commands() { return *commands_; }
    WorkspaceFind& find() { return *find_; }
    const std::shared_ptr<WorkspaceFind>& findWorkflow() const { return find_; }
    QuickOpen& quickOpen() { return *quickOpen_; }

    // The parts.
    WindowContext& context() { return *ctx_; }
    OpenFilesModel& openFilesModel() { return ctx_->openFiles; }
    WorkspaceStore& workspaceStore() { return *ctx_->workspace; }
    FileWatcher& fileWatcher() { return *ctx_->watcher; }
    const std::shared_ptr<EditorViewController>& editor() const { return ctx_->editor; }
    const std::shared_ptr<TerminalViewController>& terminal() const { return ctx_->terminal; }
    ThemeController& themeController() { return *ctx_->theme; }
    AppSettings& settings() { return *ctx_->settings; }
    const EditorContentBinding& editorBinding() const { return ctx_->binding; }
    uint64_t transitionGeneration() const { return ctx_->transitions.generation(); }
    bool sourceModeActive() const { return ctx_->sourceMode; }
    // Whether any open document has changes not yet written.
    bool hasUnsavedChanges() const { return ctx_->hasUnsavedChanges(); }

private:
    explicit MainWindowController(Dependencies deps);
    void assemble();
    void wireParts();
    void wireWorkflows();

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<WindowChrome> chrome_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::shared_ptr<VersionKeeper> versions_;
    std::shared_ptr<VersionHistory> history_;
    std::shared_ptr<DeletedFiles> deleted_;
    std::shared_ptr<OutsideMerge> merge_;
    std::shared_ptr<OutsideChanges> outside_;
    std::shared_ptr<DocumentOpener> opener_;
    std::shared_ptr<DocumentSaver> saver_;
    std::shared_ptr<SessionKeeper> session_;
    std::shared_ptr<DocumentCloser> closer_;
    std::shared_ptr<WorkspaceOperations> workspace_;
    std::shared_ptr<ExportCommands> exports_;
    std::shared_ptr<EditorCommands> commands_;
    std::shared_ptr<WorkspaceFind> find_;
    std::shared_ptr<QuickOpen> quickOpen_;
    size_t settingsListener_ = 0;
};

} // namespace kestro
