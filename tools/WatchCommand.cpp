// kestro-tool watch FILE [WORKSPACE]: runs the file watcher (and the workspace
// store) on a small main loop and prints what they report, one line each:
//   modified PATH | deleted PATH | workspace-changed NODES
// Lines read from standard input act as the program would: "save TEXT" writes
// FILE the way a save does (mark, atomic write, confirm, rebuild), "trash"
// removes it after marking it; end of input stops.
#include "model/FileWatcher.h"
#include "model/WorkspaceStore.h"
#include "platform/AtomicFile.h"
#include "platform/MainQueue.h"
#include "tools/ToolCommand.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace kestro::tool {

namespace {

// A main queue on the real clock for a program without GLib.
class LoopQueue final : public MainQueue {
public:
    // Shared by the handle given to the caller and the entry in timers_, so either side can
    // outlive the other.
    struct State {
        bool active = true;
    };
    class LoopTimer final : public Timer {
    public:
        explicit LoopTimer(std::shared_ptr<State> s) : state(std::move(s)) {}
        // Only flips the flag. The entry and whatever its function captured stay in timers_ until
        // the due time, when run() drops them.
        void cancel() override { state->active = false; }
        bool isActive() const override { return state->active; }
        std::shared_ptr<State> state;
    };

    // Callable from any thread: the input thread uses it to hand work to the loop.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back(std::move(fn));
        }
        wake_.notify_one();
    }
    std::shared_ptr<Timer> after(int64_t delayMs, std::function<void()> fn) override {
        auto state = std::make_shared<State>();
        std::lock_guard<std::mutex> lock(mutex_);
        // The sequence number makes equal due times fire in the order they were set: two 100 ms
        // timers set at 5000 get the keys (5100, 0) and (5100, 1).
        timers_.emplace(std::make_pair(nowMs() + delayMs, sequence_++), std::make_pair(state, std::move(fn)));
        return std::make_shared<LoopTimer>(state);
    }
    int64_t nowMs() const override {
        using namespace std::chrono;
        // A steady clock, so setting the system time neither delays a timer nor fires it early.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void quit() {
        // Posted rather than set directly, so running_ changes on the loop's thread and everything
        // posted earlier runs first.
        post([this] { running_ = false; });
    }
    // Each round picks one function under the lock and calls it after the lock is released, so the
    // function may itself call post() or after() without deadlock. Posts go ahead of due timers.
    void run() {
        while (running_) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (;;) {
                    if (!posts_.empty()) {
                        fn = std::move(posts_.front());
                        posts_.pop_front();
                        break;
                    }
                    auto due = timers_.begin();
                    if (due != timers_.end() && due->first.first <= nowMs()) {
                        // Moved out before the erase, which destroys the entry.
                        auto [state, timerFn] = std::move(due->second);
                        timers_.erase(due);
                        if (!state->active) continue;
                        // A timer that has fired counts as inactive, even while its own function
                        // runs.
                        state->active = false;
                        fn = std::move(timerFn);
                        break;
                    }
                    if (due == timers_.end()) {
                        wake_.wait(lock);
                    } else {
                        // Sleeps until the earliest timer or a post: due at 5100 and now 5040
                        // gives 60 ms. A spurious or early wake-up does no harm, because the loop
                        // checks both containers again.
                        wake_.wait_for(lock, std::chrono::milliseconds(due->first.first - nowMs()));
                    }
                }
            }
            fn();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posts_;
    // Ordered by due time, so begin() is the next timer to fire.
    std::multimap<std::pair<int64_t, uint64_t>, std::pair<std::shared_ptr<State>, std::function<void()>>> timers_;
    uint64_t sequence_ = 0;
    bool running_ = true;
};

// Counts the node itself too: a folder holding two files gives 3.
size_t countNodes(const Node& node) {
    size_t n = 1;
    for (const auto& child : node.children) n += countNodes(*child);
    return n;
}

int runWatch(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usageError("watch");
    const std::string file = args[0];
    auto queue = std::make_shared<LoopQueue>();

    FileWatcher watcher(queue);
    // Set before watch() so that no report can come without a handler. Each line is flushed at
    // once, so a reader on a pipe sees it without delay.
    watcher.onChange = [](const std::string& url, ChangeKind kind) {
        std::printf("%s %s\n", kind == ChangeKind::modified ? "modified" : "deleted", url.c_str());
        std::fflush(stdout);
    };
    watcher.watch(file);

    WorkspaceStore store(queue);
    if (args.size() == 2) {
        store.onDidChange = [&store] {
            std::printf("workspace-changed %zu\n", store.root() ? countNodes(*store.root()) : 0);
            std::fflush(stdout);
        };
        store.open(args[1]);
    }

    // This thread only reads lines and posts them; the watcher and the store are used on the
    // loop's thread. The references it captures stay valid because it is joined before runWatch
    // returns.
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            queue->post([&watcher, &store, file, line] {
                // rfind with position 0 tests for a prefix. "save hello" writes "hello" and a
                // newline, the five characters of "save " being cut off.
                if (line.rfind("save ", 0) == 0) {
                    // The mark must come before the write and the confirmation after it, so that
                    // the two enclose the change the watcher is to take as its own.
                    watcher.markSelfWrite();
                    const bool ok = writeFileAtomically(file, line.substr(5) + "\n");
                    watcher.confirmSelfWrite();
                    if (ok) watcher.rebuildIfWatching(file);
                    // The program rescans after its own file operations.
                    store.rescan();
                    std::printf("saved %s\n", ok ? "ok" : "failed");
                } else if (line == "trash") {
                    watcher.markSelfWrite();
                    std::printf("trashed %s\n", std::remove(file.c_str()) == 0 ? "ok" : "failed");
                    store.rescan();
                }
                std::fflush(stdout);
            });
        }
        // Queued behind the commands already read, so those still run before the loop ends.
        queue->quit();
    });
    // Returns only after the input thread has posted quit as its last act, so the join below does
    // not wait for more input.
    queue->run();
    input.join();
    store.close();
    watcher.stop();
    return 0;
}

const ToolCommandRegistrar registrar({"watch", "FILE [WORKSPACE]", runWatch});

} // namespace

} // namespace kestro::tool
