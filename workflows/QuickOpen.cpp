/*
 * Supplies the quick-open picker with open documents, recent files, drafts and workspace files,
 * ranked for each query. makeSource collects the first three into a Source of their own and starts
 * a workspace listing off the main thread. listingArrived stores the finished index and passes it
 * to the current Source, if that still exists. Until then the index of an earlier listing of the
 * same root is used. Source::rows fills shown_ alongside the rows it returns, and choose looks its
 * row number up there, so a choice refers to the latest rows.
 */
#include "workflows/QuickOpen.h"

#include "model/DraftStore.h"
#include "model/DraftTitle.h"
#include "model/OpenDocument.h"
#include "model/WorkspaceStore.h"
#include "platform/Desktop.h"
#include "platform/MainQueue.h"
#include "search/FuzzyMatcher.h"
#include "search/WorkspaceFiles.h"
#include "workflows/DocumentOpener.h"
#include "workflows/WindowContext.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <unordered_set>

namespace kestro {

namespace {

// "/a/b//" becomes "/a/b"; a lone "/" stays as it is.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The key a file is matched and shown under: relative inside the workspace,
// "~/…" under the home folder, absolute elsewhere.
std::string keyForPath(const std::string& path, const std::optional<std::string>& root) {
    // The slash at the end of the prefix keeps "/a/notes2/x.md" from counting as inside
    // "/a/notes". The workspace is tried before the home folder, so a file in a workspace under
    // home gets the shorter, relative key.
    if (root) {
        const std::string prefix = withoutTrailingSlash(*root) + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string prefix = withoutTrailingSlash(home) + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            return "~/" + path.substr(prefix.size());
        }
    }
    return path;
}

// A title as a key of its own: a '/' in it would read as a folder.
std::string titleKey(const std::string& title) {
    // Comparing single bytes is enough, since in UTF-8 the byte of '/' does not occur inside a
    // longer character.
    std::string out;
    for (char c : title) {
        if (c == '/') out += "\xEF\xBC\x8F";  // '／'
        else out += c;
    }
    return out.empty() ? "未命名" : out;
}

// stat follows links, so a link to a file counts. A missing path gives false, which drops deleted
// files from the recent ones.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits the key at its last slash and shifts the match positions to fit. In "docs/read.md" the
// name starts at 5: position 6 becomes 1 in the title, position 0 stays 0 in the detail, and 4,
// the slash itself, is dropped.
PickerRow rowFor(const std::string& key, const std::vector<uint32_t>& positions, std::string hint) {
    PickerRow row;
    const auto slash = key.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    row.title = key.substr(nameStart);
    if (slash != std::string::npos) row.detail = key.substr(0, slash);
    for (uint32_t p : positions) {
        if (p >= nameStart) row.titleMatches.push_back(p - static_cast<uint32_t>(nameStart));
        else if (p < row.detail.size()) row.detailMatches.push_back(p);
    }
    row.hint = std::move(hint);
    return row;
}

} // namespace

// One opening of the picker: the documents, recent files and drafts of that
// moment in a small index of their own, and the workspace's files in the
// shared one. Both are ranked per keystroke and merged by score.
class QuickOpen::Source final : public PickerSource {
public:
    // The order matters: rows uses the value as an index into its hints array.
    enum class Kind { file, open, recent, draft };
    struct Candidate {
        Kind kind = Kind::file;
        std::string key;
        // Empty for drafts and untitled documents, which is how addCandidate and choose tell that
        // there is no file.
        std::string path;     // what to open, for files
        std::string draftID;  // for drafts
        // Weak, so that an open picker does not keep a closed document alive.
        std::weak_ptr<OpenDocument> doc;
    };

    Source(std::weak_ptr<QuickOpen> owner, std::optional<std::string> root) : owner_(std::move(owner)), root_(std::move(root)) {}

    std::string placeholder() const override { return "按名称查找文件（支持拼音首字母）"; }
    std::string accessibleName() const override { return "快速打开"; }

    // Keeps candidates_ and bonuses_ parallel and every key unique, which finishCandidates needs
    // because it sets bonuses by key. Calls must come before finishCandidates, which builds the
    // index.
    void addCandidate(Candidate c, int bonus) {
        if (!keys_.insert(c.key).second) {
            // Two untitled documents of the same name: both stay reachable.
            for (int n = 2;; ++n) {
                // A third "Plan" finds "Plan (2)" taken and becomes "Plan (3)".
                std::string numbered = c.key + " (" + std::to_string(n) + ")";
                if (keys_.insert(numbered).second) {
                    c.key = std::move(numbered);
                    break;
                }
            }
        }
        if (!c.path.empty()) fileKeys_.insert(c.key);
        bonuses_.push_back(bonus);
        candidates_.push_back(std::move(c));
    }

