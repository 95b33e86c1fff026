/*
 * Searches a folder tree in the background. start builds a Run and its coordinator thread, which
 * starts the workers, then walks the tree itself and queues a Job per file. Workers read, decode
 * and match files and gather the results in pending, which goes out in batches; after the last one
 * the coordinator reports the summary. halt ends the work early but keeps what was found, while
 * cancelled drops it too. The callbacks run on these threads, so they must not call start, cancel
 * or wait, which would wait for the calling thread itself.
 */
#include "search/WorkspaceSearch.h"

#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "search/FastUtf8.h"
#include "search/PathPatterns.h"
#include "search/RequiredLiteral.h"
#include "search/SearchError.h"
#include "search/SearchPattern.h"
#include "search/TextMatches.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestro {

namespace {

// openText points into Run::openDocuments, which does not change once the threads run; null means
// the file is read from disk.
struct Job {
    std::string path;
    std::string relativePath;
    const std::string* openText = nullptr;
};

// UTF-16 gives an ASCII letter two bytes, so the raw byte test in searchFile must not be applied
// to such files.
bool startsWithUtf16Mark(std::string_view bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// A steady clock, as only differences count and a change of the system time must not hold back a
// batch.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a worker collects of one file, its capacity kept for the next.
struct Found {
    std::vector<SearchMatch> matches;
    std::string previews;
};

// A worker's reusable read buffer: most files fit the one already there.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    void reserve(size_t n) {
        if (n <= capacity) return;
        // The old content is dropped, not copied, so reserve comes before reading. Growing at
        // least twofold keeps reallocations rare: 100 bytes asked to hold 120 become 200.
        capacity = std::max(n, capacity * 2);
        data.reset(new char[capacity]);
    }
};

} // namespace

// Remembers the encoding detected for a path as long as the file's stamp stays the same, so that a
// repeated search skips detection. WorkspaceSearch owns it and hands it to each Run, so it
// outlives single searches.
struct WorkspaceSearch::EncodingMemory {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<DiskStamp, std::string>> byPath;

    LoadedFile decode(const std::string& path, const DiskStamp& stamp, std::string_view bytes) {
        {
            // Held through decodeAs as well, since known points into the map and another worker's
            // insertion could invalidate it. Detection below runs without the lock.
            std::lock_guard lock(mutex);
            auto known = byPath.find(path);
            if (known != byPath.end() && known->second.first == stamp) {
                if (auto text = FileEngine::decodeAs(bytes, known->second.second))
                    return LoadedFile{std::move(*text), known->second.second};
            }
        }
        // Reached for a new path, a changed stamp, or when the remembered encoding no longer
        // decodes the bytes; the entry is then replaced.
        LoadedFile loaded = FileEngine::decode(std::string(bytes));
        // Byte-order marks are found without any detection, and decodeAs would keep them.
        if (loaded.encoding.rfind("utf-", 0) != 0) {
            std::lock_guard lock(mutex);
            byPath[path] = {stamp, loaded.encoding};
        }
        return loaded;
    }
};

// Everything one search needs, shared by its coordinator and workers. The settings up to encodings
// are filled in before the thread starts and then only read; what changes later is atomic or
// guarded by the mutex declared before it.
struct WorkspaceSearch::Run {
    SearchQuery query;
    std::unique_ptr<SearchPattern> pattern;
    RawLiteral legacyNeeds;
    std::string root;
    std::unordered_map<std::string, std::string> openDocuments;
    PathPatterns include;
    PathPatterns exclude;
    BatchCallback onBatch;
    DoneCallback onDone;
    unsigned threads = 1;
    std::shared_ptr<EncodingMemory> encodings;

    // Set by cancel: nothing more is delivered. halt also stops the work when
    // the match limit is reached or the pattern ran away.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> halt{false};

    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<Job> jobs;
    bool walkDone = false;

    // Claimed counts attempts, including those refused at the limit; found counts the matches kept
    // for delivery.
    std::atomic<uint64_t> matchesClaimed{0};
    std::atomic<uint64_t> matchesFound{0};
    std::atomic<uint64_t> filesWithMatches{0};
    std::atomic<uint64_t> filesSearched{0};
    std::atomic<uint64_t> binarySkipped{0};
    std::atomic<uint64_t> largeSkipped{0};
    std::atomic<bool> limitHit{false};
    std::mutex summaryMutex;
    std::vector<UnreadableItem> unreadable;
    std::optional<std::string> runawayFile;

    std::mutex deliveryMutex;
    std::vector<FileMatches> pending;
    size_t pendingMatches = 0;
    int64_t lastDelivery = 0;
    bool deliveredAny = false;

    std::thread coordinator;

