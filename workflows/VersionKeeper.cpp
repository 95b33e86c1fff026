/*
 * Decides when a document's text becomes a version and under which key, then hands it to the
 * history database. Each text leaves through keepText, which also notes the time and length for
 * its key in last_. opened, beforeChange and written consult that note to see whether another
 * version is due, so a document needs a first kept version before a large deletion can be noticed.
 * When a draft becomes a file or a path is moved, the stored versions and the notes change key
 * together.
 */
#include "workflows/VersionKeeper.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "model/DraftStore.h"
#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "model/FormatRegistry.h"
#include "model/OpenDocument.h"
#include "model/TextEdits.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"
#include "workflows/WindowContext.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

namespace kestro {

namespace {

// Characters as the editor counts them, not bytes: a deletion of Chinese text
// counts as much as one of Latin.
size_t characters(const std::string& text) { return Utf16::length(text); }

// Whether path is base or lies inside it (both standardized).
bool isSameOrInside(const std::string& path, const std::string& base) {
    // The slash check keeps siblings apart: "/a/bc" starts with "/a/b" but does not lie inside it.
    // The root needs its own case because its path already ends in the slash.
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            (base == "/" || path[base.size()] == '/'));
}

// The files below folder, depth first, up to limit (symbolic links are not followed).
void filesBelow(const std::string& folder, size_t limit, std::vector<std::string>& out) {
    // Errors come back through this code instead of being thrown: a folder that cannot be opened
    // gives no files, and a failed step ends the walk with what was found so far.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (out.size() >= limit) return;
        // is_regular_file looks through a link at its target, so links to files have to be dropped
        // by the second test.
        if (it->is_regular_file(error) && !it->is_symlink(error)) out.push_back(it->path().string());
    }
}

// Documents the editor opens as text, by their names.
bool isDocumentName(const std::string& path) {
    const std::string ext = FormatRegistry::normalizeExt(FilePath::extension(path));
    if (ext.empty()) return false;
    for (const auto& entry : FormatRegistry::entries())
        for (const auto& known : entry.exts)
            if (known == ext) return true;
    return false;
}

} // namespace

VersionKeeper::VersionKeeper(std::shared_ptr<WindowContext> context) : ctx_(std::move(context)) {}

bool VersionKeeper::isOn() const {
    // Without settings, having a store is enough to be on.
    return ctx_->deps.history != nullptr && (!ctx_->settings || ctx_->settings->values().keepHistory);
}

int64_t VersionKeeper::intervalMs() const {
    if (!ctx_->settings) return defaultIntervalMs;
    // Widened before multiplying, so the product is computed in 64 bits: 5 minutes give 300000 ms.
    return int64_t{ctx_->settings->values().historyInterval} * 60 * 1000;
}

HistoryRetention VersionKeeper::retentionFor(const AppSettings::Values& values) {
    HistoryRetention rules;
    const int64_t days = values.historyKeepDays;
    if (days <= 0) {
        // Zero or fewer days means no age limit. Half the largest value still leaves room to add a
        // time to it without overflow.
        rules.dailyForMs = std::numeric_limits<int64_t>::max() / 2;
    } else {
        rules.dailyForMs = days * HistoryRetention::dayMs;
        // The order matters: the hourly span is cut to the daily one first, then the keep-all span
        // to the hourly one just cut. A limit of one day therefore leaves neither shorter span
        // above a day.
        rules.hourlyForMs = std::min(rules.hourlyForMs, rules.dailyForMs);
        rules.keepAllForMs = std::min(rules.keepAllForMs, rules.hourlyForMs);
    }
    // The shift turns megabytes into bytes: 200 becomes 209715200. The cast comes first so that it
    // happens in 64 bits.
    rules.maxBytes = static_cast<uint64_t>(values.historyMaxMB) << 20;
    return rules;
}

std::optional<std::string> VersionKeeper::draftKey(const std::string& draftID) {
    if (!isUuid(draftID)) return std::nullopt;
    std::string id = draftID;
    // One letter case for all ids, so that both spellings of an id lead to the same history.
    // toupper needs the unsigned value, since a negative char is undefined for it.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return FilePath::join(DraftStore::draftsDirectory(), id);
}

bool VersionKeeper::isDraftKey(const std::string& path) {
    return isUuid(FilePath::lastComponent(path)) && FilePath::parent(path) == DraftStore::draftsDirectory();
}

bool VersionKeeper::draftExists(const std::string& key) { return FilePath::exists(key + ".json"); }

std::optional<std::string> VersionKeeper::keyOf(const OpenDocument& doc) {
    // The file wins over the draft id when a document has both.
    if (doc.url()) return doc.url();
    if (doc.draftID()) return draftKey(*doc.draftID());
    return std::nullopt;
}

void VersionKeeper::keep(const std::shared_ptr<OpenDocument>& doc, const std::string& reason) {
    if (!doc) return;
    if (auto key = keyOf(*doc)) keepText(*key, doc->content(), reason, doc->encoding());
}

void VersionKeeper::keepText(const std::string& path, std::string text, const std::string& reason,
                             const std::string& encoding) {
    if (!isOn()) return;
    // Has to come before the next line, which moves the text away.
    noteKept(path, text);
    ctx_->deps.history->record(path, std::move(text), reason, encoding);
}

