/*
 * Keeps the version history behind a single worker thread. Callers queue tasks and mostly return
 * at once; the worker runs them in order on writer_, which it alone touches. Reads run on the
 * caller's thread over a second connection, reader_, and wait only until the worker has first
 * tried to open the database. mutex_ guards the queue and its flags, while readMutex_ guards the
 * reader and the database options. A refused or damaged file is renamed out of the way and a new
 * one started, and generation_ then tells the reader to reopen.
 */
#include "history/HistoryStore.h"

#include "model/FilePath.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

// The word goes into both the log and the name of the set-aside file.
const char* nameOf(HistoryDatabase::Refused::Why why) {
    switch (why) {
    case HistoryDatabase::Refused::Why::damaged: return "damaged";
    case HistoryDatabase::Refused::Why::locked: return "locked";
    case HistoryDatabase::Refused::Why::newer: return "newer";
    }
    return "damaged";
}

// lstat does not follow links, so a dangling symlink also counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

HistoryStore::HistoryStore(HistoryOptions options) : options_(std::move(options)) {
    file_ = FilePath::join(options_.directory, fileName);
    // Started last, since run() opens file_ right away.
    worker_ = std::thread([this] { run(); });
}

// Tasks already queued still run before join returns, because run() leaves its loop only once the
// queue is empty; tasks that come after stopping_ is set are dropped.
HistoryStore::~HistoryStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::string HistoryStore::defaultDirectory() { return FilePath::join(platform().paths->appSupportDir(), "History"); }

std::string HistoryStore::databaseFile() const { return file_; }

int64_t HistoryStore::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Can throw when memory runs out, which is why the noexcept callers wrap it in a try block.
void HistoryStore::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void HistoryStore::record(std::string path, std::string text, std::string reason, std::string encoding) noexcept {
    try {
        // The clock is read here, so a version carries the time it was queued, however long the
        // worker takes to reach it.
        RecordRequest request{std::move(path), std::move(text), std::move(reason), std::move(encoding), now(), 0, 0};
        // The file's identity now: by the time the worker gets to it, the file
        // may already be in the trash.
        struct stat st {};
        if (::stat(request.path.c_str(), &st) == 0) {
            request.device = st.st_dev;
            request.inode = st.st_ino;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Queued versions hold whole texts, so they alone are limited; renames, prunes and
            // other tasks go through enqueue and are never turned away for length.
            if (queue_.size() >= options_.maxQueued) {
                Log::info("[history] queue full, version of %@ dropped", request.path);
                return;
            }
            queue_.push_back([this, request = std::move(request)]() mutable { write(request); });
        }
        wake_.notify_one();
    } catch (...) {
        // Out of memory at worst; a history entry is never worth failing a save.
    }
}

// Runs on the worker. The time is noted only after success, so a failed thinning leaves the next
// one in write() due as before.
void HistoryStore::pruneNow() {
    if (!writer_) return;
    try {
        writer_->prune(now());
        lastPruneMs_ = now();
    } catch (const sqlite::Error& e) {
        Log::info("[history] thinning failed: %@", e.what());
    }
}

void HistoryStore::prune() noexcept {
    try {
        enqueue([this] { pruneNow(); });
    } catch (...) {
    }
}

void HistoryStore::onWriter(std::string what, std::function<void(HistoryDatabase&)> task) noexcept {
    try {
        enqueue([this, what = std::move(what), task = std::move(task)] {
            // With no database open the task is skipped rather than opening one; only write() and
            // clear() try again to open.
            if (!writer_) return;
            try {
                task(*writer_);
            } catch (const sqlite::Error& e) {
                Log::info("[history] %@: %@", what, e.what());
            }
        });
    } catch (...) {
    }
}

void HistoryStore::renamed(std::string from, std::string to) noexcept {
    try {
        onWriter("cannot follow the rename of " + from,
                 [from, to](HistoryDatabase& db) { db.moveDocuments(from, to); });
    } catch (...) {
    }
}

void HistoryStore::adopted(std::string from, std::string to) noexcept {
    try {
        onWriter("cannot move the versions of " + from + " to " + to,
                 [from, to](HistoryDatabase& db) { db.adoptDocument(from, to); });
    } catch (...) {
    }
}

