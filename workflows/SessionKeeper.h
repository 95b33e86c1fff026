#pragma once

#include "workflows/Workflow.h"

#include <cstddef>
#include <memory>

namespace kestro {

class DocumentOpener;
class DraftKeeper;
class PageHandoff;
class WindowContext;

// The session: which files, drafts and workspace were open, written when the
// window goes and whenever the workspace changes, and restored at start.
class SessionKeeper : public Workflow<SessionKeeper> {
public:
    static constexpr size_t maxSessionFiles = 20;

    SessionKeeper(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                  std::shared_ptr<DraftKeeper> drafts, std::shared_ptr<DocumentOpener> opener);

    // Due drafts first, then the session record.
    void persistSession();
    void restoreSession();

private:
    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::shared_ptr<DocumentOpener> opener_;
};

} // namespace kestro
