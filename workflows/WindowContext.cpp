/*
 * Sets up the state the window's workflows share and answers their questions about it, mostly by
 * comparing a document with the active, shown or written one. Null documents are accepted and give
 * "no". The theme, editor and terminal are not created here; whoever builds the window assigns
 * them before workflows use them.
 */
#include "workflows/WindowContext.h"

#include "model/BackgroundWrite.h"
#include "model/DocumentWriter.h"
#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "platform/Dialogs.h"
#include "settings/AppSettings.h"

#include <algorithm>

namespace kestro {

// The later members read deps, not d, which has been moved from by then. This relies on deps being
// declared first in the class.
WindowContext::WindowContext(WindowDependencies d)
    : deps(std::move(d)),
      settings(deps.settings ? deps.settings : std::make_shared<AppSettings>(nullptr)),
      workspace(std::make_unique<WorkspaceStore>(deps.queue)),
      watcher(std::make_unique<FileWatcher>(deps.queue)),
      sidebar(deps.sidebar),
      view(deps.view) {}

WindowContext::~WindowContext() {
    // A file being written is finished first; its own-write mark ends before
    // the watcher does.
    if (auto write = std::move(writeUnderWay)) write->finish();
}

bool WindowContext::isActive(const std::shared_ptr<OpenDocument>& doc) const {
    // Without the null check, a null doc would count as active while no document is open.
    return doc && openFiles.activeDocument() == doc;
}

bool WindowContext::isOpen(const std::shared_ptr<OpenDocument>& doc) const {
    const auto& docs = openFiles.documents;
    return doc && std::find(docs.begin(), docs.end(), doc) != docs.end();
}

bool WindowContext::isShown(const std::shared_ptr<OpenDocument>& doc) const {
    // The binding is weak: once its document is gone, lock() gives null, which must not match a
    // null doc.
    return doc && binding.document.lock() == doc;
}

bool WindowContext::isWatched(const std::optional<std::string>& url) const {
    // Both paths are standardized, so two spellings of one path can still match.
    const auto& watched = watcher->watchedURL();
    return url && watched && FilePath::standardized(*url) == FilePath::standardized(*watched);
}

bool WindowContext::isBeingWritten(const std::shared_ptr<OpenDocument>& doc) const {
    return doc && writeUnderWay && writeUnderWay->document().lock() == doc;
}

// An empty answer therefore does not prove the file is unchanged: it also stands for a null doc
// and for a write in progress.
std::optional<ChangeKind> WindowContext::diskChange(const std::shared_ptr<OpenDocument>& doc) const {
    // Our own write is under way: the file changes because of it.
    if (!doc || isBeingWritten(doc)) return std::nullopt;
    return DocumentWriter::diskChange(*doc);
}

bool WindowContext::keepsEncoding() const { return settings->values().saveEncoding == "keep"; }

bool WindowContext::hasUnsavedChanges() const {
    return std::any_of(openFiles.documents.begin(), openFiles.documents.end(),
                       [](const auto& doc) { return doc && doc->isDirty(); });
}

void WindowContext::presentError(const std::string& message) const {
    if (!deps.dialogs) return;
    deps.dialogs->alert(AlertRequest{message, "", {"好"}, AlertStyle::Critical}, [](int) {});
}

// The job may have finished before this returns or may still be running, so callers must not count
// on either, and the job must own what it uses.
void WindowContext::runOffMain(std::function<void()> job) const {
    if (deps.runInBackground) deps.runInBackground(std::move(job));
    else job();
}

} // namespace kestro