    // The keys go in with the order of candidates_, so a match's index in own_ is also the
    // candidate's index. The bonuses follow setPaths because they refer to keys it has to know.
    void finishCandidates() {
        std::vector<std::string> keys;
        keys.reserve(candidates_.size());
        for (const auto& c : candidates_) keys.push_back(c.key);
        own_.setPaths(std::move(keys));
        for (size_t i = 0; i < candidates_.size(); ++i) {
            if (bonuses_[i]) own_.setBonus(candidates_[i].key, bonuses_[i]);
        }
    }

    // Called while the source is being built, when no callback may be set yet, and again when a
    // listing arrives, so that the picker can ask for its rows anew.
    void setFiles(std::shared_ptr<FuzzyMatcher> files) {
        files_ = std::move(files);
        if (onCandidatesChanged) onCandidatesChanged();
    }

    std::vector<PickerRow> rows(std::string_view query, size_t limit) override {
        shown_.clear();
        std::vector<PickerRow> out;
        struct Hit {
            int score;
            size_t length;
            bool own;
            FuzzyMatcher::Match match;
        };
        std::vector<Hit> hits;
        for (auto& m : own_.rank(query, limit)) {
            // Braces evaluate from left to right, so the score and index are read before m is
            // moved.
            hits.push_back(Hit{m.score, candidates_[m.index].key.size(), true, std::move(m)});
        }
        // With a limit of 50 and 10 candidates, 60 matches are asked for; at most 10 are skipped
        // as duplicates, which leaves 50. files_ stays null until a listing is available.
        if (files_) {
            // Files also among our own candidates come back from both indexes: ask for enough.
            for (auto& m : files_->rank(query, limit + candidates_.size())) {
                const std::string& key = files_->paths()[m.index];
                if (fileKeys_.count(key)) continue;
                hits.push_back(Hit{m.score, key.size(), false, std::move(m)});
            }
        }
        // Without a query nothing is sorted: our own candidates come first, then the workspace's
        // files, each in the order its index returned.
        if (!query.empty()) {
            // Ties go to the shorter path, then to the documents and recent files.
            std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
                if (a.score != b.score) return a.score > b.score;
                if (a.length != b.length) return a.length < b.length;
                return a.own && !b.own;
            });
        }
        if (hits.size() > limit) hits.resize(limit);
        for (const auto& h : hits) {
            if (h.own) {
                const Candidate& c = candidates_[h.match.index];
                static const char* hints[] = {"", "已打开", "最近", "草稿"};
                out.push_back(rowFor(c.key, h.match.positions, hints[static_cast<int>(c.kind)]));
                shown_.push_back(c);
            } else {
                const std::string& key = files_->paths()[h.match.index];
                out.push_back(rowFor(key, h.match.positions, ""));
                // The full path is put together again from the root and the relative key. files_
                // is only set when there is a root.
                shown_.push_back(Candidate{Kind::file, key, withoutTrailingSlash(root_.value_or("")) + "/" + key, {}, {}});
            }
        }
        return out;
    }

    void choose(size_t row) override;

private:
    std::weak_ptr<QuickOpen> owner_;
    std::optional<std::string> root_;
    std::vector<Candidate> candidates_;
    std::vector<int> bonuses_;
    std::unordered_set<std::string> keys_;
    // The keys of those that are files: the workspace's own row for one is left out.
    std::unordered_set<std::string> fileKeys_;
    FuzzyMatcher own_;
    std::shared_ptr<FuzzyMatcher> files_;
    std::vector<Candidate> shown_;
};

void QuickOpen::Source::choose(size_t row) {
    auto owner = owner_.lock();
    if (!owner || row >= shown_.size()) return;
    // A copy, so the candidate stays valid even if opening it leads to another rows() call that
    // clears shown_.
    const Candidate c = shown_[row];
    auto& opener = *owner->opener_;
    switch (c.kind) {
    case Kind::open:
        // A document closed since the rows were shown is opened from its file instead; an untitled
        // one has no path, so nothing happens.
        if (auto doc = c.doc.lock(); doc && owner->ctx_->isOpen(doc)) {
            opener.switchTo(doc);
        } else if (!c.path.empty()) {
            opener.openFile(c.path);
        }
        break;
    case Kind::draft: opener.openDraft(c.draftID); break;
    case Kind::file:
    case Kind::recent: opener.openFile(c.path); break;
    }
}