void VersionKeeper::noteKept(const std::string& path, const std::string& text) {
    last_[path] = Last{ctx_->deps.queue->nowMs(), characters(text)};
}

void VersionKeeper::opened(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc) return;
    auto key = keyOf(*doc);
    // A note for the key means a version was already kept here, so showing the document again adds
    // none.
    if (!key || last_.count(*key)) return;
    keep(doc, HistoryReason::onOpen);
}

void VersionKeeper::beforeChange(const std::shared_ptr<OpenDocument>& doc, size_t charactersAfter) {
    if (!isOn() || !doc) return;
    auto key = keyOf(*doc);
    if (!key) return;
    auto it = last_.find(*key);
    if (it == last_.end()) return;
    const size_t before = it->second.chars;
    const size_t after = charactersAfter;
    if (after >= before) return;
    const size_t removed = before - after;
    // Keeps nothing while both limits hold. From 1000 characters, going to 800 removes exactly the
    // 20% share and is let through, while 799 is not; from 50000, removing 2001 is enough. The
    // count starts at the last noted length, so small deletions add up.
    if (removed <= largeDeletionChars && static_cast<double>(removed) <= largeDeletionShare * static_cast<double>(before))
        return;
    // Works only while the document still holds the old text. It also restarts the interval that
    // written waits for.
    keep(doc, HistoryReason::autosave);
    // The shorter text is what the next deletion is measured from.
    last_[*key].chars = after;
}

void VersionKeeper::written(const std::shared_ptr<OpenDocument>& doc) {
    if (!isOn() || !doc) return;
    auto key = keyOf(*doc);
    if (!key) return;
    auto it = last_.find(*key);
    // A document with no note yet is kept at once.
    if (it != last_.end() && ctx_->deps.queue->nowMs() - it->second.atMs < intervalMs()) return;
    keep(doc, HistoryReason::autosave);
}

void VersionKeeper::draftSaved(const std::string& draftID, const std::string& path) {
    auto key = draftKey(draftID);
    if (!key || !ctx_->deps.history) return;
    // Also with history turned off: what was kept should not be stranded.
    ctx_->deps.history->adopted(*key, path);
    if (auto it = last_.find(*key); it != last_.end()) {
        // Copied first, because erase invalidates the iterator. Moving the note lets the running
        // interval continue under the file's path.
        const Last last = it->second;
        last_.erase(it);
        last_[path] = last;
    }
}

} // namespace kestro

namespace kestro {

void VersionKeeper::beforeFileOperation(const std::string& path, const char* reason) {
    if (!isOn() || path.empty()) return;
    const std::string item = FilePath::standardized(path);
    std::vector<std::string> files;
    // Only a folder is walked; any other path stands as the single candidate.
    if (FilePath::isDirectory(item)) filesBelow(item, maxFilesOfFolder, files);
    else files.push_back(item);
    for (const auto& doc : ctx_->openFiles.documents) {
        if (!doc->url() || !isSameOrInside(FilePath::standardized(*doc->url()), item)) continue;
        // The window's text, which may hold edits not yet written.
        keep(doc, reason);
        // Struck from the list so that the loop below does not keep the older text on disk after
        // the window's.
        std::erase(files, FilePath::standardized(*doc->url()));
    }
    for (const auto& file : files) {
        // The item itself is tried whatever its extension; the name test only thins out a folder's
        // contents.
        if (file != item && !isDocumentName(file)) continue;
        // Caught per file, so one failure does not stop the rest of the folder.
        try {
            auto loaded = FileEngine::read(file);
            keepText(file, std::move(loaded.text), reason, loaded.encoding);
        } catch (const std::exception& error) {
            // Binary, too large or unreadable: nothing a version could show.
            Log::info("[history] %@ not kept: %@", file, std::string(error.what()));
        }
    }
}

void VersionKeeper::moved(const std::string& path, const std::string& newPath) {
    if (!ctx_->deps.history) return;
    const std::string from = FilePath::standardized(path), to = FilePath::standardized(newPath);
    ctx_->deps.history->renamed(from, to);
    // What this window remembers of each document moves along.
    std::unordered_map<std::string, Last> moved;
    // Changed notes are collected aside, since inserting into the map during the walk could rehash
    // it and invalidate the iterator.
    for (auto it = last_.begin(); it != last_.end();) {
        if (isSameOrInside(it->first, from)) {
            // Moving "/a" to "/b" turns "/a/x.md" into "/b" plus "/x.md"; for the item itself the
            // remainder is empty.
            moved[to + it->first.substr(from.size())] = it->second;
            it = last_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, value] : moved) last_[key] = value;
}

void VersionKeeper::beforeOverwrite(const std::string& path) {
    // A failed read below is only logged, so it does not stop the caller from replacing the file.
    if (!isOn() || !FileEngine::stamp(path)) return;
    try {
        auto loaded = FileEngine::read(path);
        keepText(path, std::move(loaded.text), HistoryReason::beforeOverwrite, loaded.encoding);
    } catch (const std::exception& error) {
        Log::info("[history] %@ not kept before it was replaced: %@", path, std::string(error.what()));
    }
}

} // namespace kestro