    void addUnreadable(std::string relativePath, int code) {
        // strerror runs under the lock too, as its result may sit in a buffer shared between
        // calls.
        std::lock_guard lock(summaryMutex);
        unreadable.push_back(UnreadableItem{std::move(relativePath), std::strerror(code)});
    }

    // --- walking ---------------------------------------------------------

    void pushJobs(std::vector<Job>& batch) {
        // Jobs travel in groups so that the queue is not locked for every file.
        if (batch.empty()) return;
        {
            std::lock_guard lock(queueMutex);
            for (auto& job : batch) jobs.push_back(std::move(job));
        }
        batch.clear();
        queueReady.notify_all();
    }

    // Runs on the coordinator alone, so ignores and batch need no lock.
    void walk(const std::string& folder, const std::string& relativeFolder, IgnoreStack& ignores,
              std::vector<Job>& batch) {
        if (halt.load(std::memory_order_relaxed)) return;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // The closing slash marks a folder among the unreadable items: "src/old/".
            addUnreadable(relativeFolder + "/", errno);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Without followGitignore nothing is ever entered, ignores stays empty, and the test below
        // is skipped.
        const bool pushedLevel = query.followGitignore && ignores.enter(folder, relativeFolder);
        std::vector<std::pair<std::string, std::string>> folders;
        while (const dirent* entry = ::readdir(dir)) {
            // The tree's rules; sockets, pipes and devices are no text to search.
            const WorkspaceEntry kind = workspaceEntry(fd, *entry);
            if (kind != WorkspaceEntry::folder && kind != WorkspaceEntry::file) continue;
            const bool isDirectory = kind == WorkspaceEntry::folder;
            std::string relativePath =
                relativeFolder.empty() ? std::string(entry->d_name) : relativeFolder + "/" + entry->d_name;
            if (!ignores.empty() && ignores.ignored(relativePath, isDirectory)) continue;
            // Applies to folders as well, so an excluded one is never opened.
            if (!exclude.empty() && exclude.matches(relativePath)) continue;
            std::string path = folder + "/" + entry->d_name;
            if (isDirectory) {
                folders.emplace_back(std::move(path), std::move(relativePath));
                continue;
            }
            // Asked of files only: a folder "docs" need not match "*.md" itself to hold files that
            // do.
            if (!include.empty() && !include.matches(relativePath)) continue;
            Job job{std::move(path), std::move(relativePath), nullptr};
            if (!openDocuments.empty()) {
                // The keys were standardized in start, and walked paths grow from the standardized
                // root, so the two can be compared as they are.
                auto open = openDocuments.find(job.path);
                if (open != openDocuments.end()) job.openText = &open->second;
            }
            batch.push_back(std::move(job));
            if (batch.size() >= 64) pushJobs(batch);
        }
        ::closedir(dir);
        pushJobs(batch);
        // The folder is closed and its files are queued by now, so no descriptor stays open during
        // the descent and the workers need not wait for it.
        for (auto& [path, relativePath] : folders) walk(path, relativePath, ignores, batch);
        if (pushedLevel) ignores.leave();
    }

    // --- matching --------------------------------------------------------

    bool nextJob(Job& job) {
        std::unique_lock lock(queueMutex);
        queueReady.wait(lock, [&] { return !jobs.empty() || walkDone || halt.load(); });
        // After a halt the jobs left are abandoned. Otherwise an empty queue here means the walk
        // is over, so each queued file is taken before the workers end.
        if (halt.load() || jobs.empty()) return false;
        job = std::move(jobs.front());
        jobs.pop_front();
        return true;
    }

    void work() {
        auto scratch = pattern->makeScratch();
        ReadBuffer buffer;
        Found found;
        Job job;
        while (nextJob(job)) {
            searchFile(job, *scratch, buffer, found);
            // Also called after a file without matches, so that results waiting from earlier files
            // still go out in time.
            maybeDeliver(false);
        }
    }

