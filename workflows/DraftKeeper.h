#pragma once

#include "workflows/Workflow.h"

#include <cstdint>
#include <map>
#include <memory>

namespace kestro {

class OpenDocument;
class Timer;
class VersionKeeper;
class WindowContext;

// Keeps the text of documents that cannot go to a file: untitled documents'
// drafts a moment after the last edit, and a file's unsaved text as a draft of
// its own when it is closed without saving. A draft write is to a draft what
// autosave is to a file: the history keeps its versions from it.
class DraftKeeper : public Workflow<DraftKeeper> {
public:
    static constexpr int64_t draftFlushDelayMs = 1500;

    explicit DraftKeeper(std::shared_ptr<WindowContext> context, std::shared_ptr<VersionKeeper> versions = nullptr);
    ~DraftKeeper();

    void scheduleDraftFlush(const std::shared_ptr<OpenDocument>& doc);
    void cancelDraftFlush(const std::shared_ptr<OpenDocument>& doc);
    bool hasPendingDraftFlush(const std::shared_ptr<OpenDocument>& doc) const;
    // Every due draft written now.
    void flushDraftsNow();
    // The document's unsaved text kept: its own draft for an untitled
    // document, a new draft for a file's (the file stays as it was).
    void keepAsDraft(const std::shared_ptr<OpenDocument>& doc);

private:
    void writeDraft(const std::shared_ptr<OpenDocument>& doc);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<VersionKeeper> versions_;
    std::map<const OpenDocument*, std::shared_ptr<Timer>> timers_;
};

} // namespace kestro
