#pragma once

#include "model/FileWatcher.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class OpenDocument;
class WindowChrome;
class WindowContext;

// The hand-over between the window and the editor page: which document the
// page shows (loads), and the one way to get the page's latest text into the
// document it belongs to. Every transition (open, switch, new, close) starts
// here and gets a token; an answer for an older transition is never applied
// to a newer one.
class PageHandoff : public Workflow<PageHandoff> {
public:
    PageHandoff(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome);

    // A transition began: no autosave of the old state, no switch still on its way.
    std::function<void()> onTransition;
    // The file of a document going to the page differs from its stamp and was
    // not simply read again (edited, or gone): asked about once the page shows it.
    std::function<void(const std::shared_ptr<OpenDocument>&, ChangeKind)> onShownFileChanged;
    // A document went to the page (after the message that loads it).
    std::function<void(const std::shared_ptr<OpenDocument>&)> onLoaded;

    // Starts a transition and returns its token.
    uint64_t beginTransition();
    // The page's latest text goes into doc, then action runs, unless another
    // transition began meanwhile (token given) or was begun by this call (no token).
    void withFreshText(const std::shared_ptr<OpenDocument>& doc, std::optional<uint64_t> token,
                       std::function<void()> action);
    // The page's latest text goes into doc (while the page still shows it),
    // then done runs. A request of its own that always completes, once: no
    // later request or transition supersedes it.
    void fetchPageText(const std::shared_ptr<OpenDocument>& doc, std::function<void()> done);
    // The document goes to the page. unlessEdited: a new version of the
    // document the page shows, which the page declines while it holds edits
    // not reported yet.
    void loadIntoEditor(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited = false);

    // The page's report was taken: the first one after a load is timed.
    void noteReportTaken();
    // The page declined the last load: no report of it will come.
    void forgetLoadTiming() { loadSentAtMs_.reset(); }

private:
    // Stores the page's text into doc while the page still shows it under
    // boundGeneration; otherwise the text is someone else's and is dropped.
    void keepPageText(const std::shared_ptr<OpenDocument>& doc, uint64_t boundGeneration, std::string text);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<WindowChrome> chrome_;
    // When the hand-over of the page's current document began, until the
    // page's first report of it.
    std::optional<int64_t> loadSentAtMs_;
    int64_t transitionStartedAtMs_ = 0;
};

} // namespace kestro