QuickOpen::QuickOpen(std::shared_ptr<WindowContext> context, std::shared_ptr<DocumentOpener> opener)
    : ctx_(std::move(context)), opener_(std::move(opener)) {}

QuickOpen::~QuickOpen() {
    // The running job holds only the flag and a weak pointer, so it can outlive this object. The
    // flag tells it to stop and deliver nothing.
    if (cancelListing_) cancelListing_->store(true);
}

size_t QuickOpen::listedFileCount() const { return listedFiles_ ? listedFiles_->paths().size() : 0; }

std::shared_ptr<PickerSource> QuickOpen::makeSource() {
    std::optional<std::string> root;
    if (ctx_->workspace && ctx_->workspace->rootURL()) root = withoutTrailingSlash(*ctx_->workspace->rootURL());
    auto source = std::make_shared<Source>(weak_from_this(), root);

    // An open document that has a draft would otherwise be listed twice. The IDs are compared in
    // upper case, so a difference in letter case does not hide the match.
    std::unordered_set<std::string> openDrafts;
    for (const auto& doc : ctx_->openFiles.documents) {
        Source::Candidate c;
        c.kind = Source::Kind::open;
        c.doc = doc;
        if (doc->url()) {
            c.path = *doc->url();
            c.key = keyForPath(c.path, root);
        } else {
            // Untitled: known by its first line, as its draft is.
            c.key = titleKey(draftTitle(doc->content()));
        }
        if (doc->draftID()) openDrafts.insert(upper(*doc->draftID()));
        source->addCandidate(std::move(c), openBonus);
    }
    if (ctx_->deps.desktop) {
        for (const auto& path : ctx_->deps.desktop->recentDocuments()) {
            // A recent file that is already open has its row from the loop above.
            if (ctx_->openFiles.document(path) || !isRegularFile(path)) continue;
            Source::Candidate c{Source::Kind::recent, keyForPath(path, root), path, {}, {}};
            source->addCandidate(std::move(c), recentBonus);
        }
    }
    for (const auto& draft : DraftStore::list()) {
        if (openDrafts.count(upper(draft.id))) continue;
        Source::Candidate c{Source::Kind::draft, titleKey(draft.title), {}, draft.id, {}};
        source->addCandidate(std::move(c), 0);
    }
    source->finishCandidates();

    if (root && listedRoot_ == root && listedFiles_) source->setFiles(listedFiles_);
    // Set before the listing starts, so that even one that arrives at once finds this source.
    current_ = source;
    if (root) listWorkspace();
    return source;
}

// Runs at each opening with a workspace, so files added since the last one appear. The listing
// before it is cancelled, as its result would be replaced anyway.
void QuickOpen::listWorkspace() {
    const std::string root = withoutTrailingSlash(*ctx_->workspace->rootURL());
    if (cancelListing_) cancelListing_->store(true);
    // Each job gets a flag of its own; resetting a shared one would bring a cancelled job back to
    // life.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancelListing_ = cancel;
    auto queue = ctx_->deps.queue;
    std::weak_ptr<QuickOpen> weak = weak_from_this();
    auto job = [root, cancel, queue, weak] {
        auto listing = WorkspaceFiles::list(root, WorkspaceFiles::defaultLimit, cancel.get());
        // A cancelled listing may be incomplete, so it is dropped before any indexing.
        if (cancel->load()) return;
        // Indexed here too: the main thread only swaps it in.
        auto files = std::make_shared<FuzzyMatcher>();
        files->setPaths(std::move(listing.relativePaths));
        auto deliver = [weak, root, files, cancel] {
            auto self = weak.lock();
            // Checked again because a newer listing may have begun while this delivery waited in
            // the queue.
            if (!self || cancel->load()) return;
            self->listingArrived(root, files);
        };
        if (queue) queue->post(std::move(deliver));
        else deliver();
    };
    ctx_->runOffMain(std::move(job));
}

void QuickOpen::listingArrived(const std::string& root, std::shared_ptr<FuzzyMatcher> files) {
    // The workspace changed since the listing began: it is no longer ours.
    if (!ctx_->workspace || !ctx_->workspace->rootURL() || withoutTrailingSlash(*ctx_->workspace->rootURL()) != root) return;
    // The root is stored with the files, so makeSource can tell whether the index belongs to the
    // present workspace.
    listedRoot_ = root;
    listedFiles_ = std::move(files);
    // If the picker has closed by now, the index simply waits for the next opening.
    if (auto source = current_.lock()) source->setFiles(listedFiles_);
}

} // namespace kestro
