/*
 * Maintains the ordered list of open documents and an index into it that marks the active one.
 * Files are matched by standardized path and documents without a file by object identity, so
 * adding something already open only reuses its entry. Since the active document is held as a
 * position, each insertion, eviction or removal must also correct that index. Listeners are told
 * last, once list and index agree again.
 */
#include "model/OpenFilesModel.h"

#include "model/FilePath.h"

#include <unordered_set>

namespace kestro {

// List and index are public and can be changed separately, so the index is checked before use.
std::shared_ptr<OpenDocument> OpenFilesModel::activeDocument() const {
    if (!activeIndex || *activeIndex < 0 || static_cast<size_t>(*activeIndex) >= documents.size()) return nullptr;
    return documents[static_cast<size_t>(*activeIndex)];
}

std::shared_ptr<OpenDocument> OpenFilesModel::document(const std::string& url) const {
    const std::string wanted = FilePath::standardized(url);
    for (const auto& doc : documents) {
        if (doc->url() && FilePath::standardized(*doc->url()) == wanted) return doc;
    }
    return nullptr;
}

std::optional<size_t> OpenFilesModel::indexOf(const OpenDocument* doc) const {
    for (size_t i = 0; i < documents.size(); ++i)
        if (documents[i].get() == doc) return i;
    return std::nullopt;
}

void OpenFilesModel::notify() {
    // Copy first: the handler may replace itself.
    if (auto handler = onDidChange) handler();
}

// When another object already stands for the same file, that entry is kept and activated on
// request, and the caller's object is not added. Listeners are notified in that case as well.
bool OpenFilesModel::add(const std::shared_ptr<OpenDocument>& doc, bool activate) {
    if (!doc) return false;
    if (doc->url()) {
        const std::string wanted = FilePath::standardized(*doc->url());
        for (size_t i = 0; i < documents.size(); ++i) {
            const auto& existing = documents[i];
            if (existing->url() && FilePath::standardized(*existing->url()) == wanted) {
                if (activate) activeIndex = static_cast<int64_t>(i);
                notify();
                return false;
            }
        }
    }
    // The same object twice would break the one-entry-per-document rule.
    if (auto i = indexOf(doc.get())) {
        if (activate) activeIndex = static_cast<int64_t>(*i);
        notify();
        return false;
    }
    // Taken before the list changes, so eviction can spare the document the user is looking at
    // even when the new one is about to become active.
    auto previouslyActive = activeDocument();
    documents.push_back(doc);
    if (documents.size() > maxDocuments) evictOne(doc.get(), previouslyActive);
    // Looked up again because eviction may have shifted it: with 50 documents open the new one
    // lands at 50, and dropping an earlier one moves it to 49.
    if (activate) activeIndex = static_cast<int64_t>(*indexOf(doc.get()));
    notify();
    return true;
}

// Drops the first clean document in list order, sparing the new one and the active one, and
// removes at most one per call.
void OpenFilesModel::evictOne(const OpenDocument* excluding, const std::shared_ptr<OpenDocument>& previouslyActive) {
    // Unsaved text is never dropped to make room: with every candidate dirty the
    // list stays over the bound until documents are saved or closed.
    std::optional<size_t> victim;
    for (size_t i = 0; i < documents.size(); ++i) {
        const auto& doc = documents[i];
        if (doc.get() == excluding || doc == previouslyActive) continue;
        if (!doc->isDirty()) {
            victim = i;
            break;
        }
    }
    if (!victim) return;
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(*victim));
    // The active document is never the victim, so its index only needs to follow the shift.
    if (activeIndex && static_cast<int64_t>(*victim) < *activeIndex) --*activeIndex;
}

void OpenFilesModel::setActive(const std::shared_ptr<OpenDocument>& doc) {
    auto i = indexOf(doc.get());
    if (!i) return;
    activeIndex = static_cast<int64_t>(*i);
    notify();
}

// A document not in the list gives null without a notification. Null also comes back when an
// inactive document was removed or the list became empty.
std::shared_ptr<OpenDocument> OpenFilesModel::remove(const std::shared_ptr<OpenDocument>& doc) {
    auto found = indexOf(doc.get());
    if (!found) return nullptr;
    const auto i = static_cast<int64_t>(*found);
    documents.erase(documents.begin() + i);
    std::shared_ptr<OpenDocument> result;
    if (activeIndex) {
        if (i == *activeIndex) {
            if (documents.empty()) {
                activeIndex.reset();
            } else {
                // The next document slides into the freed place and becomes active; at the end of
                // the list the previous one does. Removing index 2 of three gives min(2, 1) = 1.
                activeIndex = std::min<int64_t>(i, static_cast<int64_t>(documents.size()) - 1);
                result = documents[static_cast<size_t>(*activeIndex)];
            }
        } else if (i < *activeIndex) {
            --*activeIndex;
        }
    }
    notify();
    return result;
}

std::vector<std::string> OpenFilesModel::uniqueURLs(const std::vector<std::string>& urls) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& url : urls) {
        // Standardized paths are only compared; the output keeps the spelling that came first.
        if (seen.insert(FilePath::standardized(url)).second) out.push_back(url);
    }
    return out;
}

} // namespace kestro