    // found is the worker's own, reused from file to file: a file's matches
    // and previews are copied out of it once, at their exact size.
    void searchFile(Job& job, SearchPattern::Scratch& scratch, ReadBuffer& buffer, Found& found) {
        FileMatches file;
        std::string_view text;
        std::string decoded;
        if (job.openText) {
            file.fromOpenDocument = true;
            file.encoding = "utf-8";
            text = *job.openText;
            // PCRE2 runs without checking UTF-8, so text that is not valid has to be decoded
            // first. decoded owns the result and must live as long as text.
            if (!isValidUtf8(text)) {
                decoded = FileEngine::decode(text).text;
                text = decoded;
            }
        } else {
            // The entry may have been replaced since the walk: O_NONBLOCK keeps a pipe from
            // blocking the open, and O_NOFOLLOW makes a symbolic link fail.
            const int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
            if (fd < 0) {
                addUnreadable(job.relativePath, errno);
                return;
            }
            struct stat st {};
            // Asks the opened file, not the path, so the type and size belong to what is read.
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return;
            }
            if (static_cast<uint64_t>(st.st_size) > FileEngine::maxTextFileSize) {
                ::close(fd);
                largeSkipped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            // What the stat saw is what is searched; a file growing meanwhile
            // is read up to that size, saving a read that returns nothing.
            const size_t want = static_cast<size_t>(st.st_size);
            // The extra byte gives even an empty first file a buffer.
            buffer.reserve(want + 1);
            size_t filled = 0;
            int readError = 0;
            // A read may return less than asked, so it repeats until the size is reached. An
            // interrupted call is tried again, and a file that shrank ends the loop at 0 with what
            // was read so far.
            while (filled < want) {
                const ssize_t n = ::read(fd, buffer.data.get() + filled, want - filled);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno != EAGAIN) readError = errno;
                    break;
                }
                if (n == 0) break;
                filled += static_cast<size_t>(n);
            }
            ::close(fd);
            if (readError) {
                addUnreadable(job.relativePath, readError);
                return;
            }
            file.stamp = FileEngine::stampOf(st);
            const std::string_view bytes(buffer.data.get(), filled);
            if (FileEngine::looksBinary(bytes)) {
                binarySkipped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            // UTF-8, by far the most common, is searched where it was read.
            if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" && isValidUtf8(bytes.substr(3))) {
                file.encoding = "utf-8-bom";
                // The mark is cut off, so offsets count from after it: a match at byte 3 of the
                // file has offset 0.
                text = bytes.substr(3);
            } else if (isValidUtf8(bytes)) {
                file.encoding = "utf-8";
                text = bytes;
            } else if (!legacyNeeds.bytes.empty() && !startsWithUtf16Mark(bytes) &&
                       !holdsRawLiteral(bytes, legacyNeeds)) {
                // Not even the bytes every match needs: the costly detection
                // and decoding can tell nothing more.
                filesSearched.fetch_add(1, std::memory_order_relaxed);
                // The file still counts as searched, because the test proves that it has no match.
                return;
            } else {
                LoadedFile loaded = encodings->decode(job.path, *file.stamp, bytes);
                file.encoding = std::move(loaded.encoding);
                decoded = std::move(loaded.text);
                text = decoded;
            }
        }
        filesSearched.fetch_add(1, std::memory_order_relaxed);

        found.matches.clear();
        found.previews.clear();
        MatchCollector collect(text, found.previews);
        // halt serves as the cancel flag, so a limit reached by one worker also stops the others
        // inside a large file.
        const auto outcome = pattern->forEachMatch(text, scratch, &halt, [&](const LineMatch& m) {
            // fetch_add returns the count before this match. With a maxMatches of 3 the values 0,
            // 1 and 2 are kept and the next match, 3, sets limitHit; exactly 3 matches do not. The
            // shared counter holds all workers together to the limit.
            if (matchesClaimed.fetch_add(1, std::memory_order_relaxed) >= query.maxMatches) {
                limitHit = true;
                halt = true;
                return false;
            }
            found.matches.push_back(collect.match(m));
            return true;
        });
        if (outcome == SearchPattern::Outcome::runaway) {
            {
                std::lock_guard lock(summaryMutex);
                // Several workers may run away at once; the first to get here is the one reported.
                if (!runawayFile) runawayFile = job.relativePath;
            }
            halt = true;
        }
        // Only a cancelled search drops its matches. After the limit or a runaway, those already
        // found in this file are still delivered.
        if (found.matches.empty() || cancelled.load()) return;
        file.path = std::move(job.path);
        file.relativePath = std::move(job.relativePath);
        file.matches.assign(found.matches.begin(), found.matches.end());
        file.previews.assign(found.previews);
        matchesFound.fetch_add(file.matches.size(), std::memory_order_relaxed);
        filesWithMatches.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(deliveryMutex);
        pendingMatches += file.matches.size();
        pending.push_back(std::move(file));
    }

    // Called after each file: hands the pending files over when the batch is
    // full, has waited long enough, or holds the search's first result.
    void maybeDeliver(bool final) {
        std::lock_guard lock(deliveryMutex);
        if (pending.empty() || cancelled.load()) return;
        const int64_t now = nowMs();
        // The first result goes out at once, later ones when batchMatches are waiting or
        // batchDelayMs has passed; final sends whatever is left.
        if (!final && deliveredAny && pendingMatches < batchMatches && now - lastDelivery < batchDelayMs) return;
        std::vector<FileMatches> batch;
        batch.swap(pending);
        // The batch leaves with its storage; the next one is likely as large.
        pending.reserve(batch.size());
        pendingMatches = 0;
        lastDelivery = now;
        deliveredAny = true;
        // Called with deliveryMutex held, so batches come one at a time. A slow callback holds up
        // every worker that has something to deliver.
        if (onBatch) onBatch(std::move(batch));
    }

    void coordinate() {
        std::vector<std::thread> workers;
        workers.reserve(threads);
        // Started before the walk, so files are searched while the tree is still being read.
        for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
        IgnoreStack ignores;
        std::vector<Job> batch;
        walk(root, "", ignores, batch);
        {
            std::lock_guard lock(queueMutex);
            // Set under the mutex, so a worker about to wait cannot miss it. This also wakes
            // workers that missed a halt, since a halt ends the walk.
            walkDone = true;
        }
        queueReady.notify_all();
        // Once the workers have ended nothing can add to pending, so the final batch is complete
        // and comes before onDone.
        for (auto& worker : workers) worker.join();
        if (cancelled.load()) return;
        maybeDeliver(true);
        finish();
    }

    // Runs after the workers have been joined, or alone for a query with nothing to look for,
    // which reports zeros.
    void finish() {
        SearchSummary summary;
        summary.matches = matchesFound.load();
        summary.filesWithMatches = filesWithMatches.load();
        summary.filesSearched = filesSearched.load();
        summary.binaryFilesSkipped = binarySkipped.load();
        summary.largeFilesSkipped = largeSkipped.load();
        summary.matchLimitHit = limitHit.load();
        {
            std::lock_guard lock(summaryMutex);
            summary.unreadable = std::move(unreadable);
            summary.runawayFile = runawayFile;
        }
        // Workers report in no fixed order; sorting makes the list the same from run to run.
        std::sort(summary.unreadable.begin(), summary.unreadable.end(),
                  [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
        if (summary.runawayFile)
            summary.runawayMessage = "正则表达式过于复杂：在“" + *summary.runawayFile + "”中超出匹配限制，搜索已停止";
        if (onDone) onDone(std::move(summary));
    }
};

// hardware_concurrency may return 0 when the number is unknown; at least one worker is needed to
// empty the queue.
WorkspaceSearch::WorkspaceSearch(unsigned threads)
    : threads_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())),
      encodings_(std::make_shared<EncodingMemory>()) {}

