#pragma once

#include "model/DocumentWriter.h"
#include "model/FileWatcher.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kestro {

class OpenDocument;

// One document write run off the main thread (autosave's). Whoever comes
// first performs it: the worker in run(), or the main thread in wait() when it
// needs the file written before it can go on.
class BackgroundWrite {
public:
    enum class State { queued, running, done };
    using Perform = std::function<void(DocumentWrite&)>;

    // own marks the write as the program's own while it lasts; it ends on the
    // main thread, in finish(). perform defaults to DocumentWriter::perform.
    BackgroundWrite(std::weak_ptr<OpenDocument> doc, DocumentWrite write, FileWatcher::OwnWrite own,
                    Perform perform = {});
    BackgroundWrite(const BackgroundWrite&) = delete;
    BackgroundWrite& operator=(const BackgroundWrite&) = delete;

    // On the worker: performs the write unless the main thread took it.
    void run();
    // On the main thread: returns once the write is done, performing it here
    // if no worker has started it yet.
    void wait();
    // On the main thread, after wait(): ends the own-write mark (following the
    // file's new inode when it was watched) and returns the write's result.
    const DocumentWrite& finish();

    State state() const;
    const std::weak_ptr<OpenDocument>& document() const { return doc_; }
    const std::string& url() const { return write_.url; }

private:
    void perform();

    std::weak_ptr<OpenDocument> doc_;
    DocumentWrite write_;
    FileWatcher::OwnWrite own_;
    Perform perform_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::queued;
};

} // namespace kestro
