#pragma once

#include "search/ReplacePlan.h"
#include "search/SearchQuery.h"
#include "search/WorkspaceSearch.h"
#include "workflows/Workflow.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestro {

class DocumentOpener;
class DocumentSaver;
class OpenDocument;
class PageHandoff;
class SearchPanelView;
class Timer;
class VersionKeeper;
class WindowContext;

// One row of the results list: a file, or one match of it.
struct SearchResultRow {
    size_t file = 0;
    std::optional<size_t> match;  // none: the file's own row
};

// What a row of the results list shows.
struct SearchRowContent {
    bool isFile = false;
    std::string title;         // file: the relative path; match: the line, trimmed of leading blanks
    std::string detail;        // file: "N 处"; match: the line number
    uint32_t highlightStart = 0, highlightEnd = 0;  // the match in title, bytes
};

// One row of the replace preview: a file (its ticks are its matches') or one
// change, the line before and after.
struct ReplacePreviewRow {
    bool isFile = false;
    std::string title;         // file: relative path and count; change: the line as it is
    std::string after;         // change: the line as it will be
    uint32_t line = 0;
    bool included = true;      // a file row: some of its changes are
};

// Find and replace across the workspace. Typing waits for a pause (debounce),
// then the search runs on worker threads; its results arrive in batches, each
// posted to the main queue as one task, and a new query drops the batches of
// the one before. A chosen match is opened and selected by the page's find.
// A replace is previewed with every change ticked, then written: open
// documents through the editor (one undoable edit, saved as usual), closed
// files atomically in their own encoding, and files changed since the search
// are skipped and reported. The last replace can be taken back.
class WorkspaceFind : public Workflow<WorkspaceFind> {
public:
    static constexpr int64_t debounceMs = 100;

    WorkspaceFind(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                  std::shared_ptr<DocumentOpener> opener, std::shared_ptr<DocumentSaver> saver,
                  std::shared_ptr<VersionKeeper> versions = nullptr);
    ~WorkspaceFind();

    // The panel on screen; null detaches it.
    void setView(SearchPanelView* view);

    // "在工作区中查找": shows the panel, focus in the query field.
    void show();
    // The query or an option changed: searched after a pause.
    void queryChanged(SearchQuery query);
    // Enter in the query field: searched now.
    void searchNow();
    // The workspace was closed or replaced: nothing of the old one is shown.
    void reset();

    const SearchQuery& query() const { return query_; }
    bool isRunning() const { return running_; }
    const std::vector<FileMatches>& results() const { return results_; }
    const std::optional<SearchSummary>& summary() const { return summary_; }
    size_t rowCount() const { return rows_.size(); }
    const SearchResultRow& row(size_t index) const { return rows_[index]; }
    SearchRowContent rowContent(size_t index) const;
    // Enter or a click on a row: the file opens; a match is selected in it.
    void activate(size_t index);

    // "全部替换": the preview of every change, each ticked. The files are read
    // off the main thread; the preview opens when they are, unless a new
    // search came first.
    void replaceAll(const std::string& replacement);
    bool isPreparingReplace() const { return preparing_ != nullptr; }
    size_t previewRowCount() const { return previewRows_.size(); }
    ReplacePreviewRow previewRow(size_t index) const;
    // Ticks or unticks a change, or all of a file's.
    void setIncluded(size_t previewIndex, bool included);
    void applyReplace();
    void cancelReplace();
    // "撤销替换": every file of the last replace back to its text before it,
    // unless it changed since.
    void undoReplace();
    bool canUndoReplace() const { return !lastReplace_.empty(); }

    static std::vector<ActionOf<WorkspaceFind>> actions();

    // The page shows doc now: a match waiting for it is selected.
    void documentShown(const std::shared_ptr<OpenDocument>& doc);

private:
    struct PreviewIndex {
        size_t file = 0;
        std::optional<size_t> edit;
    };
    // What a file held before a replace, to take it back.
    struct Replaced {
        std::string path;
        std::string before;  // the text before
        std::string after;   // the text written
        std::string encoding;
        std::optional<DiskStamp> stamp;  // a closed file as written; none for an open document
    };

    void start();
    void takeBatch(uint64_t generation, std::vector<FileMatches>&& batch);
    void finish(uint64_t generation, SearchSummary&& summary);
    void showStatus();
    std::unordered_map<std::string, std::string> openDocumentTexts() const;
    void revealInPage(const FileMatches& file, const SearchMatch& match);
    void replaceInOpenDocument(const std::shared_ptr<OpenDocument>& doc, const std::string& expected,
                               const std::string& text, std::function<void(bool done)> finished);
    void reportReplace(size_t matches, size_t files, const std::vector<UnreadableItem>& skipped);
    // Up to five files and why, for a status line or an alert.
    static std::string problemList(const std::vector<UnreadableItem>& items);
    void planReady(const std::shared_ptr<std::atomic<bool>>& token, std::optional<ReplacePlan>&& plan,
                   const std::string& error);
    void dropPreparedPlan();
    // Rewrites closed files off the main thread (ReplacePlan::applyToFile);
    // then runs on the main queue with each file's outcome and its stamp
    // after the write, in the files' order.
    struct Written {
        ReplacePlan::Applied applied;
        std::optional<DiskStamp> stamp;
    };
    void writeFiles(std::vector<FileReplacement> files,
                    std::function<void(WorkspaceFind&, std::vector<FileReplacement>&&, std::vector<Written>&&)> then);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DocumentOpener> opener_;
    std::shared_ptr<DocumentSaver> saver_;
    std::shared_ptr<VersionKeeper> versions_;
    SearchPanelView* view_ = nullptr;

    WorkspaceSearch engine_;
    SearchQuery query_;
    SearchQuery searched_;  // the query of the results shown
    std::string root_;
    uint64_t generation_ = 0;
    bool running_ = false;
    // When the running search started, and whether its first results were shown.
    int64_t startedAtMs_ = 0;
    bool firstShown_ = false;
    std::shared_ptr<Timer> debounce_;
    std::vector<FileMatches> results_;
    std::vector<SearchResultRow> rows_;
    std::optional<SearchSummary> summary_;

    std::optional<ReplacePlan> plan_;
    // Set while a plan is read off the main thread; setting the flag drops it.
    std::shared_ptr<std::atomic<bool>> preparing_;
    // A replace or its undo is writing files.
    bool writing_ = false;
    std::vector<PreviewIndex> previewRows_;
    std::vector<Replaced> lastReplace_;
    // What the last replace did, shown above the summary until the next query.
    std::string notice_;

    // A match to select once the page shows its file.
    struct PendingReveal {
        std::string path;
        nlohmann::json message;
    };
    std::optional<PendingReveal> pendingReveal_;
};

} // namespace kestro