HistoryRetention HistoryStore::retention() {
    std::lock_guard lock(readMutex_);
    return options_.database.retention;
}

void HistoryStore::setRetention(const HistoryRetention& retention) noexcept {
    try {
        {
            // The reader opens its connections with these options.
            std::lock_guard lock(readMutex_);
            const auto& now = options_.database.retention;
            // Equal settings stop here and spare the worker a prune of every document.
            if (now.keepAllForMs == retention.keepAllForMs && now.hourlyForMs == retention.hourlyForMs &&
                now.dailyForMs == retention.dailyForMs && now.maxBytes == retention.maxBytes)
                return;
            options_.database.retention = retention;
        }
        // The writer holds its own copy of the options, so an open one must be told on its own
        // thread. If none is open, openWriter picks up the stored settings later.
        enqueue([this, retention] {
            if (!writer_) return;
            writer_->setRetention(retention);
            pruneNow();
        });
    } catch (...) {
    }
}

// Waits for the worker, so it must not be called from a task. False means that the task was
// dropped, no database could be opened or SQLite failed.
bool HistoryStore::clear() {
    auto cleared = std::make_shared<bool>(false);
    enqueue([this, cleared] {
        if (!writer_) openWriter();
        if (!writer_) return;
        try {
            writer_->clear();
            *cleared = true;
        } catch (const sqlite::Error& e) {
            Log::info("[history] cannot clear: %@", e.what());
        }
    });
    flush();
    return *cleared;
}

// Waits for everything queued, including what other threads add meanwhile. Called from a task it
// would never return, as busy_ stays true until that task ends.
void HistoryStore::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return opened_ && queue_.empty() && !busy_; });
}

void HistoryStore::run() {
    // Comes before opened_ is set, so the first read finds the file already created. opened_ is
    // set even when this fails, or reads and flush() would wait forever.
    openWriter();
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
    }
    idle_.notify_all();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Waking with an empty queue can only mean stopping_.
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop; otherwise flush() could see an empty queue and
            // return while this task is still to run.
            busy_ = true;
        }
        // An exception that left the thread's function would end the whole process.
        try {
            task();
        } catch (const std::exception& e) {
            Log::info("[history] %@", e.what());
        } catch (...) {
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
    std::lock_guard lock(readMutex_);
    reader_.reset();
    writer_.reset();
}

void HistoryStore::openWriter() {
    // Each early return below leaves writer_ empty, which is how callers learn of the failure.
    writer_.reset();
    if (!makeDirectories(options_.directory)) {
        Log::info("[history] cannot create %@", options_.directory);
        return;
    }
    ::chmod(options_.directory.c_str(), 0700);
    HistoryDatabaseOptions databaseOptions;
    {
        std::lock_guard lock(readMutex_);  // setRetention changes them on the caller's thread
        databaseOptions = options_.database;
    }
    // A refused file is set aside and the second round starts on a fresh one. An sqlite::Error
    // ends the attempt at once and leaves the file where it is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Created here first so SQLite's own files (which copy its mode) are private too.
        int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        try {
            auto opened = HistoryDatabase::openForWriting(file_, databaseOptions);
            if (auto* db = std::get_if<HistoryDatabase>(&opened)) {
                writer_.emplace(std::move(*db));
                // read() compares this with the number its connection was opened under, so it does
                // not stay on a database that has been replaced.
                ++generation_;
                return;
            }
            const auto& refused = std::get<HistoryDatabase::Refused>(opened);
            Log::info("[history] database %@: %@", nameOf(refused.why), refused.detail);
            setAside(nameOf(refused.why));
        } catch (const sqlite::Error& e) {
            Log::info("[history] cannot open the database: %@", e.what());
            return;
        }
    }
}

