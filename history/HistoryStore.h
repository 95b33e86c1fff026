#pragma once

#include "history/HistoryDatabase.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro {

struct HistoryOptions {
    // The folder of the database (created 0700); see defaultDirectory.
    std::string directory;
    HistoryDatabaseOptions database;
    // Milliseconds since the Unix epoch; the system clock when empty.
    std::function<int64_t()> clock;
    // The time rules run after a record once this long has passed since they last ran.
    int64_t pruneEveryMs = HistoryRetention::hourMs;
    // Records waiting beyond this many are dropped (and logged) rather than
    // letting a stalled disk grow memory without bound.
    size_t maxQueued = 256;
};

// Earlier versions of every document, kept in "<app support>/History".
//
// record() hands a version to a worker thread that compresses and writes it,
// so a save never waits for the history; it never throws, and a version that
// cannot be stored is only logged. A database that is damaged, locked by
// another program or written by a newer one is set aside (renamed with a
// suffix) and a new one started. The readers run on the caller's thread over
// a connection of their own, beside the writes.
class HistoryStore {
public:
    explicit HistoryStore(HistoryOptions options);
    ~HistoryStore();  // writes what is queued, then stops the worker
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    static std::string defaultDirectory();
    static constexpr const char* fileName = "history.sqlite";
    std::string databaseFile() const;

    void record(std::string path, std::string text, std::string reason, std::string encoding) noexcept;
    // Runs the retention rules now, on the worker.
    void prune() noexcept;
    // A file or folder was renamed or moved by this program: its documents'
    // histories follow it.
    void renamed(std::string from, std::string to) noexcept;
    // The document at from became the file at to (a draft saved under a
    // name): its versions join to's history.
    void adopted(std::string from, std::string to) noexcept;
    // New rules for what is kept, applied at once when they differ.
    void setRetention(const HistoryRetention& retention) noexcept;
    HistoryRetention retention();
    // Every version goes (after what is queued is written); false when the
    // store could not be cleared.
    bool clear();
    // Returns once everything queued before the call has been handled.
    void flush();

    // A document's versions, newest first (by its path, or by its file's
    // device and inode when it was renamed by another program). checkTexts
    // reads every text to find the damaged ones, which for a long history of
    // a large document takes a while (see bench/history); without it no
    // version is flagged and damage shows when one is read.
    std::vector<VersionInfo> versions(const std::string& path, bool checkTexts = true);
    // None when versionId is not a version of path's document.
    std::optional<VersionText> text(const std::string& path, int64_t versionId);
    std::vector<DeletedDocument> deletedDocuments();

private:
    void run();
    void openWriter();
    void setAside(const std::string& why);
    // The retention rules, on the worker.
    void pruneNow();
    void write(RecordRequest& request);
    void enqueue(std::function<void()> task);
    // task on the worker's database, when there is one; a failure is logged after what.
    void onWriter(std::string what, std::function<void(HistoryDatabase&)> task) noexcept;
    template <typename F>
    auto read(F&& f) -> decltype(f(std::declval<HistoryDatabase&>()));
    int64_t now() const;

    HistoryOptions options_;
    std::string file_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    bool opened_ = false;  // the worker's first open is done

    // Bumped each time the writer starts a new database file, so the reader
    // leaves the one set aside.
    std::atomic<int> generation_{0};
    std::optional<HistoryDatabase> writer_;  // worker thread only
    int64_t lastPruneMs_ = 0;

    std::mutex readMutex_;
    std::optional<HistoryDatabase> reader_;
    int readerGeneration_ = -1;

    std::thread worker_;
};

} // namespace kestro
