#include "workflows/SessionKeeper.h"

#include "model/DraftStore.h"
#include "model/FilePath.h"
#include "model/SessionStore.h"
#include "model/WorkspaceStore.h"
#include "platform/Log.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DraftKeeper.h"
#include "workflows/PageHandoff.h"
#include "workflows/WelcomeDocument.h"
#include "workflows/WindowContext.h"

#include <algorithm>

namespace kestro {

SessionKeeper::SessionKeeper(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                             std::shared_ptr<DraftKeeper> drafts, std::shared_ptr<DocumentOpener> opener)
    : ctx_(std::move(context)), handoff_(std::move(handoff)), drafts_(std::move(drafts)), opener_(std::move(opener)) {}

void SessionKeeper::persistSession() {
    drafts_->flushDraftsNow();
    Session session;
    auto active = ctx_->activeDocument();
    for (const auto& doc : ctx_->openFiles.documents) {
        if (doc->url() && session.openFiles.size() < maxSessionFiles) session.openFiles.push_back(*doc->url());
    }
    if (active && active->url()) {
        session.activeFile = *active->url();
        // The active file is always among the restored ones.
        if (std::find(session.openFiles.begin(), session.openFiles.end(), *active->url()) == session.openFiles.end()) {
            if (session.openFiles.size() >= maxSessionFiles) session.openFiles.pop_back();
            session.openFiles.push_back(*active->url());
        }
    }
    if (ctx_->workspace->rootURL()) session.workspace = *ctx_->workspace->rootURL();
    SessionStore::persist(session);
}

void SessionKeeper::restoreSession() {
    auto& ctx = *ctx_;
    auto& files = ctx.openFiles;
    // Nothing was ever recorded: the very first start.
    const bool firstRun = !FilePath::exists(SessionStore::sessionFileURL()) && DraftStore::list().empty();
    Session session = SessionStore::load().value_or(Session{});
    if (session.workspace && FilePath::isDirectory(*session.workspace)) opener_->showWorkspace(*session.workspace);
    for (const auto& path : SessionStore::orderForRestore(session.openFiles, session.activeFile)) {
        if (!FilePath::exists(path)) continue;
        if (files.document(path)) continue;
        std::shared_ptr<OpenDocument> doc;
        try {
            doc = DocumentOpener::readForOpening(path);
        } catch (const std::exception& error) {
            Log::info("[openFile] 读取失败 %@: %@", path, std::string(error.what()));
            opener_->presentOpenFailures({{FilePath::lastComponent(path), error.what()}});
            continue;
        }
        // Each one becomes active in turn, as if opened, but only the one
        // active at the end goes to the page: one load instead of ten.
        opener_->installLoadedDocument(doc, true, false);
    }
    if (session.activeFile) {
        if (auto doc = files.document(*session.activeFile); doc && !ctx.isActive(doc)) files.setActive(doc);
    }
    if (auto active = files.activeDocument(); active && !ctx.isShown(active)) handoff_->loadIntoEditor(active);
    for (const auto& draft : DraftStore::list()) {
        // Restored files come first; drafts stop at the bound instead of pushing them out.
        if (files.documents.size() >= OpenFilesModel::maxDocuments) break;
        auto doc = OpenDocument::fromDraft(draft);
        const bool activate = !files.activeDocument();
        files.add(doc, activate);
        if (activate && ctx.isActive(doc)) handoff_->loadIntoEditor(doc);
    }
    if (firstRun && files.documents.empty()) {
        // A tour that is nobody's file: nothing is written unless the user saves it.
        auto welcome = OpenDocument::blank(welcomeDocumentText());
        ctx.welcome = welcome;
        files.add(welcome, true);
        handoff_->loadIntoEditor(welcome);
    }
    opener_->ensureBlankDocument();
    if (auto active = files.activeDocument(); active && ctx.sidebar) ctx.sidebar->select(active);
    // The window opens ready for typing.
    opener_->takeKeyboard();
}

} // namespace kestro