void HistoryStore::setAside(const std::string& why) {
    writer_.reset();
    // The reader's connection goes first: closing the last connection of a
    // database removes its WAL file by name, which would be the new one's.
    std::lock_guard lock(readMutex_);
    reader_.reset();
    char stamp[32];
    std::time_t t = static_cast<std::time_t>(now() / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // SQLite finds a WAL by its database's name, so the WAL takes the matching new name below and
    // the changes in it stay with the old file. The -shm file is only an index that SQLite can
    // rebuild.
    std::string target = file_ + "." + why + "-" + stamp;
    // rename would silently replace an existing target, so a second file set aside within the same
    // second gets -2, the next -3.
    for (int n = 2; exists(target); ++n) target = file_ + "." + why + "-" + stamp + "-" + std::to_string(n);
    // ENOENT means the path is already free. After any other failure the file is deleted, since
    // the new database needs its name.
    if (::rename(file_.c_str(), target.c_str()) != 0 && errno != ENOENT) {
        Log::info("[history] cannot set aside %@: %@", file_, std::strerror(errno));
        ::unlink(file_.c_str());
    }
    ::rename((file_ + "-wal").c_str(), (target + "-wal").c_str());
    ::unlink((file_ + "-shm").c_str());
    Log::info("[history] set aside as %@", target);
}

void HistoryStore::write(RecordRequest& request) {
    // Tried again for each version, so history resumes once the cause of an earlier failure is
    // gone.
    if (!writer_) openWriter();
    if (!writer_) {
        Log::info("[history] no database, version of %@ skipped", request.path);
        return;
    }
    // The second round is reached only after damage, and records the same request in the new
    // database.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            writer_->record(request);
            int64_t at = now();
            if (at - lastPruneMs_ >= options_.pruneEveryMs) {
                // Noted before pruning, so a prune that throws is not repeated with every version
                // but waits out pruneEveryMs.
                lastPruneMs_ = at;
                writer_->prune(at);
            } else if (writer_->overSizeLimit()) {
                writer_->enforceSizeLimit();
            }
            return;
        } catch (const sqlite::Error& e) {
            // A full disk says nothing against the database, so it stays open and later versions
            // are tried as usual.
            if (e.isFull()) {
                Log::info("[history] disk full, version of %@ skipped", request.path);
                return;
            }
            if (e.isDamage() && attempt == 0) {
                Log::info("[history] database damaged: %@", e.what());
                setAside("damaged");
                openWriter();
                if (!writer_) return;
                continue;
            }
            Log::info("[history] version of %@ not stored: %@", request.path, e.what());
            return;
        }
    }
}

// Runs f under readMutex_, one read at a time. Versions still queued are not seen; a caller that
// needs them calls flush() first. A missing file or an SQLite failure gives an empty Result, which
// looks the same as having no history.
template <typename F>
auto HistoryStore::read(F&& f) -> decltype(f(std::declval<HistoryDatabase&>())) {
    using Result = decltype(f(std::declval<HistoryDatabase&>()));
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return opened_; });
    }
    std::lock_guard lock(readMutex_);
    // Taken before opening: if the writer reopens meanwhile, the older number is stored and the
    // next read opens again.
    int generation = generation_.load();
    if (!reader_ || readerGeneration_ != generation) {
        reader_.reset();
        if (!exists(file_)) return Result{};
        try {
            reader_.emplace(HistoryDatabase::openForReading(file_, options_.database));
            readerGeneration_ = generation;
        } catch (const sqlite::Error& e) {
            Log::info("[history] cannot read the database: %@", e.what());
            return Result{};
        }
    }
    try {
        return f(*reader_);
    } catch (const sqlite::Error& e) {
        Log::info("[history] read failed: %@", e.what());
        // Dropped so that the next read starts on a new connection instead of the failed one.
        reader_.reset();
        return Result{};
    }
}

std::vector<VersionInfo> HistoryStore::versions(const std::string& path, bool checkTexts) {
    return read([&](HistoryDatabase& db) { return db.versions(path, checkTexts); });
}

std::optional<VersionText> HistoryStore::text(const std::string& path, int64_t versionId) {
    return read([&](HistoryDatabase& db) { return db.text(path, versionId); });
}

std::vector<DeletedDocument> HistoryStore::deletedDocuments() {
    return read([&](HistoryDatabase& db) { return db.deletedDocuments(); });
}

} // namespace kestro
