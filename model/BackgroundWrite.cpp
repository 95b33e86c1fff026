/*
 * Has a queued write performed once, by whichever of run() and wait() first moves the state from
 * queued to running under the mutex. The write itself runs with the mutex released, so write_
 * belongs to the claiming thread until the state is done; finish() reads the result only after
 * wait() returns.
 */
#include "model/BackgroundWrite.h"

namespace kestro {

BackgroundWrite::BackgroundWrite(std::weak_ptr<OpenDocument> doc, DocumentWrite write, FileWatcher::OwnWrite own,
                                 Perform perform)
    : doc_(std::move(doc)),
      write_(std::move(write)),
      own_(std::move(own)),
      perform_(perform ? std::move(perform) : Perform(&DocumentWriter::perform)) {}

void BackgroundWrite::run() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::queued) return;
        state_ = State::running;
    }
    perform_(write_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::done;
    }
    done_.notify_all();
}

void BackgroundWrite::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::queued) {
        state_ = State::running;
        lock.unlock();
        perform_(write_);
        lock.lock();
        state_ = State::done;
        return;
    }
    // The predicate also covers a worker that finished before this point, whose notification would
    // otherwise be missed.
    done_.wait(lock, [this] { return state_ == State::done; });
}

const DocumentWrite& BackgroundWrite::finish() {
    wait();
    if (write_.failure) {
        own_.end();
    } else {
        own_.endWritten(write_.url);
    }
    return write_;
}

BackgroundWrite::State BackgroundWrite::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

} // namespace kestro
