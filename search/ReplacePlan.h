#pragma once

#include "model/FileEngine.h"
#include "search/SearchQuery.h"
#include "search/WorkspaceSearch.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro {

// One match and what replaces it; offsets are bytes of the file's UTF-8 text.
struct ReplaceEdit {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t line = 0;  // from 1
    std::string replacement;
    bool included = true;  // unticked in the preview: left as it is
};

struct FileReplacement {
    std::string path;
    std::string relativePath;
    std::string encoding;             // the file's, kept when it is written
    std::optional<DiskStamp> stamp;   // the file as searched; none for an open document
    bool openDocument = false;        // the window applies newText() through the editor
    std::string text;                 // the text the edits refer to
    std::vector<ReplaceEdit> edits;   // in text order

    // The text with every included edit applied; line endings and everything
    // outside the matches stay as they were.
    std::string newText() const;
    size_t includedCount() const;
};

// "全部替换" before anything is written: per file the new text and per match its
// replacement, each of which the preview may untick.
struct ReplacePlan {
    std::vector<FileReplacement> files;
    // Files that changed on disk since the search or can no longer be read:
    // left out of the plan, reported.
    std::vector<UnreadableItem> skipped;

    // Computes the replacements for the files of a finished search ("$1" and
    // "${name}" in regex mode, the replacement as typed otherwise). Open
    // documents are taken from openDocuments, the rest from disk. Throws
    // SearchError for an invalid pattern or replacement. Only the files'
    // names, encodings and stamps are read of searched, not their matches.
    // Reads every file, so the window calls it off the main thread; once
    // *cancel is set it returns soon with what it has.
    static ReplacePlan build(const SearchQuery& query, const std::vector<FileMatches>& searched,
                             std::string_view replacement,
                             const std::unordered_map<std::string, std::string>& openDocuments = {},
                             const std::atomic<bool>* cancel = nullptr);

    enum class Outcome { written, unchanged, changedOnDisk, failed };
    struct Applied {
        Outcome outcome = Outcome::failed;
        std::string message;  // for the user when not written
    };

    // Rewrites a closed file atomically in its own encoding, byte-order mark
    // and line endings. A file whose stamp is not the one searched is never
    // written; neither is one whose new text the encoding cannot hold.
    static Applied applyToFile(const FileReplacement& file);
};

} // namespace kestro
