#pragma once

#include "model/FileEngine.h"
#include "search/SearchQuery.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro {

// One match as the results list shows it. Offsets of the file are bytes of
// its UTF-8 text (the decoded text for a file in a legacy encoding, after any
// byte-order mark); the editor page counts in UTF-16 code units, so the
// column and the preview's range are given in those too.
//
// A search can hold hundreds of thousands of these, so a match is 32 bytes
// and owns no memory: its preview is a slice of its file's previews string
// (FileMatches::preview). 32 bits hold any offset: a file over
// FileEngine::maxTextFileSize is not searched, and an open document's text is
// far below 4 GB (the page holds it as one UTF-16 string).
struct SearchMatch {
    uint32_t line = 0;    // from 1
    uint32_t offset = 0;  // start of the match in the file's text
    uint32_t length = 0;  // bytes
    uint32_t column = 0;  // UTF-16 code units from the start of the line to the match

    // The preview is the line without its break. A line longer than
    // maxPreviewBytes is cut to a window that keeps the match in view;
    // previewOffset is how many bytes of the line lie before the window.
    uint32_t previewOffset = 0;
    uint32_t previewAt = 0;     // where the preview starts in FileMatches::previews
    uint8_t previewLength = 0;  // bytes, at most maxPreviewBytes
    uint8_t start = 0, end = 0;      // the match in the preview, bytes (cut at the window's end)
    uint8_t start16 = 0, end16 = 0;  // the same in UTF-16 code units
};

// The matches of one file, in the order they occur; a match's index is its
// occurrence number in the file.
struct FileMatches {
    std::string path;          // absolute
    std::string relativePath;  // from the workspace root, '/'-separated
    std::string encoding;      // as FileEngine names it ("utf-8", "gb18030", …)
    // The file as it was read; none when an open document's text was searched.
    std::optional<DiskStamp> stamp;
    bool fromOpenDocument = false;
    std::vector<SearchMatch> matches;
    // The previews of all matches, each line (or window of a long line) once
    // however many matches it has.
    std::string previews;

    std::string_view preview(const SearchMatch& m) const {
        return std::string_view(previews).substr(m.previewAt, m.previewLength);
    }
};

struct UnreadableItem {
    std::string relativePath;  // a folder's ends in '/'
    std::string reason;        // the system's description
    bool operator==(const UnreadableItem&) const = default;
};

struct SearchSummary {
    uint64_t matches = 0;
    uint64_t filesWithMatches = 0;
    uint64_t filesSearched = 0;
    uint64_t binaryFilesSkipped = 0;
    uint64_t largeFilesSkipped = 0;  // over FileEngine::maxTextFileSize
    std::vector<UnreadableItem> unreadable;
    bool matchLimitHit = false;
    // The pattern exceeded PCRE2's match limits in this file and the search
    // stopped there; runawayMessage is the text for the user.
    std::optional<std::string> runawayFile;
    std::string runawayMessage;
};

// Find in the workspace: walks the folder with the workspace tree's rules (no
// names starting with '.', no symbolic links; the tree's display bounds on
// depth and count do not apply), then the include, exclude and .gitignore
// rules, and matches every text file on a pool of worker threads.
//
// Results arrive in batches through onBatch, called on a worker thread, never
// two at once, each batch a set of whole files in no particular order. The
// window posts each batch to its MainQueue as one task — never a task per match —
// and drops batches of a search it has replaced. onDone comes last, on a worker
// thread too. Neither callback may call start, cancel or wait.
class WorkspaceSearch {
public:
    using BatchCallback = std::function<void(std::vector<FileMatches>&&)>;
    using DoneCallback = std::function<void(SearchSummary&&)>;

    static constexpr size_t maxPreviewBytes = 240;
    static constexpr size_t previewLeadBytes = 60;  // kept before the match in a cut line
    // A preview's length and the match's range in it fit SearchMatch's bytes
    // (a match can start one past the preview's end, after a line's '\r').
    static_assert(maxPreviewBytes + 1 <= UINT8_MAX);
    // A batch goes out once it holds this many matches or has waited this long;
    // the first file with a match goes out alone, at once.
    static constexpr size_t batchMatches = 1000;
    static constexpr int64_t batchDelayMs = 50;

    // threads: matching workers; 0 takes one per core.
    explicit WorkspaceSearch(unsigned threads = 0);
    ~WorkspaceSearch();
    WorkspaceSearch(const WorkspaceSearch&) = delete;
    WorkspaceSearch& operator=(const WorkspaceSearch&) = delete;

    // Cancels the running search (no callback of it runs afterwards), then
    // starts this one. openDocuments maps a file's absolute path to the text of
    // its open document, searched instead of the file. Throws SearchError for
    // an invalid regular expression, having cancelled the previous search and
    // started nothing. An empty pattern finishes at once with nothing found.
    void start(const SearchQuery& query, const std::string& rootFolder,
               std::unordered_map<std::string, std::string> openDocuments, BatchCallback onBatch,
               DoneCallback onDone);
    // Returns once no worker of the running search is left; the time it takes
    // is bounded by matching about a megabyte of one file.
    void cancel();
    // Blocks until the running search has called onDone (command-line tools, tests).
    void wait();

    unsigned threadCount() const { return threads_; }

    struct EncodingMemory;

private:
    struct Run;
    unsigned threads_;
    std::shared_ptr<Run> run_;
    // Detecting a legacy encoding costs far more than decoding with a known
    // one, and every keystroke searches the same files again.
    std::shared_ptr<EncodingMemory> encodings_;
};

} // namespace kestro