WorkspaceSearch::~WorkspaceSearch() { cancel(); }

void WorkspaceSearch::start(const SearchQuery& query, const std::string& rootFolder,
                            std::unordered_map<std::string, std::string> openDocuments, BatchCallback onBatch,
                            DoneCallback onDone) {
    // Waits for the previous search to end, so two searches never deliver side by side.
    cancel();
    auto run = std::make_shared<Run>();
    run->query = query;
    run->root = FilePath::standardized(rootFolder);
    if (run->root.size() > 1 && run->root.back() == '/') run->root.pop_back();
    run->include = PathPatterns(query.include);
    run->exclude = PathPatterns(query.exclude);
    run->onBatch = std::move(onBatch);
    run->onDone = std::move(onDone);
    run->threads = threads_;
    run->encodings = encodings_;
    for (auto& [path, text] : openDocuments) run->openDocuments.emplace(FilePath::standardized(path), std::move(text));
    // The empty result is reported from a thread too, so onDone is not called from within start.
    // pattern stays null here, which finish never reads.
    if (query.pattern.empty() || query.maxMatches == 0) {
        run_ = run;
        run->coordinator = std::thread([run] { run->finish(); });
        return;
    }
    // A throw leaves run_ empty and no thread started; the previous search is already gone by
    // then.
    run->pattern = std::make_unique<SearchPattern>(query);  // throws for an invalid pattern
    run->legacyNeeds = legacyRequiredBytes(query);
    run_ = run;
    // The thread holds its own reference to the Run, which keeps its state alive while it works.
    run->coordinator = std::thread([run] { run->coordinate(); });
}

void WorkspaceSearch::cancel() {
    if (!run_) return;
    // Set before halt: the other way round, the coordinator could stop on halt and report a
    // partial result before seeing that it was cancelled.
    run_->cancelled = true;
    run_->halt = true;
    run_->queueReady.notify_all();
    // Once joined, no callback runs any more. It must come before the reset, as destroying a
    // thread that is still joinable terminates the program.
    if (run_->coordinator.joinable()) run_->coordinator.join();
    run_.reset();
}

// Leaves run_ in place; a later cancel finds the thread already joined and only lets the Run go.
void WorkspaceSearch::wait() {
    if (run_ && run_->coordinator.joinable()) run_->coordinator.join();
}

} // namespace kestro
